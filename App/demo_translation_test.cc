// The host process end to end with the project-built English-Spanish
// package: downloaded through the Translation plugin from a model server on
// the loopback address, it translates text in both directions, giving
// held-out catalog sentences the translations pinned below whatever it
// translated before; once the Spanish model is deleted (and the server no
// longer has it), "translate" refuses. A package whose contents are damaged
// behind valid checksums gets every call answered all the same.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/loader/zrv_translate_model_info_retriever.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/nmt_model/first_generation_model.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/loopback_http_server.h"
#include "tools/testing/temp_dir.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"
#include "tools/neural_package/neural_test_package.h"
#include "tools/sentencepiece/sentencepiece_model_edits.h"
#include "tools/tflite/nmt_test_models.h"
#include "tools/tflite/quantization_damage.h"
#include "platform/zip/zip_archive.h"

namespace app {
namespace {

using ::testing::ElementsAre;

class DemoTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packages_ = DEMO_PACKAGE_DIR;
    ASSERT_TRUE(std::filesystem::exists(packages_ / "en_es.zip")) << "the demo package was not built";
    UsePackage(packages_ / "resources", tools::ReadFile(packages_ / "en_es.zip"),
               dir_.path() / "data");
  }

  // Serves the en_es package `zip` where the profile in the resource
  // directory `resources` says the app finds it; the host runs with those
  // resources and the data directory `data`.
  void UsePackage(const std::filesystem::path& resources, const std::string& zip,
                  const std::filesystem::path& data) {
    const nlohmann::json profiles = nlohmann::json::parse(
        tools::ReadFile(resources / "ZarvoTranslate_resource.bundle" / "profiles_r29.json"));
    server_.Reset();
    server_.ServeFile(std::string("/modeldl/translate/offline/") +
                          ZRVTranslateModelInfoRetriever::kFormatVersion + "/high/r" +
                          profiles["PKG_HIGH"]["en_es"]["RV"].dump() + "/en_es.zip",
                      zip);
    host_environment_ = "TRANSLATION_APP_DATA='" + data.string() +
                        "' TRANSLATION_APP_RESOURCES='" + resources.string() + "'";
    offline_environment_ = "GLOG_minloglevel=2 " + host_environment_;
    environment_ = offline_environment_ + " " + kZRVModelServerEdgeURLEnvironment + "='" +
                   server_.BaseURL() + "'";
  }

  // Serves the demo package of `packages` (DEMO_PACKAGE_DIR or
  // DEMO_NEURAL_PACKAGE_DIR) and has the host install its English and
  // Spanish models into a data root of the package's own.
  void InstallDemoPackage(const std::filesystem::path& packages) {
    UsePackage(packages / "resources", tools::ReadFile(packages / "en_es.zip"),
               dir_.path() / packages.filename() / "data");
    ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                     {"downloadModel", R"({"language": "es"})"}}),
                ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  }

  // The host's answers to `calls` (method and options JSON), in call order.
  std::vector<std::string> Run(const std::vector<std::pair<std::string, std::string>>& calls) {
    std::vector<std::string> answers(calls.size());
    std::istringstream out(RunForOutput(calls));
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

  // A text to translate, and words its answer must and must not hold.
  struct WordsCase {
    const char* source;
    const char* target;
    const char* text;
    // Words the answer holds as words of their own, one of each group.
    std::vector<std::vector<std::string>> words;
    // Words it must not hold.
    std::vector<std::string> absent;
  };

  // Checks `translation`, the answer of the package of `packages` to
  // `c.text`, against `c`'s words.
  static void ExpectWords(const std::filesystem::path& packages, const WordsCase& c,
                          const std::string& translation) {
    for (const std::vector<std::string>& group : c.words) {
      EXPECT_TRUE(std::any_of(group.begin(), group.end(),
                              [&](const std::string& w) { return WordOccurrences(translation, w) > 0; }))
          << packages.filename() << ": " << c.text << " -> " << translation << " wants "
          << group.front();
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(WordOccurrences(translation, word), 0u)
          << packages.filename() << ": " << c.text << " -> " << translation;
    }
  }

  // The translate calls of `cases`, each with a source, a target and a
  // text.
  template <typename Cases>
  static std::vector<std::pair<std::string, std::string>> TranslateCalls(const Cases& cases) {
    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& c : cases) calls.push_back(Translate(c.text, c.source, c.target));
    return calls;
  }

  // Translates `cases` through each demo package, installed in turn, and
  // calls `check(packages, c, translation)` with each case's answer.
  template <typename Cases, typename Check>
  void TranslateWithBothPackages(const Cases& cases, const Check& check) {
    for (const std::filesystem::path& packages :
         {std::filesystem::path(DEMO_PACKAGE_DIR), std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR)}) {
      ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
      const std::vector<std::string> translations = ResolvedTexts(TranslateCalls(cases));
      ASSERT_EQ(translations.size(), std::size(cases));
      for (size_t i = 0; i < translations.size(); ++i) check(packages, cases[i], translations[i]);
    }
  }

  // The texts the host translates `calls` to, in call order; a call it
  // does not resolve fails the test and gives "".
  std::vector<std::string> ResolvedTexts(
      const std::vector<std::pair<std::string, std::string>>& calls) {
    std::vector<std::string> texts;
    for (const std::string& line : Run(calls)) {
      const nlohmann::json answer = nlohmann::json::parse(line);
      if (!answer.contains("resolved")) ADD_FAILURE() << line;
      texts.push_back(answer.contains("resolved") ? answer["resolved"].value("text", "") : "");
    }
    return texts;
  }

  // What the host writes on standard output for `calls`; with `peak_kib`,
  // also the host's peak resident memory in KiB (the host runs under a
  // process of its own, whose only descendants are the shell and the host).
  std::string RunForOutput(const std::vector<std::pair<std::string, std::string>>& calls,
                           int64_t* peak_kib = nullptr) {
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
    if (peak_kib == nullptr) {
      EXPECT_EQ(std::system(command.c_str()), 0) << tools::ReadFile(dir_.path() / "err");
    } else {
      int pipe_ends[2];
      EXPECT_EQ(pipe(pipe_ends), 0);
      const pid_t child = fork();
      if (child == 0) {
        const int64_t result[2] = {std::system(command.c_str()), [] {
                                     struct rusage usage;
                                     getrusage(RUSAGE_CHILDREN, &usage);
                                     return static_cast<int64_t>(usage.ru_maxrss);
                                   }()};
        _exit(write(pipe_ends[1], result, sizeof(result)) == sizeof(result) ? 0 : 1);
      }
      close(pipe_ends[1]);
      int64_t result[2] = {-1, -1};
      EXPECT_EQ(read(pipe_ends[0], result, sizeof(result)), static_cast<ssize_t>(sizeof(result)));
      close(pipe_ends[0]);
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_EQ(result[0], 0) << tools::ReadFile(dir_.path() / "err");
      *peak_kib = result[1];
    }
    return tools::ReadFile(dir_.path() / "out");
  }

  // Runs the host on `calls` with `extra_environment` too; returns its exit
  // status (as std::system gives it) and its answer lines in the order
  // written into `lines`, and (when asked) when each line came, in seconds
  // from the host's start, into `seconds`.
  int RunInOrder(const std::vector<std::pair<std::string, std::string>>& calls,
                 const std::string& extra_environment, std::vector<nlohmann::json>* lines,
                 std::vector<double>* seconds = nullptr) {
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i) {
      input += "{\"id\": " + std::to_string(i + 1) + R"(, "plugin": "Translation", "method": ")" +
               calls[i].first + R"(", "options": )" + calls[i].second + "}\n";
    }
    tools::WriteFile(dir_.path() / "in", input);
    const std::string command = environment_ + " " + extra_environment + " " +
                                TRANSLATION_APP_PATH + " < '" + (dir_.path() / "in").string() +
                                "' 2> '" + (dir_.path() / "err").string() + "'";
    lines->clear();
    if (seconds != nullptr) seconds->clear();
    const auto start = std::chrono::steady_clock::now();
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    std::string line;
    for (int c; (c = fgetc(out)) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      if (seconds != nullptr) {
        seconds->push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      lines->push_back(nlohmann::json::parse(line));
      line.clear();
    }
    if (!line.empty()) lines->push_back(nlohmann::json::parse(line));
    return pclose(out);
  }

  // About `bytes` of text of short English lines, each a sentence, as a
  // pasted document holds them.
  static std::string LongEnglishText(size_t bytes) {
    const char* const kLines[] = {
        "Open the file before you save the changes.",
        "The program could not read the configuration file.",
        "Close the window and start the program again.",
        "The server did not answer in time.",
        "Copy the files to the new directory.",
        "The user must enter a password of eight letters.",
    };
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) {
      text += kLines[i % std::size(kLines)];
      text += '\n';
    }
    return text;
  }

  // Answers as Run gives them, in call order.
  static std::vector<std::string> Answers(const std::string& output, size_t calls) {
    std::vector<std::string> answers(calls);
    std::istringstream out(output);
    for (std::string line; std::getline(out, line);) {
      nlohmann::json answer = nlohmann::json::parse(line);
      const size_t id = answer.value("id", 0);
      if (id >= 1 && id <= calls) {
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

  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  // How often `word` stands in `text` with no ASCII letter or digit
  // against it.
  static size_t WordOccurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const size_t end = at + word.size();
      if ((at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) &&
          (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end])))) {
        ++count;
      }
    }
    return count;
  }

  // Polls `done` until it holds, for at most a minute.
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  static std::string Resolved(const std::string& text) {
    return nlohmann::json({{"resolved", {{"text", text}}}}).dump();
  }

  struct Translation {
    const char* source;
    const char* target;
    const char* text;
    const char* translation;
  };
  // Downloads both models and translates each text in one host run.
  void ExpectTranslations(const std::vector<Translation>& cases) {
    ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                     {"downloadModel", R"({"language": "es"})"}}),
                ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
    std::vector<std::pair<std::string, std::string>> calls;
    for (const Translation& c : cases) calls.push_back(Translate(c.text, c.source, c.target));
    const std::vector<std::string> answers = Run(calls);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i], Resolved(cases[i].translation)) << cases[i].text;
    }
  }

  // The same with the package of `packages` (DEMO_PACKAGE_DIR or
  // DEMO_NEURAL_PACKAGE_DIR), installed in a data root of its own.
  void ExpectTranslationsFrom(const std::filesystem::path& packages,
                              const std::vector<Translation>& cases) {
    SCOPED_TRACE(packages.filename().string());
    UsePackage(packages / "resources", tools::ReadFile(packages / "en_es.zip"),
               dir_.path() / packages.filename() / "data");
    ExpectTranslations(cases);
  }

  std::filesystem::path packages_;
  tools::TempDir dir_{"demo_translation_test"};
  tools::LoopbackModelServer server_;
  // The host's environment, and the same without a model server address.
  std::string environment_;
  std::string offline_environment_;
  // Its data root and resources alone, without a log level.
  std::string host_environment_;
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
      {"Cannot read mounted file system list", "No se puede read fichero sistema lista montado"},
      {"File name transformations:", "Nombre de fichero cambios:"},
      {"Mod time differs", "Mod tiempo difiere"},
      {"Seek offset out of range", "Buscar desplazamiento fuera de rango"},
      {"Verification may fail to locate original files.",
       "Verificación puede fracaso localizar archivos original."},
      {"block special file", "bloquear el archivo especial"},
      {"closing output pipe", "cerrando la salida canalización"},
      {"e: Discard both versions then edit a new one.",
       "e: despide ambos versiones entonces editar a uno nuevo."},
      {"failed to drop group privileges", "falló caer grupo los privilegios"},
      {"hang for SECS seconds (default 3600)", "colgar para SECS segundos (por defecto 3600)"},
      {"line number overflow", "desbordamiento de número de línea"},
      {"one takes effect.", "uno toma efecto."},
      {"set or show debugger prompt", "puso o muestra el depurador preguntar"},
      {"then an optional modifier, which is either",
       "entonces un modificador opcional, que es cualquiera"},
      // "MAJOR", a rarer word than the everyday ones where a name stands,
      // stays as written, as "MINOR" does.
      {"Both MAJOR and MINOR must be specified when TYPE is b, c, or u, and they",
       "Ambos MAJOR y MINOR debe ser especificado cuando TIPO es b, c, o u, y ellos"},
  };
  const Case kSpanishEnglish[] = {
      {"No se puede leer la lista de sistemas de ficheros montados",
       "Cannot read the list of systems of mounted files"},
      {"Transformaciones de los nombres de ficheros:", "Transformaciones of the names of files:"},
      {"La fecha de modificación es distinta", "The modification date is different"},
      {"Desplazamiento fuera de rango", "Offset out of range"},
      {"Puede que la verificación no encuentre los ficheros originales.",
       "It may be that the verification do not find the original files."},
      {"fichero especial de bloques", "special file from blocks"},
      {"cerrando la tubería de salida", "closing the exit pipe"},
      {"e: Edita una nueva versión.", "e: edit a new version."},
      {"fallo al abandonar los privilegios de grupo",
       "error while leaving the privileges of group"},
      {"cuelga durante SEGS segundos (por omisión 3600)",
       "hangs across SEGS second (by default 3600)"},
      {"desbordamiento en el número de línea", "overflow in the line number"},
      {"tiene efecto la última.", "has an effect the last."},
      {"establece o muestra la petición del depurador",
       "he establishes or show the request of the debugger"},
      {"decimal; y luego un modificador opcional, que puede ser",
       "decimal; and then a optional modifier, that you may be"},
      {"demora el establecimiento de las fechas de modificación y los permisos de los "
       "directorios que se extraen hasta el final de la extracción",
       "delay the establishment of the dates of modification and the permissions of directories "
       "that are drawn until the end of the extraction"},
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
              ElementsAre(R"({"resolved":{"text":"La casa es grande. Los ficheros fueron copiados."}})",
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

// Run as it was built, without TRANSLATION_APP_RESOURCES, the host reads
// the model profiles of the resource bundle beside it, which the build
// makes from the demo package: it downloads and translates with them.
TEST_F(DemoTranslationTest, TheHostFindsTheResourcesItWasBuiltWith) {
  const std::string offline = "env -u TRANSLATION_APP_RESOURCES GLOG_minloglevel=2 "
                              "TRANSLATION_APP_DATA='" + (dir_.path() / "data").string() + "'";
  environment_ = offline + " " + kZRVModelServerEdgeURLEnvironment + "='" + server_.BaseURL() + "'";
  EXPECT_THAT(Run({{"downloadModel", R"({"language": "es"})"}}), ElementsAre(R"({"resolved":{}})"));
  environment_ = offline;
  EXPECT_THAT(Run({Translate("The car is red.", "en", "es")}),
              ElementsAre(Resolved("El coche es rojo.")));
}

// On the command line the host shows warnings and errors only: a normal
// call writes nothing to standard error (the engine's INFO lines, with the
// data root's paths, among them). GLOG_minloglevel and GLOG_v still ask for
// more: GLOG_v for the verbose lines, with the INFO lines beside them.
TEST_F(DemoTranslationTest, ANormalCallLogsNothingUnlessAskedTo) {
  ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  const struct {
    const char* levels;
    bool info;
    bool verbose;
  } kCases[] = {
      {"", false, false},
      {"GLOG_minloglevel=1", false, false},
      {"GLOG_minloglevel=0", true, false},
      {"GLOG_v=1", true, true},
      {"GLOG_v=1 GLOG_minloglevel=1", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.levels);
    environment_ = "env -u GLOG_minloglevel -u GLOG_v -u GLOG_vmodule " + host_environment_ +
                   " " + c.levels;
    EXPECT_THAT(Run({Translate("The car is red.", "en", "es")}),
                ElementsAre(Resolved("El coche es rojo.")));
    const std::string log = tools::ReadFile(dir_.path() / "err");
    EXPECT_EQ(log.find("offline lm loaded for language: SPANISH") != std::string::npos, c.info)
        << log.substr(0, 2000);
    EXPECT_EQ(log.find("Registering NLPComponent") != std::string::npos, c.verbose);
    EXPECT_EQ(log.find(dir_.path().string()) != std::string::npos, c.info);
    if (!c.info) {
      EXPECT_EQ(log, "");
    }
  }
}

// An English-Spanish package whose files pass every checksum but whose
// contents are damaged as `damage` says.
std::string DamagedPackage(const std::string& damage) {
  using tools::MergedDictWriter;
  MergedDictWriter both("en", "es");
  both.AddEncoding({});
  const auto en = both.AddWords(tools::kSharedWordsLangA, {"house", "red"});
  const auto es = both.AddWords(tools::kSharedWordsLangB, {"casa", "roja"});
  // Translations into a target number no segment holds.
  constexpr uint32_t kMissingTarget = 0x7FFFF;
  auto from = [&](uint16_t translates, uint16_t options, MergedDictWriter::SegmentId source,
                  MergedDictWriter::SegmentId target, const std::vector<std::string>& words,
                  i18n::languages::Language source_language,
                  i18n::languages::Language target_language) {
    MergedDictWriter w("en", "es");
    const tools::SegmentRef source_ref = both.Ref(source);
    std::map<uint32_t, uint32_t> values;
    for (const std::string& word : words) {
      values[both.WordNumber(source, word)] = tools::PackedValue(kMissingTarget, 8);
    }
    w.AddTranslates(translates, source_ref.firstnum, source_ref.nextnum, values,
                    {source_ref, both.Ref(target)});
    w.AddPayload(options, 257,
                 tools::DecoderOptionsText(
                     tools::TextModeDecoderOptions(source_language, target_language)));
    // A segment of version 0: its header fails the package checks.
    if (damage == "segment header") w.AddRawSegment(tools::kZeroUnusedA, 0, std::string(32, '\0'));
    return w.Build().value();
  };
  const std::string from_en = from(tools::kTranslatesLangA, tools::kDecoderOptionsLangA, en, es,
                                   {"house", "red"}, i18n::languages::ENGLISH,
                                   i18n::languages::SPANISH);
  const std::string from_es = from(tools::kTranslatesLangB, tools::kDecoderOptionsLangB, es, en,
                                   {"casa", "roja"}, i18n::languages::SPANISH,
                                   i18n::languages::ENGLISH);
  tools::ModelPackageWriter package("en_es");
  package.AddFile("merged_dict_en_es_25_both.bin", both.Build().value())
      .AddFile("merged_dict_en_es_25_from_en.bin", from_en)
      .AddFile("merged_dict_en_es_25_from_es.bin", from_es)
      .AddFile("merged_dict_en_es_25_update.bin", MergedDictWriter("en", "es").Build().value());
  return package.Build().value();
}

// Standard output is the host's answer channel. With a damaged package the
// engine's diagnostics go to its log: every call, however it ends, is
// answered with one well-formed JSON line carrying its id.
TEST_F(DemoTranslationTest, DamagedPackageCallsAreAllAnsweredInJSON) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> runs = {
      {{"downloadModel", R"({"language": "en"})"}, {"downloadModel", R"({"language": "es"})"}},
      {Translate("house red. red house", "en", "es"), Translate("casa roja", "es", "en"),
       Translate("house", "en", "es"), {"getDownloadedModels", "{}"}},
  };
  for (const std::string damage : {"lookups", "segment header"}) {
    const std::string zip = DamagedPackage(damage);
    const std::filesystem::path resources = dir_.path() / damage / "resources";
    ASSERT_TRUE(tools::ModelProfileWriter()
                    .AddPackage("en_es", 1, tools::Sha256Hex(zip),
                                static_cast<int64_t>(zip.size()))
                    .WriteIntoBundle(resources)
                    .ok());
    UsePackage(resources, zip, dir_.path() / damage / "data");
    for (const auto& calls : runs) {
      std::istringstream out(RunForOutput(calls));
      std::vector<size_t> ids;
      for (std::string line; std::getline(out, line);) {
        const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << damage << ": not JSON: " << line;
        ASSERT_TRUE(answer.contains("id")) << damage << ": " << line;
        ids.push_back(answer["id"].get<size_t>());
      }
      std::sort(ids.begin(), ids.end());
      std::vector<size_t> expected(calls.size());
      std::iota(expected.begin(), expected.end(), 1);
      EXPECT_EQ(ids, expected) << damage;
    }
  }
}

// An English-Spanish package without phrase-based decoder options whose two
// files each carry a first-generation neural model: from English it
// predicts "▁casa" and then the end marker, from Spanish the end marker at
// once (an empty output: no translation).
std::string NeuralPackage() {
  using tools::MergedDictWriter;
  MergedDictWriter both("en", "es");
  both.AddEncoding({});
  const auto en = both.AddWords(tools::kSharedWordsLangA, {"house"});
  const auto es = both.AddWords(tools::kSharedWordsLangB, {"casa"});
  tools::WordPieceModelWriter wpm;
  *wpm.mutable_pb() = tools::SampleWordPieceModel();
  auto from = [&](uint16_t translates, MergedDictWriter::SegmentId source,
                  MergedDictWriter::SegmentId target, const std::string& source_word,
                  const std::string& target_word, const std::map<int32_t, int32_t>& next,
                  i18n::languages::Language language, uint16_t parity) {
    MergedDictWriter w("en", "es");
    const tools::SegmentRef source_ref = both.Ref(source);
    w.AddTranslates(translates, source_ref.firstnum, source_ref.nextnum,
                    {{both.WordNumber(source, source_word),
                      tools::PackedValue(both.WordNumber(target, target_word), 16)}},
                    {source_ref, both.Ref(target)});
    tools::FirstGenerationModel model = tools::MakeFirstGenerationModel(
        8, {"\xE2\x96\x81" + source_word}, {"\xE2\x96\x81" + target_word}, 7);
    model.PredictNext(next);
    model.AttendEvenly();
    model.options.set_preproc_language(language);
    model.options.set_preproc_todo("upp:wpm");
    model.options.set_model_timestamp("20240301-1200");
    w.AddPayload(38 + parity, 256, wpm.Serialize());
    w.AddPayload(40 + parity, 256, model.src_vocab);
    w.AddPayload(42 + parity, 256, model.trg_vocab);
    w.AddPayload(44 + parity, 256, model.options.SerializeAsString());
    w.AddPayload(46 + parity, 256, model.GraphData());
    return w.Build().value();
  };
  constexpr int32_t kStart = 1;
  constexpr int32_t kFirstWord = 3;
  const std::string from_en = from(tools::kTranslatesLangA, en, es, "house", "casa",
                                   {{kStart, kFirstWord}}, i18n::languages::ENGLISH, 0);
  const std::string from_es =
      from(tools::kTranslatesLangB, es, en, "casa", "house", {}, i18n::languages::SPANISH, 1);
  tools::ModelPackageWriter package("en_es");
  package.AddFile("merged_dict_en_es_25_both.bin", both.Build().value())
      .AddFile("merged_dict_en_es_25_from_en.bin", from_en)
      .AddFile("merged_dict_en_es_25_from_es.bin", from_es)
      .AddFile("merged_dict_en_es_25_update.bin", MergedDictWriter("en", "es").Build().value());
  return package.Build().value();
}

// The plugin's "translate" on the neural path of a first-generation model.
// The Spanish model's empty output is no translation, and the package has
// no other path: the call is refused rather than answered with the text
// as it went in.
TEST_F(DemoTranslationTest, FirstGenerationPackageTranslatesThroughThePlugin) {
  const std::string zip = NeuralPackage();
  const std::filesystem::path resources = dir_.path() / "neural" / "resources";
  ASSERT_TRUE(tools::ModelProfileWriter()
                  .AddPackage("en_es", 1, tools::Sha256Hex(zip), static_cast<int64_t>(zip.size()))
                  .WriteIntoBundle(resources)
                  .ok());
  UsePackage(resources, zip, dir_.path() / "neural" / "data");
  EXPECT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"},
                   Translate("the house", "en", "es"),
                   Translate("la casa", "es", "en")}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})", Resolved("casa"),
                          R"({"rejected":"Translator internal model error."})"));
}

