#include "i18n/input/engine/hmm/internal/storage/key_generator.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace key_generator_test {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kLanguage = 9;

// Every ASCII letter is a source token whose id is its code; a target
// character is the character token of its code point.
std::unique_ptr<SimpleMappingTokenDictionary> MakeTokenDictionary(int language) {
  std::vector<uint32_t> code_points;
  std::vector<uint64_t> ids;
  for (char c = 'A'; c <= 'z'; ++c) {
    if (c > 'Z' && c < 'a') continue;
    code_points.push_back(static_cast<uint32_t>(c));
    ids.push_back(static_cast<uint64_t>(c));
  }
  SimpleMappingTokenDictionary::MetaData meta;
  meta.language = language;
  const SimpleMappingTokenDictionary built(meta, std::make_unique<FlatVector<32>>(code_points),
                                           std::make_unique<FlatVector<64>>(ids));
  auto dictionary = std::make_unique<SimpleMappingTokenDictionary>();
  EXPECT_TRUE(dictionary->LoadFromMemoryChunk(ChunkOf(PersistedBytes(built)), "").ok());
  return dictionary;
}

uint64_t Char(char32_t code_point) { return token_utils::MakeCharacterTokenId(code_point, 0); }
uint64_t Letter(char c) { return static_cast<uint64_t>(c); }

// Readings of the characters (weights are probabilities) and the
// abbreviation of each reading:
//   中: z 0.6, y 0.04, c 0.36   文: w 1   字: z 0.5, q 0.5   一: d..m 0.1 each
//   z -> Z, y -> Z, c -> C, w -> W, d..m -> A; q has no abbreviation.
std::vector<TokenExpanderBuilderInterface::Entry> Readings() {
  std::vector<TokenExpanderBuilderInterface::Entry> entries = {
      {Char(U'中'), {Letter('z'), Letter('y'), Letter('c')},
       {std::log(0.6f), std::log(0.04f), std::log(0.36f)}},
      {Char(U'文'), {Letter('w')}, {0.0f}},
      {Char(U'字'), {Letter('z'), Letter('q')}, {std::log(0.5f), std::log(0.5f)}},
  };
  TokenExpanderBuilderInterface::Entry ten{Char(U'一'), {}, {}};
  for (char c = 'd'; c <= 'm'; ++c) {
    ten.to_ids.push_back(Letter(c));
    ten.conditional_scores.push_back(std::log(0.1f));
  }
  entries.push_back(ten);
  return entries;
}

std::vector<TokenExpanderBuilderInterface::Entry> Abbreviations() {
  std::vector<TokenExpanderBuilderInterface::Entry> entries = {
      {Letter('c'), {Letter('C')}, {0.0f}},
      {Letter('w'), {Letter('W')}, {0.0f}},
      {Letter('y'), {Letter('Z')}, {0.0f}},
      {Letter('z'), {Letter('Z')}, {0.0f}},
  };
  for (char c = 'd'; c <= 'm'; ++c) entries.push_back({Letter(c), {Letter('A')}, {0.0f}});
  return entries;
}

// A key as text, in typing order: the letter of each source token, or the
// character of a character token.
std::string Text(const ScoredKey& key) {
  std::string text;
  for (auto it = key.tokens.rbegin(); it != key.tokens.rend(); ++it) {
    if (it->token_id < 128) {
      text += static_cast<char>(it->token_id);
    } else {
      text += "?";
    }
  }
  return text;
}

struct KeyView {
  std::string text;
  MutableDictionaryEntry::TokenExpansionType type;
  bool operator==(const KeyView& other) const {
    return text == other.text && type == other.type;
  }
  friend std::ostream& operator<<(std::ostream& os, const KeyView& k) {
    return os << k.text << "/" << k.type;
  }
};

std::vector<KeyView> Views(const std::vector<ScoredKey>& keys) {
  std::vector<KeyView> views;
  for (const ScoredKey& key : keys) views.push_back({Text(key), key.expansion_type});
  return views;
}

constexpr auto kUndefined = MutableDictionaryEntry::UNDEFINED;
constexpr auto kInitial = MutableDictionaryEntry::INITIAL;
constexpr auto kFuzzy = MutableDictionaryEntry::FUZZY;

