// The host process end to end with the project-built English-Spanish
// package: downloaded through the Translation plugin from a model server on
// the loopback address, it translates text in both directions; once the
// Spanish model is deleted (and the server no longer has it), "translate"
// refuses.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/loader/zrv_translate_model_info_retriever.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;

class DemoTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packages_ = DEMO_PACKAGE_DIR;
    ASSERT_TRUE(std::filesystem::exists(packages_ / "en_es.zip")) << "the demo package was not built";
    ServePackage();
    environment_ = "GLOG_minloglevel=2 TRANSLATION_APP_DATA='" + (dir_.path() / "data").string() +
                   "' TRANSLATION_APP_RESOURCES='" + (packages_ / "resources").string() + "' " +
                   kZRVModelServerEdgeURLEnvironment + "='" + server_.BaseURL() + "'";
  }

  // Serves en_es.zip where its profile's revision says the app finds it.
  void ServePackage() {
    const nlohmann::json profiles = nlohmann::json::parse(tools::ReadFile(
        packages_ / "resources" / "ZarvoTranslate_resource.bundle" / "profiles_r29.json"));
    server_.ServeFile(std::string("/modeldl/translate/offline/") +
                          ZRVTranslateModelInfoRetriever::kFormatVersion + "/high/r" +
                          profiles["PKG_HIGH"]["en_es"]["RV"].dump() + "/en_es.zip",
                      tools::ReadFile(packages_ / "en_es.zip"));
  }

  // The host's answers to `calls` (method and options JSON), in call order.
  std::vector<std::string> Run(const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i) {
      input += "{\"id\": " + std::to_string(i + 1) + R"(, "plugin": "Translation", "method": ")" +
               calls[i].first + R"(", "options": )" + calls[i].second + "}\n";
    }
    tools::WriteFile(dir_.path() / "in", input);
    const std::string command = environment_ + " " + TRANSLATION_APP_PATH + " < '" +
                                (dir_.path() / "in").string() + "' > '" +
                                (dir_.path() / "out").string() + "' 2> '" +
                                (dir_.path() / "err").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << tools::ReadFile(dir_.path() / "err");
    std::vector<std::string> answers(calls.size());
    std::istringstream out(tools::ReadFile(dir_.path() / "out"));
    for (std::string line; std::getline(out, line);) {
      nlohmann::json answer = nlohmann::json::parse(line);
      const size_t id = answer.value("id", 0);
      if (id >= 1 && id <= calls.size()) {
        answer.erase("id");
        answers[id - 1] = answer.dump();
      }
    }
    return answers;
  }

  static std::pair<std::string, std::string> Translate(const std::string& text,
                                                      const std::string& source,
                                                      const std::string& target) {
    return {"translate", nlohmann::json({{"text", text},
                                         {"sourceLanguage", source},
                                         {"targetLanguage", target}})
                             .dump()};
  }

  std::filesystem::path packages_;
  tools::TempDir dir_{"demo_translation_test"};
  tools::LoopbackModelServer server_;
  std::string environment_;
};

TEST_F(DemoTranslationTest, DownloadsTranslatesBothWaysAndRefusesOnceDeleted) {
  // Calls of one host run settle concurrently: those that depend on an
  // earlier one get a run of their own.
  EXPECT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  EXPECT_THAT(Run({{"getDownloadedModels", "{}"}}),
              ElementsAre(R"({"resolved":{"languages":["en","es"]}})"));

  EXPECT_THAT(Run({Translate("The house is big. The files were copied.", "en", "es"),
                   Translate("La casa es roja. No se puede abrir el fichero.", "es", "en")}),
              ElementsAre(R"({"resolved":{"text":"La casa es grande. Los archivos fueron copiados."}})",
                          R"({"resolved":{"text":"The house is red. Cannot open the file."}})"));

  EXPECT_THAT(Run({{"deleteDownloadedModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})"));
  EXPECT_THAT(Run({{"getDownloadedModels", "{}"}}),
              ElementsAre(R"({"resolved":{"languages":["en"]}})"));
  // The server no longer has the package either, so the translator cannot
  // fetch it again.
  server_.Reset();
  EXPECT_THAT(Run({Translate("The house is red.", "en", "es")}),
              ElementsAre(R"({"rejected":"Failed to download the model from the server."})"));
}

// Everyday sentences: adjectives after or before their nouns, agreeing with
// them; "ser" or "estar"; Spanish subjects that only the verb's ending tells,
// which English writes; the everyday sense of a word; clock times.
TEST_F(DemoTranslationTest, TranslatesEverydaySentences) {
  EXPECT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  const struct {
    const char* source;
    const char* target;
    const char* text;
    const char* translation;
  } kCases[] = {
      {"en", "es", "They sold their old car.", "Vendieron su coche viejo."},
      {"en", "es", "My aunt has a big house.", "Mi tía tiene una casa grande."},
      {"en", "es", "The chair is broken.", "La silla está rota."},
      {"en", "es", "The kitchen is dark.", "La cocina está oscura."},
      {"en", "es", "This bed is very comfortable.", "Esta cama es muy cómoda."},
      {"en", "es", "I do not understand the lesson.", "No entiendo la lección."},
      {"en", "es", "She closed the window.", "Cerró la ventana."},
      {"en", "es", "The concert starts at eight.", "El concierto empieza a las ocho."},
      {"en", "es", "I am thirsty.", "Tengo sed."},
      {"es", "en", "Las llaves están sobre la mesa.", "The keys are on the table."},
      {"es", "en", "Tengo un perro grande.", "I have a big dog."},
      {"es", "en", "La iglesia vieja está cerrada.", "The old church is closed."},
      {"es", "en", "Necesitamos más dinero.", "We need more money."},
      {"es", "en", "La leche está fría.", "The milk is cold."},
      {"es", "en", "Abrió la puerta.", "He opened the door."},
      {"es", "en", "Estoy aprendiendo inglés.", "I am learning English."},
      {"es", "en", "Bebo café todas las mañanas.", "I drink coffee every morning."},
  };
  std::vector<std::pair<std::string, std::string>> calls;
  for (const auto& c : kCases) calls.push_back(Translate(c.text, c.source, c.target));
  const std::vector<std::string> answers = Run(calls);
  ASSERT_EQ(answers.size(), std::size(kCases));
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], nlohmann::json({{"resolved", {{"text", kCases[i].translation}}}}).dump())
        << kCases[i].text;
  }
}

}  // namespace
}  // namespace app