// The dictionary files of the package `zip`, by path inside its dictionary
// directory ("translate_enes/encode.tflite").
std::map<std::string, std::string> DictionaryFiles(const std::string& zip,
                                                   const std::filesystem::path& scratch) {
  tools::WriteFile(scratch / "package.zip", zip);
  platform::ErrorPtr error;
  EXPECT_TRUE(platform::ZipArchive::UnzipFileAtPath(scratch / "package.zip", scratch / "unzipped",
                                                    &error));
  std::map<std::string, std::string> files;
  const std::filesystem::path dict = scratch / "unzipped" / "dict.en_es_25";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dict)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().lexically_relative(dict).string()] = tools::ReadFile(entry.path());
  }
  return files;
}

// An English-Spanish package of `dictionary` files and, for English to
// Spanish, the neural model `model` (directory "translate_enes"). The
// dictionary's 25 MB go in stored: deflating them again for each package
// took most of these tests' time, and the demo packages the other tests
// download have them deflated.
std::string WithNeuralModel(const std::map<std::string, std::string>& dictionary,
                            const tools::NeuralPackageFiles& model) {
  tools::ModelPackageWriter package("en_es");
  for (const auto& [name, bytes] : dictionary) {
    package.AddFile(name, bytes, tools::ZipWriter::Method::kStored);
  }
  for (const auto& [name, bytes] : model) package.AddFile("translate_enes/" + name, bytes);
  return package.Build().value();
}

// An English-Spanish dictionary without a phrase-based path or a
// first-generation model: only a neural model package can translate with it.
std::map<std::string, std::string> NeuralOnlyDictionary() {
  using tools::MergedDictWriter;
  MergedDictWriter both("en", "es");
  both.AddEncoding({});
  const auto en = both.AddWords(tools::kSharedWordsLangA, {"house"});
  const auto es = both.AddWords(tools::kSharedWordsLangB, {"casa"});
  auto from = [&](uint16_t translates, MergedDictWriter::SegmentId source,
                  MergedDictWriter::SegmentId target, const std::string& source_word,
                  const std::string& target_word) {
    MergedDictWriter w("en", "es");
    const tools::SegmentRef source_ref = both.Ref(source);
    w.AddTranslates(translates, source_ref.firstnum, source_ref.nextnum,
                    {{both.WordNumber(source, source_word),
                      tools::PackedValue(both.WordNumber(target, target_word), 16)}},
                    {source_ref, both.Ref(target)});
    return w.Build().value();
  };
  std::map<std::string, std::string> files;
  files["merged_dict_en_es_25_from_en.bin"] =
      from(tools::kTranslatesLangA, en, es, "house", "casa");
  files["merged_dict_en_es_25_from_es.bin"] =
      from(tools::kTranslatesLangB, es, en, "casa", "house");
  files["merged_dict_en_es_25_both.bin"] = both.Build().value();
  files["merged_dict_en_es_25_update.bin"] = MergedDictWriter("en", "es").Build().value();
  return files;
}

// "the", "house", "is" and "big" known; every sentence becomes
// "la casa grande".
tools::WordPieceTestPackage EnglishSpanishModel() {
  tools::WordPieceTestPackage p;
  p.source_language = "en";
  p.target_language = "es";
  p.source_words = {{"the", 0.1f}, {"house", 0.6f}, {"is", 0.1f}, {"big", 0.2f}};
  p.output = {"\xE2\x96\x81la", "\xE2\x96\x81" "casa", "\xE2\x96\x81grande"};
  return p;
}

// The plugin's "translate" with a neural model beside the demo package's
// phrase-based path: English to Spanish goes to the neural model (each
// sentence of a text on its own, its first letter cased as the source's),
// Spanish to English, which has no neural model, to the phrase-based path.
TEST_F(DemoTranslationTest, NeuralModelPackageTranslatesThroughThePlugin) {
  const std::vector<std::pair<std::string, std::string>> download = {
      {"downloadModel", R"({"language": "en"})"}, {"downloadModel", R"({"language": "es"})"}};
  // What the phrase-based path alone answers.
  const std::vector<std::string> phrase_based =
      Run({download[0], download[1], Translate("La casa es roja.", "es", "en"),
           Translate("The house is big.", "en", "es")});
  ASSERT_EQ(phrase_based[3], Resolved("La casa es grande."));

  const std::map<std::string, std::string> dictionary =
      DictionaryFiles(tools::ReadFile(packages_ / "en_es.zip"), dir_.path() / "demo");
  auto use = [&](const std::string& name, const std::string& zip) {
    const std::filesystem::path resources = dir_.path() / name / "resources";
    ASSERT_TRUE(tools::ModelProfileWriter()
                    .AddPackage("en_es", 1, tools::Sha256Hex(zip), static_cast<int64_t>(zip.size()))
                    .WriteIntoBundle(resources)
                    .ok());
    UsePackage(resources, zip, dir_.path() / name / "data");
  };
  use("both", WithNeuralModel(dictionary, EnglishSpanishModel().Files()));
  EXPECT_THAT(Run({download[0], download[1], Translate("The house is big.", "en", "es"),
                   Translate("house", "en", "es"), Translate("The house. House", "en", "es"),
                   Translate("La casa es roja.", "es", "en")}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})", Resolved("La casa grande"),
                          Resolved("la casa grande"), Resolved("La casa grande La casa grande"),
                          phrase_based[2]));

  // A neural model that fails on "house" (its encoder's table ends before
  // it): with the phrase-based path beside it, that path takes the
  // sentence; in a package without one, the call is rejected.
  tools::HybridTestModel small;
  small.source_weights = {0.05f, 0.0f, 0.0f, 0.1f};
  small.bigram = tools::WorkedExampleBigram();
  const std::vector<uint8_t> encoder = small.Encoder();
  tools::NeuralPackageFiles broken = EnglishSpanishModel().Files();
  broken["encoder.tflite"] = std::string(encoder.begin(), encoder.end());
  use("broken", WithNeuralModel(dictionary, broken));
  EXPECT_THAT(Run({download[0], download[1], Translate("The house is big.", "en", "es"),
                   Translate("the", "en", "es")}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})", phrase_based[3],
                          Resolved("la casa grande")));
  use("neural only", WithNeuralModel(NeuralOnlyDictionary(), broken));
  const std::vector<std::string> answers =
      Run({download[0], download[1], Translate("The house is big.", "en", "es"),
           Translate("the", "en", "es"), Translate("la casa", "es", "en")});
  // Spanish to English has no path at all: that package does not load.
  EXPECT_THAT(answers,
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})",
                          R"({"rejected":"Translator internal model error."})",
                          Resolved("la casa grande"),
                          R"({"rejected":"Translator internal model error."})"));
}

