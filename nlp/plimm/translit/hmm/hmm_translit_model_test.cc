#include "nlp/plimm/translit/hmm/hmm_translit_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "nlp/plimm/translit/hmm/content_provider_by_file_handle.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

namespace proto = ::i18n_input::transliteration::proto;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::StringFileHandle;

ResourceMap Handles(std::initializer_list<const char*> names) {
  ResourceMap map;
  for (const char* name : names) map[name] = std::make_shared<StringFileHandle>(name);
  return map;
}

TEST(HMMTranslitModelTest, BuildsTheFactoryConfigFromTheDirectoryOrTheHandles) {
  tools::TempDir with_scheme("hmm_translit_model_test");
  tools::WriteFile(with_scheme.path() / "data_scheme.jpg", "x");
  tools::TempDir without_scheme("hmm_translit_model_test");
  const std::string with_dir = with_scheme.path().string();
  const std::string without_dir = without_scheme.path().string();

  const struct {
    const char* name;
    TranslitModelConfig config;
    const char* model_dir;  // null: unset
    bool data_scheme;
  } kCases[] = {
      {"directory with a data scheme", {with_dir, {}}, with_dir.c_str(), true},
      {"directory without one", {without_dir, {}}, without_dir.c_str(), false},
      {"handles with a data scheme",
       {"", Handles({"data_scheme.jpg", "setting_scheme.jpg"})},
       nullptr,
       true},
      {"handles without one", {"", Handles({"setting_scheme.jpg"})}, nullptr, false},
      // The directory alone counts when both are given.
      {"directory and handles",
       {without_dir, Handles({"data_scheme.jpg"})},
       without_dir.c_str(),
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const proto::TransliteratorFactoryConfig config =
        HMMTranslitModel::BuildFactoryConfig("zh", c.config);
    ASSERT_EQ(config.transliterator_config_size(), 1);
    const proto::TransliteratorConfig& model = config.transliterator_config(0);
    EXPECT_EQ(model.source_language(), "zh");
    EXPECT_EQ(model.target_language(), "en");
    EXPECT_EQ(model.transliterator_type(), proto::HMM_DECODER);
    const proto::HmmDecoderOptions& options = model.hmm_decoder_options();
    EXPECT_EQ(options.has_model_dir(), c.model_dir != nullptr);
    if (c.model_dir != nullptr) {
      EXPECT_EQ(options.model_dir(), c.model_dir);
    }
    EXPECT_EQ(options.has_data_scheme_file(), c.data_scheme);
    EXPECT_EQ(options.has_data_scheme_format(), c.data_scheme);
    if (c.data_scheme) {
      EXPECT_EQ(options.data_scheme_file(), "data_scheme.jpg");
      EXPECT_EQ(options.data_scheme_format(), "binary");
    }
    // Set explicitly, defaults included.
    EXPECT_TRUE(options.has_setting_scheme_format());
    EXPECT_TRUE(options.has_int_option());
    EXPECT_EQ(options.setting_scheme_file(), "setting_scheme.jpg");
    EXPECT_EQ(options.setting_scheme_format(), "binary");
    EXPECT_EQ(options.int_option(), 4);
  }
}

TEST(HMMTranslitModelTest, JoinsThePiecesOfTheBestCandidate) {
  const struct {
    const char* best;
    const char* joined;
  } kCases[] = {
      {"ni_ hao_", "nihao"}, {"ni hao", "nihao"}, {"a__", "a_"},           {"_", "_"},
      {"_ a_", "_a"},        {"   ", ""},         {" ni  hao_ ", "nihao"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HMMTranslitModel::JoinCandidatePieces(c.best), c.joined) << c.best;
  }
  // Chinese writes the pieces (the words the decoder read) apart.
  const struct {
    const char* best;
    const char* joined;
  } kApart[] = {
      {"wǒmen_ zài_ běijīng_", "wǒmen zài běijīng"}, {"ni hao", "ni hao"},
      {" ni  hao_ ", "ni hao"},                      {"_ a_", "_ a"},
      {"   ", ""},
  };
  for (const auto& c : kApart) {
    EXPECT_EQ(HMMTranslitModel::JoinCandidatePieces(c.best, " "), c.joined) << c.best;
  }
}

TEST(HMMTranslitModelTest, WritesChineseAloneWordByWord) {
  for (const char* language : {"zh", "zh-CN", "zh-TW", "zh_Hant"}) {
    EXPECT_TRUE(HMMTranslitModel::WritesWordsApart(language)) << language;
  }
  for (const char* language : {"ko", "ja", "zhx", "", "en"}) {
    EXPECT_FALSE(HMMTranslitModel::WritesWordsApart(language)) << language;
  }
}

TEST(HMMTranslitModelTest, CutsTextWhereTheScriptChanges) {
  using Run = HMMTranslitModel::Run;
  const struct {
    const char* text;
    std::vector<std::pair<std::string, bool>> runs;  // text, decoded
  } kCases[] = {
      {"", {}},
      {"서울특별시", {{"서울특별시", true}}},
      {"Hello", {{"Hello", false}}},
      {"Samsung갤럭시", {{"Samsung", false}, {"갤럭시", true}}},
      {"我们A银行。", {{"我们", true}, {"A", false}, {"银行", true}, {"。", false}}},
      {"我们在北京，银行工作", {{"我们在北京", true}, {"，", false}, {"银行工作", true}}},
      // Two scripts: two runs.
      {"韓國어", {{"韓國", true}, {"어", true}}},
      {"12,北京-3", {{"12,", false}, {"北京", true}, {"-3", false}}},
      // A combining mark stays with what it follows.
      {"e\u0301가\u0301", {{"e\u0301", false}, {"가\u0301", true}}},
      // Bytes that are not UTF-8 pass as they are.
      {"\xff银\xe4", {{"\xff", false}, {"银", true}, {"\xe4", false}}},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<std::string, bool>> runs;
    for (const Run& run : HMMTranslitModel::CutIntoRuns(c.text)) {
      runs.emplace_back(std::string(run.text), run.decode);
    }
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(ContentProviderByFileHandleTest, ServesTheHandlesBytesInPlace) {
  ResourceMap map = Handles({"setting_scheme.jpg"});
  map["null"] = nullptr;
  const ContentProviderByFileHandle provider(map);
  const absl::string_view bytes = provider.GetContent("setting_scheme.jpg");
  EXPECT_EQ(bytes, "setting_scheme.jpg");
  EXPECT_EQ(bytes.data(), map["setting_scheme.jpg"]->data());
  for (const char* absent : {"data_scheme.jpg", "null", ""}) {
    EXPECT_EQ(provider.GetContent(absent).data(), nullptr) << absent;
    EXPECT_EQ(provider.GetContent(absent).size(), 0u) << absent;
  }
}

// ------------------------------------------------------------ end to end

namespace fixture = ::i18n_input::engine::hmm::testing;
using ::testing::HasSubstr;

constexpr char kService[] = "translate_ondevice";

// A Chinese model on the engine fixture. "甲乙丙" splits as 甲乙|丙 ("x y")
// by longest match from the left, and as 甲|乙丙 ("p q") by the scores the
// words and the language model give them.
fixture::EngineFixture ChineseFixture() {
  fixture::EngineFixture pair = fixture::DefaultEngineFixture();
  pair.engine_id = "zh-en";
  pair.words = {
      {"甲乙", "x", std::log(0.02f)}, {"丙", "y", std::log(0.02f)},
      {"甲", "p", std::log(0.3f)},    {"乙丙", "q", std::log(0.3f)},
      {"丁", "ding_", std::log(0.3f)},
  };
  pair.bigrams = {{"p", "q", std::log(0.5f)}};
  return pair;
}

// How a test hands the model files to the romanizer.
enum class Road { kModelDirectory, kFileHandles };

class HMMTranslitModelEndToEndTest : public ::testing::TestWithParam<Road> {
 protected:
  HMMTranslitModelEndToEndTest() : dir_("hmm_translit_model_e2e") {}

  // Writes `pair` and builds the "zh" romanizer from it, by the road under
  // test.
  // With `test_words`, the data set has them as its own test words.
  absl::StatusOr<std::unique_ptr<const TranslitModel>> Romanizer(
      fixture::EngineFixture pair, const char* language = "zh", const char* test_words = nullptr) {
    pair.engine_id = std::string(language) + "-en";
    if (!fixture::WriteEngineFixture(dir_.path().string(), &pair).ok()) {
      return absl::InternalError("cannot write the fixture");
    }
    const char* kTestWords = HMMTranslitModel::kHMMTestWordsFileName;
    std::filesystem::remove(dir_.path() / kTestWords);
    if (test_words != nullptr) tools::WriteFile(dir_.path() / kTestWords, test_words);
    if (GetParam() == Road::kModelDirectory) {
      return TranslitModelFactory::CompactRomanizer(language, kService, "", dir_.path().string(),
                                                    {});
    }
    ResourceMap handles;
    for (const char* name : {fixture::kFixtureDataScheme, fixture::kFixtureSettingScheme,
                             fixture::kFixtureTokenDictionary, fixture::kFixtureDictionary,
                             fixture::kFixtureLanguageModel, kTestWords}) {
      if (name == kTestWords && test_words == nullptr) continue;
      handles[name] = std::make_shared<StringFileHandle>(tools::ReadFile(dir_.path() / name));
    }
    return TranslitModelFactory::CompactRomanizer(language, kService, "", "", handles);
  }

  tools::TempDir dir_;
};

TEST_P(HMMTranslitModelEndToEndTest, RomanizesWithTheSegmentationTheModelPrefers) {
  fixture::EngineFixture pair = ChineseFixture();
  pair.decoder_setting.set_max_input_length(6);
  absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer = Romanizer(pair);
  ASSERT_TRUE(romanizer.ok()) << romanizer.status();
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"丁", "ding"},
      {"乙丙", "q"},
      {"丁 乙丙\n丁", "ding q\nding"},
      {"", ""},
      // A character no word holds stays as it is.
      {"戊", "戊"},
      // Past the input length limit the text is cut where a word ends, at
      // the last place where the answer of the window up to the limit is
      // the answers of its two sides joined, and the answers are joined:
      // 甲乙丙 | 丁甲乙丙. Every word reads as it does in a short text (cut
      // at the limit, 甲乙丙丁甲乙 | 丙, the 甲乙 before the cut read x).
      {"甲乙丙丁甲乙丙", "pqding_pq"},
      {"甲乙丙丁甲乙丙丁甲乙丙丁甲", "pqding_pqding_pqding_p"},
      // No such place in the window's back half (a piece mark is dropped
      // at the end of an answer alone): cut at the limit.
      {"丁丁丁丁丁丁丁", "ding_ding_ding_ding_ding_dingding"},
      // Latin text and punctuation pass through whole and cut the runs.
      // (Chinese: apart from the pinyin.)
      {"Kim丁", "Kim ding"},
      {"丁,乙丙!", "ding, q!"},
      {"DING丁ding", "DING ding ding"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ((*romanizer)->GetTransliteration(c.text), c.romanized) << c.text;
  }
  // The scores split "甲乙丙" as 甲|乙丙, not as the longest first word
  // would.
  EXPECT_EQ((*romanizer)->GetTransliteration("甲乙丙"), "pq");

  // The longest words first win when the scores favour them.
  pair.words[0].log_prob = pair.words[1].log_prob = std::log(0.3f);
  pair.words[2].log_prob = pair.words[3].log_prob = std::log(0.02f);
  pair.bigrams = {{"x", "y", std::log(0.5f)}};
  romanizer = Romanizer(pair);
  ASSERT_TRUE(romanizer.ok()) << romanizer.status();
  EXPECT_EQ((*romanizer)->GetTransliteration("甲乙丙"), "xy");
}

// Chinese is written word by word: the words the decoder read apart, Latin
// words and numbers apart from the pinyin, and the punctuation of Chinese
// text in its Latin form, spaced as Latin text is; the text's own Latin
// spacing and punctuation stay as they are. Korean, whose pieces are parts
// of the words its text writes apart, keeps them glued.
TEST_P(HMMTranslitModelEndToEndTest, WritesChineseWordByWord) {
  // The data set's words end in a space, as the project's Chinese data set
  // writes them.
  fixture::EngineFixture pair = ChineseFixture();
  for (auto& word : pair.words) {
    if (word.value.back() == '_') word.value.pop_back();
    word.value += " ";
  }
  for (auto& bigram : pair.bigrams) {
    bigram.first += " ";
    bigram.second += " ";
  }
  pair.decoder_setting.set_max_input_length(6);
  absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer = Romanizer(pair);
  ASSERT_TRUE(romanizer.ok()) << romanizer.status();
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"甲乙丙丁", "p q ding"},
      {"丁。", "ding."},
      {"丁，乙丙。丁", "ding, q. ding"},
      {"乙丙：丁！乙丙？", "q: ding! q?"},
      {"丁、乙丙；丁", "ding, q; ding"},
      {"丁“乙丙”。", "ding \"q\"."},
      {"“乙丙”丁", "\"q\" ding"},
      {"（丁）乙丙", "(ding) q"},
      {"丁……", "ding......"},
      // Latin words and numbers apart from the pinyin around them.
      {"丁Kim乙丙", "ding Kim q"},
      {"12丁3.5", "12 ding 3.5"},
      {"DING丁ding", "DING ding ding"},
      {"丁,乙丙!", "ding, q!"},
      {"丁 乙丙", "ding q"},
      {"丁\n乙丙", "ding\nq"},
      {"丁　乙丙", "ding q"},
      // Past the input length limit, cut where a word ends.
      {"甲乙丙丁甲乙丙丁甲乙丙丁甲", "p q ding p q ding p q ding p"},
      // The text's own Latin spacing stays.
      {"e.g. 3.5%, (x)", "e.g. 3.5%, (x)"},
      {"丁(x)", "ding (x)"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ((*romanizer)->GetTransliteration(c.text), c.romanized) << c.text;
  }
  romanizer = Romanizer(ChineseFixture(), "ko");
  ASSERT_TRUE(romanizer.ok()) << romanizer.status();
  EXPECT_EQ((*romanizer)->GetTransliteration("甲乙丙丁，乙丙"), "pqding，q");
  EXPECT_EQ((*romanizer)->GetTransliteration("Kim丁"), "Kimding");
}

// With the breadth-first token decoder making unknown tokens of what no
// token covers, and the unknown state decoder letting them through, such
// characters stay as typed between the words around them (the dictionary
// walk makes none: its decoding stops at the first one).
TEST_P(HMMTranslitModelEndToEndTest, PassesCharactersNoTokenCoversThrough) {
  fixture::EngineFixture pair = ChineseFixture();
  // Without the piece mark: the adapter drops it only before a space.
  pair.words[4].value = "ding";
  pair.character_tokens = true;
  i18n_input::engine::hmm::proto::TokenDecoderSetting* tokens =
      pair.decoder_setting.mutable_token_decoder_setting();
  tokens->set_token_decoder_name("BFSTokenDecoder");
  tokens->set_use_least_unknown_filter(true);
  absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer = Romanizer(pair);
  ASSERT_TRUE(romanizer.ok()) << romanizer.status();
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"丁戊", "ding戊"},
      {"戊丁", "戊ding"},
      {"丁A乙丙。", "ding A q."},
      {"甲乙丙12丁", "pq 12 ding"},
      {"丁 戊甲", "ding 戊p"},
      {"戊", "戊"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ((*romanizer)->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

TEST_P(HMMTranslitModelEndToEndTest, AModelThatCouldRomanizeNothingFailsToLoad) {
  const struct {
    const char* limit;
    void (*clear)(i18n_input::engine::hmm::proto::DecoderSetting*);
  } kCases[] = {
      {"max_input_length", [](auto* s) { s->clear_max_input_length(); }},
      {"input_lattice_max_in_edges", [](auto* s) { s->clear_input_lattice_max_in_edges(); }},
      {"token_lattice_max_in_edges", [](auto* s) { s->clear_token_lattice_max_in_edges(); }},
      {"state_lattice_max_in_edges", [](auto* s) { s->clear_state_lattice_max_in_edges(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    fixture::EngineFixture pair = ChineseFixture();
    c.clear(&pair.decoder_setting);
    const absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer = Romanizer(pair);
    ASSERT_FALSE(romanizer.ok());
    EXPECT_EQ(romanizer.status().code(), absl::StatusCode::kFailedPrecondition);
    EXPECT_THAT(romanizer.status().message(),
                HasSubstr("can romanize nothing: its decoder setting leaves the "));
    EXPECT_THAT(romanizer.status().message(), HasSubstr(absl::StrCat("(", c.limit, ") at 0")));
  }
}

TEST_P(HMMTranslitModelEndToEndTest, AModelWithoutItsFilesFailsToLoad) {
  fixture::EngineFixture pair = ChineseFixture();
  ASSERT_TRUE(fixture::WriteEngineFixture(dir_.path().string(), &pair).ok());
  std::filesystem::remove(dir_.path() / fixture::kFixtureDictionary);
  std::filesystem::remove(dir_.path() / fixture::kFixtureSettingScheme);
  const absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer =
      GetParam() == Road::kModelDirectory
          ? TranslitModelFactory::CompactRomanizer("zh", kService, "", dir_.path().string(), {})
          : TranslitModelFactory::CompactRomanizer("zh", kService, "", "",
                                                   Handles({"data_scheme.jpg"}));
  ASSERT_FALSE(romanizer.ok());
  EXPECT_EQ(romanizer.status().code(), absl::StatusCode::kInternal);
  EXPECT_THAT(romanizer.status().message(),
              HasSubstr("Failed to load the HMM model of the language pair: (zh,en)"));
}

// A data set whose files or settings are damaged fails to load, naming what
// is wrong, instead of answering every text unchanged or only in part.
TEST_P(HMMTranslitModelEndToEndTest, ADamagedModelFailsToLoadNamingTheDamage) {
  using SettingScheme = ::i18n_input::engine::hmm::proto::SettingScheme;
  const auto truncate = [](std::string* bytes) { bytes->resize(bytes->size() / 2); };
  const auto flip_first = [](std::string* bytes) { (*bytes)[0] ^= 0x80; };
  const auto empty = [](std::string* bytes) { bytes->clear(); };
  const struct {
    const char* name;
    const char* file;                       // the file damaged
    void (*damage_file)(std::string*);      // null: the file is left out
    void (*damage_setting)(SettingScheme*);  // instead of a file
    std::vector<std::string> message;       // pieces of the error
  } kCases[] = {
      {"truncated dictionary", fixture::kFixtureDictionary, truncate, nullptr,
       {"\"words.dict\" does not load", "[StaticDictionary]"}},
      {"truncated language model", fixture::kFixtureLanguageModel, truncate, nullptr,
       {"\"words.lm\" does not load", "[ArrayBigramModelReader]"}},
      {"truncated token dictionary", fixture::kFixtureTokenDictionary, truncate, nullptr,
       {"\"tokens.dict\" does not load"}},
      {"language model header flipped", fixture::kFixtureLanguageModel, flip_first, nullptr,
       {"\"words.lm\" does not load"}},
      {"dictionary header flipped", fixture::kFixtureDictionary, flip_first, nullptr,
       {"\"words.dict\" does not load"}},
      {"empty language model", fixture::kFixtureLanguageModel, empty, nullptr, {"words.lm"}},
      {"no language model", fixture::kFixtureLanguageModel, nullptr, nullptr, {"words.lm"}},
      {"no dictionary", fixture::kFixtureDictionary, nullptr, nullptr, {"words.dict"}},
      // A data scheme cut short: the settings name a model it no longer has.
      {"data scheme without its last item", fixture::kFixtureDataScheme,
       [](std::string* bytes) {
         ::i18n_input::engine::hmm::proto::DataScheme scheme;
         scheme.ParseFromString(*bytes);
         scheme.mutable_data_info()->RemoveLast();
         *bytes = scheme.SerializeAsString();
       },
       nullptr, {"No data is enrolled under the data id"}},
      {"no Viterbi paths", nullptr, nullptr,
       [](SettingScheme* s) { s->mutable_decoder_setting()->clear_viterbi_nbest(); },
       {"(viterbi_nbest) at 0"}},
      {"no states per vertex", nullptr, nullptr,
       [](SettingScheme* s) { s->mutable_decoder_setting()->clear_max_states_per_vertex(); },
       {"(max_states_per_vertex) at 0"}},
      {"no candidates of several words", nullptr, nullptr,
       [](SettingScheme* s) {
         s->mutable_decoder_setting()->clear_max_viterbi_candidates_before_multi_state();
       },
       {"(max_viterbi_candidates_before_multi_state) at 0"}},
      {"unknown token decoder", nullptr, nullptr,
       [](SettingScheme* s) {
         s->mutable_decoder_setting()->mutable_token_decoder_setting()->set_token_decoder_name(
             "BFSTokeNDecoder");
       },
       {"names no known token decoder (\"BFSTokeNDecoder\")"}},
      {"unknown input normalizer", nullptr, nullptr,
       [](SettingScheme* s) {
         s->mutable_decoder_setting()->set_input_normalizer_name("KoreanPronunciationGeneratoR");
       },
       {"names no known input normalizer (\"KoreanPronunciationGeneratoR\")"}},
      {"no state decoder", nullptr, nullptr,
       [](SettingScheme* s) { s->mutable_decoder_setting()->clear_sub_state_decoder(); },
       {"names no state decoder (sub_state_decoder)"}},
      {"no decoding dictionary", nullptr, nullptr,
       [](SettingScheme* s) { s->clear_decoding_dictionary_data_setting(); },
       {"names no decoding dictionary (decoding_dictionary_data_setting)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fixture::EngineFixture pair = ChineseFixture();
    ASSERT_TRUE(fixture::WriteEngineFixture(dir_.path().string(), &pair).ok());
    ResourceMap handles;
    for (const char* name : {fixture::kFixtureDataScheme, fixture::kFixtureSettingScheme,
                             fixture::kFixtureTokenDictionary, fixture::kFixtureDictionary,
                             fixture::kFixtureLanguageModel}) {
      std::string bytes = tools::ReadFile(dir_.path() / name);
      if (c.file != nullptr && std::string(name) == c.file) {
        if (c.damage_file == nullptr) {
          std::filesystem::remove(dir_.path() / name);
          continue;
        }
        c.damage_file(&bytes);
      }
      if (c.damage_setting != nullptr && std::string(name) == fixture::kFixtureSettingScheme) {
        SettingScheme scheme;
        ASSERT_TRUE(scheme.ParseFromString(bytes));
        c.damage_setting(&scheme);
        bytes = scheme.SerializeAsString();
      }
      tools::WriteFile(dir_.path() / name, bytes);
      handles[name] = std::make_shared<StringFileHandle>(bytes);
    }
    const absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer =
        GetParam() == Road::kModelDirectory
            ? TranslitModelFactory::CompactRomanizer("zh", kService, "", dir_.path().string(), {})
            : TranslitModelFactory::CompactRomanizer("zh", kService, "", "", handles);
    ASSERT_FALSE(romanizer.ok()) << (*romanizer)->GetTransliteration("丁");
    for (const std::string& piece : c.message) {
      EXPECT_THAT(romanizer.status().message(), HasSubstr(piece));
    }
    if (c.file != nullptr && c.damage_file != nullptr && GetParam() == Road::kModelDirectory &&
        std::string(c.file) != fixture::kFixtureDataScheme) {
      // The file by its path.
      EXPECT_THAT(romanizer.status().message(), HasSubstr((dir_.path() / c.file).string()));
    }
  }
}

// The data set's own test words are romanized at load: a model that reads
// one otherwise (a damaged file that still loads) or leaves its letters as
// they are is refused, naming the word and both readings, as is a file of
// them that is not lines of a word, a tab and a romanization. A data set
// without them loads as it did.
TEST_P(HMMTranslitModelEndToEndTest, TheDataSetsOwnTestWordsAreCheckedAtLoad) {
  const struct {
    const char* name;
    const char* test_words;  // null: none
    const char* error;       // null: it loads
  } kCases[] = {
      {"none", nullptr, nullptr},
      {"read as written", "丁\tding\n乙丙\tq\n", nullptr},
      {"read otherwise", "丁\tding\n乙丙\tp\n",
       "does not read its own test words: test_words.tsv line 2 reads \"乙丙\" as \"p\", the "
       "model as \"q\""},
      {"left unromanized", "戊\twu\n",
       "test_words.tsv line 1 reads \"戊\" as \"wu\", the model as \"戊\""},
      {"no tab", "丁 ding\n",
       "test_words.tsv line 1 is not a word, a tab and its romanization"},
      {"a romanization in Han", "丁\t丁\n",
       "test_words.tsv line 1 is not a word, a tab and its romanization"},
      {"empty", "", "test_words.tsv holds none"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const absl::StatusOr<std::unique_ptr<const TranslitModel>> romanizer =
        Romanizer(ChineseFixture(), "zh", c.test_words);
    if (c.error == nullptr) {
      ASSERT_TRUE(romanizer.ok()) << romanizer.status();
      EXPECT_EQ((*romanizer)->GetTransliteration("丁 乙丙"), "ding q");
      continue;
    }
    ASSERT_FALSE(romanizer.ok());
    EXPECT_EQ(romanizer.status().code(), absl::StatusCode::kDataLoss);
    EXPECT_THAT(romanizer.status().message(),
                HasSubstr("The HMM model of the language 'zh' does not read"));
    EXPECT_THAT(romanizer.status().message(), HasSubstr(c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, HMMTranslitModelEndToEndTest,
                         ::testing::Values(Road::kModelDirectory, Road::kFileHandles),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return info.param == Road::kModelDirectory ? "ModelDirectory"
                                                                      : "FileHandles";
                         });

}  // namespace
}  // namespace api
}  // namespace translit
