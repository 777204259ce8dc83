/*
 * Checks the app shell at two levels. The fixture tests call the application and scene delegates
 * directly in the test process and watch what reaches the bridge's shared proxies. The host tests
 * start the built program through RunHost, feed it calls on the command line or standard input,
 * and compare its answer lines as exact JSON. Each host run is a separate process, so installed
 * models carry over from one run to the next through a data directory the caller names.
 */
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
#include "toolkit/loader/zrv_model_server_settings.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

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

// Watches the scene proxy while a test drives a delegate. Both proxies outlive each test, so what
// a test installs on them has to be taken off again in TearDown.
class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CAPBridgeViewController::setWebLayerFactory(nullptr);  // no web layer in unit tests
    // The callback captures this fixture, so it must be removed before the fixture is destroyed.
    SceneDelegateProxy::shared().setObserver([this](const std::string& e) { OnProxyEvent(e); });
  }
  void TearDown() override {
    SceneDelegateProxy::shared().setObserver(nullptr);
    // A handler left behind would answer in later tests of this process, such as the one that
    // expects false before it has added a handler.
    ApplicationDelegateProxy::shared().removeAllHandlers();
  }

  // Runs inside the proxy's notification, so it sees the window as it is at that moment, not after
  // the delegate's call has returned. Each event with a window present overwrites both flags;
  // without a delegate or window they keep their values.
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

  // Stays null until a test assigns it. OnProxyEvent reaches the window through this member, so a
  // delegate held only in a local variable would leave the flags false.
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
  // An arbitrary role shows that the configuration copies the session's role rather than using a
  // fixed one.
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
  // These were recorded during the notification, so true means the window was already key and the
  // bridge loaded before the proxy heard of the scene. Checking the window only now would not
  // prove that order.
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
  // The handler accepts a single URL, so the yes and no cases below show that the URL itself
  // reaches it and that its result comes back.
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
  // The application delegate's earlier calls leave no events here: they went to the other proxy,
  // which this observer does not watch.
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
  // a and b collapse into one entry, while c differs by bundle and d by name, so four insertions
  // leave three. This needs equality and hash to agree.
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

// Runs the host process with `input` on standard input and `environment`
// (assignments such as "A='b' ") before it; returns its output lines.
std::vector<std::string> RunHost(const std::string& args, const std::string& input,
                                 const std::string& environment = "") {
  tools::TempDir io("app_host_test");
  tools::WriteFile(io.path() / "in", input);
  // The command goes through the shell with args inserted unquoted, so callers put single quotes
  // around JSON themselves. Standard input, output and error each use a file in the temporary
  // directory.
  std::string command = environment + " " + TRANSLATION_APP_PATH + " " + args + " < '" +
                        (io.path() / "in").string() + "' > '" + (io.path() / "out").string() +
                        "' 2> '" + (io.path() / "err").string() + "'";
  // Without a data directory from the caller, the run gets the new temporary one and starts with
  // no installed models. A caller that needs models to last across runs must set the variable
  // itself.
  if (environment.find("TRANSLATION_APP_DATA=") == std::string::npos) {
    command = "TRANSLATION_APP_DATA='" + io.path().string() + "' " + command;
  }
  // A rejected call still counts as a successful run: the host is expected to exit with 0 even
  // when its answers are rejections. If this check fails, the lines are still returned.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream out(io.path() / "out");
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

TEST(HostProcessTest, AnswersEachLineAndEndsWithItsInput) {
  // Nested 100,000 deep: refused, and the host goes on serving.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The first and last calls name an unavailable plugin and are refused under their own ids. The
  // two lines between them cannot be read as calls, so they are answered with a null id.
  std::vector<std::string> lines = RunHost(
      "", "{\"id\": 1, \"plugin\": \"Nope\", \"method\": \"translate\", \"options\": {}}\n"
          "garbage\n"
          "{\"id\": " + deep + ", \"plugin\": \"Nope\", \"method\": \"x\"}\n"
          "{\"id\": 2, \"plugin\": \"Nope\", \"method\": \"x\"}\n");
  // Answers come as calls settle, not in input order.
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre(
                         R"({"id":1,"rejected":"Plugin \"Nope\" is not available."})",
                         R"({"id":null,"rejected":"Malformed call: a line must hold one JSON object."})",
                         R"({"id":null,"rejected":"Malformed call: a line may nest arrays and objects at most 64 deep."})",
                         R"({"id":2,"rejected":"Plugin \"Nope\" is not available."})"));
}