// A package whose neural model does not load (a damaged SentencePiece
// model: one whose vocabulary ended the process while loading, one whose
// normalizer crashed at the first sentence) loads once without it and
// translates on its other paths; the refusal is logged once, not per call.
TEST_F(DemoTranslationTest, ANeuralModelThatDoesNotLoadLeavesTheOtherPathsTranslating) {
  const std::map<std::string, std::string> dictionary =
      DictionaryFiles(tools::ReadFile(packages_ / "en_es.zip"), dir_.path() / "demo");
  tools::SentencePieceTestPackage model;
  model.target_language = "es";
  for (const tools::DamagedSentencePieceModel& damaged :
       tools::DamagedSentencePieceModels(tools::SentencePieceTestPackage::SentencePieceModel())) {
    if (damaged.what != "a piece starting with a NUL byte" &&
        damaged.what != "a trie node leading outside the trie") {
      continue;
    }
    SCOPED_TRACE(damaged.what);
    tools::NeuralPackageFiles files = model.Files();
    files["source.spm"] = damaged.bytes;
    const std::string zip = WithNeuralModel(dictionary, files);
    const std::filesystem::path root = dir_.path() / ("damaged " + damaged.what);
    ASSERT_TRUE(tools::ModelProfileWriter()
                    .AddPackage("en_es", 1, tools::Sha256Hex(zip), static_cast<int64_t>(zip.size()))
                    .WriteIntoBundle(root / "resources")
                    .ok());
    UsePackage(root / "resources", zip, root / "data");
    EXPECT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                     {"downloadModel", R"({"language": "es"})"},
                     Translate("The house is big.", "en", "es"),
                     Translate("The house is big.", "en", "es"),
                     Translate("La casa es roja.", "es", "en")}),
                ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})",
                            Resolved("La casa es grande."), Resolved("La casa es grande."),
                            Resolved("The house is red.")));
    const std::string log = tools::ReadFile(dir_.path() / "err");
    EXPECT_EQ(Occurrences(log, "Failed to initialize V2 translator"), 1u) << log;
  }
}

// The neural variant with the quantization of one of its English-Spanish
// model files damaged, or a tensor of it retyped to strings
// (tools/tflite/quantization_damage.h), installed over
// the downloaded file or downloaded in a package its profile matches: the
// model is refused, with its reason in the log, when the package loads, and
// English goes to Spanish on the phrase-based path as from the demo
// package; Spanish to English stays on its own neural model. (These damages
// crashed the host while the runtime took the model or ran its first
// sentence; every damage of the table is refused in
// tolvane/device/inference/driver/tflite's tests.)
TEST_F(DemoTranslationTest, ANeuralModelWithDamagedQuantizationOrTypesLeavesThePhraseBasedPath) {
  const std::vector<std::pair<std::string, std::string>> download = {
      {"downloadModel", R"({"language": "en"})"}, {"downloadModel", R"({"language": "es"})"}};
  const std::vector<std::pair<std::string, std::string>> texts = {
      Translate("Open the file. Save the changes.", "en", "es"),
      Translate("Abrir el archivo. Guardar los cambios.", "es", "en")};
  ASSERT_THAT(Run(download), ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  const std::string phrase_based = Run(texts)[0];

  const std::filesystem::path packages = DEMO_NEURAL_PACKAGE_DIR;
  const std::string neural_zip = tools::ReadFile(packages / "en_es.zip");
  const std::map<std::string, std::string> files =
      DictionaryFiles(neural_zip, dir_.path() / "neural files");
  // The neural variant downloaded once: the installed cases damage its
  // files in place.
  const std::filesystem::path installed = dir_.path() / "installed";
  UsePackage(packages / "resources", neural_zip, installed);
  ASSERT_THAT(Run(download), ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  const std::vector<std::string> neural = Run(texts);
  ASSERT_EQ(neural[1], Resolved("Open file. Save changes."));
  std::filesystem::path package_dir;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(installed)) {
    if (entry.path().filename() == "dict.en_es_25") package_dir = entry.path();
  }
  ASSERT_FALSE(package_dir.empty());

  const std::string kEncoder = "translate_enes/encode.tflite";
  const std::string kDecoder = "translate_enes/decode_step.tflite";
  using Damage = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
  const auto quantization = [](const char* what) -> Damage {
    return [what](const std::vector<uint8_t>& model) {
      const std::vector<tools::QuantizationDamage>& damages =
          tools::RefusedQuantizationDamages();
      const auto damage = std::find_if(damages.begin(), damages.end(), [&](const auto& d) {
        return std::string(d.what) == what;
      });
      return damage == damages.end() ? std::vector<uint8_t>()
                                     : tools::WithQuantizationDamage(model, *damage);
    };
  };
  // The first tensor whose name starts with `prefix` (the converter's
  // operators name their outputs so) retyped to strings.
  const auto strings = [](const char* prefix) -> Damage {
    return [prefix](const std::vector<uint8_t>& model) {
      for (const tools::Retype& retype : tools::AllRetypes(model)) {
        const auto* name = tflite::GetModel(model.data())
                               ->subgraphs()
                               ->Get(retype.subgraph)
                               ->tensors()
                               ->Get(retype.tensor)
                               ->name();
        if (retype.type == tflite::TensorType_STRING && name != nullptr &&
            absl::StartsWith(name->str(), prefix)) {
          std::string what;
          return tools::WithRetype(model, retype, &what);
        }
      }
      return std::vector<uint8_t>();
    };
  };
  const struct {
    const char* damage;
    Damage apply;
    std::string file;
    bool downloaded;
    std::string reason;  // in the log
  } kCases[] = {
      {"no quantization parameters", quantization("no quantization parameters"), kEncoder, true,
       "encode.tflite: Malformed model: "},
      {"an empty scale array", quantization("an empty scale array"), kDecoder, true,
       "decode_step.tflite: Malformed model: "},
      {"no scales and no zero points", quantization("no scales and no zero points"), kEncoder,
       false, "encode.tflite: Malformed model: "},
      {"no quantization parameters", quantization("no quantization parameters"), kDecoder, false,
       "decode_step.tflite: Malformed model: "},
      // A float softmax and a float mean wrote into these and crashed the
      // host at the direction's first sentence.
      {"a softmax output of strings", strings("softmax_"), kEncoder, true,
       "encode.tflite: Malformed model: the tensor \"softmax_"},
      {"a mean output of strings", strings("mean_"), kDecoder, false,
       "decode_step.tflite: Malformed model: the tensor \"mean_"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.damage) + " in " + c.file +
                 (c.downloaded ? ", downloaded" : ", installed"));
    const std::string& stored = files.at(c.file);
    const std::vector<uint8_t> bytes = c.apply(std::vector<uint8_t>(stored.begin(), stored.end()));
    ASSERT_FALSE(bytes.empty());
    const std::filesystem::path installed_file = package_dir / c.file;
    if (c.downloaded) {
      std::map<std::string, std::string> damaged = files;
      damaged[c.file] = std::string(bytes.begin(), bytes.end());
      const std::string zip = WithNeuralModel(damaged, {});
      const std::filesystem::path root = dir_.path() / "downloaded";
      std::filesystem::remove_all(root);
      ASSERT_TRUE(tools::ModelProfileWriter()
                      .AddPackage("en_es", 1, tools::Sha256Hex(zip),
                                  static_cast<int64_t>(zip.size()))
                      .WriteIntoBundle(root / "resources")
                      .ok());
      UsePackage(root / "resources", zip, root / "data");
      ASSERT_THAT(Run(download), ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
    } else {
      tools::WriteFile(installed_file, std::string(bytes.begin(), bytes.end()));
      UsePackage(packages / "resources", neural_zip, installed);
    }
    EXPECT_THAT(Run(texts), ElementsAre(phrase_based, neural[1]));
    const std::string log = tools::ReadFile(dir_.path() / "err");
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    if (!c.downloaded) tools::WriteFile(installed_file, stored);
  }
}

// Rapid-response rules that a remote configuration on the loopback address
// serves reach a running host: its first translation loads the package
// before the fetched values are active; once they are, the next call is
// answered by the served rule, from the engine loaded before.
TEST_F(DemoTranslationTest, RulesServedByTheRemoteConfigurationReachTheRunningHost) {
  translating::offline::STTRapidResponseRules rules;
  auto* rule = rules.add_rules();
  rule->set_source("the house is big");
  rule->set_target("the rule's answer");
  std::atomic<int> fetches{0};
  // The fetch is answered once the first translation has been (its load
  // would otherwise race the activation).
  std::atomic<bool> answer_fetch{false};
  tools::LoopbackHttpServer config([&](httplib::Server& server) {
    server.Post("/v1/projects/123456789012/installations",
                [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(nlohmann::json{{"qid", "eIssuedByTheService0_-"},
                                                 {"refreshToken", "refresh-1"},
                                                 {"authToken",
                                                  {{"token", "auth-1"}, {"expiresIn", "3600s"}}}}
                                      .dump(),
                                  "application/json");
                });
    server.Post("/v1/projects/123456789012/namespaces/ostrand/:fetch",
                [&](const httplib::Request& req, httplib::Response& res) {
                  ++fetches;
                  WaitUntil([&] { return answer_fetch.load(); });
                  const nlohmann::json entries = {
                      {"nl_translate_rapid_response_stt_en_es",
                       nlohmann::json(absl::Base64Escape(rules.SerializeAsString())).dump()}};
                  res.set_content(
                      nlohmann::json{{"entries", entries},
                                     {"appName", nlohmann::json::parse(req.body)["package_name"]},
                                     {"state", "UPDATE"}}
                          .dump(),
                      "application/json");
                });
  });
  const std::filesystem::path data = dir_.path() / "data";
  environment_ += " ZARVO_REMOTE_CONFIG_URL='" + config.url("/v1") +
                  "' ZARVO_INSTALLATIONS_URL='" + config.url("/v1") +
                  "' ZARVO_PROJECT_NUMBER=123456789012 ZARVO_APP_CODE=0123456789abcdef012345"
                  " ZARVO_API_KEY=test-api-key-9f8e7d";

  // The host answers each call before the test sends the next.
  const std::filesystem::path out = dir_.path() / "out";
  FILE* host = ::popen((environment_ + " " + TRANSLATION_APP_PATH + " > '" + out.string() +
                        "' 2> '" + (dir_.path() / "err").string() + "'")
                           .c_str(),
                       "w");
  ASSERT_NE(host, nullptr);
  int sent = 0;
  auto call = [&](const std::pair<std::string, std::string>& c) {
    ++sent;
    const std::string line = R"({"id": )" + std::to_string(sent) +
                             R"(, "plugin": "Translation", "method": ")" + c.first +
                             R"(", "options": )" + c.second + "}\n";
    std::fputs(line.c_str(), host);
    std::fflush(host);
    std::string answer;
    EXPECT_TRUE(WaitUntil([&] {
      std::istringstream lines(tools::ReadFile(out));
      for (std::string l; std::getline(lines, l);) {
        nlohmann::json parsed = nlohmann::json::parse(l, nullptr, false);
        if (parsed.is_object() && parsed.value("id", 0) == sent) {
          parsed.erase("id");
          answer = parsed.dump();
          return true;
        }
      }
      return false;
    })) << "no answer to call " << sent;
    return answer;
  };
  EXPECT_EQ(call({"downloadModel", R"({"language": "en"})"}), R"({"resolved":{}})");
  EXPECT_EQ(call({"downloadModel", R"({"language": "es"})"}), R"({"resolved":{}})");
  EXPECT_EQ(call(Translate("the house is big", "en", "es")), Resolved("la casa es grande"));
  answer_fetch = true;
  // The configuration is cached once its values are active.
  EXPECT_TRUE(WaitUntil([&] {
    return std::filesystem::exists(data / "Application Support" /
                                   "com.norvale.zarvo.remoteconfig" / "remote_config.json");
  }));
  EXPECT_EQ(call(Translate("the house is big", "en", "es")), Resolved("the rule's answer"));
  // Other sentences still go their ways.
  EXPECT_THAT(call(Translate("the house is red", "en", "es")), ::testing::HasSubstr("la casa es"));
  EXPECT_EQ(::pclose(host), 0) << tools::ReadFile(dir_.path() / "err");
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(tools::ReadFile(dir_.path() / "err"), "");
}

// The demo package's neural variant (the project-trained model beside the
// phrase-based path) through the plugin: downloaded, it translates texts of
// two sentences both ways, every sentence on the neural path (the engine's
// verbose log names the path it sends each sentence to, and a failing
// neural path would log an error and hand the sentence on); once the
// Spanish model is deleted and the server no longer has it, "translate"
// refuses.
TEST_F(DemoTranslationTest, NeuralVariantTranslatesBothWaysOnTheNeuralPath) {
  const std::filesystem::path packages = DEMO_NEURAL_PACKAGE_DIR;
  ASSERT_TRUE(std::filesystem::exists(packages / "en_es.zip")) << "the neural variant was not built";
  UsePackage(packages / "resources", tools::ReadFile(packages / "en_es.zip"),
             dir_.path() / "neural variant" / "data");
  EXPECT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));

  const std::string quiet = environment_;
  environment_ += " GLOG_minloglevel=0 GLOG_v=1";
  EXPECT_THAT(Run({Translate("Open the file. Save the changes.", "en", "es"),
                   Translate("Abrir el archivo. Guardar los cambios.", "es", "en")}),
              ElementsAre(Resolved("Abrir el archivo. Guardar los cambios."),
                          Resolved("Open file. Save changes.")));
  const std::string log = tools::ReadFile(dir_.path() / "err");
  EXPECT_EQ(Occurrences(log, "To be translated by NMT."), 4u) << log;
  EXPECT_EQ(log.find("The neural path failed"), std::string::npos) << log;
  // A normal run writes nothing to standard error, TensorFlow Lite's
  // routine lines included.
  environment_ = quiet;
  EXPECT_THAT(Run({Translate("Open the file. Save the changes.", "en", "es")}),
              ElementsAre(Resolved("Abrir el archivo. Guardar los cambios.")));
  EXPECT_EQ(tools::ReadFile(dir_.path() / "err"), "");

  EXPECT_THAT(Run({{"deleteDownloadedModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})"));
  server_.Reset();
  EXPECT_THAT(Run({Translate("Save the changes.", "en", "es")}),
              ElementsAre(R"({"rejected":"Failed to download the model from the server."})"));
}

// Numbers, links, paths, markup, emoji and marks in brackets come back byte
// for byte from the phrase-based path (the demo package) and from the
// neural path (its neural variant), in both directions: each span is in the
// translation as often as in the sentence.
TEST_F(DemoTranslationTest, ProtectedSpansComeBackUnchangedFromBothPaths) {
  const std::string kFamily =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const struct {
    const char* source;
    const char* target;
    std::string text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "es", "The file 1234567890 was copied.", {"1234567890"}},
      {"en", "es", "The meeting starts at 14:35:00 today.", {"14:35:00"}},
      {"en", "es", "Visit https://example.com/a?b=1 for details.", {"https://example.com/a?b=1"}},
      {"en", "es", "Write to john.doe@example.org for help.", {"john.doe@example.org"}},
      {"en", "es", "Open /etc/hosts in the editor.", {"/etc/hosts"}},
      {"en", "es", "<i>x</i> is &amp; fine", {"<i>", "</i>", "&amp;"}},
      {"en", "es", "I love my family " + kFamily + " very much.", {kFamily}},
      {"en", "es", "Version 2.0.1 costs $1,234.56 now.", {"2.0.1", "1,234.56"}},
      {"es", "en", "El fichero 1234567890 fue copiado.", {"1234567890"}},
      {"es", "en", "La reunión empieza a las 14:35:00 hoy.", {"14:35:00"}},
      {"es", "en", "Visite https://example.com/a?b=1 para más detalles.",
       {"https://example.com/a?b=1"}},
      {"es", "en", "Escriba a john.doe@example.org para pedir ayuda.", {"john.doe@example.org"}},
      {"es", "en", "Abra /etc/hosts en el editor.", {"/etc/hosts"}},
      {"es", "en", "<i>x</i> es &amp; bueno", {"<i>", "</i>", "&amp;"}},
      {"es", "en", "Quiero a mi familia " + kFamily + " mucho.", {kFamily}},
      {"es", "en", "La versión 2.0.1 cuesta 1.234,56 euros.", {"2.0.1", "1.234,56"}},
      // Marks in brackets: the neural model wrote "Java(T)", "Core(TMM)"
      // and "Java(TM Runmento)" before.
      {"en", "es", "Java(TM) Runtime Environment", {"(TM)"}},
      {"en", "es", "Intel(R) Core(TM) processor", {"(R)", "(TM)"}},
      {"en", "es", "Copyright (c) 2005 the authors.", {"(c)"}},
      {"es", "en", "Java(TM) es una marca registrada.", {"(TM)"}},
      {"es", "en", "Debian(R) es una marca registrada.", {"(R)"}},
  };
  ASSERT_NO_FATAL_FAILURE(TranslateWithBothPackages(
      kCases, [](const std::filesystem::path& packages, const auto& c,
                 const std::string& translation) {
        for (const std::string& span : c.spans) {
          EXPECT_EQ(Occurrences(translation, span), Occurrences(c.text, span))
              << packages.filename() << ": " << c.text << " -> " << translation;
        }
      }));
}

