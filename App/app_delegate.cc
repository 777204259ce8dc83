/*
 * Routes the framework's application callbacks without keeping anything between calls. Lifecycle
 * changes are accepted and ignored, URLs and user activities get whatever answer the shared proxy
 * returns, and a connecting scene receives a configuration naming the class that will handle it.
 * Registration runs during static initialization, so the delegate can be created by name without
 * other code here constructing one.
 */
#include "App/app_delegate.h"

#include "platform/bridge/bridge.h"

namespace app {

bool AppDelegate::application_didFinishLaunchingWithOptions(platform::UIApplication&,
                                                            const platform::LaunchOptions&) {
  return true;
}

void AppDelegate::applicationWillResignActive(platform::UIApplication&) {}
void AppDelegate::applicationDidEnterBackground(platform::UIApplication&) {}
void AppDelegate::applicationWillEnterForeground(platform::UIApplication&) {}
void AppDelegate::applicationDidBecomeActive(platform::UIApplication&) {}
void AppDelegate::applicationWillTerminate(platform::UIApplication&) {}

bool AppDelegate::application_openURL_options(platform::UIApplication& application,
                                              const std::string& url,
                                              const platform::URLOpenOptions& options) {
  return platform::ApplicationDelegateProxy::shared().application_openURL_options(application,
                                                                                  url, options);
}

bool AppDelegate::application_continueUserActivity_restorationHandler(
    platform::UIApplication& application, const platform::NSUserActivity& userActivity,
    platform::RestorationHandler restorationHandler) {
  // The handler arrives by value and is moved on, so it must not be used here after this call.
  return platform::ApplicationDelegateProxy::shared()
      .application_continueUserActivity_restorationHandler(application, userActivity,
                                                           std::move(restorationHandler));
}

std::shared_ptr<platform::UISceneConfiguration>
AppDelegate::application_configurationForConnectingSceneSession_options(
    platform::UIApplication&, const std::shared_ptr<platform::UISceneSession>& connectingSceneSession,
    const platform::UISceneConnectionOptions&) {
  // The role is read from the session, so the session must not be null.
  auto configuration = std::make_shared<platform::UISceneConfiguration>(
      "Default Configuration", connectingSceneSession->role());
  // This string is a lookup key: it has to match the name the scene delegate class is registered
  // under.
  configuration->setDelegateClass("SceneDelegate");
  return configuration;
}

namespace {
// The application main creates the delegate by this name.
const bool kRegistered = platform::UIClassRegistry<platform::UIApplicationDelegate>::Register(
    "AppDelegate", [] { return std::make_shared<AppDelegate>(); });
}  // namespace

}  // namespace app
