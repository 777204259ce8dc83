/*
 * Runs the application from launch to exit: UIApplicationMain fills in the one UIApplication,
 * creates the delegate through the class registry, connects a single window scene and then stays
 * in the main loop. terminate ends that loop and leaves the exit status in an atomic, which
 * UIApplicationMain reads after the closing delegate callbacks. The application pointer is
 * published before the delegate is created, so delegate code can already reach it through
 * sharedApplication.
 */
#include "platform/uikit/uikit.h"

#include <atomic>

#include <glog/logging.h>

#include "platform/dispatch/dispatch.h"
#include "util/logging/command_line.h"

namespace platform {
namespace {
std::atomic<UIApplication*> g_application{nullptr};
}  // namespace

void UIViewController::loadViewIfNeeded() {
  if (view_loaded_) return;
  // Set before the call, so a viewDidLoad that asks for the view again returns at once instead of
  // recursing.
  view_loaded_ = true;
  viewDidLoad();
}

UIWindow::UIWindow(std::shared_ptr<UIWindowScene> scene) : scene_(std::move(scene)) {}

void UIWindow::makeKeyAndVisible() {
  if (root_) root_->loadViewIfNeeded();
  hidden_ = false;
  key_ = true;
}

UIApplication* UIApplication::sharedApplication() { return g_application.load(); }

void UIApplication::terminate(int exitStatus) {
  int unset = 0;
  // The exchange succeeds only while the status is still 0: after terminate(2), a terminate(3)
  // finds 2 and changes nothing.
  if (exitStatus != 0) exit_status_.compare_exchange_strong(unset, exitStatus);
  StopMainLoop();
}

int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName) {
  if (!principalClassName.empty()) {
    LOG(ERROR) << "unknown application class " << principalClassName
               << "; using the default one";
  }
  util_logging::InitCommandLineLogging(argc > 0 ? argv[0] : "app");
  static UIApplication application;  // lives for the process
  for (int i = 1; i < argc; ++i) application.arguments_.emplace_back(argv[i]);
  g_application = &application;

  application.delegate_ = UIClassRegistry<UIApplicationDelegate>::Create(delegateClassName);
  if (!application.delegate_) {
    LOG(ERROR) << "no application delegate class named " << delegateClassName;
    return 1;
  }
  UIApplicationDelegate& delegate = *application.delegate_;
  delegate.application_didFinishLaunchingWithOptions(application, {});

  // One window scene for the application's session.
  auto session = std::make_shared<UISceneSession>(UIWindowSceneSessionRoleApplication, "main");
  UISceneConnectionOptions options;
  std::shared_ptr<UISceneConfiguration> configuration =
      delegate.application_configurationForConnectingSceneSession_options(application, session,
                                                                           options);
  auto scene = std::make_shared<UIWindowScene>(session);
  application.scenes_.push_back(scene);
  if (configuration && !configuration->delegateClass().empty()) {
    std::shared_ptr<UISceneDelegate> scene_delegate =
        UIClassRegistry<UISceneDelegate>::Create(configuration->delegateClass());
    // An unknown scene delegate is logged and the launch goes on without one, whereas an unknown
    // application delegate ends it with 1.
    if (!scene_delegate) {
      LOG(ERROR) << "no scene delegate class named " << configuration->delegateClass();
    } else {
      scene->setDelegate(scene_delegate);
      scene_delegate->scene_willConnectToSession_options(scene, session, options);
    }
  }
  delegate.applicationDidBecomeActive(application);

  RunMainLoop();

  delegate.applicationWillResignActive(application);
  delegate.applicationDidEnterBackground(application);
  delegate.applicationWillTerminate(application);
  return application.exit_status_.load();
}

}  // namespace platform