// The phrase-based path keeps names and words in capitals as they are
// written and slashes between words unspaced, both ways; the words a
// language capitalises (days, languages, countries) and a sentence's first
// word are translated, and so is a line written in capitals, in capitals.
TEST_F(DemoTranslationTest, PhraseBasedPathKeepsNamesCapitalsAndSlashes) {
  ExpectTranslations({
      {"en", "es", "I know UNIX/C and XHTML/CSS well.", "Sé UNIX/C y XHTML/CSS bien."},
      {"en", "es", "Install Debian on the computer.", "Instalar Debian en el ordenador."},
      {"en", "es", "Write the function f(X, Y) in Python.",
       "Escribe la función f(X, Y) en Python."},
      {"en", "es", "hang for SECS seconds (default 3600)",
       "colgar para SECS segundos (por defecto 3600)"},
      {"en", "es", "OPEN THE FILE", "ABRIR EL FICHERO"},
      {"es", "en", "Conozco UNIX/C y XHTML/CSS.", "I know UNIX/C and XHTML/CSS."},
      {"es", "en", "Los domingos hablo inglés en México.", "On Sundays I speak English in Mexico."},
      {"es", "en", "GUARDE LOS CAMBIOS", "SAVE THE CHANGES"},
  });
}

// A sentence longer than 1,024 bytes is cut where its clauses meet, into
// pieces about even, from both packages, both ways: its last clause is
// translated whole ("y el perro duerme en el antiguo coche." and "the dog
// sleep in the car old." before, when the last word was a piece of its own).
TEST_F(DemoTranslationTest, LongSentencesAreCutWhereTheirClausesMeet) {
  // Clauses joined by commas, then `last`, with words before them to make
  // 1,025 bytes: one more than a piece holds.
  // (`odd` is a word of an odd number of bytes with its space.)
  const auto sentence = [](const std::vector<std::string>& clauses, const std::string& last,
                           const std::string& odd) {
    std::string text;
    for (size_t i = 0; text.size() + clauses[i % clauses.size()].size() + 2 + last.size() <= 1015;
         ++i) {
      text += clauses[i % clauses.size()] + ", ";
    }
    text += last;
    if ((1025 - text.size()) % 2 == 1) text = odd + text;
    while (text.size() < 1025) text = "a " + text;
    return text;
  };
  const std::string english = sentence(
      {"the children play in the garden behind the house", "the old man reads a book by the window",
       "the woman writes a letter to her friend", "the boy opens the door of the kitchen"},
      "and the dog sleeps in the old car.", "so ");
  const std::string spanish = sentence(
      {"los niños juegan en el jardín detrás de la casa", "el viejo lee un libro junto a la ventana",
       "la mujer escribe una carta a su amiga", "el chico abre la puerta de la cocina"},
      "y el perro duerme en el coche viejo.", "más ");
  ASSERT_EQ(english.size(), 1025u);
  ASSERT_EQ(spanish.size(), 1025u);
  for (const std::filesystem::path& packages :
       {std::filesystem::path(DEMO_PACKAGE_DIR), std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR)}) {
    SCOPED_TRACE(packages.filename().string());
    ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
    const std::vector<std::string> answers =
        Run({Translate(english, "en", "es"), Translate(spanish, "es", "en")});
    ASSERT_EQ(answers.size(), 2u);
    const std::string to_spanish = nlohmann::json::parse(answers[0])["resolved"]["text"];
    const std::string to_english = nlohmann::json::parse(answers[1])["resolved"]["text"];
    EXPECT_THAT(to_spanish, ::testing::EndsWith("el perro duerme en el coche viejo."));
    EXPECT_THAT(to_english, ::testing::EndsWith("in the old car."));
  }
}

// A phrase the dictionaries hold around a name is used only where its
// other words fit the sentence; otherwise the name passes alone ("para la
// marca de tiempo Unix", learnt from "Unix timestamp", before).
TEST_F(DemoTranslationTest, PhrasesAroundANameBringNoSenseTheSentenceLacks) {
  for (const std::filesystem::path& packages :
       {std::filesystem::path(DEMO_PACKAGE_DIR), std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR)}) {
    SCOPED_TRACE(packages.filename().string());
    ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
    const std::vector<std::string> answers =
        Run({Translate("GNU Emacs is a text editor for Unix systems.", "en", "es"),
             Translate("It is a tool for Unix users.", "en", "es"),
             Translate("Install Debian on the IP address.", "en", "es")});
    ASSERT_EQ(answers.size(), 3u);
    for (const std::string& answer : answers) {
      const std::string text = nlohmann::json::parse(answer)["resolved"]["text"];
      EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("marca"))) << text;
      EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("tiempo"))) << text;
    }
    // A phrase whose other words the sentence holds is still used.
    EXPECT_THAT(answers[2], ::testing::HasSubstr("IP"));
  }
}

// A word in capitals inside a sentence not written in capitals is a name
// or an acronym, also where the dictionaries know a common word of its
// letters ("TAZAS", "CARNERO", "CURE" before), and so is a word with
// several capitals before its small letters ("gnustep", "gzip" before); the
// phrases the dictionaries hold around it are still used, with it written
// as it is, where their translation writes it: its capitals stay with it
// ("DIRECCIÓN ip", "the pcre LIBRARY", "a modem DEVICES" before).
TEST_F(DemoTranslationTest, PhraseBasedPathKeepsNamesInCapitalsWithTheirWords) {
  ExpectTranslations({
      {"en", "es", "Battery monitor for GNUstep", "Batería monitorizar para GNUstep"},
      {"en", "es", "Compress the file with GZip.", "Comprimir el fichero con GZip."},
      {"en", "es", "Print the page with CUPS.", "Imprimir la página con CUPS."},
      {"en", "es", "The computer needs more RAM.", "El ordenador necesita más RAM."},
      {"en", "es", "Set the IP address of the server.", "Puso la dirección IP del servidor."},
      {"en", "es", "The Debian package is installed.", "El paquete Debian está instalado."},
      {"es", "en", "La biblioteca PCRE es necesaria.", "The PCRE library is necessary."},
      {"es", "en", "Un módem USB no funciona.", "A modem USB does not work."},
      {"es", "en", "SANE permite usar escáneres.", "SANE allows use scanners."},
      {"es", "en", "La dirección IP del servidor cambió.", "The IP address of the server changed."},
      {"es", "en", "Haciendo un paquete Debian", "Making a Debian package"},
  });
}

// A word in capitals that the package's texts translate into another word
// in capitals (a usage text's placeholder) is translated, in capitals, both
// ways ("MODE FILE" stayed as written, and English text kept Spanish
// "FICHERO", before); the names and acronyms beside it stay as written.
TEST_F(DemoTranslationTest, PhraseBasedPathTranslatesPlaceholdersInCapitals) {
  ExpectTranslations({
      {"en", "es", "Usage: chmod MODE FILE", "Uso: chmod MODO FICHERO"},
      {"en", "es", "Copy SOURCE to DIRECTORY.", "Copiar ORIGEN a DIRECTORIO."},
      {"en", "es", "Print FILE with CUPS on UNIX.", "Imprimir FICHERO con CUPS en UNIX."},
      {"es", "en", "No se puede abrir FICHERO", "Cannot open FILE"},
      {"es", "en", "Uso: chmod MODO FICHERO", "Usage: chmod MODE FILE"},
      {"es", "en", "Imprime FICHERO con CUPS en UNIX.", "Print FILE with CUPS in UNIX."},
      // A capitalised word is the word in small letters, not the one in
      // capitals ("NUMBER of tails" before).
      {"es", "en", "N\u00famero de colas de mensaje", "Number of tails of message"},
  });
}

// A noun's gender reaches its article across the names between them ("El
// GNU familia" before); a participle after a copula agrees with its subject
// wherever the clause goes on ("es ejecutado", "está actualizado" before);
// an adjective made singular takes a form the target words hold, not one
// the dictionary's lookup takes for another word ("adicionale" of
// "adiciónale" before).
TEST_F(DemoTranslationTest, PhraseBasedPathAgreesAcrossNamesAndAfterTheCopula) {
  ExpectTranslations({
      {"en", "es", "The GNU family of grep utilities searches text.",
       "La GNU familia de grep utilidades busca texto."},
      {"en", "es", "The GNU C library is installed.", "La GNU C biblioteca está instalada."},
      {"en", "es", "An arbitrary command is executed by the system.",
       "Una orden arbitraria es ejecutada por el sistema."},
      {"en", "es", "The list is updated every day.", "La lista está actualizada todos los días."},
      {"en", "es", "The key is stored in the keyring.",
       "La clave está almacenada en el anillo de claves."},
      {"en", "es", "This list of packages are additional.", "Esta lista de paquetes es adicional."},
      {"en", "es", "The output are additional.", "La salida es adicional."},
  });
}

// Words in capitals, names and words of another script come back from both
// paths, both ways, each as a word of its own (the neural model dropped
// "UNIX", "東京" and "שלום" and wrote "FBIquarters" before); a line written in
// capitals goes to the neural model written as a sentence and comes back
// translated in capitals ("FILE NEN THE FILE", "ELRA EL FILE" before). A
// neural translation that lost a placeholder in capitals is refused, and the
// phrase-based path translates it ("Copiar el ejecto." before).
TEST_F(DemoTranslationTest, NamesCapitalsAndOtherScriptsComeBackFromBothPaths) {
  const struct {
    const char* source;
    const char* target;
    const char* text;
    std::vector<std::string> words;
  } kCases[] = {
      {"en", "es", "The program runs on UNIX and Linux.", {"UNIX", "Linux"}},
      {"en", "es", "NASA and the FBI met at IBM headquarters.", {"NASA", "FBI", "IBM"}},
      {"en", "es", "Set the IP address of the server.", {"IP"}},
      {"en", "es", "Enable SELinux before you start.", {"SELinux"}},
      {"en", "es", "Tokyo is \u6771\u4eac.", {"\u6771\u4eac"}},
      {"en", "es", "The word \u05e9\u05dc\u05d5\u05dd means peace.",
       {"\u05e9\u05dc\u05d5\u05dd"}},
      {"en", "es", "The word \u0633\u0644\u0627\u0645 means peace.",
       {"\u0633\u0644\u0627\u0645"}},
      {"es", "en", "El programa funciona en UNIX.", {"UNIX"}},
      {"es", "en", "SANE permite usar esc\u00e1neres.", {"SANE"}},
      {"es", "en", "Tokio es \u6771\u4eac.", {"\u6771\u4eac"}},
      {"es", "en", "La palabra \u05e9\u05dc\u05d5\u05dd significa paz.",
       {"\u05e9\u05dc\u05d5\u05dd"}},
  };
  ASSERT_NO_FATAL_FAILURE(TranslateWithBothPackages(
      kCases, [](const std::filesystem::path& packages, const auto& c,
                 const std::string& translation) {
        for (const std::string& word : c.words) {
          EXPECT_EQ(WordOccurrences(translation, word), 1u)
              << packages.filename() << ": " << c.text << " -> " << translation;
        }
      }));
  UsePackage(std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR) / "resources",
             tools::ReadFile(std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR) / "en_es.zip"),
             dir_.path() / "capitals" / "data");
  ExpectTranslations({
      {"en", "es", "OPEN THE FILE", "ABRIR EL ARCHIVO"},
      {"es", "en", "ABRA EL FICHERO", "OPEN FILE"},
      {"en", "es", "Copy SOURCE to DIRECTORY.", "Copiar ORIGEN a DIRECTORIO."},
      {"es", "en", "No se puede abrir FICHERO", "Cannot open FILE"},
  });
}

// Through both packages, both ways: a name in capitals that spells a
// rarer word stays as written where a name stands ("de y a GATO", "HIERBA
// GIS", "BARRO cliente", "extrae LIBRE archivos" before), and so does an
// acronym the target language writes in capitals ("espectro GO"), while
// emphasis stays translated in capitals; keywords in capitals mixed with
// identifiers, or operators named beside their small form, are code and
// stay whole ("SELECT nombre DE usuarios DONDE id IN", "usar Y o OR",
// "ALTER TABLE NOT FORCE" before).
TEST_F(DemoTranslationTest, NamesInCapitalsThatSpellWordsAndKeywordRunsStay) {
  const WordsCase kCases[] = {
      {"en", "es", "A program to pipe audio-data from and to JACK", {{"JACK"}}, {"GATO"}},
      {"en", "es", "GRASS GIS core components", {{"GRASS"}, {"GIS"}}, {"HIERBA"}},
      {"en", "es", "A text-based MUD client", {{"MUD"}}, {"BARRO"}},
      {"en", "es", "It extracts CAB files from installers.", {{"CAB"}}, {"LIBRE"}},
      {"es", "en", "Muestra el espectro IR de la muestra.", {{"IR"}}, {"GO"}},
      // One of the source's commonest words is no acronym of the target's
      // ("THROUGH DE" before).
      {"es", "en", "Es inválido A TRAVÉS DE la red.", {{"THROUGH"}}, {"DE"}},
      {"en", "es", "Write the query as SELECT name FROM users WHERE id IN (1, 2).",
       {{"SELECT"}, {"FROM"}, {"WHERE"}, {"IN"}}, {"DONDE"}},
      {"en", "es", "To match either, use AND or OR.", {{"AND"}, {"OR"}}, {"Y"}},
      {"es", "en", "Use ALTER TABLE NO FORCE ROW LEVEL SECURITY.", {{"NO"}, {"FORCE"}},
       {"NOT"}},
      // Emphasis and placeholders where names stand are still translated.
      {"en", "es", "Do NOT remove the cover.", {{"NO"}}, {"NOT"}},
      {"en", "es", "Print numbers from FIRST to LAST.",
       {{"PRIMERO", "PRIMEROS"}, {"\u00daLTIMO", "\u00daLTIMA"}}, {"FIRST", "LAST"}},
      {"es", "en", "El archivo NUNCA se borra.", {{"NEVER"}}, {"NUNCA"}},
  };
  TranslateWithBothPackages(kCases, ExpectWords);
}

