// The data sets the data tool built in this build tree: every image loads
// through a data manager by the data id of its engine's data scheme, the
// settings name only enrolled data and let a decoder answer, and known words
// look up to their expected entries.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/str_replace.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"

namespace i18n_input::engine::hmm::data_sets {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

using token_utils::MakeCharacterTokenId;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

proto::DataScheme ReadDataScheme(const std::string& engine) {
  proto::DataScheme scheme;
  EXPECT_TRUE(scheme.ParseFromString(ReadFile(EngineDir(engine) + "/" + kDataSchemeFile)));
  return scheme;
}

proto::SettingScheme ReadSettingScheme(const std::string& engine) {
  proto::SettingScheme scheme;
  EXPECT_TRUE(scheme.ParseFromString(ReadFile(EngineDir(engine) + "/" + kSettingSchemeFile)));
  return scheme;
}

// A manager with the engine's data scheme enrolled, its relative locations
// resolved against the engine's folder.
std::unique_ptr<DataManager> ManagerOf(const std::string& engine) {
  proto::DataScheme scheme = ReadDataScheme(engine);
  scheme.set_base_directory(EngineDir(engine));
  auto manager = std::make_unique<DataManager>();
  EXPECT_TRUE(manager->EnrollDataScheme(scheme.SerializeAsString()));
  return manager;
}

// The token of one character of a key: a typed letter's in the data sets
// of typed letters (those with the corrector's forward-order dictionary:
// English and Spanish), else the character's.
uint64_t KeyTokenId(DataManager* manager, char32_t c) {
  return manager->IsDataEnrolled(kForwardTokenDictionaryFile)
             ? LatinLetterTokenId(c)
             : MakeCharacterTokenId(c, kTokenCategory);
}

// The values of the dictionary's entries whose key is the text's tokens,
// with their value payloads.
std::vector<std::pair<std::string, std::string>> Lookup(
    DataManager* manager, const std::string& text,
    const std::string& token_dictionary_id = kTokenDictionaryFile,
    const std::string& dictionary_id = kDictionaryFile) {
  TypedDataModel<TokenDictionaryInterface> tokens(manager, token_dictionary_id, "tokens");
  TypedDataModel<DictionaryInterface> dictionary(manager, dictionary_id, "dictionary");
  EXPECT_TRUE(tokens && dictionary);
  if (!tokens || !dictionary) return {};
  std::vector<int> points;
  string_utils::SplitToUnicodePoints(text, &points);
  // The syllable dictionary's keys are in reading order, the others' last
  // token first.
  if (dictionary_id != kSyllableDictionaryFile) std::reverse(points.begin(), points.end());
  std::string key;
  for (int c : points) {
    TokenValue value;
    value.token_id = KeyTokenId(manager, static_cast<char32_t>(c));
    EXPECT_TRUE(tokens.get()->UpdateEncodedString(&value)) << text;
    key += value.encoded_string;
  }
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      dictionary.get()->GetKeyIterator(DictionaryInterface::kExactMatch));
  std::vector<std::pair<std::string, std::string>> values;
  if (it == nullptr || !it->Push(key)) return values;
  for (; !it->Done(); it->Next()) {
    std::string value;
    MemoryChunk payload;
    EXPECT_TRUE(it->GetValue(&value));
    EXPECT_TRUE(it->GetValuePayload(&payload));
    values.emplace_back(value, std::string(payload.GetConstBasePointer(), payload.GetSize()));
  }
  return values;
}

std::vector<std::string> Values(DataManager* manager, const std::string& text,
                                const std::string& token_dictionary_id = kTokenDictionaryFile,
                                const std::string& dictionary_id = kDictionaryFile) {
  std::vector<std::string> values;
  for (const auto& [value, payload] :
       Lookup(manager, text, token_dictionary_id, dictionary_id)) {
    values.push_back(value);
  }
  return values;
}

const std::vector<std::string> kEngines = {kEnglishEngine, kSpanishEngine, kChineseEngine,
                                           kKoreanEngine};

