/*
 * Puts a window with the web bridge's view controller on screen when a window scene connects, and
 * passes connection, URL and user activity events on to the bridge's shared proxy. A factory is
 * registered under the class name during static initialization, before main runs.
 */
#include "App/scene_delegate.h"

#include "platform/bridge/bridge.h"

namespace app {

void SceneDelegate::scene_willConnectToSession_options(
    const std::shared_ptr<platform::UIScene>& scene,
    const std::shared_ptr<platform::UISceneSession>& session,
    const platform::UISceneConnectionOptions& connectionOptions) {
  auto windowScene = std::dynamic_pointer_cast<platform::UIWindowScene>(scene);
  // The cast gives null for a null scene or one of another kind. Such a scene gets no window, and
  // the proxy isn't told of its connection.
  if (!windowScene) return;

  window_ = std::make_shared<platform::UIWindow>(windowScene);
  window_->setRootViewController(std::make_shared<platform::CAPBridgeViewController>());
  window_->makeKeyAndVisible();

  // By now the window and its root controller exist.
  platform::SceneDelegateProxy::shared().scene_willConnectToSession_options(scene, session,
                                                                           connectionOptions);
}

void SceneDelegate::scene_openURLContexts(const std::shared_ptr<platform::UIScene>& scene,
                                          const std::vector<platform::UIOpenURLContext>& URLContexts) {
  platform::SceneDelegateProxy::shared().scene_openURLContexts(scene, URLContexts);
}

void SceneDelegate::scene_continueUserActivity(const std::shared_ptr<platform::UIScene>& scene,
                                               const platform::NSUserActivity& userActivity) {
  platform::SceneDelegateProxy::shared().scene_continueUserActivity(scene, userActivity);
}

namespace {
// Scene configurations name this class.
const bool kRegistered = platform::UIClassRegistry<platform::UISceneDelegate>::Register(
    "SceneDelegate", [] { return std::make_shared<SceneDelegate>(); });
}  // namespace

}  // namespace app
