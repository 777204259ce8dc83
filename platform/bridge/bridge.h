// The web bridge that hosts the app's web layer and delivers its plugin calls:
// plugins and their methods, the call objects that settle the web layer's
// promises, the bridge's view controller, and the shared delegate proxies.
#ifndef PLATFORM_BRIDGE_BRIDGE_H_
#define PLATFORM_BRIDGE_BRIDGE_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/uikit/uikit.h"

namespace platform {

class CAPBridge;
class CAPPlugin;

inline constexpr char CAPPluginReturnPromise[] = "promise";

// One call of the web layer: the method's options, settled exactly once by
// resolving or rejecting, from any thread, also after the plugin method has
// returned. Later settlements are ignored.
class CAPPluginCall {
 public:
  // A value for the web layer: a text or an array of texts.
  using JSValue = std::variant<std::string, std::vector<std::string>>;
  using ResultData = std::map<std::string, JSValue>;

  struct Outcome {
    bool resolved = false;
    ResultData data;      // when resolved
    std::string message;  // when rejected
  };
  using Sink = std::function<void(const Outcome&)>;

  CAPPluginCall(std::string callbackId, std::string methodName, nlohmann::json options, Sink sink);

  const std::string& callbackId() const { return callback_id_; }
  const std::string& methodName() const { return method_name_; }
  const nlohmann::json& options() const { return options_; }

  // The option's text, or nothing when the key is absent or not a text.
  std::optional<std::string> getString(const std::string& key) const;

  void resolve();
  void resolve(const ResultData& data);
  // Rejects with `message`; the code, error and data are not passed on.
  void reject(const std::string& message, const std::optional<std::string>& code = std::nullopt,
              ErrorPtr error = nullptr, const std::optional<ResultData>& data = std::nullopt);

  bool isSettled() const { return settled_.load(); }

 private:
  void Settle(Outcome outcome);

  const std::string callback_id_;
  const std::string method_name_;
  const nlohmann::json options_;
  Sink sink_;
  std::atomic<bool> settled_{false};
};

// A method a plugin offers: its name, its return type and the member that
// takes the call ("translate" -> TranslationPlugin::translate).
class CAPPluginMethod {
 public:
  using Selector = std::function<void(CAPPlugin&, std::shared_ptr<CAPPluginCall>)>;

  CAPPluginMethod(std::string name, std::string returnType, Selector selector)
      : name_(std::move(name)), return_type_(std::move(returnType)), selector_(std::move(selector)) {}

  const std::string& name() const { return name_; }
  const std::string& returnType() const { return return_type_; }
  const Selector& selector() const { return selector_; }

 private:
  std::string name_;
  std::string return_type_;
  Selector selector_;
};

// The selector of a plugin member `void T::method(std::shared_ptr<CAPPluginCall>)`.
template <typename T>
CAPPluginMethod::Selector CAPSelector(void (T::*method)(std::shared_ptr<CAPPluginCall>)) {
  return [method](CAPPlugin& plugin, std::shared_ptr<CAPPluginCall> call) {
    (static_cast<T&>(plugin).*method)(std::move(call));
  };
}

// What a plugin declares for its registration with the bridge.
class CAPBridgedPlugin {
 public:
  virtual ~CAPBridgedPlugin() = default;
  virtual std::string identifier() const = 0;
  virtual std::string jsName() const = 0;
  virtual std::vector<CAPPluginMethod> pluginMethods() const = 0;
};

class CAPPlugin : public std::enable_shared_from_this<CAPPlugin> {
 public:
  CAPPlugin() = default;
  CAPPlugin(std::weak_ptr<CAPBridge> bridge, std::string pluginId, std::string pluginName)
      : bridge_(std::move(bridge)), plugin_id_(std::move(pluginId)), plugin_name_(std::move(pluginName)) {}
  virtual ~CAPPlugin() = default;

  // Called once by the bridge after creating the plugin, before any call.
  virtual void load() {}

  std::shared_ptr<CAPBridge> bridge() const { return bridge_.lock(); }
  const std::string& pluginId() const { return plugin_id_; }
  const std::string& pluginName() const { return plugin_name_; }