class KeyGeneratorTest : public ::testing::Test {
 protected:
  KeyGeneratorTest() : dir_("key_generator_test") {
    Enroll("reconversion", InMemoryTokenExpander(proto::RECONVERSION, kLanguage, -1, false,
                                                 Readings()));
    Enroll("reverse_initial", InMemoryTokenExpander(proto::REVERSE_INITIAL, kLanguage, -1, false,
                                                    Abbreviations()));
    proto::DataIdList list;
    list.add_data_id("reconversion");
    list.add_data_id("reverse_initial");
    EXPECT_TRUE(settings_.EnrollSetting("e", "u", proto::TOKEN_EXPANDER_DATA_SETTING,
                                        list.SerializeAsString()));
    expanders_.RefreshData();
    generator_ = std::make_unique<KeyGenerator>(dictionary_.get(), &expanders_, " '");
  }

  void Enroll(const std::string& id, const InMemoryTokenExpander& expander) {
    const auto path = dir_.path() / id;
    tools::WriteFile(path, PersistedBytes(expander));
    ASSERT_TRUE(data_.EnrollData(id, DataInfo("InMemoryTokenExpander", path.string())));
  }

  tools::TempDir dir_;
  DataManager data_;
  SettingManager settings_;
  TokenExpanderManager expanders_{&data_, &settings_, "e", "u"};
  std::unique_ptr<SimpleMappingTokenDictionary> dictionary_ = MakeTokenDictionary(kLanguage);
  std::unique_ptr<KeyGenerator> generator_;
};

TEST_F(KeyGeneratorTest, GenerateForValue) {
  const struct {
    std::string value;
    bool skip_reverse_initial;
    std::vector<KeyView> keys;
  } cases[] = {
      {"", false, {}},
      // Only negligible characters.
      {" '", false, {}},
      // A character without readings.
      {"x", false, {}},
      // One character: all full readings, then all abbreviations; y and z
      // share Z.
      {"中",
       false,
       {{"C", kFuzzy}, {"Z", kFuzzy}, {"c", kUndefined}, {"y", kUndefined}, {"z", kUndefined}}},
      {"中", true, {{"c", kUndefined}, {"y", kUndefined}, {"z", kUndefined}}},
      // Two characters (the space is dropped): ordered by the last
      // character's id first.
      {"中 文",
       false,
       {{"CW", kFuzzy},
        {"ZW", kFuzzy},
        {"cW", kFuzzy},
        {"yW", kFuzzy},
        {"zW", kFuzzy},
        {"Cw", kFuzzy},
        {"Zw", kFuzzy},
        {"cw", kUndefined},
        {"yw", kUndefined},
        {"zw", kUndefined}}},
      // q has no abbreviation: no abbreviation list at all.
      {"字", false, {{"q", kUndefined}, {"z", kUndefined}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    generator_->set_skip_reverse_initial(c.skip_reverse_initial);
    EXPECT_EQ(Views(generator_->GenerateForValue(c.value)), c.keys);
  }
}

TEST_F(KeyGeneratorTest, ScoresAreProductsOfReadingWeights) {
  const std::vector<ScoredKey> keys = generator_->GenerateForValue("中文");
  std::map<std::string, float> scores;
  for (const ScoredKey& key : keys) {
    scores[Text(key)] = key.score;
    EXPECT_EQ(key.tokens.size(), 2u);
    EXPECT_EQ(key.all_complete, key.complete_flags[0] && key.complete_flags[1]);
    // Readings carry their encoded strings from the token dictionary.
    EXPECT_FALSE(key.tokens[0].encoded_string.empty());
  }
  EXPECT_NEAR(scores["zw"], 0.6f, 1e-4);
  EXPECT_NEAR(scores["cw"], 0.36f, 1e-4);
  // Z sums the weights of y and z.
  EXPECT_FLOAT_EQ(scores["ZW"], Exp(LogAddExp(std::log(0.6f), std::log(0.04f))));
  EXPECT_NEAR(scores["ZW"], 0.64f, 1e-4);
}

TEST_F(KeyGeneratorTest, GenerateForInitialKey) {
  const struct {
    std::vector<std::string> typed;
    std::string target;
    bool full_key;
    std::vector<KeyView> keys;
  } cases[] = {
      // The abbreviation of the first character: its column holds z alone
      // (y weighs too little beside z and is normalised away).
      {{"Z"},
       "中文",
       false,
       {{"ZW", kFuzzy}, {"zW", kFuzzy}, {"Zw", kInitial}, {"zw", kFuzzy}}},
      // A typed full reading keeps its own column.
      {{"c"}, "中文", false, {{"CW", kFuzzy}, {"cW", kFuzzy}, {"Cw", kFuzzy}, {"cw", kInitial}}},
      {{"Z", "W"}, "中文", true, {{"ZW", kUndefined}, {"zW", kFuzzy}, {"Zw", kFuzzy}, {"zw", kFuzzy}}},
      // A typed token that is no reading and no abbreviation.
      {{"X"}, "中文", false, {}},
      // Fewer characters than typed tokens.
      {{"Z", "W"}, "中", false, {}},
      // More characters than typed tokens with a full key: the keys of the
      // typed token alone.
      {{"z"}, "中文", true, {{"Z", kFuzzy}, {"z", kUndefined}}},
      // Ten equally likely readings share the abbreviation A: all normalise
      // away, and the typed token falls back to itself.
      {{"A"}, "一", true, {{"A", kUndefined}}},
      {{"A"}, "一", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " typed " + ::testing::PrintToString(c.typed));
    const std::vector<int32_t> languages(c.typed.size(), kLanguage);
    EXPECT_EQ(Views(generator_->GenerateForInitialKey(c.typed, languages, c.target, c.full_key)),
              c.keys);
  }

  absl::SetFlag(&FLAGS_returns_empty_set_on_error, true);
  EXPECT_THAT(generator_->GenerateForInitialKey({"z"}, {kLanguage}, "中文", true), IsEmpty());
  absl::SetFlag(&FLAGS_returns_empty_set_on_error, false);
}

TEST_F(KeyGeneratorTest, TypedTokensAreCheckedAndKeptAsTheyAre) {
  const std::vector<std::string> typed = {"a", "b", "c"};
  const std::vector<ScoredKey> keys = generator_->GenerateWithoutExpansion(typed, {9, 9, 9});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(Text(keys[0]), "abc");
  EXPECT_EQ(keys[0].score, 1.0f);
  EXPECT_TRUE(keys[0].all_complete);
  EXPECT_THAT(keys[0].complete_flags, ElementsAre(true, true, true));
  EXPECT_EQ(keys[0].expansion_type, kUndefined);

  // An unmapped token.
  EXPECT_THAT(generator_->GenerateWithoutExpansion({"a", "!"}, {9, 9}), IsEmpty());

  tools::LogCapture log;
  EXPECT_THAT(generator_->GenerateWithoutExpansion(typed, {9, 9}), IsEmpty());
  EXPECT_THAT(generator_->GenerateForInitialKey(typed, {9}, "中文字", false), IsEmpty());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "The size of language_ids and source tokens are not equal.(2 vs 3)"));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "The size of language_ids and source tokens are not equal.(1 vs 3)"));

  // A token dictionary of any language needs the typed tokens' languages.
  const auto any_language = MakeTokenDictionary(26);
  generator_->RefreshData(any_language.get(), nullptr);
  EXPECT_THAT(generator_->GenerateWithoutExpansion({"a"}, {26}), IsEmpty());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Token dictionary manager contains multi dictionaries but the source "
                           "token language id is: UNKNOWN_LANGUAGE."));
  EXPECT_THAT(generator_->GenerateWithoutExpansion({"a"}, {9}), ::testing::SizeIs(1));
}

