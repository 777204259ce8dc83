#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/app_delegate.h"
#include "App/generated_asset_symbols.h"
#include "App/scene_delegate.h"
#include "platform/bridge/bridge.h"

namespace app {
namespace {

using platform::ApplicationDelegateProxy;
using platform::CAPBridgeViewController;
using platform::SceneDelegateProxy;
using platform::UIApplication;
using platform::UIClassRegistry;
using platform::UIScene;
using platform::UISceneSession;
using platform::UIWindowScene;

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CAPBridgeViewController::setWebLayerFactory(nullptr);  // no web layer in unit tests
    SceneDelegateProxy::shared().setObserver([this](const std::string& e) { OnProxyEvent(e); });
  }
  void TearDown() override {
    SceneDelegateProxy::shared().setObserver(nullptr);
    ApplicationDelegateProxy::shared().removeAllHandlers();
  }

  void OnProxyEvent(const std::string& event) {
    events.push_back(event);
    // What the window looked like when the proxy heard of the connection.
    if (delegate && delegate->window()) {
      window_key_when_told = delegate->window()->isKeyWindow();
      auto root = std::dynamic_pointer_cast<CAPBridgeViewController>(
          delegate->window()->rootViewController());
      bridge_loaded_when_told = root && root->isViewLoaded() && root->bridge();
    }
  }

  std::shared_ptr<SceneDelegate> delegate;
  std::vector<std::string> events;
  bool window_key_when_told = false;
  bool bridge_loaded_when_told = false;
};

TEST_F(AppShellTest, LaunchSucceedsAndCreatesNothing) {
  AppDelegate app_delegate;
  UIApplication application;
  EXPECT_TRUE(app_delegate.application_didFinishLaunchingWithOptions(application, {}));
  EXPECT_TRUE(app_delegate.application_didFinishLaunchingWithOptions(application, {{"k", "v"}}));
  EXPECT_EQ(app_delegate.window, nullptr);
  EXPECT_TRUE(events.empty());
}

TEST_F(AppShellTest, ConfigurationNamesTheDefaultConfigurationAndSceneDelegate) {
  AppDelegate app_delegate;
  UIApplication application;
  auto session = std::make_shared<UISceneSession>("some.role", "s1");
  auto configuration =
      app_delegate.application_configurationForConnectingSceneSession_options(application, session, {});
  ASSERT_NE(configuration, nullptr);
  EXPECT_EQ(configuration->name(), "Default Configuration");
  EXPECT_EQ(configuration->role(), "some.role");
  EXPECT_EQ(configuration->delegateClass(), "SceneDelegate");
  // The named class is one the framework can create.
  EXPECT_NE(std::dynamic_pointer_cast<SceneDelegate>(
                UIClassRegistry<platform::UISceneDelegate>::Create("SceneDelegate")),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AppDelegate>(
                UIClassRegistry<platform::UIApplicationDelegate>::Create("AppDelegate")),
            nullptr);
}

TEST_F(AppShellTest, AWindowSceneGetsAKeyWindowWithTheBridgeBeforeTheProxyIsTold) {
  delegate = std::make_shared<SceneDelegate>();
  auto session = std::make_shared<UISceneSession>(platform::UIWindowSceneSessionRoleApplication, "s");
  auto scene = std::make_shared<UIWindowScene>(session);
  delegate->scene_willConnectToSession_options(scene, session, {});
  ASSERT_NE(delegate->window(), nullptr);
  EXPECT_EQ(delegate->window()->windowScene(), scene);
  EXPECT_FALSE(delegate->window()->isHidden());
  EXPECT_NE(std::dynamic_pointer_cast<CAPBridgeViewController>(
                delegate->window()->rootViewController()),
            nullptr);
  EXPECT_THAT(events, ::testing::ElementsAre("willConnect"));
  EXPECT_TRUE(window_key_when_told);
  EXPECT_TRUE(bridge_loaded_when_told);
}

TEST_F(AppShellTest, ANonWindowSceneGetsNoWindowAndTheProxyIsNotTold) {
  delegate = std::make_shared<SceneDelegate>();
  auto session = std::make_shared<UISceneSession>("other.role", "s");
  auto scene = std::make_shared<UIScene>(session);
  delegate->scene_willConnectToSession_options(scene, session, {});
  EXPECT_EQ(delegate->window(), nullptr);
  EXPECT_TRUE(events.empty());
}