// Through both packages, both ways: every letter of the answer to a line
// written in capitals is a capital ("THE HOUSE IS A LARGE and THE CAR"
// before); names and acronyms in capitals beside ordinary words stay as
// written, those whose small letters spell an everyday word too, as the
// package's table of word cases says the language writes them ("Llaman el
// LO oficio.", "El QUE publicó un informe." before); and a line without a
// final full stop keeps the names among its capitalised words ("Emulador
// of sony PlayStation", "Utilidades para linux" before), its first word
// and a sentence's too.
TEST_F(DemoTranslationTest, LinesInCapitalsAndTitlesFromBothPackages) {
  // The words an answer must not hold are the source's words in capitals,
  // untranslated.
  const WordsCase kCases[] = {
      // Names and acronyms in capitals stay as written.
      {"en", "es", "Print the page with CUPS on UNIX.", {{"CUPS"}, {"UNIX"}}, {}},
      {"en", "es", "Start GNOME and BIND on a host with 4 GB of RAM.",
       {{"GNOME"}, {"BIND"}, {"RAM"}}, {}},
      {"es", "en", "Instale CUPS para imprimir.", {{"CUPS"}}, {}},
      // Acronyms whose small letters spell an everyday word.
      {"en", "es", "Call the IT department.", {{"IT"}}, {"LO", "ESO"}},
      {"en", "es", "Ask the IT team for help.", {{"IT"}}, {"LO", "ESO"}},
      {"en", "es", "The WHO published a report.", {{"WHO"}}, {"QUE", "QUI\u00c9N"}},
      {"es", "en", "La OMS public\u00f3 un informe.", {{"OMS"}}, {}},
      // Usage placeholders: everyday words are translated, in capitals
      // ("de PRIMERO a LAST" before), those the language writes small alone
      // too where their translation is not rare, or where they stand beside
      // a translated one ("PRINCIPAL MINOR" before); rarer ones alone stay.
      {"en", "es", "Print numbers from FIRST to LAST.",
       {{"PRIMERO", "PRIMEROS"}, {"\u00daLTIMO", "\u00daLTIMA"}}, {"FIRST", "LAST"}},
      {"en", "es", "Print the LAST line.", {{"\u00daLTIMA", "\u00daLTIMO"}}, {"LAST"}},
      {"en", "es", "Link the program with LIBRARY.", {{"LIBRARY"}}, {}},
      {"en", "es", "Usage: mknod NAME TYPE MAJOR MINOR",
       {{"NOMBRE"}, {"TIPO"}, {"PRINCIPAL", "MAYOR"}, {"MENOR"}}, {"MINOR"}},
      // Everyday words in capitals for emphasis are translated, in capitals.
      {"en", "es", "Do NOT remove this file.", {{"NO"}}, {"NOT"}},
      // A word the dictionary also lists as an acronym ("DO", a degree) but
      // writes small too is an everyday word.
      {"en", "es", "DO NOT remove this file.", {{"NO"}}, {"DO", "NOT"}},
      {"en", "es", "This is VERY important.", {{"MUY"}}, {"VERY"}},
      {"en", "es", "ALL files will be lost.", {{"TODOS", "TODAS", "TODO"}}, {"ALL"}},
      {"en", "es", "You MUST restart the computer.", {{"DEBE", "DEBES", "DEBER"}}, {"MUST"}},
      // Everyday words in capitals that the dictionary reads as a capitalised
      // name ("New", "May": "un NEW dispositivo", "Tú MAY usa" before),
      // modal verbs whose translation is rarer ("Lo SHOULD obra" before), and
      // contractions ("DON'T unplug" before).
      {"en", "es", "Plug in a NEW device.", {{"NUEVO", "NUEVA"}}, {"NEW"}},
      {"en", "es", "You MAY use any editor.", {{"PUEDE", "PUEDES", "PUEDEN"}}, {"MAY"}},
      {"en", "es", "It SHOULD work.", {{"DEBER\u00cdA", "DEBER\u00cdAS"}}, {"SHOULD"}},
      {"en", "es", "DON'T unplug the cable.", {{"NO"}}, {"DON"}},
      // A Spanish warning's two words: "NO", whose first translation is
      // itself, and a verb form beside it that the dictionary does not list
      // ("Codegroup NO CIFRA." before).
      {"es", "en", "Codegroup NO CIFRA.", {{"ENCRYPT", "ENCRYPTS"}}, {"CIFRA"}},
      // A warning's verb whose neural answer lost it ("NOT book this file"),
      // and rarer everyday words after a modal verb or "es" ("Este paso es
      // OBLIGATORIO", "This will ERASE all data" stayed as written).
      {"es", "en", "NO BORRE este archivo.", {{"DELETE", "REMOVE"}, {"NOT"}}, {"BORRE"}},
      {"es", "en", "Este paso es OBLIGATORIO.",
       {{"COMPULSORY", "MANDATORY", "REQUIRED", "OBLIGATORY"}}, {"OBLIGATORIO"}},
      {"en", "es", "This will ERASE all data.", {{"BORRAR\u00c1", "BORRAR\u00c1N", "BORRAR"}},
       {"ERASE"}},
      {"es", "en", "NUNCA abra este archivo.", {{"NEVER"}}, {"NUNCA"}},
      {"es", "en", "TODOS los archivos se perder\u00e1n.", {{"ALL"}}, {"TODOS"}},
      {"es", "en", "SOLO el administrador puede hacerlo.", {{"ONLY"}}, {"SOLO"}},
      // Spanish titles keep their names.
      {"es", "en", "Emulador de Sony PlayStation", {{"Sony"}, {"PlayStation"}}, {"sony"}},
      {"es", "en", "Herramientas de Red para Sony", {{"Sony"}}, {"sony"}},
      {"es", "en", "Utilidades para Linux", {{"Linux"}}, {"linux"}},
      // English titles keep the names the language writes with a capital
      // inside a sentence and translate their other words.
      {"en", "es", "Utilities for Linux", {{"Linux"}}, {"linux"}},
      {"en", "es", "Tools for Debian", {{"Debian"}}, {"debian"}},
      {"en", "es", "Version Control Tools", {}, {"Version", "Control", "Tools"}},
      // A first word that the language writes with its capital inside a
      // sentence is a name wherever the answer puts it ("Tipos de memoria
      // de linux", "Núcleos de linux" before); an everyday first word still
      // leaves its capital to the answer's start.
      {"en", "es", "Linux Memory Types", {{"Linux"}}, {"linux"}},
      {"en", "es", "Linux kernels are free.", {{"Linux"}}, {"linux"}},
      {"en", "es", "Debian packages are small.", {{"Debian"}}, {"debian"}},
      {"en", "es", "Files are small.", {{"Los"}}, {"Files"}},
      {"es", "en", "Linux tiene tipos de memoria.", {{"Linux"}}, {"linux"}},
      {"es", "en", "Los archivos son grandes.", {{"The"}}, {"Los"}},
      // Such a first word passes as a name that moves with the words
      // ("Pitón es", "Cintas de pitón" before; "Linux" after the words it
      // stood before), unless the dictionary holds it as written with a
      // translation of its own ("Atlantic").
      {"en", "es", "Python is a programming language.", {{"Python"}}, {"Pit\u00f3n", "pit\u00f3n"}},
      {"en", "es", "Python Bindings for the Qt Toolkit", {{"Python"}, {"Qt"}},
       {"Pit\u00f3n", "pit\u00f3n"}},
      {"en", "es", "Atlantic Islands", {{"atl\u00e1nticas", "atl\u00e1ntico", "Atl\u00e1ntico"}},
       {"Atlantic"}},
      // Nor where the dictionary translates it into another name, the
      // language's text writes it small too, or a phrase holds it.
      {"es", "en", "Europa del Sur", {{"Europe"}}, {"Europa"}},
      {"en", "es", "Mount selected partition", {{"Montar", "Monta", "Monte"}}, {"Mount"}},
      {"en", "es", "Canary Islands", {{"Canarias"}}, {"Canary"}},
      // So is such a word after a sentence's end inside a line, through the
      // phrases that write it ("paquete debian" before).
      {"en", "es", "Chapter 2. Debian package management", {{"Debian"}}, {"debian"}},
      // A command that a usage line names or options follow is a name
      // ("Uso: matar", "alquitrán [OPCIÓN...]" before); the same word in a
      // sentence is a word.
      {"en", "es", "Usage: kill [-s SIGNAL] PID", {{"kill"}}, {"matar"}},
      {"en", "es", "tar [OPTION...] [FILE]...", {{"tar"}}, {"alquitr\u00e1n"}},
      {"en", "es", "kill the process", {{"matar", "mata", "mate"}}, {"kill"}},
      {"es", "en", "Uso: kill [-s SE\u00d1AL] PID", {{"kill"}}, {"Kill"}},
      // A Spanish title's capitalised word beside a name is part of it
      // ("Internet Relay chat" before).
      {"es", "en", "Cliente de Internet Relay Chat", {{"Internet"}, {"Relay"}, {"Chat"}},
       {"chat"}},
  };
  // Lines written in capitals, whose answers hold no small letter.
  const struct {
    const char* source;
    const char* target;
    const char* text;
  } kLines[] = {
      {"es", "en", "LA CASA ES GRANDE Y EL COCHE ES ROJO."},
      {"en", "es", "THE HOUSE IS BIG AND THE CAR IS RED."},
      {"en", "es", "DO NOT REMOVE THIS FILE"},
      {"es", "en", "NO ABRA EL ARCHIVO Y GUARDE LOS CAMBIOS"},
  };
  static const char* const kSmallAccented[] = {"\u00e1", "\u00e9", "\u00ed", "\u00f3",
                                               "\u00fa", "\u00f1", "\u00fc"};
  const auto has_text = [](const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
  };
  for (const std::filesystem::path& packages :
       {std::filesystem::path(DEMO_PACKAGE_DIR), std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR)}) {
    ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
    std::vector<std::pair<std::string, std::string>> calls = TranslateCalls(kCases);
    for (auto& call : TranslateCalls(kLines)) calls.push_back(std::move(call));
    const std::vector<std::string> translations = ResolvedTexts(calls);
    ASSERT_EQ(translations.size(), std::size(kCases) + std::size(kLines));
    for (size_t i = 0; i < translations.size(); ++i) {
      const std::string& translation = translations[i];
      if (i >= std::size(kCases)) {
        // No small letter of either language.
        const bool small =
            std::any_of(translation.begin(), translation.end(),
                        [](char ch) { return ch >= 'a' && ch <= 'z'; }) ||
            std::any_of(std::begin(kSmallAccented), std::end(kSmallAccented),
                        [&](const char* letter) { return has_text(translation, letter); });
        EXPECT_FALSE(small) << packages.filename() << ": " << kLines[i - std::size(kCases)].text
                            << " -> " << translation;
        continue;
      }
      const auto& c = kCases[i];
      ExpectWords(packages, c, translation);
    }
  }
  // A Spanish warning's verb beside "NO", through the phrase-based path, as
  // a phrase in capitals ("NO ABRA the door now.", then "NOT OPEN the door
  // now." before).
  ExpectTranslationsFrom(DEMO_PACKAGE_DIR,
                         {
                             {"es", "en", "NO ABRA la puerta ahora.", "DO NOT OPEN the door now."},
                             {"es", "en", "NO BORRE este archivo.", "DO NOT DELETE this file."},
                         });
}

// Emphasis marks around two sentences come back around their translations,
// each sentence translated as one, its first word a sentence's ("**
// fontconfig es una biblioteca." before); through the phrase-based path the
// name is kept too.
TEST_F(DemoTranslationTest, EmphasisAroundSentencesComesBackAroundTheirTranslations) {
  const struct {
    const char* source;
    const char* target;
    const char* text;
  } kCases[] = {
      {"en", "es", "**Fontconfig is a library. It is designed to locate fonts.**"},
      {"es", "en", "**Fontconfig es una biblioteca. Est\u00e1 dise\u00f1ada para localizar "
                   "fuentes.**"},
      {"en", "es", "_Back up the disk. Then unplug it._"},
  };
  for (const std::filesystem::path& packages :
       {std::filesystem::path(DEMO_PACKAGE_DIR), std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR)}) {
    ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
    const std::vector<std::string> translations = ResolvedTexts(TranslateCalls(kCases));
    ASSERT_EQ(translations.size(), std::size(kCases));
    for (size_t i = 0; i < translations.size(); ++i) {
      const std::string& translation = translations[i];
      const std::string text = kCases[i].text;
      const std::string mark = text.substr(0, text.find_first_not_of("*_"));
      EXPECT_TRUE(absl::StartsWith(translation, mark) && absl::EndsWith(translation, "." + mark) &&
                  !absl::StartsWith(translation, mark + " "))
          << packages.filename() << ": " << text << " -> " << translation;
      if (packages == DEMO_PACKAGE_DIR && mark == "**") {
        EXPECT_TRUE(absl::StartsWith(translation, "**Fontconfig "))
            << text << " -> " << translation;
      }
    }
  }
}

// A neural answer is kept only with the translation of each everyday word
// in capitals in capitals, no other word in capitals, and no everyday word
// of its sentence left as it stands; otherwise the phrase-based path
// answers. Through both packages, both ways: the neural path gave "A
// important.", "Imprimir EL número de primero a LAST.", "DEBE reiniciar la
// computer.", "Close <!-- la ventana ahora", "Tipo de Linux Memory" and
// "Guarde changes in notas.txt now." before. Sound neural answers stay the
// neural path's, words both languages write ("software") and names
// included.
TEST_F(DemoTranslationTest, NeuralAnswersThatLoseCapitalsOrLeaveWordsGoToThePhraseBasedPath) {
  const WordsCase kCases[] = {
      {"es", "en", "Es MUY importante.", {{"VERY"}}, {"MUY", "A"}},
      {"es", "en", "El archivo es MUY grande.", {{"VERY"}}, {"MUY", "archivo"}},
      {"es", "en", "Guarde los cambios en notas.txt ahora.", {{"notas.txt"}},
       {"Guarde", "cambios"}},
      {"en", "es", "Print the numbers from FIRST to LAST.",
       {{"PRIMERO", "PRIMEROS"}, {"\u00daLTIMO", "\u00daLTIMA"}},
       {"EL", "FIRST", "primero"}},
      {"en", "es", "You MUST restart the computer.", {{"DEBE", "DEBES", "DEBER"}},
       {"MUST", "computer"}},
      {"en", "es", "Restart the computer now.", {}, {"computer"}},
      {"en", "es", "Do NOT open the door.", {{"NO"}}, {"NOT", "door"}},
      {"en", "es", "Close <!-- the window now", {{"<!--"}}, {"Close"}},
      {"en", "es", "Linux Memory Types", {{"Linux", "linux"}}, {"Memory", "Types"}},
      {"en", "es", "low-level Git library", {{"Git"}}, {"low", "level"}},
      {"en", "es", "The software is free.", {{"software"}}, {"free"}},
      // A word the target language's texts write, but far more rarely than
      // the source's, as a leftover ("Other usuarios", "Device de salida"
      // before).
      {"en", "es", "Other users can see it.", {}, {"Other"}},
      {"en", "es", "Output Device", {}, {"Device"}},
      // A word in capitals beside an emphasised one goes to the model in
      // small letters too ("NO está DELETE" before).
      {"en", "es", "Please DO NOT DELETE this file.", {{"NO"}}, {"DELETE"}},
  };
  ASSERT_NO_FATAL_FAILURE(TranslateWithBothPackages(kCases, ExpectWords));
  // Sound answers of the neural path, which the phrase-based path words
  // otherwise ("Save the changes.", "los ficheros").
  ExpectTranslationsFrom(
      DEMO_NEURAL_PACKAGE_DIR,
      {
          {"es", "en", "Guardar los cambios.", "Save changes."},
          {"es", "en", "TODOS los archivos se perder\u00e1n.", "ALL files will be lost."},
          {"en", "es", "Print the document. Copy the files.",
           "Imprimir el documento. Copiar los archivos."},
          {"en", "es", "This is VERY important.", "Este es MUY importante."},
          {"en", "es", "ALL files will be lost.", "TODOS los archivos se perder\u00e1n."},
          {"en", "es", "Do NOT remove this file.", "NO eliminar este archivo."},
      });
}

