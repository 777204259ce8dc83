// The small part of an application framework that the app shell stands on:
// the application and its delegate, scenes with their sessions and connection
// options, scene configurations and delegates, windows with a root view
// controller, URL contexts and user activities, and the application main loop.
#ifndef PLATFORM_UIKIT_UIKIT_H_
#define PLATFORM_UIKIT_UIKIT_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class UIApplication;
class UIScene;
class UIWindowScene;
class UIWindow;

class UIResponder {
 public:
  virtual ~UIResponder() = default;
};

class UIViewController : public UIResponder {
 public:
  // Loads the view once, calling viewDidLoad the first time.
  void loadViewIfNeeded();
  bool isViewLoaded() const { return view_loaded_; }

 protected:
  virtual void viewDidLoad() {}

 private:
  bool view_loaded_ = false;
};

class UIWindow : public UIResponder {
 public:
  explicit UIWindow(std::shared_ptr<UIWindowScene> scene);

  std::shared_ptr<UIWindowScene> windowScene() const { return scene_.lock(); }
  std::shared_ptr<UIViewController> rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<UIViewController> controller) {
    root_ = std::move(controller);
  }

  // Shows the window and makes it the key window; its root view loads now.
  void makeKeyAndVisible();
  bool isKeyWindow() const { return key_; }
  bool isHidden() const { return hidden_; }

 private:
  std::weak_ptr<UIWindowScene> scene_;
  std::shared_ptr<UIViewController> root_;
  bool key_ = false;
  bool hidden_ = true;
};

// A named colour or image of an asset catalogue in a bundle; the catalogue is
// taken to hold it. The declarative UI's colours and images have the same shape.
struct UIColor {
  std::string name;
  std::string bundlePath;
};
struct UIImage {
  std::string name;
  std::string bundlePath;
};
using Color = UIColor;
using Image = UIImage;

struct NSUserActivity {
  std::string activityType;
  std::optional<std::string> webpageURL;
};

struct UIOpenURLContext {
  std::string URL;
  std::map<std::string, std::string> options;
};

using URLOpenOptions = std::map<std::string, std::string>;
using LaunchOptions = std::map<std::string, std::string>;
// Called by whoever handles a user activity with the objects it restored.
using RestorationHandler = std::function<void(const std::vector<std::shared_ptr<UIResponder>>&)>;

inline constexpr char UIWindowSceneSessionRoleApplication[] = "UIWindowSceneSessionRoleApplication";

// Posted on the default notification centre when the system runs short of
// memory: observers let go of whatever they can build again.
inline constexpr char UIApplicationDidReceiveMemoryWarningNotification[] =
    "UIApplicationDidReceiveMemoryWarningNotification";

class UISceneConfiguration {
 public:
  UISceneConfiguration(std::string name, std::string sessionRole)
      : name_(std::move(name)), role_(std::move(sessionRole)) {}
  const std::string& name() const { return name_; }
  const std::string& role() const { return role_; }
  // The registered class name of the scene delegate to create.
  const std::string& delegateClass() const { return delegate_class_; }
  void setDelegateClass(std::string name) { delegate_class_ = std::move(name); }

 private:
  std::string name_;
  std::string role_;
  std::string delegate_class_;
};

class UISceneSession {
 public:
  UISceneSession(std::string role, std::string persistentIdentifier)
      : role_(std::move(role)), id_(std::move(persistentIdentifier)) {}
  const std::string& role() const { return role_; }
  const std::string& persistentIdentifier() const { return id_; }

 private:
  std::string role_;
  std::string id_;
};

struct UISceneConnectionOptions {
  std::vector<UIOpenURLContext> URLContexts;
  std::vector<NSUserActivity> userActivities;
};