TEST(InputEngineDataTest, EveryImageLoadsByItsDataId) {
  for (const std::string& engine : kEngines) {
    SCOPED_TRACE(engine);
    const proto::DataScheme scheme = ReadDataScheme(engine);
    EXPECT_EQ(scheme.format_version(), 2);
    EXPECT_FALSE(scheme.has_base_directory());  // the folder can move
    std::unique_ptr<DataManager> manager = ManagerOf(engine);
    ASSERT_GE(scheme.data_info_size(), 3);
    for (const proto::DataInfo& info : scheme.data_info()) {
      SCOPED_TRACE(info.data_id());
      EXPECT_EQ(info.location_type(), proto::RELATIVE_PATH_LOCATION);
      TypedDataModel<DataModelInterface> model(manager.get(), info.data_id(), "data model");
      EXPECT_TRUE(model);
    }
  }
}

TEST(InputEngineDataTest, SettingsNameEnrolledDataAndLetDecodersAnswer) {
  for (const std::string& engine : kEngines) {
    SCOPED_TRACE(engine);
    const proto::SettingScheme settings = ReadSettingScheme(engine);
    EXPECT_EQ(settings.engine_id(), engine);
    const proto::DecoderSetting& decoder = settings.decoder_setting();
    // With any of these at 0 every input decodes to nothing.
    EXPECT_GT(decoder.max_input_length(), 0);
    EXPECT_GT(decoder.input_lattice_max_in_edges(), 0);
    EXPECT_GT(decoder.token_lattice_max_in_edges(), 0);
    EXPECT_GT(decoder.state_lattice_max_in_edges(), 0);
    EXPECT_GT(decoder.viterbi_nbest(), 0);
    EXPECT_GT(decoder.max_states_per_vertex(), 0);
    EXPECT_GT(decoder.sub_state_decoder_size(), 0);

    std::unique_ptr<DataManager> manager = ManagerOf(engine);
    std::vector<std::string> named(settings.token_dictionary_data_setting().data_ids().begin(),
                                   settings.token_dictionary_data_setting().data_ids().end());
    for (const auto& item : settings.decoding_dictionary_data_setting().item()) {
      named.push_back(item.data_id());
    }
    for (const auto& id : settings.language_model_data_setting().data_id()) named.push_back(id);
    for (const auto& id : settings.forward_token_dictionary_data_setting().data_id()) {
      named.push_back(id);
    }
    if (decoder.has_polyphone_dictionary_data_id()) {
      named.push_back(decoder.polyphone_dictionary_data_id());
    }
    for (const std::string& id : named) EXPECT_TRUE(manager->IsDataEnrolled(id)) << id;
  }
}

struct WordCase {
  std::string engine;
  std::string text;
  std::vector<std::string> values;  // among the entries of the text's key
};

TEST(InputEngineDataTest, WordsLookUpToTheirEntries) {
  const std::vector<WordCase> cases = {
      {kEnglishEngine, "the", {"the"}},
      {kEnglishEngine, "house", {"house"}},
      {kEnglishEngine, "zymurgy", {"zymurgy"}},  // from the word list only
      {kSpanishEngine, "niño", {"niño"}},
      {kSpanishEngine, "casa", {"casa"}},
      // A Chinese word's reading ends in a space: the decoder's answer
      // holds the words apart.
      {kChineseEngine, "重庆", {"chóngqìng "}},
      {kChineseEngine, "银行", {"yínháng "}},
      {kChineseEngine, "中国", {"zhōngguó "}},
      {kChineseEngine, "行", {"xíng ", "háng "}},
      {kChineseEngine, "重", {"zhòng ", "chóng "}},
      // Words of a character of several readings read as the word.
      {kChineseEngine, "处理", {"chǔlǐ "}},
      {kChineseEngine, "成为", {"chéngwéi "}},
      {kChineseEngine, "应用", {"yìngyòng "}},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.text);
    std::unique_ptr<DataManager> manager = ManagerOf(c.engine);
    EXPECT_THAT(Values(manager.get(), c.text), IsSupersetOf(c.values));
  }
  std::unique_ptr<DataManager> manager = ManagerOf(kChineseEngine);
  EXPECT_THAT(Values(manager.get(), "重庆"), Not(Contains("zhòngqìng ")));
  EXPECT_THAT(Values(manager.get(), "处理"), Not(Contains("chùlǐ ")));
}