// A neural answer is kept only with its sentence's names whole, no phrase
// repeated that its sentence does not repeat, no word with a capital that
// neither its sentence nor the target language's texts hold, and its
// sentence's marks as they stood; otherwise the phrase-based path answers.
// Through both packages, both ways: the neural path gave "Instalar libc..6
// y libz..1.", "Enter libfo.so.1 now.", "Extensiones de Firefoxtens para Web
// Des", "Python Herthon for Django", "INSTALANDO UNA RASPBERRY EN UNA
// RASPBERRY", "Filtro de salida de salida para CRT previado.", "Este *se
// puede iniciar la vista* puede ser directamente." and "Conmutar la página
// <!--" before. Sound neural answers stay the neural path's, one that
// repeats a phrase where its sentence repeats a word included.
TEST_F(DemoTranslationTest, NeuralAnswersThatDamageNamesLoopOrBreakMarksGoToThePhraseBasedPath) {
  const WordsCase kCases[] = {
      {"en", "es", "Install libc.so.6 and libz.so.1.", {{"libc.so.6"}, {"libz.so.1"}}, {}},
      {"es", "en", "Instale libfoo.so.1 ahora.", {{"libfoo.so.1"}}, {"libfo"}},
      {"en", "es", "Firefox Extensions for Web Developers", {{"Firefox"}}, {"Firefoxtens", "Des"}},
      {"es", "en", "Herramientas de Python para Django", {{"Python"}, {"Django"}}, {"Herthon"}},
      {"en", "es", "INSTALLING DEBIAN ON A RASPBERRY PI", {{"DEBIAN"}}, {"EN UNA RASPBERRY"}},
      {"en", "es", "Filter nroff output for CRT previewing.", {{"nroff"}, {"CRT"}},
       {"de salida de salida"}},
      {"en", "es", "This *viewer* can be directly started.", {{"*telespectador*"}},
       {"*se puede iniciar la vista*"}},
      {"en", "es", "Toggle dual <!-- page", {{"<!--"}}, {"p\u00e1gina <!--"}},
  };
  ASSERT_NO_FATAL_FAILURE(TranslateWithBothPackages(kCases, ExpectWords));
  // Sound answers of the neural path, which the phrase-based path words
  // otherwise ("el fichero", "Save the changes <!-- now.").
  ExpectTranslationsFrom(
      DEMO_NEURAL_PACKAGE_DIR,
      {
          {"en", "es", "Save the file and close the file.",
           "Guardar el archivo y cerrar el archivo."},
          {"en", "es", "Copy the files <!-- now.", "Copiar los archivos <!-- ahora."},
          {"es", "en", "Guardar los cambios <!-- ahora.", "Save changes <!-- now."},
          {"es", "en", "Guardar los cambios.", "Save changes."},
      });
}

// The placeholders pass the real paths verbatim: the phrase-based path
// translates the letter of "<i>x</i>" ("<i>" itself came out as "<yo>"
// before) and the neural model, which writes 4815162342 as 4815162342342,
// copies the placeholder; neither loses one (the verbose log says so).
TEST_F(DemoTranslationTest, PlaceholdersPassBothPathsVerbatim) {
  const struct {
    std::filesystem::path packages;
    const char* text;
    const char* translation;
  } kCases[] = {
      {DEMO_PACKAGE_DIR, "<i>x</i> is &amp; fine", "<i>equis</i> es &amp; bello"},
      {DEMO_NEURAL_PACKAGE_DIR, "The number 4815162342 was copied.",
       "El número 4815162342 fue copiado."},
  };
  for (const auto& c : kCases) {
    UsePackage(c.packages / "resources", tools::ReadFile(c.packages / "en_es.zip"),
               dir_.path() / c.packages.filename() / "data");
    ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                     {"downloadModel", R"({"language": "es"})"}}),
                ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
    environment_ += " GLOG_minloglevel=0 GLOG_v=1";
    EXPECT_THAT(Run({Translate(c.text, "en", "es")}), ElementsAre(Resolved(c.translation)));
    const std::string log = tools::ReadFile(dir_.path() / "err");
    EXPECT_NE(log.find("changed a protected span; translating them with placeholders"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("lost a"), std::string::npos) << log;
  }
}

// Text of the kind found in technical prose and markup, through both
// packages: a neural answer that is its sentence again (the model copied
// the sentence with placeholders) or that leaks a placeholder's bracket
// ("edificio B].12." before) goes to the phrase-based path; names joined by
// "&amp;", code elements and text in backquotes pass through ("Gato &amp;
// Orinal", "<code>i</code>" translated before); line breaks and blank lines
// come back where they stood.
TEST_F(DemoTranslationTest, UnseenTextKeepsNamesCodeAndLineBreaksAndIsTranslated) {
  const struct {
    std::filesystem::path packages;
    const char* source;
    const char* target;
    const char* text;
    const char* translation;
  } kCases[] = {
      // The model leaves "low-level" as it is: the phrase-based path answers.
      {DEMO_NEURAL_PACKAGE_DIR, "en", "es", "low-level Git library",
       "baja-nivel Git biblioteca"},
      {DEMO_NEURAL_PACKAGE_DIR, "en", "es", "Room 101, floor 7, building B-12.",
       "Espacio 101, suelo 7, edificio B-12."},
      {DEMO_NEURAL_PACKAGE_DIR, "en", "es", "Laurel &amp; Hardy film",
       "Laurel &amp; Hardy película"},
      {DEMO_NEURAL_PACKAGE_DIR, "en", "es", "Type `ls` in a terminal.",
       "Tipo `ls` en un terminal."},
      {DEMO_NEURAL_PACKAGE_DIR, "en", "es", "Open the file.\nSave the changes.\n\nClose the window.",
       "Abrir el archivo.\nGuardar los cambios.\n\nCerrar la ventana."},
      {DEMO_PACKAGE_DIR, "en", "es", "Tom &amp; Jerry chase a mouse.",
       "Tom &amp; Jerry cazar un ratón."},
      {DEMO_PACKAGE_DIR, "en", "es", "Run <code>make install</code> as root.",
       "Correr <code>make install</code> como raíz."},
      {DEMO_PACKAGE_DIR, "en", "es", "The script says <script>alert('x')</script> twice.",
       "La escritura dice <script>alert('x')</script> dos veces."},
      {DEMO_PACKAGE_DIR, "en", "es", "Print `help` and exit.", "Imprimir `help` y salir."},
      {DEMO_PACKAGE_DIR, "en", "es", "Read the manual.\nInstall the package.\n\nOpen the file",
       "Leer el manual.\nInstalar el paquete.\n\nAbrir el fichero"},
      {DEMO_PACKAGE_DIR, "es", "en", "Abra el fichero.\r\nGuarde los cambios.",
       "Open the file.\r\nSave the changes."},
  };
  for (const std::filesystem::path& packages :
       {std::filesystem::path(DEMO_PACKAGE_DIR), std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR)}) {
    ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
    std::vector<std::pair<std::string, std::string>> calls;
    std::vector<const char*> texts;
    std::vector<std::string> expected;
    for (const auto& c : kCases) {
      if (c.packages != packages) continue;
      calls.push_back(Translate(c.text, c.source, c.target));
      texts.push_back(c.text);
      expected.push_back(Resolved(c.translation));
    }
    const std::vector<std::string> answers = Run(calls);
    ASSERT_EQ(answers.size(), expected.size());
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i], expected[i]) << packages.filename() << ": " << texts[i];
    }
  }
}

// Code passes whole whatever it holds, and so does a comment, from both
// packages both ways: the sentence splitter cut "`cat file | sort`", "<code>a
// | b</code>" and "<style>p { x: y; }</style>" at their "|" and ";" before,
// and the paths translated their halves ("gato fichero | sort", "<!- nota
// ->"). Each list item, table cell and line is translated on its own, its
// first word as a sentence's ("<li>Close la ventana</li>" and "Size" kept
// before; the neural path swapped the items' texts and kept "Close" after
// "* "), with the tags, list marks, tabs, indentation, column spacing and
// leading and trailing line breaks that stood around it. The neural path
// translates no sentence whose words tags part as a whole.
TEST_F(DemoTranslationTest, CodeCommentsCellsAndLinesComeBackWhereTheyStoodFromBothPackages) {
  ExpectTranslationsFrom(
      DEMO_PACKAGE_DIR,
      {
          {"en", "es", "Run `cat file | sort` now.", "Correr `cat file | sort` ahora."},
          {"en", "es", "Remove the lines with <code>grep -v foo | sort</code> first.",
           "Quitar las líneas con <code>grep -v foo | sort</code> primero."},
          {"en", "es", "The page uses <style>body { color: red; }</style> for the colours.",
           "La página usa <style>body { color: red; }</style> para los colores."},
          {"en", "es", "The file starts with <pre>#!/bin/sh\nset -e; exit 0</pre> as usual.",
           "El fichero comienza con <pre>#!/bin/sh\nset -e; exit 0</pre> como general."},
          {"en", "es", "Open the file. <!-- TODO: check this; it may fail. --> Close the window.",
           "Abrir el fichero. <!-- TODO: check this; it may fail. --> Cerrar la ventana."},
          {"en", "es", "<ul><li>Open the file</li><li>Close the window</li></ul>",
           "<ul><li>Abrir el fichero</li><li>Cerrar la ventana</li></ul>"},
          {"en", "es", "Name\tSize\tDate", "Nombre\tTamaño\tFecha"},
          {"en", "es", "Options:\n    --help    show this help\n    --version    show the version",
           "Opciones:\n    --help    muestra esta ayuda\n    --version    muestra la versión"},
          {"en", "es", "Open the file.\tClose the window.  Save the changes.",
           "Abrir el fichero.\tCerrar la ventana.  Guardar los cambios."},
          {"es", "en", "Utilice <code>grep -v foo | sort</code> primero.",
           "Use <code>grep -v foo | sort</code> first."},
          {"es", "en", "Guarde el fichero <!-- nota --> ahora.", "Save the file <!-- nota --> now."},
          {"es", "en", "<ul><li>Abra el fichero</li><li>Cierre la ventana</li></ul>",
           "<ul><li>Open the file</li><li>Close the window</li></ul>"},
          {"es", "en", "Nombre\tTamaño\tFecha", "Name\tSize\tDate"},
          {"es", "en", "\n\nAbra el fichero.\nCierre la ventana.\n",
           "\n\nOpen the file.\nClose the window.\n"},
      });
  ExpectTranslationsFrom(
      DEMO_NEURAL_PACKAGE_DIR,
      {
          {"en", "es", "Run `cat file | sort` now.", "Ejecutar `cat file | sort` ahora."},
          {"en", "es", "Use `make; make install` to build the program.",
           "Usar `make; make install` para construir el programa."},
          {"en", "es", "Remove the lines with <code>grep -v foo | sort</code> first.",
           "Eliminar las líneas con <code>grep -v foo | sort</code> primero."},
          {"en", "es", "Type <tt>a | b</tt> in the terminal.", "Tipo <tt>a | b</tt> en el terminal."},
          {"en", "es", "Save the file <!-- note --> now.", "Guardar el archivo <!-- note --> ahora."},
          {"en", "es", "<ul><li>Open the file</li><li>Close the window</li></ul>",
           "<ul><li>Abrir el archivo</li><li>Cerrar la ventana</li></ul>"},
          {"en", "es", "<b>Open</b> the file and <i>close</i> the window.",
           "<b>Abrir</b> el fichero y <i>cerrar</i> la ventana."},
          {"en", "es", "Name\tSize\tDate", "Nombre\tTamaño\tFecha"},
          {"en", "es", "Options:\n    --help    show this help",
           "Opciones:\n    --help    mostrar esta ayuda"},
          {"en", "es", "\n\nOpen the file.\nClose the window.\n",
           "\n\nAbrir el archivo.\nCerrar la ventana.\n"},
          {"en", "es", "* Open the file\n* Close the window",
           "* Abrir el archivo\n* Cerrar la ventana"},
          {"es", "en", "Utilice <code>grep -v foo | sort</code> primero.",
           "Use <code>grep -v foo | sort</code> first."},
          {"es", "en", "Abra el <b>archivo</b> y cierre la <b>ventana</b>.",
           "Open the <b>file</b> and close the <b>window</b>."},
          {"es", "en", "Nombre\tTamaño\tFecha", "Name\tSize\tDate"},
          {"es", "en", "Opciones:\n    --help    muestra esta ayuda",
           "Options:\n    --help    show this help"},
      });
}