 private:
  friend class CAPBridge;
  std::weak_ptr<CAPBridge> bridge_;
  std::string plugin_id_;
  std::string plugin_name_;
};

// The plugins the app hosts. The app adds a factory per plugin class at
// start-up; every bridge creates one instance of each.
class CAPPluginRegistry {
 public:
  using Factory = std::function<std::shared_ptr<CAPPlugin>()>;
  static bool add(Factory factory);
  static std::vector<Factory> all();
};

// The bridge: its plugins by JavaScript name and the queue on which it
// delivers their calls.
class CAPBridge : public std::enable_shared_from_this<CAPBridge> {
 public:
  static std::shared_ptr<CAPBridge> Create();

  // Registers `plugin` under its jsName and calls its load(). A plugin that
  // does not declare itself with CAPBridgedPlugin is refused.
  bool registerPluginInstance(const std::shared_ptr<CAPPlugin>& plugin);
  std::shared_ptr<CAPPlugin> plugin(const std::string& jsName) const;

  // Delivers one call of the web layer on the bridge's queue. An unknown
  // plugin or method is rejected with a message saying so.
  void handleCall(const std::string& callbackId, const std::string& pluginName,
                  const std::string& methodName, nlohmann::json options, CAPPluginCall::Sink sink);

  const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

 private:
  CAPBridge();

  struct Entry {
    std::shared_ptr<CAPPlugin> plugin;
    std::map<std::string, CAPPluginMethod> methods;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> plugins_;
  std::shared_ptr<DispatchQueue> queue_;
};

// The web layer a bridge serves. On this system it is the host process's
// standard input and output (see StdioWebLayer); tests provide their own.
class CAPWebLayer {
 public:
  virtual ~CAPWebLayer() = default;
  virtual void start(std::shared_ptr<CAPBridge> bridge) = 0;
};

// The root view controller of each window: when its view loads it creates the
// bridge, registers and loads the app's plugins, and starts the web layer.
class CAPBridgeViewController : public UIViewController {
 public:
  using WebLayerFactory = std::function<std::shared_ptr<CAPWebLayer>()>;

  CAPBridgeViewController() = default;

  std::shared_ptr<CAPBridge> bridge() const { return bridge_; }

  // Which web layer new bridge view controllers start; none when the factory
  // is empty (the default) or returns null. The app's entry sets the one
  // that serves standard input and output.
  static void setWebLayerFactory(WebLayerFactory factory);

 protected:
  void viewDidLoad() override;

 private:
  std::shared_ptr<CAPBridge> bridge_;
  std::shared_ptr<CAPWebLayer> web_layer_;
};

// Receives the app delegate's URL openings and user activities and hands them
// to the handlers that plugins add.
class ApplicationDelegateProxy {
 public:
  using URLHandler = std::function<bool(const std::string& url, const URLOpenOptions& options)>;
  using ActivityHandler = std::function<bool(const NSUserActivity& activity)>;

  static ApplicationDelegateProxy& shared();

  // True when a handler took the URL.
  bool application_openURL_options(UIApplication& application, const std::string& url,
                                   const URLOpenOptions& options);
  bool application_continueUserActivity_restorationHandler(UIApplication& application,
                                                           const NSUserActivity& activity,
                                                           RestorationHandler handler);

  void addURLHandler(URLHandler handler);
  void addActivityHandler(ActivityHandler handler);
  void removeAllHandlers();

 private:
  std::mutex mu_;
  std::vector<URLHandler> url_handlers_;
  std::vector<ActivityHandler> activity_handlers_;
};

// Receives the scene delegate's events: URLs and activities of a connecting
// or running scene go on to the application delegate proxy.
class SceneDelegateProxy {
 public:
  using Observer = std::function<void(const std::string& event)>;

  static SceneDelegateProxy& shared();

  void scene_willConnectToSession_options(const std::shared_ptr<UIScene>& scene,
                                          const std::shared_ptr<UISceneSession>& session,
                                          const UISceneConnectionOptions& options);
  void scene_openURLContexts(const std::shared_ptr<UIScene>& scene,
                             const std::vector<UIOpenURLContext>& contexts);
  void scene_continueUserActivity(const std::shared_ptr<UIScene>& scene,
                                  const NSUserActivity& activity);

  // Hears the name of each event the proxy receives ("willConnect",
  // "openURLContexts", "continueUserActivity"); null to stop.
  void setObserver(Observer observer);

 private:
  void Notify(const std::string& event);
  std::mutex mu_;
  Observer observer_;
};

}  // namespace platform

#endif  // PLATFORM_BRIDGE_BRIDGE_H_