TEST(InputEngineDataTest, KoreanSyllablesLookUpToTheirRomanization) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"한", "han"}, {"국", "guk"}, {"어", "eo"}, {"쌍", "ssang"},
      {"닭", "dak"},  // a compound final in isolation
      {"뷁", "bwek"},
  };
  std::unique_ptr<DataManager> manager = ManagerOf(kKoreanEngine);
  for (const auto& [syllable, romanized] : cases) {
    EXPECT_THAT(Values(manager.get(), syllable, kSyllableTokenDictionaryFile,
                       kSyllableDictionaryFile),
                ElementsAre(romanized))
        << syllable;
  }
}

// The pieces the pronunciation generator makes of a word each look up to
// themselves, a final carried over without its mark; joined without their
// "_" they spell the word's romanization.
TEST(InputEngineDataTest, KoreanSoundPiecesSpellWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"한국어", "hangugeo"}, {"서울", "seoul"}, {"부산", "busan"},
      {"음악", "eumak"},      {"대한민국", "daehanminguk"}, {"밭이", "bachi"},
  };
  std::unique_ptr<DataManager> manager = ManagerOf(kKoreanEngine);
  const KoreanPronunciationGenerator generator;
  for (const auto& [word, romanized] : cases) {
    SCOPED_TRACE(word);
    std::string joined;
    for (absl::string_view piece :
         absl::StrSplit(generator.NormalizeInput(word), ' ', absl::SkipEmpty())) {
      const std::vector<std::string> values = Values(manager.get(), std::string(piece));
      ASSERT_THAT(values, ElementsAre(std::string(absl::StripPrefix(piece, "-"))));
      joined += absl::StrReplaceAll(values[0], {{"_", ""}});
    }
    EXPECT_EQ(joined, romanized);
  }
}

// Pairs of pieces across two syllables that assimilate are entries of
// their own, written as the romanization writes them.
TEST(InputEngineDataTest, KoreanAssimilatingPairsAreWrittenAssimilated) {
  const struct {
    const char* word;
    const char* pair;  // among the word's pieces
    const char* written;
  } kCases[] = {
      {"국민", "k_ m_", "ng_ m_"},  {"종로", "ng_ r_", "ng_ n_"}, {"신라", "n_ r_", "l_ l_"},
      {"설날", "l_ n_", "l_ l_"},   {"합니다", "p_ n_", "m_ n_"}, {"독립", "k_ r_", "ng_ n_"},
      {"있는", "t_ n_", "n_ n_"},
  };
  std::unique_ptr<DataManager> manager = ManagerOf(kKoreanEngine);
  const KoreanPronunciationGenerator generator;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_NE(generator.NormalizeInput(c.word).find(c.pair), std::string::npos);
    EXPECT_THAT(Values(manager.get(), c.pair), ElementsAre(c.written));
    // Before the next piece, with the space between them.
    EXPECT_THAT(Values(manager.get(), std::string(c.pair) + " "),
                ElementsAre(std::string(c.written) + " "));
  }
  // Pairs that are no boundary between syllables stay apart.
  EXPECT_THAT(Values(manager.get(), "h_ a_"), ElementsAre());
}

// A word the pronunciation generator cannot rewrite (a compound final)
// reaches the decoders as typed: its syllables look up to their
// romanization in isolation.
TEST(InputEngineDataTest, KoreanWordsWithoutPiecesSpellBySyllable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"닭", "dak"}, {"없다", "eopda"}, {"괜찮아요", "gwaenchanayo"}, {"읽다", "ikda"},
  };
  std::unique_ptr<DataManager> manager = ManagerOf(kKoreanEngine);
  const KoreanPronunciationGenerator generator;
  for (const auto& [word, romanized] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(generator.NormalizeInput(word), "");
    std::vector<std::string> syllables;
    string_utils::SplitToUTF8Chars(word, &syllables);
    std::string joined;
    for (const std::string& syllable : syllables) {
      const std::vector<std::string> values = Values(manager.get(), syllable);
      ASSERT_EQ(values.size(), 1u);
      joined += values[0];
    }
    EXPECT_EQ(joined, romanized);
  }
}