TEST_F(AppShellTest, UrlsAndActivitiesAreAnsweredByTheProxy) {
  AppDelegate app_delegate;
  UIApplication application;
  platform::NSUserActivity activity{"browse", std::string("https://x/y")};
  EXPECT_FALSE(app_delegate.application_openURL_options(application, "app://a", {}));
  EXPECT_FALSE(app_delegate.application_continueUserActivity_restorationHandler(application, activity, nullptr));
  ApplicationDelegateProxy::shared().addURLHandler(
      [](const std::string& url, const platform::URLOpenOptions&) { return url == "app://yes"; });
  ApplicationDelegateProxy::shared().addActivityHandler(
      [](const platform::NSUserActivity& a) { return a.activityType == "browse"; });
  EXPECT_TRUE(app_delegate.application_openURL_options(application, "app://yes", {}));
  EXPECT_FALSE(app_delegate.application_openURL_options(application, "app://no", {}));
  EXPECT_TRUE(app_delegate.application_continueUserActivity_restorationHandler(application, activity, nullptr));

  // A scene's URL contexts and activities go to the proxy as well.
  delegate = std::make_shared<SceneDelegate>();
  auto scene = std::make_shared<UIScene>(std::make_shared<UISceneSession>("r", "s"));
  delegate->scene_openURLContexts(scene, {{"app://yes", {}}});
  delegate->scene_continueUserActivity(scene, activity);
  EXPECT_THAT(events, ::testing::ElementsAre("openURLContexts", "continueUserActivity"));
}

TEST(GeneratedAssetSymbolsTest, ResourcesCompareAndHashByNameAndBundle) {
  auto other_bundle = std::make_shared<const platform::Bundle>("/elsewhere");
  ImageResource a{"Splash", resourceBundle()};
  ImageResource b{"Splash", resourceBundle()};
  ImageResource c{"Splash", other_bundle};
  ImageResource d{"Other", resourceBundle()};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ImageResource>()(a), std::hash<ImageResource>()(b));
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  std::unordered_set<ImageResource> set{a, b, c, d};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(ColorResource({"Tint", resourceBundle()}), ColorResource({"Tint", resourceBundle()}));

  EXPECT_EQ(ImageResource::splash().name, "Splash");
  EXPECT_EQ(ImageResource::splash(), a);
  EXPECT_EQ(&ImageResource::splash(), &ImageResource::splash());
  EXPECT_EQ(resourceBundle(), resourceBundle());
  platform::UIImage image = MakeUIImage(ImageResource::splash());
  EXPECT_EQ(image.name, "Splash");
  EXPECT_EQ(image.bundlePath, resourceBundle()->bundlePath().string());
}

// Runs the host process with `input` on standard input; returns its output lines.
std::vector<std::string> RunHost(const std::string& args, const std::string& input) {
  namespace fs = std::filesystem;
  std::string dir_template = (fs::temp_directory_path() / "app_host_test.XXXXXX").string();
  fs::path dir = ::mkdtemp(dir_template.data());
  std::ofstream(dir / "in") << input;
  std::string command = "TRANSLATION_APP_DATA='" + dir.string() + "' " + TRANSLATION_APP_PATH +
                        " " + args + " < '" + (dir / "in").string() + "' > '" +
                        (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream out(dir / "out");
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  fs::remove_all(dir);
  return lines;
}

TEST(HostProcessTest, AnswersEachLineAndEndsWithItsInput) {
  std::vector<std::string> lines = RunHost(
      "", "{\"id\": 1, \"plugin\": \"Nope\", \"method\": \"translate\", \"options\": {}}\n"
          "garbage\n"
          "{\"id\": 2, \"plugin\": \"Nope\", \"method\": \"x\"}\n");
  // Answers come as calls settle, not in input order.
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre(
                         R"({"id":1,"rejected":"Plugin \"Nope\" is not available."})",
                         R"({"id":null,"rejected":"Malformed call: a line must hold one JSON object."})",
                         R"({"id":2,"rejected":"Plugin \"Nope\" is not available."})"));
}

TEST(HostProcessTest, OneShotCallForm) {
  EXPECT_THAT(RunHost("call Nope getDownloadedModels '{}'", ""),
              ::testing::ElementsAre(R"({"id":1,"rejected":"Plugin \"Nope\" is not available."})"));
  EXPECT_THAT(RunHost("call Nope m 'not json'", ""),
              ::testing::ElementsAre(
                  R"({"id":1,"rejected":"Malformed call: \"options\" must be an object."})"));
}

}  // namespace
}  // namespace app