TEST(KeyGeneratorListsTest, DeduplicateAndNormalize) {
  auto value = [](uint64_t id, float score) {
    ExpandedValue v;
    v.token.token_id = id;
    v.score = score;
    v.complete = false;
    return v;
  };
  std::vector<ExpandedValue> list = {value(3, -1), value(1, -2), value(3, -0.5f)};
  DeduplicateExpandedIdList(&list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].token.token_id, 1u);
  EXPECT_EQ(list[1].token.token_id, 3u);
  EXPECT_EQ(list[1].score, LogAddExp(-1, -0.5f));

  // 0.8 and 0.15 stay, 0.05 (below a tenth of the total) goes.
  list = {value(1, std::log(0.8f)), value(2, std::log(0.05f)), value(3, std::log(0.15f))};
  NormalizeExpandedIdList(&list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].token.token_id, 1u);
  EXPECT_EQ(list[1].token.token_id, 3u);
  EXPECT_NEAR(list[0].score, std::log(0.8f), 1e-4);

  std::vector<ExpandedValue> ten(10, value(1, -3));
  NormalizeExpandedIdList(&ten);
  EXPECT_THAT(ten, IsEmpty());
}

TEST(KeyGeneratorListsTest, MarkExpansionTypeWithoutTypedTokens) {
  TokenValue a;
  a.token_id = 1;
  std::vector<ScoredKey> keys;
  keys.emplace_back(std::vector<TokenValue>{a}, std::vector<bool>{true}, 1.0f, true, kUndefined);
  MarkExpansionType({}, /*full_key=*/false, &keys);
  EXPECT_EQ(keys[0].expansion_type, kFuzzy);
  MarkExpansionType({}, /*full_key=*/true, &keys);
  EXPECT_EQ(keys[0].expansion_type, kUndefined);
}

}  // namespace key_generator_test
}  // namespace i18n_input::engine::hmm
