// Korean and Chinese romanized by the engine the host links. The romanizer
// "HMMTranslitModel" is the loader of the module beside the program, which
// the first package that needs it loads; the data sets are those this build
// made (build/input_engine_data), carried in an English-Korean and an
// English-Chinese package's romanizer folders. Checked through the
// romanizer factory, through the dictionary manager (requests with
// transliteration get both sides romanized), and through the host process,
// which maps the module for Korean and not for English-Spanish.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "nlp/plimm/translit/hmm/hmm_translit_module.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/loader/zrv_translate_model_info_retriever.h"
#include "tools/merged_dict/pair_package.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/dictionary_manager.h"
#include "util/module/module.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::StringFileHandle;
using translating::native_app::mergeddict::DictionaryManager;
using translating::offline::service::DictSpec;
using translating::offline::service::TranslateRequest;
using translating::offline::service::TranslateResponse;
using translit::api::TranslitModel;
using translit::api::TranslitModelFactory;
using tools::WordPair;

constexpr char kService[] = "translate_ondevice";

// File names and their bytes.
using Files = std::map<std::string, std::string>;

// The HMM romanizer's data set `engine` ("ko-en", "zh-en") as this build
// wrote it.
Files DataSet(const std::string& engine) {
  Files files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(INPUT_ENGINE_DATA_DIR) / engine)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = tools::ReadFile(entry.path());
    }
  }
  EXPECT_TRUE(files.count("data_scheme.jpg") && files.count("setting_scheme.jpg")) << engine;
  return files;
}

void WriteFiles(const std::filesystem::path& dir, const Files& files) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) tools::WriteFile(dir / name, bytes);
}

// Serves each of `zips` (a pair's name, "en_ko", and its package) from
// `server` where the app downloads it, and writes their profiles into the
// resources at `resources`.
absl::Status ServePackages(const Files& zips, const std::filesystem::path& resources,
                           tools::LoopbackModelServer* server) {
  tools::ModelProfileWriter profiles;
  for (const auto& [name, zip] : zips) {
    server->ServeFile(std::string("/modeldl/translate/offline/") +
                          ZRVTranslateModelInfoRetriever::kFormatVersion + "/high/r1/" + name +
                          ".zip",
                      zip);
    profiles.AddPackage(name, 1, tools::Sha256Hex(zip), static_cast<int64_t>(zip.size()));
  }
  return profiles.WriteIntoBundle(resources);
}

std::string Rules(const std::string& source, const std::string& target) {
  translit::api::TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source(source);
  rule->set_target(target);
  return rules.SerializeAsString();
}

