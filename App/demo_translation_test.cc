// The host process end to end with the project-built English-Spanish
// package: downloaded through the Translation plugin from a model server on
// the loopback address, it translates text in both directions, giving
// held-out catalog sentences the translations pinned below whatever it
// translated before; once the Spanish model is deleted (and the server no
// longer has it), "translate" refuses.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    offline_environment_ = "GLOG_minloglevel=2 TRANSLATION_APP_DATA='" +
                           (dir_.path() / "data").string() + "' TRANSLATION_APP_RESOURCES='" +
                           (packages_ / "resources").string() + "'";
    environment_ = offline_environment_ + " " + kZRVModelServerEdgeURLEnvironment + "='" +
                   server_.BaseURL() + "'";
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

  static std::string Resolved(const std::string& text) {
    return nlohmann::json({{"resolved", {{"text", text}}}}).dump();
  }

  std::filesystem::path packages_;
  tools::TempDir dir_{"demo_translation_test"};
  tools::LoopbackModelServer server_;
  // The host's environment, and the same without a model server address.
  std::string environment_;
  std::string offline_environment_;
};

// Held-out sentences of the demo data (kept out of the package) and the
// translations the engine gives them, pinned: the decoder keeps its search
// structures from one sentence to the next, and no sentence may come out
// differently for what was translated before it. Every sentence is
// translated twice in one host run, the table forwards and then backwards.
TEST_F(DemoTranslationTest, HeldOutSentencesKeepTheirTranslations) {
  struct Case {
    const char* source;
    const char* target;
  };
  const Case kEnglishSpanish[] = {
      {"Cannot read mounted file system list", "No se puede leer montado fichero sistema lista"},
      {"File name transformations:", "Fichero nombre transformaciones:"},
      {"Mod time differs", "Mod tiempo difiere"},
      {"Seek offset out of range", "Busca desplazamiento fuera de campo"},
      {"Verification may fail to locate original files.",
       "Verificación puede fallo localizar original archivos."},
      {"block special file", "bloque especial fichero"},
      {"closing output pipe", "cerrando la salida pipa"},
      {"e: Discard both versions then edit a new one.",
       "e: Discard ambos versiones entonces edita un nuevo una."},
      {"failed to drop group privileges", "falló caer grupo los privilegios"},
      {"hang for SECS seconds (default 3600)", "cuelgan por segs segundos (por defecto 3600)"},
      {"line number overflow", "el número de línea desbordamiento"},
      {"one takes effect.", "una hace efecto."},
      {"set or show debugger prompt", "conjunto o muestra depurador apuntan"},
      {"then an optional modifier, which is either",
       "entonces un opcionales modifier, que está cualquiera"},
      {"Both MAJOR and MINOR must be specified when TYPE is b, c, or u, and they",
       "Ambos importante y menor debe ser especificado cuando tipo es b, c, o u, y ellas"},
  };
  const Case kSpanishEnglish[] = {
      {"No se puede leer la lista de sistemas de ficheros montados",
       "Cannot read it list of systems of files mounted"},
      {"Transformaciones de los nombres de ficheros:", "Transformations of the names from files:"},
      {"La fecha de modificación es distinta", "The date of modification is distinct"},
      {"Desplazamiento fuera de rango", "Offset out of rank"},
      {"Puede que la verificación no encuentre los ficheros originales.",
       "Can than the verification not be the files originals."},
      {"fichero especial de bloques", "special file of blocks"},
      {"cerrando la tubería de salida", "closing the pipe of exit"},
      {"e: Edita una nueva versión.", "and: edit a new version."},
      {"fallo al abandonar los privilegios de grupo", "failure the quit the privileges of group"},
      {"cuelga durante SEGS segundos (por omisión 3600)",
       "hangs during secs seconds (for omission 3600)"},
      {"desbordamiento en el número de línea", "overflow in the number of line"},
      {"tiene efecto la última.", "has effect the last."},
      {"establece o muestra la petición del depurador",
       "establishes or show the request of the debugger"},
      {"decimal; y luego un modificador opcional, que puede ser",
       "decimal; and afterwards a modificador optional, that may be"},
      {"demora el establecimiento de las fechas de modificación y los permisos de los "
       "directorios que se extraen hasta el final de la extracción",
       "delay the establishment of the dates of modification and the permissions of the "
       "directories that are extracted to the end of the extraction"},
  };
  ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));

  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::string> expected;
  auto add = [&](const Case* cases, size_t n, bool backwards, const char* source,
                 const char* target) {
    for (size_t k = 0; k < n; ++k) {
      const Case& c = cases[backwards ? n - 1 - k : k];
      calls.push_back(Translate(c.source, source, target));
      expected.push_back(Resolved(c.target));
    }
  };
  for (bool backwards : {false, true}) {
    add(kEnglishSpanish, std::size(kEnglishSpanish), backwards, "en", "es");
    add(kSpanishEnglish, std::size(kSpanishEnglish), backwards, "es", "en");
  }
  const std::vector<std::string> answers = Run(calls);
  ASSERT_EQ(answers.size(), expected.size());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << calls[i].second;
}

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

TEST_F(DemoTranslationTest, InstalledModelsTranslateWithoutAServerAddress) {
  EXPECT_THAT(Run({{"downloadModel", R"({"language": "es"})"}}), ElementsAre(R"({"resolved":{}})"));
  environment_ = offline_environment_;
  EXPECT_THAT(Run({Translate("The house is big.", "en", "es"), {"getDownloadedModels", "{}"}}),
              ElementsAre(R"({"resolved":{"text":"La casa es grande."}})",
                          R"({"resolved":{"languages":["en","es"]}})"));
}

}  // namespace
}  // namespace app