class UISceneDelegate : public UIResponder {
 public:
  virtual void scene_willConnectToSession_options(const std::shared_ptr<UIScene>& /*scene*/,
                                                  const std::shared_ptr<UISceneSession>& /*session*/,
                                                  const UISceneConnectionOptions& /*options*/) {}
  virtual void scene_openURLContexts(const std::shared_ptr<UIScene>& /*scene*/,
                                     const std::vector<UIOpenURLContext>& /*contexts*/) {}
  virtual void scene_continueUserActivity(const std::shared_ptr<UIScene>& /*scene*/,
                                          const NSUserActivity& /*activity*/) {}
};

class UIWindowSceneDelegate : public UISceneDelegate {
 public:
  virtual std::shared_ptr<UIWindow> window() const = 0;
};

class UIScene : public UIResponder {
 public:
  explicit UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}
  const std::shared_ptr<UISceneSession>& session() const { return session_; }
  std::shared_ptr<UISceneDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UISceneDelegate> d) { delegate_ = std::move(d); }

 private:
  std::shared_ptr<UISceneSession> session_;
  std::shared_ptr<UISceneDelegate> delegate_;
};

class UIWindowScene : public UIScene {
 public:
  using UIScene::UIScene;
};

class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  virtual bool application_didFinishLaunchingWithOptions(UIApplication& /*application*/,
                                                         const LaunchOptions& /*options*/) {
    return true;
  }
  virtual void applicationWillResignActive(UIApplication& /*application*/) {}
  virtual void applicationDidEnterBackground(UIApplication& /*application*/) {}
  virtual void applicationWillEnterForeground(UIApplication& /*application*/) {}
  virtual void applicationDidBecomeActive(UIApplication& /*application*/) {}
  virtual void applicationWillTerminate(UIApplication& /*application*/) {}
  virtual bool application_openURL_options(UIApplication& /*application*/, const std::string& /*url*/,
                                           const URLOpenOptions& /*options*/) {
    return false;
  }
  virtual bool application_continueUserActivity_restorationHandler(
      UIApplication& /*application*/, const NSUserActivity& /*activity*/, RestorationHandler /*handler*/) {
    return false;
  }
  virtual std::shared_ptr<UISceneConfiguration>
  application_configurationForConnectingSceneSession_options(
      UIApplication& application, const std::shared_ptr<UISceneSession>& session,
      const UISceneConnectionOptions& options) = 0;
};

// Classes that the framework creates by their registered names, as the
// application main does for the delegate classes it is given.
template <typename Base>
class UIClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Base>()>;

  static bool Register(const std::string& name, Factory factory) {
    std::lock_guard<std::mutex> lock(Mutex());
    Map()[name] = std::move(factory);
    return true;
  }
  static std::shared_ptr<Base> Create(const std::string& name) {
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = Map().find(name);
    return it == Map().end() ? nullptr : it->second();
  }

 private:
  static std::map<std::string, Factory>& Map() {
    static auto* map = new std::map<std::string, Factory>();
    return *map;
  }
  static std::mutex& Mutex() {
    static auto* mu = new std::mutex();
    return *mu;
  }
};

class UIApplication {
 public:
  // The running application, or null before the application main starts.
  static UIApplication* sharedApplication();

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  // The process's arguments after the program name.
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::vector<std::shared_ptr<UIScene>>& connectedScenes() const { return scenes_; }

  // Ends the main loop (from any thread); the delegate then hears
  // applicationWillTerminate and the application main returns
  // `exitStatus`, or the first non-zero status that any call gave.
  void terminate(int exitStatus = 0);

 private:
  friend int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                               const std::string& delegateClassName);
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<std::string> arguments_;
  std::vector<std::shared_ptr<UIScene>> scenes_;
  std::atomic<int> exit_status_{0};
};

// Starts the application: logs to standard error as a command-line program
// does (util/logging/command_line.h: warnings and errors unless the
// environment asks for more), creates the delegate from its registered class
// name, finishes launching, connects one window scene with the scene delegate
// its configuration names, and runs the main loop until the application ends.
// Returns the exit status the application was terminated with (1 when the
// delegate class is unknown).
// `principalClassName` empty means the default application class.
int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName);

}  // namespace platform

#endif  // PLATFORM_UIKIT_UIKIT_H_