TEST(HostProcessTest, OneShotCallForm) {
  EXPECT_THAT(RunHost("call Nope getDownloadedModels '{}'", ""),
              ::testing::ElementsAre(R"({"id":1,"rejected":"Plugin \"Nope\" is not available."})"));
  // An argument that is not JSON is reported as bad options, whereas the same mistake on standard
  // input is reported as a malformed line. The nested case below holds 100,000 brackets, which
  // still fits in one argument of 131,072 bytes.
  EXPECT_THAT(RunHost("call Nope m 'not json'", ""),
              ::testing::ElementsAre(
                  R"({"id":1,"rejected":"Malformed call: \"options\" must be an object."})"));
  // (A single argument holds at most 128 KiB.)
  EXPECT_THAT(RunHost("call Nope m '{\"x\": " + std::string(50000, '[') +
                          std::string(50000, ']') + "}'",
                      ""),
              ::testing::ElementsAre(
                  R"({"id":1,"rejected":"Malformed call: \"options\" must be an object."})"));
}

// Given "-" for its options, the one-shot call reads them from standard
// input: a text longer than one argument may hold, written over several
// lines, up to the plugin's limit; what is not JSON is refused under the
// call's id.
TEST(HostProcessTest, OneShotCallFormReadsItsOptionsFromStandardInput) {
  // The same language on both sides: the text comes back as it was read.
  const std::string text(300 * 1024, 'a');
  // The text alone is 307,200 bytes, well over the 131,072 one argument may hold. The line breaks
  // here, one of them CRLF, stand between JSON tokens, where they are mere white space.
  const std::string options = "{\n  \"text\": \"" + text +
                              "\",\r\n  \"sourceLanguage\": \"en\",\n  \"targetLanguage\": \"en\"\n}\n";
  EXPECT_THAT(RunHost("call Translation translate -", options),
              ::testing::ElementsAre(R"({"id":1,"resolved":{"text":")" + text + R"("}})"));
  // One byte over the limit of 4,194,304, so the length check is what refuses it although the JSON
  // is valid.
  const std::string too_long(4194305, 'a');
  EXPECT_THAT(
      RunHost("call Translation translate -",
              R"({"text": ")" + too_long + R"(", "sourceLanguage": "en", "targetLanguage": "en"})"),
      ::testing::ElementsAre(R"({"id":1,"rejected":"text must be at most 4194304 bytes."})"));
  // A line break inside a text is not JSON, and is not read as a space.
  EXPECT_THAT(RunHost("call Translation translate -",
                      "{\"text\": \"two\nlines\", \"sourceLanguage\": \"en\", \"targetLanguage\": \"en\"}"),
              ::testing::ElementsAre(
                  R"({"id":1,"rejected":"Malformed call: a line must hold one JSON object."})"));
  EXPECT_THAT(RunHost("call Translation translate -", "not json\n"),
              ::testing::ElementsAre(
                  R"({"id":1,"rejected":"Malformed call: a line must hold one JSON object."})"));
  EXPECT_THAT(RunHost("call Translation translate -", ""),
              ::testing::ElementsAre(
                  R"({"id":1,"rejected":"Malformed call: a line must hold one JSON object."})"));
}

