// The scene delegate: gives each window scene a window whose root is the web
// bridge's view controller, then tells the bridge's scene proxy.
#ifndef APP_SCENE_DELEGATE_H_
#define APP_SCENE_DELEGATE_H_

#include <memory>

#include "platform/uikit/uikit.h"

namespace app {

class SceneDelegate : public platform::UIWindowSceneDelegate {
 public:
  // Set when a window scene connects; kept for the life of the delegate.
  std::shared_ptr<platform::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<platform::UIWindow> window) { window_ = std::move(window); }

  void scene_willConnectToSession_options(const std::shared_ptr<platform::UIScene>& scene,
                                          const std::shared_ptr<platform::UISceneSession>& session,
                                          const platform::UISceneConnectionOptions& connectionOptions) override;
  void scene_openURLContexts(const std::shared_ptr<platform::UIScene>& scene,
                             const std::vector<platform::UIOpenURLContext>& URLContexts) override;
  void scene_continueUserActivity(const std::shared_ptr<platform::UIScene>& scene,
                                  const platform::NSUserActivity& userActivity) override;

 private:
  std::shared_ptr<platform::UIWindow> window_;
};

}  // namespace app

#endif  // APP_SCENE_DELEGATE_H_