// Markdown that users paste, through both packages both ways: the marks of
// headings, quotations, numbered and task-list items stand where they stood
// and the text after them is translated as a sentence ("## Getting
// iniciado", "2) Close la ventana", "- [] Back arriba", "[equis]" before);
// emphasis marks stay against their words ("** aviso:**" before); fenced
// and indented code and code spans with spaces inside pass whole ("ls -l |
// tipo", "`la casa`" before); an unclosed comment's start keeps its hyphens
// ("<!-" before), none added ("Guardar <!-----sula" from the neural path
// before), and file names come back as written ("notas.txtxt" from the
// neural path before). A neural answer that leaves words of its sentence
// as they stand ("Back up el disco", "Guarde changes") is the phrase-based
// path's to give.
TEST_F(DemoTranslationTest, MarkdownMarksCodeAndFileNamesComeBackAsWrittenFromBothPackages) {
  ExpectTranslationsFrom(
      DEMO_PACKAGE_DIR,
      {
          {"en", "es", "## Getting started", "## Tomando iniciado"},
          {"en", "es", "1. Open the file\n2) Close the window",
           "1. Abrir el fichero\n2) Cerrar la ventana"},
          {"en", "es", "- [ ] Back up the disk\n- [x] Save the changes",
           "- [ ] Volver arriba el disco\n- [x] Salva los cambios"},
          {"en", "es", "> Close the window.", "> Cerrar la ventana."},
          {"en", "es", "**Warning:** Do not open the file.", "**Aviso:** no abrir el fichero."},
          {"en", "es", "Run this:\n```\nls -l | sort\nmake all\n```",
           "Correr esto:\n```\nls -l | sort\nmake all\n```"},
          {"en", "es", "Read this:\n\n    make all\n    make install\n\nThen close the window.",
           "Lee ahora esto:\n\n    make all\n    make install\n\nEntonces cerrar la ventana."},
          // Plain text indents its paragraphs: one that reads as prose is
          // translated, but in Markdown it is code.
          {"en", "es", "Introduction\n\n    Save the changes. Close the window.",
           "Introducci\u00f3n\n\n    Guardar los cambios. Cerrar la ventana."},
          {"en", "es", "# Introduction\n\n    Save the changes. Close the window.",
           "# Introducci\u00f3n\n\n    Save the changes. Close the window."},
          {"en", "es", "Run `the house ` now.", "Correr `the house ` ahora."},
          {"en", "es", "Open <!-- the file", "Abrir <!-- el fichero"},
          {"en", "es", "Save the file. -->", "Guardar el fichero. -->"},
          {"es", "en", "## Primeros pasos", "## First steps"},
          {"es", "en", "- [ ] Guarde los cambios\n- [x] Cierre la ventana",
           "- [ ] Save the changes\n- [x] Close the window"},
          {"es", "en", "Ejecute `la casa ` ahora.", "Execute `la casa ` now."},
          {"es", "en", "Abra <!-- el fichero", "Open <!-- the file"},
      });
  ExpectTranslationsFrom(
      DEMO_NEURAL_PACKAGE_DIR,
      {
          {"en", "es", "### Save the changes", "### Guardar los cambios"},
          {"en", "es", "1. Open the file\n2) Close the window",
           "1. Abrir el archivo\n2) Cerrar la ventana"},
          {"en", "es", "- [ ] Back up the disk\n- [x] Save the changes",
           "- [ ] Volver arriba el disco\n- [x] Guardar los cambios"},
          {"en", "es", "> Close the window.", "> Cerrar la ventana."},
          {"en", "es", "**Note:** Save the changes *now*.",
           "**Nota:** guardan los cambios *ahora*."},
          {"en", "es", "Run this:\n```\nls -l | sort\nmake all\n```",
           "Ejecutar esta:\n```\nls -l | sort\nmake all\n```"},
          {"en", "es", "Run `the house ` now.", "Ejecutar `the house ` ahora."},
          {"en", "es", "Open <!-- the file", "Abrir <!-- el fichero"},
          {"en", "es", "Save <!-- the changes", "Guardar <!-- los cambios"},
          {"en", "es", "Install <!-- the package", "Instalar <!-- el paquete"},
          {"en", "es", "Save the changes to notes.txt now.",
           "Guardar los cambios a notes.txt ahora."},
          {"en", "es", "name,notes.txt,12\nsetup.py,README.md,3",
           "nombre,notes.txt,12\nsetup.py,README.md,3"},
          {"es", "en", "1. Abra el fichero\n2) Cierre la ventana", "1. Open file\n2) Close window"},
          {"es", "en", "Ejecute esto:\n```\nls -l | sort\nmake all\n```",
           "Execute this:\n```\nls -l | sort\nmake all\n```"},
          {"es", "en", "Guarde los cambios en notas.txt ahora.",
           "Save the changes in notas.txt now."},
      });
}

// A word with capitals inside it that ends in the digits of a number written
// against it ("AbAb4.56") is masked whole and restored: the sentence is
// translated as a whole from both packages ("ven AbAb4.56", its words
// translated piece by piece, before).
TEST_F(DemoTranslationTest, NamesEndingInANumberAreTranslatedWithTheirSentence) {
  for (const char* packages : {DEMO_PACKAGE_DIR, DEMO_NEURAL_PACKAGE_DIR}) {
    ExpectTranslationsFrom(packages, {
                                         {"en", "es", "see AbAb4.56", "ver AbAb4.56"},
                                         {"en", "es", "Open the file FooBar2.0.1 now.",
                                          std::string(packages) == DEMO_PACKAGE_DIR
                                              ? "Abrir el fichero FooBar2.0.1 ahora."
                                              : "Abrir el archivo FooBar2.0.1 ahora."},
                                     });
  }
}

// A word in capitals that the dictionaries know only as another word's
// abbreviation is a name both ways ("Debian LICENCIA/Linux", "(MARCA)", "El
// PROCESADOR" before: "gnu", "tm" and "cpu" have senses of their own), as
// every word in capitals of a sentence not written in capitals is
// (PhraseBasedPathKeepsNamesInCapitalsWithTheirWords).
TEST_F(DemoTranslationTest, PhraseBasedPathKeepsAbbreviationsInCapitals) {
  ExpectTranslations({
      {"en", "es", "Debian GNU/Linux is free.", "Debian GNU/Linux es libre."},
      {"en", "es", "The CPU is slow.", "El CPU es lento."},
      {"en", "es", "Linux (TM) is a mark.", "Linux (TM) es una señal."},
      {"es", "en", "La CPU es lenta.", "The CPU is slow."},
      {"es", "en", "Linux (TM) es libre.", "Linux (TM) is free."},
  });
}

// Words written against their punctuation (manual pages, "HFS+", "#12")
// keep their spacing ("lsblk (8)" before); an English gerund after "by" is a
// Spanish gerund alone and "being" after a preposition "ser" ("por
// castañeteando", "de siendo instalado" before); Spanish "se" with a verb is
// an English passive ("se will copy" before).
TEST_F(DemoTranslationTest, PhraseBasedPathKeepsJoinedWordsGerundsAndPassives) {
  ExpectTranslations({
      {"en", "es", "Format the HFS+ volume.", "Formato el HFS+ volumen."},
      {"en", "es", "Import a PKCS #12 file.", "Importa un PKCS #12 fichero."},
      {"en", "es", "You can stop this operation by clicking cancel.",
       "Puede parar esta operación castañeteando cancelar."},
      {"en", "es", "Forbid the package from being installed.",
       "Prohibir el paquete de ser instalado."},
      {"es", "en", "Utilice lsblk(8) o partx(8) para ver más detalles.",
       "Use lsblk(8) or partx(8) to see more details."},
      {"es", "en", "Esta propiedad se debe establecer en los datos.",
       "This property must be established in the data."},
      {"es", "en", "Los ficheros se copiarán.", "The files will be copied."},
  });
}

// English noun compounds take Spanish's order with "de" and back ("file
// names": "nombres de fichero"); an article takes the gender and number of
// the noun after it ("un herramienta" before), and agreement passes over
// markup ("está llena" before); a word that starts a sentence after a tag
// is translated as any first word ("<b>Warning</b>" passed through as a
// name before), with its capital.
TEST_F(DemoTranslationTest, PhraseBasedPathWritesCompoundsArticlesAndFirstWordsAfterTags) {
  ExpectTranslations({
      {"en", "es", "The file names are too long.", "Los nombres de fichero son demasiado largos."},
      {"en", "es", "Print the error message.", "Imprimir el mensaje de error."},
      {"en", "es", "Use a tool.", "Usar una herramienta."},
      {"en", "es", "<b>Warning</b>: the disk is full.", "<b>Aviso</b>: el disco está lleno."},
      {"en", "es", "The <b>disk</b> is full.", "El <b>disco</b> está lleno."},
      {"es", "en", "Cambie el formato de fichero.", "Change the file format."},
      {"es", "en", "El número de versión es incorrecto.", "The version number is wrong."},
  });
}

// What the texts did not show: a noun pair the entries lack takes Spanish's
// order with "de" ("la red tráfico" before), but not a verb and its object,
// a noun and its verb or an adjective and its noun; an article and an
// adjective before a noun take its gender and number ("un nuevo
// herramienta", "la datos" before), "a el" and "de el" make "al" and "del";
// a tag that opens a sentence leaves the capital to the word after it where
// the source has one there ("<b>aviso</b>" before); "to" and a verb after a
// noun is "para" or "de" and the infinitive ("un camino cifrar" before).
TEST_F(DemoTranslationTest, PhraseBasedPathWritesWhatTheTextsDidNotShow) {
  ExpectTranslations({
      {"en", "es", "Monitor the network traffic.", "Monitorizar el tráfico de red."},
      {"en", "es", "Network traffic is high.", "Tráfico de red es alto."},
      {"en", "es", "Close the application windows.", "Cerrar la ventana de aplicación."},
      {"en", "es", "Copy files to the disk.", "Copiar ficheros al disco."},
      {"en", "es", "The train leaves at noon.", "El tren deja en mediodía."},
      {"en", "es", "The green tool is here.", "La herramienta verde aquí está."},
      {"en", "es", "Use a new tool.", "Usar una nueva herramienta."},
      {"en", "es", "I read a good book.", "Leo un buen libro."},
      {"en", "es", "Show the new applications.", "Mostrar las nuevas aplicaciones."},
      {"en", "es", "Save the data.", "Salva los datos."},
      // "de la esquema", "a el nombre" before.
      {"en", "es", "A hash table representation of the color scheme.",
       "Una figura de la tabla del esquema de color."},
      {"en", "es",
       "The class name is determined by appending the locale name to the resource name,",
       "El nombre de clase está determinado añadiendo el nombre local al nombre de medio,"},
      {"en", "es", "<b>Warning</b>: the disk is full.", "<b>Aviso</b>: el disco está lleno."},
      {"en", "es", "<b>warning</b>: the disk is full.", "<b>aviso</b>: el disco está lleno."},
      {"en", "es", "There is a way to encrypt the files.",
       "Hay una forma de cifrar los ficheros."},
      {"en", "es", "Use a tool to encrypt the files.",
       "Usar una herramienta para cifrar los ficheros."},
      {"en", "es", "I want to read the book.", "Quiero leer el libro."},
  });
}

// A line written as a title takes Spanish's order for its noun runs as one
// in lower case does ("Red tráfico", "Versión control herramientas"
// before: its capitals were taken for names); a verb and its object stay.
TEST_F(DemoTranslationTest, PhraseBasedPathWritesNounRunsOfTitleCaseLines) {
  ExpectTranslations({
      {"en", "es", "Network Traffic", "Tráfico de red"},
      {"en", "es", "Version Control Tools", "Herramientas de control de versión"},
      {"en", "es", "User Account Details", "Detalles de cuenta de usuario"},
      {"en", "es", "Tools for the Network Traffic", "Herramientas por el tráfico de red"},
      {"en", "es", "Copy Files", "Copiar archivos"},
  });
}

// An ellipsis comes back as the source writes it, "…" or three periods,
// joined to the word before it ("Abrir el fichero ...", "Open file ..."
// before).
TEST_F(DemoTranslationTest, PhraseBasedPathWritesEllipsesAsTheSourceDoes) {
  ExpectTranslations({
      {"en", "es", "Open File…", "Abrir el fichero…"},
      {"en", "es", "Print the error message...", "Imprimir el mensaje de error..."},
      {"es", "en", "Abrir archivo…", "Open file…"},
      {"es", "en", "Cargando...", "Loading..."},
  });
}

// Articles and adjectives, before and after the noun and after the
// copula, take the noun's gender and number ("una casa blanco", "la nueva
// ordenadores", "el agua es frío" before); Spanish into English keeps the
// number of the noun and its verb.
TEST_F(DemoTranslationTest, PhraseBasedPathMakesArticlesAndAdjectivesAgreeWithTheirNoun) {
  ExpectTranslations({
      {"en", "es", "We bought a white house.", "Compramos una casa blanca."},
      {"en", "es", "They live in a small white house.", "Viven en una pequeña casa blanca."},
      {"en", "es", "She has a new computer.", "Tiene un nuevo ordenador."},
      {"en", "es", "The new computers are fast.", "Los nuevos ordenadores son rápidos."},
      {"en", "es", "The water is cold.", "El agua es fría."},
      {"en", "es", "I drink cold water.", "Bebo agua fría."},
      {"en", "es", "My house is closed.", "Mi casa está cerrada."},
      {"en", "es", "The empty bottles are on the table.",
       "Las botellas vacías están sobre la mesa."},
      {"es", "en", "Los coches rojos son nuevos.", "The red cars are new."},
      {"es", "en", "Las puertas están cerradas.", "The doors are closed."},
      {"es", "en", "El agua está fría.", "The water is cold."},
  });
}

// The package's word classes give a noun's own gender and number, whatever
// its ending tells ("mi madre está cansado" before, "la noche", "la
// ciudad", "la llave"), and a word they know as a noun or a verb form is
// never inflected as an adjective: "las chicas juego" made "juegas" before
// (the verb's own agreement with its subject, "juegan", is not made).
TEST_F(DemoTranslationTest, PhraseBasedPathTakesTheNounsGenderFromThePackagesWordClasses) {
  ExpectTranslations({
      {"en", "es", "My mother is tired.", "Mi madre está cansada."},
      {"en", "es", "My sister is happy.", "Mi hermana es feliz."},
      {"en", "es", "The girls play.", "Las chicas juego."},
      {"en", "es", "The game mode is active.", "El modo de juego está activo."},
      {"en", "es", "The mail server.", "El servidor de correo."},
      {"en", "es", "The white houses.", "Las casas blancas."},
      {"en", "es", "The city is big.", "La ciudad es grande."},
      {"en", "es", "The night is cold.", "La noche es fría."},
      {"en", "es", "The nights are cold.", "Las noches son frías."},
      {"en", "es", "The long night.", "La noche larga."},
      {"en", "es", "My hands are cold.", "Mis manos son frías."},
      {"en", "es", "The cold water.", "El agua fría."},
      {"es", "en", "Mi madre está cansada.", "My mother is tired."},
      {"es", "en", "Las chicas juegan.", "The girls play."},
  });
}

// Spanish into English: a title's capitalised words are translated, with
// their capital, where names stay ("Sección" passed through as a name
// before); words the dictionaries lacked or gave in another sense, learnt
// from the catalogs ("predeterminado" left as it was, "paquete" as
// "packet"); function words ("demasiados": "long", "por favor": "for
// favor"); pronouns written onto verbs ("instálelo", "configurarlo" left
// as they were); an infinitive after a preposition as a gerund ("al mover":
// "to the move"); "no se pudo" and a verb as the active ("could not be
// created the package").
TEST_F(DemoTranslationTest, PhraseBasedPathTranslatesSpanishTitlesLearntWordsAndCliticVerbs) {
  ExpectTranslations({
      {"es", "en", "Consulte la Sección 3.5 de la Guía.", "See the Section 3.5 of the Leader."},
      {"es", "en", "Instale Debian y escriba en Python.", "Install Debian and write on Python."},
      {"es", "en", "Use el valor predeterminado.", "Use the default value."},
      {"es", "en", "El componente ilegal no es compatible.",
       "The illegal component is not compatible."},
      {"es", "en", "Demasiados argumentos.", "Too many arguments."},
      {"es", "en", "Por favor, instálelo de nuevo.", "Please, install it again."},
      {"es", "en", "No se puede configurarlo sin reiniciar.",
       "Cannot configure it without restarting."},
      {"es", "en", "Error al mover el fichero.", "Error while moving the file."},
      {"es", "en", "No se pudo crear el paquete.", "Could not create the package."},
  });
}