TEST(HostProcessTest, ATextCutInsideASurrogatePairIsAnsweredUnderItsId) {
  // The same language on both sides: the text comes back as it was read.
  const std::string options =
      R"({"text": "ok \ud83d", "sourceLanguage": "en", "targetLanguage": "en"})";
  const std::string answer = "\"resolved\":{\"text\":\"ok \xEF\xBF\xBD\"}}";
  EXPECT_THAT(RunHost("", R"({"id": 7, "plugin": "Translation", "method": "translate", "options": )" +
                              options + "}\n"),
              ::testing::ElementsAre("{\"id\":7," + answer));
  EXPECT_THAT(RunHost("call Translation translate '" + options + "'", ""),
              ::testing::ElementsAre("{\"id\":1," + answer));
}

TEST(HostProcessTest, DownloadsListsTranslatesAndDeletesThroughTheTranslationPlugin) {
  tools::TempDir dir("app_host_test");
  tools::LoopbackModelServer server;
  tools::ModelPackageWriter writer("de_en");
  for (const std::string suffix : {"both", "from_de", "update"}) {
    // The contents are not dictionaries, yet the package can be downloaded and listed because its
    // checksum and size match the profile; translating with it is what fails.
    writer.AddFile("merged_dict_de_en_25_" + suffix + ".bin", "not a dictionary");
  }
  absl::StatusOr<std::string> zip = writer.Build();
  ASSERT_TRUE(zip.ok());
  // The r7 in this path has to agree with the revision 7 given to the profile below, which tells
  // the host where to find the package.
  server.ServeFile("/modeldl/translate/offline/v5/high/r7/de_en.zip", *zip);
  ASSERT_TRUE(tools::ModelProfileWriter()
                  .AddPackage("de_en", 7, tools::Sha256Hex(*zip), static_cast<int64_t>(zip->size()))
                  .WriteIntoBundle(dir.path() / "resources")
                  .ok());
  // Setting the data directory here keeps RunHost from substituting its own, so the model
  // downloaded in the first run is still there for the later ones.
  const std::string env = "TRANSLATION_APP_DATA='" + (dir.path() / "data").string() +
                          "' TRANSLATION_APP_RESOURCES='" + (dir.path() / "resources").string() +
                          "' " + kZRVModelServerEdgeURLEnvironment + "='" + server.BaseURL() + "'";
  auto line = [](int id, const std::string& method, const std::string& options) {
    return "{\"id\": " + std::to_string(id) + R"(, "plugin": "Translation", "method": ")" +
           method + R"(", "options": )" + options + "}\n";
  };

  // The download gets a run of its own because calls in one run settle in no fixed order, and the
  // next ones depend on its result.
  EXPECT_THAT(RunHost("", line(1, "downloadModel", R"({"language": "de"})"), env),
              ::testing::ElementsAre(R"({"id":1,"resolved":{}})"));
  // English is listed although only German was downloaded. Call 3 needs the unreadable dictionary
  // and fails, while call 4, German to German, returns its text without it.
  EXPECT_THAT(
      RunHost("",
              line(2, "getDownloadedModels", "{}") +
                  line(3, "translate", R"({"text": "Hallo", "sourceLanguage": "de", "targetLanguage": "en"})") +
                  line(4, "translate", R"({"text": "Hallo", "sourceLanguage": "de", "targetLanguage": "de"})") +
                  line(5, "translate", R"({"sourceLanguage": "de", "targetLanguage": "en"})"),
              env),
      ::testing::UnorderedElementsAre(R"({"id":2,"resolved":{"languages":["de","en"]}})",
                                      R"({"id":3,"rejected":"Translator internal model error."})",
                                      R"({"id":4,"resolved":{"text":"Hallo"}})",
                                      R"({"id":5,"rejected":"text must be provided."})"));
  EXPECT_THAT(RunHost("", line(6, "deleteDownloadedModel", R"({"language": "de"})"), env),
              ::testing::ElementsAre(R"({"id":6,"resolved":{}})"));
  // English is still listed after German is deleted.
  EXPECT_THAT(RunHost("call Translation getDownloadedModels '{}'", "", env),
              ::testing::ElementsAre(R"({"id":1,"resolved":{"languages":["en"]}})"));
}

}  // namespace
}  // namespace app
