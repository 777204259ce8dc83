// The application delegate: launching does nothing but succeed, and URL
// openings and user activities go to the bridge's application proxy.
#ifndef APP_APP_DELEGATE_H_
#define APP_APP_DELEGATE_H_

#include <memory>

#include "platform/uikit/uikit.h"

namespace app {

class AppDelegate : public platform::UIResponder, public platform::UIApplicationDelegate {
 public:
  // Windows belong to scenes; the app never sets this.
  std::shared_ptr<platform::UIWindow> window;

  bool application_didFinishLaunchingWithOptions(
      platform::UIApplication& application, const platform::LaunchOptions& options) override;
  void applicationWillResignActive(platform::UIApplication& application) override;
  void applicationDidEnterBackground(platform::UIApplication& application) override;
  void applicationWillEnterForeground(platform::UIApplication& application) override;
  void applicationDidBecomeActive(platform::UIApplication& application) override;
  void applicationWillTerminate(platform::UIApplication& application) override;
  bool application_openURL_options(platform::UIApplication& application, const std::string& url,
                                   const platform::URLOpenOptions& options) override;
  bool application_continueUserActivity_restorationHandler(
      platform::UIApplication& application, const platform::NSUserActivity& userActivity,
      platform::RestorationHandler restorationHandler) override;
  std::shared_ptr<platform::UISceneConfiguration>
  application_configurationForConnectingSceneSession_options(
      platform::UIApplication& application,
      const std::shared_ptr<platform::UISceneSession>& connectingSceneSession,
      const platform::UISceneConnectionOptions& options) override;
};

}  // namespace app

#endif  // APP_APP_DELEGATE_H_