// Technical English the texts did not show: a run of nouns takes Spanish's
// order with "de" ("la versión sistema de control ajustes" before); the
// first word of a quoted title, a label before a number and the words of a
// title are words, not names ("Section" and "Priority" passed through
// before); words the dictionaries lack are their Spanish cognates
// ("cryptographic", "newer" passed through before); the reader is "usted",
// not "tú" ("Tus ficheros", "Quieres" before); a question opens with "¿".
TEST_F(DemoTranslationTest, PhraseBasedPathWritesNounRunsTitlesCognatesAndUsted) {
  ExpectTranslations({
      {"en", "es", "Open the disk management tool.",
       "Abrir la herramienta de administración de disco."},
      {"en", "es", "Check the version control system settings.",
       "Controlar la configuración de control sistema de versión."},
      {"en", "es", "See \u201cThe network settings\u201d for details.",
       "Ver \"los ajustes de red\" para más detalles."},
      {"en", "es", "See Section 4.2 for details.", "Ver la sección 4.2 para más detalles."},
      {"en", "es", "Very Low Priority", "Muy prioridad vil"},
      {"en", "es", "Your files are safe.", "Sus ficheros son seguros."},
      {"en", "es", "It is a cryptographic function.", "Es un criptográfico función."},
      {"en", "es", "This version is newer.", "Esta versión es más nueva."},
      {"en", "es", "Do you want to continue?", "¿Quiere para continuar?"},
      {"en", "es", "Please select a file.", "Por favor seleccionar un archivo."},
      {"en", "es", "There are too many files.", "Hay demasiados archivos."},
  });
}

// A long call allocates and frees blocks of up to megabytes in a tight loop
// (pieces, tokens, joined answers). The host keeps what it freed for the
// next allocations instead of giving it back to the system and having
// its pages faulted in and zeroed again: once a long call has been made,
// the same call made again, and again, faults in fewer fresh pages than
// eight times its text fills, where the first took 8,000 to 11,000. (Which
// thread's memory a call grows shifts with the timing of the threads that
// work on it: on two loaded processors a later call has faulted in up to
// 1,228 pages, almost five times what the text fills, and on an idle
// machine none.)
TEST_F(DemoTranslationTest, RepeatedLongCallsReuseTheHostsMemory) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer resets the shadow of the memory a call frees, and "
                  "the next call faults it in again";
#endif
  ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                   {"downloadModel", R"({"language": "es"})"}}),
              ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
  for (const char* unit : {"Tom&amp;Jerry&amp;", "&#233;&#8212;"}) {
    SCOPED_TRACE(unit);
    std::string text;
    while (text.size() < (1 << 20)) text += unit;
    const std::string call =
        R"({"id": 1, "plugin": "Translation", "method": "translate", "options": )" +
        nlohmann::json({{"text", text}, {"sourceLanguage", "en"}, {"targetLanguage", "es"}})
            .dump() +
        "}\n";
    // The host, fed one call at a time; it writes its process id first.
    const std::filesystem::path out = dir_.path() / "out";
    const std::filesystem::path pid_file = dir_.path() / "pid";
    std::filesystem::remove(out);
    std::filesystem::remove(pid_file);
    const std::string command = "echo $$ > '" + pid_file.string() + "'; " + environment_ +
                                " exec " + TRANSLATION_APP_PATH + " > '" + out.string() +
                                "' 2> /dev/null";
    FILE* host = popen(command.c_str(), "w");
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(pid_file) &&
             tools::ReadFile(pid_file).find('\n') != std::string::npos;
    }));
    const std::string stat_path = "/proc/" + tools::ReadFile(pid_file).substr(
                                                 0, tools::ReadFile(pid_file).find('\n')) +
                                  "/stat";
    // Minor faults: the 8th field after the command name in brackets.
    const auto fresh_pages = [&] {
      const std::string stat = tools::ReadFile(stat_path);
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string field;
      for (int k = 3; k <= 10; ++k) fields >> field;
      return std::stol(field);
    };
    std::vector<long> faults;
    for (int k = 1; k <= 5; ++k) {
      const long before = fresh_pages();
      ASSERT_EQ(std::fwrite(call.data(), 1, call.size(), host), call.size());
      std::fflush(host);
      ASSERT_TRUE(WaitUntil([&] {
        return std::filesystem::exists(out) &&
               Occurrences(tools::ReadFile(out), "\n") == static_cast<size_t>(k);
      }));
      faults.push_back(fresh_pages() - before);
    }
    pclose(host);
    EXPECT_EQ(Occurrences(tools::ReadFile(out), R"("resolved":{"text":)"), 5u);
    // The first two calls find the memory; the others reuse it, and fault
    // in fewer pages than would hold eight times the text.
    for (size_t k = 2; k < faults.size(); ++k) {
      EXPECT_LT(faults[k], static_cast<long>(8 * text.size() / 4096)) << "call " << k + 1;
    }
  }
}

// Everyday sentences: adjectives after or before their nouns, agreeing with
// them; "ser" or "estar"; Spanish subjects that only the verb's ending tells,
// which English writes; the everyday sense of a word; clock times.
TEST_F(DemoTranslationTest, TranslatesEverydaySentences) {
  ExpectTranslations({
      {"en", "es", "They sold their old car.", "Vendieron su coche viejo."},
      {"en", "es", "My aunt has a big house.", "Mi tía tiene una casa grande."},
      {"en", "es", "The chair is broken.", "La silla está rota."},
      {"en", "es", "The kitchen is dark.", "La cocina está oscura."},
      {"en", "es", "This bed is very comfortable.", "Esta cama es muy cómoda."},
      {"en", "es", "I do not understand the lesson.", "No entiendo la lección."},
      {"en", "es", "She closed the window.", "Cerró la ventana."},
      {"en", "es", "The concert starts at eight.", "El concierto comienza a las ocho."},
      {"en", "es", "I am thirsty.", "Tengo sed."},
      {"en", "es", "We are going to the park.", "Estamos yendo al parque."},
      {"en", "es", "My office is on the third floor.", "Mi oficina está sobre el tercer piso."},
      // A gerund after a preposition is an infinitive in Spanish; the
      // copula and the adjective agree with the subject.
      {"en", "es", "This tool is used for encrypting files.",
       "Esta herramienta es usada para cifrar archivos."},
      {"en", "es", "Thank you for using the program.", "Gracias por usar el programa."},
      {"en", "es", "Close the window instead of saving the file.",
       "Cerrar la ventana en lugar de guardar el fichero."},
      {"en", "es", "When using the program, read the manual.",
       "Al usar el programa, leer el manual."},
      {"en", "es", "On opening the door, she saw the dog.", "Al abrir la puerta, vio el perro."},
      {"en", "es", "The milk is white.", "La leche es blanca."},
      {"en", "es", "The house is red.", "La casa es roja."},
      {"en", "es", "The data is lost.", "Los datos están perdidos."},
      {"es", "en", "Las llaves están sobre la mesa.", "The keys are on the table."},
      {"es", "en", "Tengo un perro grande.", "I have a large dog."},
      {"es", "en", "La iglesia vieja está cerrada.", "The old church is closed."},
      {"es", "en", "Necesitamos más dinero.", "We need more money."},
      {"es", "en", "La leche está fría.", "The milk is cold."},
      {"es", "en", "Abrió la puerta.", "He opened the door."},
      {"es", "en", "Estoy aprendiendo inglés.", "I am learning English."},
      {"es", "en", "Bebo café todas las mañanas.", "I drink coffee every morning."},
      {"es", "en", "La niña está enferma.", "The girl is sick."},
      {"es", "en", "Los chicos juegan en la calle.", "The boys play in the street."},
      {"es", "en", "Siempre bebe café.", "He always drinks coffee."},
      {"es", "en", "La mantequilla está en la nevera.", "The butter is on the refrigerator."},
  });
}

// A short call written after a long one of the same pair and direction is
// answered in its own time, while the long one runs, with each package: the
// long one's batches of sentences are taken in turn with it. On the neural
// path a batch is bounded by its words, not only by its bytes, so a text of
// less than one phrase-based batch is still several of them: the short call
// does not wait for the model's work on the whole text. Both are answered
// in full.
TEST_F(DemoTranslationTest, AShortCallAfterALongOneOfTheSameDirectionIsAnsweredFirst) {
  struct Case {
    std::filesystem::path packages;
    size_t long_bytes;
    const char* text;
    const char* translation;
    // The short call is answered within this share of the long one's time,
    // both counted from the answer to a first call that loads the package.
    double most_share;
  };
  const Case cases[] = {
      {DEMO_PACKAGE_DIR, 512 * 1024, "The door is open.", "La puerta está abierta.", 0.5},
      {DEMO_NEURAL_PACKAGE_DIR, 32 * 1024, "Print the document.", "Imprimir el documento.", 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packages.filename().string());
    UsePackage(c.packages / "resources", tools::ReadFile(c.packages / "en_es.zip"),
               dir_.path() / c.packages.filename() / "data");
    ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"},
                     {"downloadModel", R"({"language": "es"})"}}),
                ElementsAre(R"({"resolved":{}})", R"({"resolved":{}})"));
    const std::string long_text = LongEnglishText(c.long_bytes);
    // A short call first, answered once the package has loaded: the times
    // count from its answer.
    std::vector<nlohmann::json> lines;
    std::vector<double> seconds;
    ASSERT_EQ(RunInOrder({Translate(c.text, "en", "es"), Translate(long_text, "en", "es"),
                          Translate(c.text, "en", "es")},
                         "", &lines, &seconds),
              0)
        << tools::ReadFile(dir_.path() / "err");
    ASSERT_EQ(lines.size(), 3u);
    const std::string answer = R"("resolved":{"text":")" + std::string(c.translation) + R"("}})";
    EXPECT_EQ(lines[0].dump(), R"({"id":1,)" + answer);
    EXPECT_EQ(lines[1].dump(), R"({"id":3,)" + answer);
    EXPECT_EQ(lines[2]["id"], 2);
    ASSERT_TRUE(lines[2]["resolved"]["text"].is_string()) << lines[2].dump().substr(0, 200);
    // Every line of the long text has its translation.
    EXPECT_EQ(Occurrences(lines[2]["resolved"]["text"].get<std::string>(), "\n"),
              Occurrences(long_text, "\n"));
    ASSERT_EQ(seconds.size(), 3u);
    const double short_call = seconds[1] - seconds[0];
    const double long_call = seconds[2] - seconds[0];
    EXPECT_LT(short_call, c.most_share * long_call)
        << "short call after " << short_call << " s, long one after " << long_call << " s";
  }
}

// A call still running when the host's wait at the end of input runs out
// is answered with a rejection that says so, and the host fails: a text
// whose translation outlasts the wait is never reported as translated.
TEST_F(DemoTranslationTest, ACallLeftRunningAtTheEndOfTheWaitIsRejectedAndTheHostFails) {
  for (const std::filesystem::path packages : {DEMO_PACKAGE_DIR, DEMO_NEURAL_PACKAGE_DIR}) {
    SCOPED_TRACE(packages.filename().string());
    ASSERT_NO_FATAL_FAILURE(InstallDemoPackage(packages));
    std::vector<nlohmann::json> lines;
    const int status = RunInOrder({Translate(LongEnglishText(3 << 20), "en", "es")},
                                  "TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS=1", &lines);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].dump(),
              R"({"id":1,"rejected":"Call not answered: the host stopped waiting for it 1 s )"
              R"(after its input ended (TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS sets how long it )"
              R"(waits)."})");
  }
}

// A long text of ordinary prose takes about the memory of short calls in
// flight, not memory growing with its length (a runner prepared for the
// shapes of large batches of long padded sentences): with the neural
// package, 32 short calls run first, then a text of some 30 KB of longer
// sentences (paragraphs of them in turn), each in a host of its own, and
// the text's host may not take more than 1.5 times what the short calls'
// took. The text is translated sentence for sentence as the same sentences
// are as calls of their own.
TEST_F(DemoTranslationTest, ALongTextTakesAboutTheMemoryOfShortCalls) {
  const std::vector<std::string> short_sentences = {
      "The museum is closed on Mondays.",
      "She opened the letter and read it twice.",
      "I forgot my umbrella at the office.",
      "They are painting the kitchen walls yellow.",
  };
  const std::vector<std::string> sentences = {
      "When the train finally left the station, the passengers who had been waiting on the cold "
      "platform for more than an hour were relieved to find warm seats by the windows.",
      "My brother, who has worked in the small bookshop near the old bridge for almost ten "
      "years, knows the name of every customer who comes in on a Saturday morning.",
      "We walked slowly along the beach until the sun went down behind the hills, talking about "
      "the places we had visited when we were children and the friends we had lost.",
      "The teacher asked the students to write a short story about a journey they would like to "
      "take, and most of them chose to write about trips to faraway islands.",
      "Although it rained all night and the roads were still wet in the morning, the farmers "
      "went out early to bring the animals in from the fields before the storm returned.",
      "Our neighbours have planted apple trees, roses and a few rows of vegetables in their "
      "garden, and every summer they give us more tomatoes than we can possibly eat.",
      "After dinner we usually sit in the kitchen and play cards with our friends, while the "
      "children watch a film in the next room and the dog sleeps by the door.",
      "The old bridge over the river was built more than a hundred years ago, and the town "
      "council has decided to repair it before the heavy winter traffic begins.",
  };
  std::string text;
  for (size_t count = 0; text.size() < 30000; ++count) {
    if (count > 0) text += count % 4 == 0 ? "\n\n" : " ";
    text += sentences[count % sentences.size()];
  }
  {
    const std::filesystem::path packages = DEMO_NEURAL_PACKAGE_DIR;
    ASSERT_TRUE(std::filesystem::exists(packages / "en_es.zip")) << "the package was not built";
    UsePackage(packages / "resources", tools::ReadFile(packages / "en_es.zip"),
               dir_.path() / packages.filename() / "data");
    ASSERT_THAT(Run({{"downloadModel", R"({"language": "en"})"}}),
                ElementsAre(R"({"resolved":{}})"));
    std::vector<std::pair<std::string, std::string>> calls;
    for (int k = 0; k < 32; ++k) {
      calls.push_back(Translate(short_sentences[k % short_sentences.size()], "en", "es"));
    }
    int64_t short_calls = 0;
    RunForOutput(calls, &short_calls);
    calls = {Translate(text, "en", "es")};
    int64_t long_text = 0;
    const std::vector<std::string> answers =
        Answers(RunForOutput(calls, &long_text), calls.size());
    EXPECT_GT(short_calls, 0);
    EXPECT_LE(long_text, short_calls * 3 / 2) << "short calls: " << short_calls << " KiB";
    calls.clear();
    for (const std::string& sentence : sentences) calls.push_back(Translate(sentence, "en", "es"));
    const std::vector<std::string> singles = Run(calls);
    const nlohmann::json answer = nlohmann::json::parse(answers[0]);
    ASSERT_TRUE(answer.contains("resolved")) << answers[0];
    // The first sentences' translations as the calls gave them, in order.
    const std::string translation = answer["resolved"]["text"];
    size_t at = 0;
    for (const std::string& single : singles) {
      const std::string one = nlohmann::json::parse(single)["resolved"]["text"];
      at = translation.find(one, at);
      ASSERT_NE(at, std::string::npos) << one;
      at += one.size();
    }
  }
}

}  // namespace
}  // namespace app