// The held-out lists that measure romanization (benchmarks/*_romanization.tsv):
// rows of text, romanization and kind.
std::vector<std::vector<std::string>> HeldOut(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  for (absl::string_view line :
       absl::StrSplit(ReadFile(std::string(HELD_OUT_DIR) + "/" + name), '\n', absl::SkipEmpty())) {
    if (line[0] == '#') continue;
    rows.push_back(absl::StrSplit(line, '\t'));
    EXPECT_EQ(rows.back().size(), 3u) << line;
  }
  EXPECT_GE(rows.size(), 200u) << name;
  return rows;
}

// Every character of the held-out Chinese words is a token, and the reading
// the word gives it is among the character's entries, with its tone (a
// neutral tone, which the list leaves unmarked, as the toneless form of one
// of them): what the list measures is the choice of readings, never a
// reading the data lacks.
TEST(InputEngineDataTest, HeldOutChineseWordsHaveTheirReadings) {
  std::unique_ptr<DataManager> manager = ManagerOf(kChineseEngine);
  for (const auto& row : HeldOut("chinese_romanization.tsv")) {
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(row[0], &characters);
    const std::vector<std::string> syllables = absl::StrSplit(row[1], ' ');
    ASSERT_EQ(characters.size(), syllables.size()) << row[0];
    for (size_t i = 0; i < characters.size(); ++i) {
      const bool neutral = Toneless(syllables[i]) == syllables[i];
      std::vector<std::string> readings;
      for (const std::string& value : Values(manager.get(), characters[i])) {
        const std::string reading(absl::StripTrailingAsciiWhitespace(value));
        readings.push_back(neutral ? Toneless(reading) : reading);
      }
      EXPECT_THAT(readings, Contains(syllables[i])) << row[0] << " " << characters[i];
    }
  }
}

// Every word of the table of word readings (zh_word_readings.tsv beside
// the data tool) has the table's reading as its one entry: the table
// overrides the rules that read words by their characters (将领 jiàng lǐng,
// not the customary jiāng; 更新 gēng xīn; 蒙古 měng gǔ).
TEST(InputEngineDataTest, ChineseWordsReadAsTheTableOfWordReadingsSays) {
  std::unique_ptr<DataManager> manager = ManagerOf(kChineseEngine);
  int words = 0;
  for (absl::string_view line :
       absl::StrSplit(ReadFile(WORD_READINGS_PATH), '\n', absl::SkipEmpty())) {
    if (line[0] == '#') continue;
    const std::vector<std::string> fields = absl::StrSplit(line, '\t');
    ASSERT_EQ(fields.size(), 2u) << line;
    const std::string reading = absl::StrReplaceAll(fields[1], {{" ", ""}}) + " ";
    EXPECT_THAT(Values(manager.get(), fields[0]), ElementsAre(reading)) << fields[0];
    ++words;
  }
  EXPECT_GE(words, 2000);
}

// Every unit the Korean decoders get of a held-out word looks up: the
// generator's pieces, or the syllables of a word it cannot rewrite.
TEST(InputEngineDataTest, HeldOutKoreanWordsHaveTheirPieces) {
  std::unique_ptr<DataManager> manager = ManagerOf(kKoreanEngine);
  const KoreanPronunciationGenerator generator;
  for (const auto& row : HeldOut("korean_romanization.tsv")) {
    std::vector<std::string> units =
        absl::StrSplit(generator.NormalizeInput(row[0]), ' ', absl::SkipEmpty());
    if (units.empty()) string_utils::SplitToUTF8Chars(row[0], &units);
    for (const std::string& unit : units) {
      EXPECT_FALSE(Values(manager.get(), unit).empty()) << row[0] << " " << unit;
    }
  }
}

// A word's value payload carries the word's id in the engine's language
// model, and a frequent word costs less than a rare one.
TEST(InputEngineDataTest, PayloadsCarryLanguageModelIds) {
  for (const std::string engine : {kEnglishEngine, kChineseEngine}) {
    SCOPED_TRACE(engine);
    const std::string frequent = engine == kEnglishEngine ? "the" : "中国";
    const std::string rare = engine == kEnglishEngine ? "zymurgy" : "重庆";
    std::unique_ptr<DataManager> manager = ManagerOf(engine);
    TypedDataModel<LanguageModelReaderBase> lm(manager.get(), kLanguageModelFile, "model");
    ASSERT_TRUE(lm);
    const auto frequent_entries = Lookup(manager.get(), frequent);
    const auto rare_entries = Lookup(manager.get(), rare);
    ASSERT_EQ(frequent_entries.size(), 1u);
    ASSERT_EQ(rare_entries.size(), 1u);
    const std::string& payload = frequent_entries[0].second;
    ASSERT_EQ(payload.size(), 5u);
    const uint32_t id = (payload[1] & 0xFF) | (payload[2] & 0xFF) << 8 | (payload[3] & 0xFF) << 16;
    EXPECT_EQ(id, lm.get()->StringPiece2WordID(frequent));
    EXPECT_LT(payload[0] & 0xFF, rare_entries[0].second[0] & 0xFF);
  }
}