bool ModuleLoaded() {
  const std::string path = util::ModulePathBesideProgram(translit::api::kHMMTranslitModuleName);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

// The texts and romanizations romanize's examples show.
TEST(HostRomanizerTest, TheRegisteredEngineRomanizesThroughTheModule) {
  const struct {
    const char* language;
    const char* engine;
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"ko", "ko-en", "한국어", "hangugeo"},
      {"ko", "ko-en", "서울은 대한민국의 수도입니다.", "seoureun daehanmingugui sudoimnida."},
      {"zh", "zh-en", "银行", "yínháng"},
      {"zh", "zh-en", "我们在北京的银行工作", "wǒmen zài běijīng de yínháng gōngzuò"},
      {"zh", "zh-en", "我们A银行。", "wǒmen A yínháng."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(TranslitModelFactory::IsRomanizerSupported(c.language, kService));
    ASSERT_TRUE(TranslitModelFactory::RomanizerNeedsModelFiles(c.language, kService));
    const Files files = DataSet(c.engine);
    tools::TempDir dir("host_romanizer_test");
    WriteFiles(dir.path(), files);
    ResourceMap handles;
    for (const auto& [name, bytes] : files) {
      handles[name] = std::make_shared<StringFileHandle>(bytes);
    }
    // From the model directory, then from the package's files by name.
    for (bool by_name : {false, true}) {
      absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer =
          TranslitModelFactory::CompactRomanizer(c.language, kService, "",
                                                 by_name ? "" : dir.path().string(),
                                                 by_name ? handles : ResourceMap());
      ASSERT_TRUE(romanizer.ok()) << romanizer.status();
      EXPECT_EQ((*romanizer)->GetTransliteration(c.text), c.romanized) << by_name;
    }
  }
  EXPECT_TRUE(ModuleLoaded());
}

class HostRomanizerPackageTest : public ::testing::Test {
 protected:
  // Writes the English-`language` package with the data set `engine` in
  // its romanizer folder.
  void WritePackage(const std::string& language, i18n::languages::Language language_enum,
                    const std::string& engine, const std::vector<WordPair>& words) {
    WriteFiles(dir_->path(), tools::EnglishPairPackage(language, language_enum, words));
    WriteFiles(dir_->path() / ("translit_" + language), DataSet(engine));
  }

  DictSpec Spec(const std::string& source, const std::string& target) const {
    DictSpec spec;
    spec.set_source_language(source);
    spec.set_target_language(target);
    spec.set_dictionary_dir(dir_->path().string());
    return spec;
  }

  TranslateResponse Translate(const std::string& text) {
    TranslateRequest request;
    request.set_text(text);
    request.set_with_transliteration(true);
    return manager_.DoTranslate(request);
  }

  // A package directory of its own for the next package.
  void NewPackageDir() { dir_ = std::make_unique<tools::TempDir>("host_romanizer_test"); }

  std::unique_ptr<tools::TempDir> dir_ = std::make_unique<tools::TempDir>("host_romanizer_test");
  DictionaryManager manager_;
};

// A package made as a pair's package is made: its dictionary words
// translate whole (the tokenizer cuts no Korean word into syllables and no
// text into characters before the lookup), and each side's text and
// translation come back romanized.
TEST_F(HostRomanizerPackageTest, KoreanAndChinesePackagesTranslateAndRomanizeBothSides) {
  const struct {
    const char* language;
    i18n::languages::Language language_enum;
    const char* engine;
    std::vector<WordPair> words;
    const char* text;  // in the language, translated and romanized
    const char* translation;
    const char* romanized;
    const char* english;  // translated into `english_translation`, romanized
    const char* english_translation;
    const char* english_translation_romanized;
  } kCases[] = {
      {"ko", i18n::languages::KOREAN, "ko-en", {{"korean", "한국어"}, {"seoul", "서울"}},
       "서울 한국어", "Seoul korean", "seoul hangugeo",
       "korean seoul", "한국어 서울", "hangugeo seoul"},
      // Words the dictionary lacks stay whole.
      {"ko", i18n::languages::KOREAN, "ko-en", {{"flower", "꽃"}, {"eat", "먹는"}},
       "꽃이 먹는 선릉", "꽃이 eat 선릉", "kkochi meongneun seolleung",
       "eat flower", "먹는 꽃", "meongneun kkot"},
      {"zh", i18n::languages::CHINESE, "zh-en", {{"beijing", "北京"}, {"student", "学生"}},
       "北京 学生", "Beijing student", "běijīng xuéshēng",
       "student beijing", "学生北京", "xuéshēng běijīng"},
      // Words the word segmenter cuts ("中 国学 校", "飞 机") are found whole.
      {"zh", i18n::languages::CHINESE, "zh-en",
       {{"china", "中国"}, {"school", "学校"}, {"sinology", "国学"}, {"airplane", "飞机"}},
       "中国学校 飞机", "China school airplane", "zhōngguó xuéxiào fēijī",
       "airplane school", "飞机学校", "fēijī xuéxiào"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    NewPackageDir();
    WritePackage(c.language, c.language_enum, c.engine, c.words);
    ASSERT_EQ(manager_.LoadDictionary(Spec(c.language, "en")), 0);
    TranslateResponse response = Translate(c.text);
    EXPECT_EQ(response.result(), translating::offline::service::RESULT_SUCCESS);
    EXPECT_EQ(response.translation(), c.translation);
    EXPECT_EQ(response.source_transliteration(), c.romanized);

    ASSERT_EQ(manager_.LoadDictionary(Spec("en", c.language)), 0);
    response = Translate(c.english);
    EXPECT_EQ(response.translation(), c.english_translation);
    EXPECT_EQ(response.target_transliteration(), c.english_translation_romanized);
    EXPECT_EQ(response.source_transliteration(), "");  // English has no romanizer
  }
}

// Through a package a text is romanized as the romanizer reads it whole
// (spaces aside): no word is cut before the romanizer sees it, so the
// sound changes across a Korean word's syllables and the readings of a
// Chinese word's characters hold, punctuation stays where the text writes
// it and an emoji sequence keeps its joiners.
TEST_F(HostRomanizerPackageTest, TextsAreRomanizedAsTheRomanizerReadsThem) {
  const struct {
    const char* language;
    i18n::languages::Language language_enum;
    const char* engine;
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"ko", i18n::languages::KOREAN, "ko-en", "꽃이 먹는 선릉", "kkochi meongneun seolleung"},
      {"ko", i18n::languages::KOREAN, "ko-en", "서울은 대한민국의 수도입니다.",
       "seoureun daehanmingugui sudoimnida."},
      {"ko", i18n::languages::KOREAN, "ko-en", "\"같이\" 가요?", "\"gachi\" gayo?"},
      {"ko", i18n::languages::KOREAN, "ko-en",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 가족",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 gajok"},
      {"zh", i18n::languages::CHINESE, "zh-en", "中国 学校", "zhōngguó xuéxiào"},
      {"zh", i18n::languages::CHINESE, "zh-en", "我们在北京的银行工作。",
       "wǒmen zài běijīng de yínháng gōngzuò."},
      // Word by word, as the romanizer writes it.
      {"zh", i18n::languages::CHINESE, "zh-en", "我们在Beijing工作，好吗？",
       "wǒmen zài Beijing gōngzuò, hǎo ma?"},
      {"zh", i18n::languages::CHINESE, "zh-en", "他说：“我得走了。”",
       "tā shuō: \"wǒ děi zǒu le.\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    NewPackageDir();
    WritePackage(c.language, c.language_enum, c.engine, {{"seoul", "서울"}, {"beijing", "北京"}});
    ASSERT_EQ(manager_.LoadDictionary(Spec(c.language, "en")), 0);
    EXPECT_EQ(Translate(c.text).source_transliteration(), c.romanized);

    const std::string romanizer_dir = (dir_->path() / "translit_").string() + c.language;
    absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer =
        TranslitModelFactory::CompactRomanizer(c.language, kService, "", romanizer_dir, {});
    ASSERT_TRUE(romanizer.ok()) << romanizer.status();
    EXPECT_EQ((*romanizer)->GetTransliteration(c.text), c.romanized);
  }
}

// Chinese and Korean words written against a number or a Latin word are
// translated as where spaces part them: their letters are words of the
// sentence, not part of the number beside them (the number took them in
// before, and the sentence came back untranslated).
TEST_F(HostRomanizerPackageTest, WordsWrittenAgainstNumbersAreTranslated) {
  const struct {
    const char* language;
    i18n::languages::Language language_enum;
    const char* engine;
    const char* text;
    const char* spaced;  // the same words with spaces between them
  } kCases[] = {
      {"zh", i18n::languages::CHINESE, "zh-en", "北京15学校", "北京 15 学校"},
      {"zh", i18n::languages::CHINESE, "zh-en", "3月15日", "3 月 15 日"},
      {"zh", i18n::languages::CHINESE, "zh-en", "北京2024学校", "北京 2024 学校"},
      {"zh", i18n::languages::CHINESE, "zh-en", "学校x86北京", "学校 x86 北京"},
      {"ko", i18n::languages::KOREAN, "ko-en", "음악3곡", "음악 3 곡"},
      {"ko", i18n::languages::KOREAN, "ko-en", "서울2024음악", "서울 2024 음악"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    NewPackageDir();
    WritePackage(c.language, c.language_enum, c.engine,
                 {{"beijing", "北京"}, {"school", "学校"}, {"month", "月"}, {"day", "日"},
                  {"seoul", "서울"}, {"music", "음악"}, {"song", "곡"}});
    ASSERT_EQ(manager_.LoadDictionary(Spec(c.language, "en")), 0);
    // As the spaced words, but for the capitals a sentence's first word
    // takes.
    const std::string spaced = absl::AsciiStrToLower(Translate(c.spaced).translation());
    EXPECT_THAT(spaced, ::testing::ContainsRegex("^[a-z0-9 ]+$"));
    EXPECT_EQ(absl::AsciiStrToLower(Translate(c.text).translation()), spaced);
  }
}

// The package's rules reach the module's engine, which answers a whole
// word by its rule.
TEST_F(HostRomanizerPackageTest, RulesOfThePackageComeFirst) {
  WritePackage("ko", i18n::languages::KOREAN, "ko-en", {{"korean", "한국어"}, {"seoul", "서울"}});
  tools::WriteFile(dir_->path() / "translit_ko" / "translit_rapid_response_ko.pb.bin",
                   Rules("서울", "Seoul"));
  ASSERT_EQ(manager_.LoadDictionary(Spec("ko", "en")), 0);
  EXPECT_EQ(Translate("서울 한국어").source_transliteration(), "Seoul hangugeo");
}

// A data set that does not load leaves the pair translating without its
// romanizations, with the module engine's error in the log; a module that
// is not there fails the romanizer's load.
// A romanization that leaves letters unromanized (Han characters in a
// Korean text, Hangul in a Chinese one, letters of a third script) comes
// back as it is, and the request is told how many letters its romanizer
// left; a text romanized whole has no error.
TEST_F(HostRomanizerPackageTest, LettersLeftUnromanizedAreAnError) {
  const struct {
    const char* language;
    i18n::languages::Language language_enum;
    const char* engine;
    const char* text;
    const char* romanized;  // null: not compared (the reading's form aside)
    const char* error;      // null: none
  } kCases[] = {
      {"ko", i18n::languages::KOREAN, "ko-en", "서울 한국어", "seoul hangugeo", nullptr},
      {"ko", i18n::languages::KOREAN, "ko-en", "서울 北京", "seoul 北京",
       "The romanizer of ko left 2 letters of the text unromanized."},
      {"ko", i18n::languages::KOREAN, "ko-en", "한국어 Москва", "hangugeo Москва",
       "The romanizer of ko left 6 letters of the text unromanized."},
      {"zh", i18n::languages::CHINESE, "zh-en", "北京 서울", nullptr,
       "The romanizer of zh left 2 letters of the text unromanized."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    NewPackageDir();
    WritePackage(c.language, c.language_enum, c.engine, {{"seoul", "서울"}});
    ASSERT_EQ(manager_.LoadDictionary(Spec(c.language, "en")), 0);
    const TranslateResponse response = Translate(c.text);
    EXPECT_EQ(response.result(), translating::offline::service::RESULT_SUCCESS);
    if (c.romanized != nullptr) {
      EXPECT_EQ(response.source_transliteration(), c.romanized);
    }
    if (c.error == nullptr) {
      EXPECT_TRUE(response.transliteration_errors().empty());
    } else {
      EXPECT_THAT(response.transliteration_errors(), ::testing::ElementsAre(c.error));
    }
  }
}

TEST_F(HostRomanizerPackageTest, LoadFailuresComeBackFromTheModule) {
  WritePackage("zh", i18n::languages::CHINESE, "zh-en", {{"beijing", "北京"}});
  std::filesystem::remove(dir_->path() / "translit_zh" / "setting_scheme.jpg");
  {
    tools::LogCapture log;
    EXPECT_EQ(manager_.LoadDictionary(Spec("zh", "en")), 0);
    EXPECT_FALSE(log.LinesContaining("Failed to load the HMM model of the language pair: (zh,en)")
                     .empty());
    const TranslateResponse response = Translate("北京");
    EXPECT_EQ(response.result(), translating::offline::service::RESULT_SUCCESS);
    EXPECT_NE(response.translation(), "");
    EXPECT_EQ(response.source_transliteration(), "");
    EXPECT_THAT(response.transliteration_errors(),
                ::testing::ElementsAre("The romanizer of zh in the language package does not "
                                       "load: no romanization of zh."));
  }

  translit::api::ModuleHMMTranslitModel no_module(
      "zh", {(dir_->path() / "translit_zh").string(), {}}, "", 1, kService,
      (dir_->path() / "no-module.so").string());
  const absl::Status status = no_module.Load();
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(status.message()), HasSubstr("no-module.so"));
  EXPECT_EQ(no_module.GetTransliteration("北京"), "");
  EXPECT_TRUE(no_module.GetTopKTransliterations("北京").empty());
}

// The host process: an English-Korean package maps the module (its
// romanizers load with the package), the demo's English-Spanish package
// does not, nor any other module.
TEST(HostRomanizerHostTest, TheHostMapsTheModuleOnlyForAPairThatNeedsIt) {
  const std::filesystem::path demo_zip = std::filesystem::path(DEMO_PACKAGE_DIR) / "en_es.zip";
  ASSERT_TRUE(std::filesystem::exists(demo_zip)) << "the demo package was not built";
  tools::TempDir dir("host_romanizer_test");
  tools::ModelPackageWriter korean("en_ko");
  for (const auto& [name, bytes] :
       tools::EnglishPairPackage("ko", i18n::languages::KOREAN,
                                 {{"korean", "한국어"}, {"seoul", "서울"}})) {
    korean.AddFile(name, bytes);
  }
  for (const auto& [name, bytes] : DataSet("ko-en")) korean.AddFile("translit_ko/" + name, bytes);
  const Files zips = {{"en_es", tools::ReadFile(demo_zip)}, {"en_ko", korean.Build().value()}};
  tools::LoopbackModelServer server;
  ASSERT_TRUE(ServePackages(zips, dir.path() / "resources", &server).ok());
  const std::string environment =
      "GLOG_minloglevel=2 TRANSLATION_APP_DATA='" + (dir.path() / "data").string() +
      "' TRANSLATION_APP_RESOURCES='" + (dir.path() / "resources").string() + "' " +
      kZRVModelServerEdgeURLEnvironment + "='" + server.BaseURL() + "'";
  // One call in a host process of its own, the dynamic loader naming every
  // object it maps on standard error.
  auto call = [&](const std::string& method, const std::string& options,
                  std::string* mapped) {
    const std::string command = "LD_DEBUG=files " + environment + " " + TRANSLATION_APP_PATH +
                                " call Translation " + method + " '" + options + "' > '" +
                                (dir.path() / "out").string() + "' 2> '" +
                                (dir.path() / "err").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    if (mapped != nullptr) *mapped = tools::ReadFile(dir.path() / "err");
    return tools::ReadFile(dir.path() / "out");
  };
  for (const char* language : {"en", "es", "ko"}) {
    ASSERT_EQ(call("downloadModel", std::string(R"({"language": ")") + language + "\"}", nullptr),
              "{\"id\":1,\"resolved\":{}}\n")
        << language;
  }

  std::string mapped;
  EXPECT_EQ(call("translate",
                 R"({"text": "The car is red.", "sourceLanguage": "en", "targetLanguage": "es"})",
                 &mapped),
            "{\"id\":1,\"resolved\":{\"text\":\"El coche es rojo.\"}}\n");
  EXPECT_THAT(mapped, HasSubstr("libc.so"));  // the loader did report
  for (const char* module : {translit::api::kHMMTranslitModuleName,
                             "translation-translit-fst.so", "translation-neural.so"}) {
    EXPECT_THAT(mapped, ::testing::Not(HasSubstr(module)));
  }

  EXPECT_EQ(call("translate",
                 R"({"text": "korean", "sourceLanguage": "en", "targetLanguage": "ko"})",
                 &mapped),
            "{\"id\":1,\"resolved\":{\"text\":\"한국어\"}}\n");
  EXPECT_THAT(mapped, HasSubstr(translit::api::kHMMTranslitModuleName));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Through the host process, from packages the pair's package writer makes:
// a number's counter or a date's unit written against the word after it
// ("3月15日北京", "5个学生", "3월15일서울") is a word of its own, and the
// word after it is found in the dictionary ("3 Month 15 日北京" before: the
// segmenter's "日北京" was one unknown word, and the sentence went piece by
// piece).
TEST(HostRomanizerHostTest, DateFormsAndCountersBeforeAWordAreWordsOfTheirOwn) {
  tools::TempDir dir("host_romanizer_test");
  const struct {
    const char* language;
    i18n::languages::Language language_enum;
    const char* engine;
    std::vector<WordPair> words;
  } kPackages[] = {
      {"zh", i18n::languages::CHINESE, "zh-en",
       {{"beijing", "北京"}, {"shanghai", "上海"}, {"student", "学生"}, {"school", "学校"},
        {"month", "月"}, {"day", "日"}, {"year", "年"}}},
      {"ko", i18n::languages::KOREAN, "ko-en", {{"seoul", "서울"}, {"month", "월"}, {"day", "일"}}},
  };
  Files zips;
  for (const auto& package : kPackages) {
    tools::ModelPackageWriter writer(std::string("en_") + package.language);
    for (const auto& [name, bytes] :
         tools::EnglishPairPackage(package.language, package.language_enum, package.words)) {
      writer.AddFile(name, bytes);
    }
    for (const auto& [name, bytes] : DataSet(package.engine)) {
      writer.AddFile(std::string("translit_") + package.language + "/" + name, bytes);
    }
    // How English writes its words, which the Chinese package carries: its
    // dictionary writes names small, English text with their capital.
    if (std::string(package.language) == "zh") {
      writer.AddFile("word_cases_en.tsv",
                     "word-cases 1\n"
                     "beijing\t0\t14\t0\t-\n"
                     "day\t212\t3\t0\ts\n"
                     "school\t40\t2\t0\ts\n"
                     "shanghai\t0\t6\t0\t-\n");
    }
    zips[std::string("en_") + package.language] = writer.Build().value();
  }
  tools::LoopbackModelServer server;
  ASSERT_TRUE(ServePackages(zips, dir.path() / "resources", &server).ok());
  const std::string command =
      "GLOG_minloglevel=2 TRANSLATION_APP_DATA='" + (dir.path() / "data").string() +
      "' TRANSLATION_APP_RESOURCES='" + (dir.path() / "resources").string() + "' " +
      kZRVModelServerEdgeURLEnvironment + "='" + server.BaseURL() + "' " + TRANSLATION_APP_PATH +
      " < '" + (dir.path() / "in").string() + "' > '" + (dir.path() / "out").string() + "'";
  const struct {
    const char* source;
    const char* text;
    const char* translation;
  } kCases[] = {
      // Names as English writes them ("beijing", as the dictionary, before),
      // at the start or not, after a number or not; the Korean package
      // carries no such table, and its words stay as its dictionary writes
      // them.
      {"zh", "3月15日北京", "3 month 15 day Beijing"},
      {"zh", "3月15日上海", "3 month 15 day Shanghai"},
      {"zh", "2024年北京", "2024 year Beijing"},
      {"zh", "北京15学校", "Beijing 15 school"},
      {"zh", "学校 北京", "School Beijing"},
      {"zh", "学生在北京。", "Student 在 Beijing."},
      {"zh", "5个学生", "5 个 student"},
      {"ko", "3월15일서울", "3 month 15 day seoul"},
  };
  std::string calls;
  int id = 0;
  for (const char* language : {"en", "zh", "ko"}) {
    calls += "{\"id\": " + std::to_string(++id) +
             R"(, "plugin": "Translation", "method": "downloadModel", "options": {"language": ")" +
             language + "\"}}\n";
  }
  for (const auto& c : kCases) {
    calls += "{\"id\": " + std::to_string(++id) +
             R"(, "plugin": "Translation", "method": "translate", "options": {"text": ")" +
             c.text + R"(", "sourceLanguage": ")" + c.source +
             R"(", "targetLanguage": "en"}})" + "\n";
  }
  tools::WriteFile(dir.path() / "in", calls);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string out = tools::ReadFile(dir.path() / "out");
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_THAT(out, HasSubstr("{\"id\":" + std::to_string(i + 4) +
                               ",\"resolved\":{\"text\":\"" + kCases[i].translation + "\"}}"))
        << kCases[i].text;
  }
}

}  // namespace
}  // namespace app