TEST(InputEngineDataTest, PolyphoneWordsDecideTheReading) {
  std::unique_ptr<DataManager> manager = ManagerOf(kChineseEngine);
  TypedDataModel<BasePolyphoneWordDictionary> polyphones(manager.get(), kPolyphoneFile,
                                                         "polyphones");
  ASSERT_TRUE(polyphones);
  polyphones.get()->SetFallbackFactor(kPolyphoneFallbackFactor);
  const int32_t chong = 0x91CD, qing = 0x5E86, yin = 0x94F6, hang = 0x884C;
  const int32_t de = 0x5F97, wo = 0x6211, zou = 0x8D70, hen = 0x5F88, chang = 0x957F;
  const int32_t huan = 0x8FD8, le = 0x4E86, ba = 0x628A, ta = 0x4ED6, dang = 0x5F53;
  const int32_t wei = 0x4E3A, yi = 0x4EE5, an = 0x5B89, quan = 0x5168, zhong = 0x79CD;
  const int32_t xiang = 0x4E61, xia = 0x4E0B;
  EXPECT_TRUE(polyphones.get()->IsContextWord(WordContextValue({an, quan})));
  EXPECT_FALSE(polyphones.get()->IsContextWord(WordContextValue({quan, an})));
  EXPECT_TRUE(polyphones.get()->IsPolyphoneCharacter(chong));
  EXPECT_TRUE(polyphones.get()->IsPolyphoneCharacter(hang));
  const float word = std::log(kPolyphoneProbability / 10000.0f);
  const float base = -3.0f;
  const float fallback = std::log(kPolyphoneFallbackFactor) + base;
  struct Case {
    int32_t code_point;
    std::string reading;
    std::vector<int32_t> context;
    float score;
  };
  const std::vector<Case> cases = {
      {chong, "chóng ", {kBeginOfSentence, chong, qing}, word},
      {chong, "zhòng ", {kBeginOfSentence, chong, qing}, fallback},
      {hang, "háng ", {yin, hang, 0}, word},
      {hang, "xíng ", {yin, hang, 0}, fallback},
      // 银行's 行 after 银 wherever that stands.
      {hang, "háng ", {kBeginOfSentence, yin, hang}, word},
      // 得 alone: děi between a subject and a verb (我得走).
      {de, "děi ", {wo, de, zou}, word},
      {de, "dé ", {wo, de, zou}, fallback},
      // 长 after a word of degree, whatever follows (很长).
      {chang, "cháng ", {kBeginOfSentence, hen, chang}, word},
      {chang, "zhǎng ", {kBeginOfSentence, hen, chang}, fallback},
      // 还 alone before an aspect particle: the verb, huán (还了).
      {huan, "huán ", {kBeginOfSentence, huan, le}, word},
      {huan, "hái ", {kBeginOfSentence, huan, le}, fallback},
      // 当 after 把 and a pronoun, whatever follows (把他当): dàng.
      {dang, "dàng ", {ba, ta, dang}, word},
      {dang, "dāng ", {ba, ta, dang}, fallback},
      // 为 after 以 and a noun named whole (以安全为): wéi; 种 after a
      // place word (乡下种): zhòng.
      {wei, "wéi ", {yi, WordContextValue({an, quan}), wei}, word},
      {wei, "wèi ", {yi, WordContextValue({an, quan}), wei}, fallback},
      {zhong, "zhòng ", {kBeginOfSentence, WordContextValue({xiang, xia}), zhong}, word},
      // 还 alone where the text ends after it, after any word: huán.
      {huan, "huán ", {kBeginOfSentence, huan, kEndOfSentence}, word},
      {huan, "hái ", {kBeginOfSentence, huan, kEndOfSentence}, fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    const absl::optional<float> score =
        polyphones.get()->GetGenerationScore(c.code_point, c.reading, 1, base, c.context);
    ASSERT_TRUE(score.has_value());
    EXPECT_FLOAT_EQ(*score, c.score);
  }
}

TEST(InputEngineDataTest, KoreanJamoPairsLoad) {
  std::unique_ptr<DataManager> manager = ManagerOf(kKoreanEngine);
  TypedDataModel<KoreanSMTokenDictionary> pairs(manager.get(), kJamoCombinerFile, "jamo pairs");
  EXPECT_TRUE(pairs);
}


// The English and Spanish corrector's tokens: the letters and the pairs of
// letters of the forward-order dictionary are correctable, and a model
// word's key with a pair token in place of its two letters finds the word,
// as the key of a corrected word's tokens does. The settings name the
// corrector, and the token lattice keeps every correction of a vertex.
TEST(InputEngineDataTest, LatinCorrectionTokensSpellModelWords) {
  const struct {
    const char* engine;
    std::vector<std::string> tokens;
    const char* word;
  } kCases[] = {
      {kEnglishEngine, {"t", "he"}, "the"},
      {kEnglishEngine, {"re", "c", "e", "i", "v", "e"}, "receive"},
      {kEnglishEngine, {"h", "o", "us", "e"}, "house"},
      {kSpanishEngine, {"c", "a", "sa"}, "casa"},
      {kSpanishEngine, {"a", "ñ", "o"}, "año"},
      {kSpanishEngine, {"t", "a", "m", "b", "i", "én"}, "también"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    std::unique_ptr<DataManager> manager = ManagerOf(c.engine);
    TypedDataModel<TokenDictionaryInterface> forward(manager.get(), kForwardTokenDictionaryFile,
                                                      "tokens");
    TypedDataModel<DictionaryInterface> words(manager.get(), kDictionaryFile, "dictionary");
    ASSERT_TRUE(forward && words);
    std::string key;
    for (const std::string& text : c.tokens) {
      scoped_destroyable_ptr<TokenDictionaryIterator> it(forward.get()->GetIterator());
      ASSERT_TRUE(it->PushSource(kTokenCategory, forward.get()->GetLanguage(), text)) << text;
      ASSERT_TRUE(it->PushSeparator());
      TokenValue value;
      for (std::string token; !it->Done(); it->Next()) {
        if (it->GetTokenValue(&value) && forward.get()->GetToken(value, &token) &&
            token == text) {
          break;
        }
      }
      ASSERT_FALSE(it->Done()) << text;
      EXPECT_NE(value.token_id & token_utils::kCorrectableTokenBit, 0u) << text;
      ASSERT_TRUE(forward.get()->UpdateEncodedString(&value));
      key = value.encoded_string + key;  // last token first
    }
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
        words.get()->GetKeyIterator(DictionaryInterface::kExactMatch));
    ASSERT_TRUE(it->Push(key));
    std::vector<std::string> values;
    for (std::string value; !it->Done(); it->Next()) {
      if (it->GetValue(&value)) values.push_back(value);
    }
    EXPECT_THAT(values, Contains(c.word));
  }

  for (const std::string engine : {kEnglishEngine, kSpanishEngine}) {
    SCOPED_TRACE(engine);
    const proto::DecoderSetting decoder = ReadSettingScheme(engine).decoder_setting();
    const proto::CorrectorSetting& corrector = decoder.corrector_setting();
    EXPECT_EQ(corrector.correction_model_name(), kLatinCorrectionModel);
    EXPECT_EQ(corrector.max_edit_distance(), kLatinMaxEditDistance);
    std::vector<std::string> alphabet;
    string_utils::SplitToUTF8Chars(corrector.correction_model_setting().correction_chars(),
                                   &alphabet);
    EXPECT_THAT(alphabet, IsSupersetOf({"a", "e", "k", "w", "z"}));
    if (engine == kSpanishEngine) {
      EXPECT_THAT(alphabet, IsSupersetOf({"ñ", "á", "é", "ó"}));
    }
    EXPECT_GT(decoder.token_lattice_max_in_edges(), 2 * static_cast<int>(alphabet.size()) + 2);
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets
