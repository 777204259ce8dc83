/*
 * Checks the key coding helpers, the token lookup helpers under them, and the defaults and wire
 * format around the token dictionary interface. A fake dictionary over a short list of texts
 * stands behind most tests: its Kind decides which iterator the helpers get, and its ids and
 * one-byte encodings can be worked out by hand. Lookups go through the fake's iterators, which
 * match whole texts, while decoding goes straight to the dictionary. Tests of log output start a
 * LogCapture before the call they check.
 */
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/wire.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace token_coding_utils_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A token dictionary over a fixed list of texts: token i has id 0x100 + i
// and the encoded string of the one byte 'a' + i. It offers a depth-first
// iterator, a breadth-first one (one edge chain per lookup, only whole
// texts), or neither.
class FakeTokenDictionary : public TokenDictionaryInterface {
 public:
  // kNone makes both getters return null, which drives the lookups into their refusal paths;
  // decoding needs no iterator, so the decode tests use it too.
  enum Kind { kDepthFirst, kBreadthFirst, kNone };

  // `reversed` changes only what IsTokenStringReversed reports. The texts are stored and matched
  // exactly as given, so a test lists them in the spelling the dictionary is to hold.
  FakeTokenDictionary(std::vector<std::string> texts, Kind kind, bool reversed = true)
      : texts_(std::move(texts)), kind_(kind), reversed_(reversed) {}

  std::string GetClassName() const override { return "FakeTokenDictionary"; }
  bool Persist(StoragePersisterInterface*) const override { return false; }
  uint64_t GetSerializedSizeInBytes() const override { return 0; }
  int GetCategory() const override { return 1; }
  int GetLanguage() const override { return kWildcardLanguage; }
  bool IsTokenStringReversed() const override { return reversed_; }

  // Each call makes a new object, which the caller gives up through Destroy. The iterator keeps a
  // plain pointer to the dictionary, so the dictionary must outlive it.
  TokenDictionaryIterator* GetIterator() const override {
    return kind_ == kDepthFirst ? new Iterator(this) : nullptr;
  }
  using TokenDictionaryInterface::GetBFSIterator;
  TokenDictionaryBFSIterator* GetBFSIterator(const DictionaryIteratorOptions&) const override {
    return kind_ == kBreadthFirst ? new BFSIterator(this) : nullptr;
  }

  bool UpdateEncodedString(TokenValue* value) const override {
    const int index = Index(value->token_id);
    if (index < 0) return false;
    value->encoded_string = std::string(1, static_cast<char>('a' + index));
    return true;
  }
  bool GetToken(const TokenValue& value, std::string* text) const override {
    const int index = Index(value.token_id);
    if (index < 0) return false;
    *text = texts_[static_cast<size_t>(index)];
    return true;
  }
  // Ignores the category and reads one byte per token. The position moves only past a decoded
  // byte, so on a bad one it points at that byte and the earlier tokens stay in the lists.
  bool GetTokenStringsFromEncodedString(int32_t, const std::string& encoded, int32_t* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override {
    for (; *position < static_cast<int32_t>(encoded.size()); ++*position) {
      const int index = encoded[static_cast<size_t>(*position)] - 'a';
      if (index < 0 || index >= static_cast<int>(texts_.size())) return false;
      texts->push_back(texts_[static_cast<size_t>(index)]);
      // The language follows from the byte ('a' gives 10, 'b' gives 11), so a test can see whether
      // languages move together with their texts.
      languages->push_back(10 + index);
    }
    return true;
  }

  // The positions the breadth-first iterators were reset from.
  mutable std::vector<int32_t> bfs_resets;

  // The id of `text`, 0 when it is none of the tokens.
  uint64_t Find(absl::string_view text) const {
    // Matches the whole text, and the first entry wins if a text is listed twice. Zero can mean no
    // match because ids start at 0x100.
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return 0x100 + i;
    }
    return 0;
  }

 private:
  int Index(uint64_t id) const {
    return id >= 0x100 && id < 0x100 + texts_.size() ? static_cast<int>(id - 0x100) : -1;
  }

  // Holds at most one match in id_, with 0 for none, so Next simply ends the iteration. Each push
  // is looked up on its own, not joined to earlier segments, which are kept only for counting.
  class Iterator : public TokenDictionaryIterator {
   public:
    explicit Iterator(const FakeTokenDictionary* dict) : dict_(dict) {}
    bool PushSource(int32_t, int32_t language, absl::string_view text) override {
      return Push(language, text, false);
    }
    bool PushTarget(int32_t, int32_t language, absl::string_view text) override {
      return Push(language, text, true);
    }
    bool PushSeparator() override { return false; }
    // Drops the match along with the segment, so the token value has to be read before popping;
    // the match of an earlier segment does not come back.
    bool Pop() override {
      if (segments_.empty()) return false;
      segments_.pop_back();
      id_ = 0;
      return true;
    }
    int GetNumQuerySegments() const override { return static_cast<int>(segments_.size()); }
    bool GetTokenValue(TokenValue* value) const override {
      if (Done()) return false;
      value->token_id = id_;
      value->language_id = static_cast<int16_t>(language_);
      return dict_->UpdateEncodedString(value);
    }
    float GetScore() const override { return 0.0f; }
    bool Done() const override { return id_ == 0; }
    void Next() override { id_ = 0; }
    void Reset() override {
      segments_.clear();
      id_ = 0;
    }
    void Destroy() override { delete this; }

   private:
    // A failed push changes nothing: no segment is added, and a match from an earlier push remains
    // until Reset, Pop or Next clears it.
    bool Push(int32_t language, absl::string_view text, bool target) {
      const uint64_t id = dict_->Find(text);
      if (id == 0) return false;
      segments_.emplace_back(text);
      id_ = id | (target ? token_utils::kCharacterTokenBit : 0);
      language_ = language;
      return true;
    }
    const FakeTokenDictionary* dict_;
    std::vector<std::string> segments_;
    uint64_t id_ = 0;
    int32_t language_ = 0;
  };

  class BFSIterator : public TokenDictionaryBFSIterator {
   public:
    explicit BFSIterator(const FakeTokenDictionary* dict) : dict_(dict) {}
    void Add(const TokenDictBFSIteratorInput& input) override { inputs_.push_back(input); }
    // Nothing is looked up before this call. The inputs must arrive in order and form an unbroken
    // chain from position 0: spans 0-1 and 1-3 are joined into one text and match at position 3,
    // while a gap returns early and leaves id_ as it was. The last input sets the language and the
    // side.
    void PrepareEntries(int32_t position) override {
      std::string text;
      int32_t at = 0;
      for (const auto& input : inputs_) {
        if (input.start != at) return;
        text.append(input.key.data(), input.key.size());
        at = input.end;
        language_ = input.language;
        target_ = input.input_type == kTargetInputType;
      }
      if (at == position) id_ = dict_->Find(text);
    }
    void ResetFrom(int32_t position) override {
      // The list is mutable so that an iterator can record here through its const pointer. The
      // position is only recorded: whatever it is, all inputs are dropped.
      dict_->bfs_resets.push_back(position);
      inputs_.clear();
      id_ = 0;
    }
    bool GetStatusId(uint64_t*) const override { return false; }
    bool GetReversedLatticeEdgePath(uint64_t, std::vector<lib::lattice::EdgeStub>*) const override {
      return false;
    }
    bool GetPathRange(uint64_t, lib::lattice::Range*) const override { return false; }
    bool GetPathWeight(uint64_t, float*) const override { return false; }
    bool GetTokenValue(TokenValue* value) const override {
      if (Done()) return false;
      value->token_id = id_ | (target_ ? token_utils::kCharacterTokenBit : 0);
      value->language_id = static_cast<int16_t>(language_);
      return dict_->UpdateEncodedString(value);
    }
    float GetScore() const override { return 0.0f; }
    void Next() override { id_ = 0; }
    bool Done() const override { return id_ == 0; }
    void SetPruner(BFSPrunerInterface*) override {}
    void Destroy() override { delete this; }

   private:
    const FakeTokenDictionary* dict_;
    std::vector<TokenDictBFSIteratorInput> inputs_;
    uint64_t id_ = 0;
    int32_t language_ = 0;
    bool target_ = false;
  };

  std::vector<std::string> texts_;
  Kind kind_;
  bool reversed_;
};

// A value with just the encoded string filled in, the one field the encoder reads.
TokenValue Encoded(absl::string_view encoded) {
  TokenValue value;
  value.encoded_string = std::string(encoded);
  return value;
}

TEST(TokenCodingUtilsTest, EncodeKeyStringInAndOutOfOrder) {
  const std::vector<TokenValue> values = {Encoded("a"), Encoded("b"), Encoded("cd")};
  std::string key = "stale";
  token_coding_utils::EncodeReversedTokenValuesToKeyString(values, true, &key);
  EXPECT_EQ(key, "abcd");
  token_coding_utils::EncodeReversedTokenValuesToKeyString(values, false, &key);
  // The values are taken in reverse but each encoded string stays whole, so "cd" does not turn
  // into "dc".
  EXPECT_EQ(key, "cdba");
  token_coding_utils::EncodeReversedTokenValuesToKeyString({}, true, &key);
  EXPECT_EQ(key, "");
}

TEST(TokenCodingUtilsTest, DecodeKeyStringReversesTextsAndOrder) {
  // The second text holds a two-byte character, which would be torn apart if the reversal worked
  // on bytes.
  const FakeTokenDictionary reversed({"ab", "\xC3\xA9x", "c"}, FakeTokenDictionary::kNone);
  std::vector<std::string> texts = {"yz"};  // reversed too: it is in the list
  std::vector<int32_t> languages;
  ASSERT_TRUE(
      token_coding_utils::DecodeTokensFromKeyString(&reversed, "ab", false, &texts, &languages));
  // Bytes 'a' and 'b' append the first two texts after the "yz" already there, then all three are
  // reversed. The language list started empty, so it has one entry fewer.
  EXPECT_THAT(texts, ElementsAre("zy", "ba", "x\xC3\xA9"));
  EXPECT_THAT(languages, ElementsAre(10, 11));

  texts.clear();
  languages.clear();
  ASSERT_TRUE(
      token_coding_utils::DecodeTokensFromKeyString(&reversed, "abc", true, &texts, &languages));
  // Two reversals apply: each text is spelled backwards, then the whole list is turned round, and
  // the languages 10, 11, 12 with it.
  EXPECT_THAT(texts, ElementsAre("c", "x\xC3\xA9", "ba"));
  EXPECT_THAT(languages, ElementsAre(12, 11, 10));

  const FakeTokenDictionary plain({"ab", "cd"}, FakeTokenDictionary::kNone, false);
  texts.clear();
  languages.clear();
  ASSERT_TRUE(
      token_coding_utils::DecodeTokensFromKeyString(&plain, "ba", true, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("ab", "cd"));

  // An undecodable item: false, what was decoded before it stays, unreversed.
  texts.clear();
  languages.clear();
  EXPECT_FALSE(
      token_coding_utils::DecodeTokensFromKeyString(&plain, "az", false, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("ab"));
  EXPECT_FALSE(
      token_coding_utils::DecodeTokensFromKeyString(nullptr, "a", false, &texts, &languages));
  EXPECT_FALSE(
      token_coding_utils::DecodeTokensFromKeyString(&plain, "a", false, nullptr, &languages));
}

// Both iterator kinds give the same values, last token first; the lookup
// reverses the texts when asked.
TEST(TokenCodingUtilsTest, SourceTokensLastFirst) {
  for (auto kind : {FakeTokenDictionary::kDepthFirst, FakeTokenDictionary::kBreadthFirst}) {
    SCOPED_TRACE(kind);
    const FakeTokenDictionary dict({"ab", "c", "\xC3\xA9x"}, kind);
    const std::vector<std::string> tokens = {"ab", "c"};
    const std::vector<int32_t> languages = {3, 4};
    std::vector<TokenValue> values;
    // "c" is looked up first and lands in slot 0 with language 4, so each token keeps its own
    // language although the order is turned round.
    ASSERT_TRUE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(&dict, false, tokens,
                                                                           languages, &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].token_id, 0x101u);
    EXPECT_EQ(values[0].language_id, 4);
    EXPECT_EQ(values[0].encoded_string, "b");
    EXPECT_EQ(values[1].token_id, 0x100u);
    EXPECT_EQ(values[1].language_id, 3);

    // Reversed by code points before the lookup.
    const std::vector<std::string> reversed = {"x\xC3\xA9"};
    // A language list longer than the token list is accepted, and the extra entry is not read. The
    // reversed text is the dictionary's third entry, hence 0x102.
    ASSERT_TRUE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(&dict, true, reversed,
                                                                           languages, &values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].token_id, 0x102u);

    // A missing first token: false, with the later token's value in place.
    const std::vector<std::string> missing_first = {"zz", "c"};
    EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(
        &dict, false, missing_first, languages, &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].token_id, 0x101u);
    // The list had one value from the call before, so this slot was newly made by the resize and
    // still has the default id 0.
    EXPECT_EQ(values[1].token_id, 0u);

    // No tokens: true, no values.
    EXPECT_TRUE(
        token_coding_utils::GetReversedTokenValuesFromSourceTokens(&dict, false, {}, {}, &values));
    EXPECT_THAT(values, IsEmpty());
  }
}

TEST(TokenCodingUtilsTest, SourceTokensRefusals) {
  tools::LogCapture log;
  const FakeTokenDictionary none({"a"}, FakeTokenDictionary::kNone);
  const std::vector<std::string> tokens = {"a"};
  const std::vector<int32_t> languages = {26};
  std::vector<TokenValue> values;
  EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(&none, false, tokens,
                                                                          languages, &values));
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, " Both DFS and BFS iterator are NULL."));

  // Fewer languages than tokens is refused instead of read past.
  const FakeTokenDictionary dict({"a"}, FakeTokenDictionary::kDepthFirst);
  const std::vector<std::string> two = {"a", "a"};
  // Two tokens with one language fail the size check before an iterator is asked for; the null
  // list below is caught later, inside the lookup.
  EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(&dict, false, two,
                                                                          languages, &values));
  EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(&dict, false, tokens,
                                                                          languages, nullptr));
}

TEST(TokenCodingUtilsTest, TargetStringCharactersLastFirst) {
  for (auto kind : {FakeTokenDictionary::kDepthFirst, FakeTokenDictionary::kBreadthFirst}) {
    SCOPED_TRACE(kind);
    const FakeTokenDictionary dict({"x", "\xC3\xA9"}, kind);
    std::vector<TokenValue> values;
    ASSERT_TRUE(
        token_coding_utils::GetReversedTokenValuesFromTargetString(&dict, "x\xC3\xA9", &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].token_id, 0x101u | token_utils::kCharacterTokenBit);
    EXPECT_EQ(values[1].token_id, 0x100u | token_utils::kCharacterTokenBit);
    EXPECT_EQ(values[0].language_id, kWildcardLanguage);
    // 'y' is the last character and so the first looked up; the call stops there and never reaches
    // 'x'.
    EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromTargetString(&dict, "xy", &values));
  }
  tools::LogCapture log;
  const FakeTokenDictionary none({"x"}, FakeTokenDictionary::kNone);
  std::vector<TokenValue> values;
  EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromTargetString(&none, "x", &values));
  // A dictionary without iterators is refused silently here, whereas the source lookup logs a
  // warning for it.
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(TokenDictUtilsTest, MissingTokenWarnsOnceWithoutTheTextAndLeavesNoSegments) {
  const FakeTokenDictionary dict({"ab"}, FakeTokenDictionary::kDepthFirst);
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict.GetIterator());
  tools::LogCapture log;
  TokenValue value;
  EXPECT_FALSE(token_dict_utils::GetTokenValue(it.get(), "secret", false, 7, true, &value));
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  // Without raised verbosity the warning gives the length in place of the text: "secret" appears
  // as 6 bytes.
  EXPECT_THAT(log.Texts(google::GLOG_WARNING),
              ElementsAre("Failed to look up token: (6 bytes), language: 7, is_source: true"));

  // A found token leaves no segment either.
  EXPECT_TRUE(token_dict_utils::GetTokenValue(it.get(), "ba", 7, true, &value));
  // This overload takes no reverse flag, and "ba" finds the stored "ab": the text is reversed
  // before the lookup.
  EXPECT_EQ(value.token_id, 0x100u);
  // The fake's successful push adds a segment and leaves it there, so zero here means that the
  // lookup itself removed it.
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  EXPECT_FALSE(token_dict_utils::GetTokenValue(static_cast<TokenDictionaryIterator*>(nullptr), "ab",
                                               7, true, &value));
}

TEST(TokenDictUtilsTest, MissingTokenTextShowsAtUserTextVerbosity) {
  const FakeTokenDictionary dict({"ab"}, FakeTokenDictionary::kBreadthFirst);
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dict.GetBFSIterator());
  // Must be set before the lookup, so that level 5 is in force when the warning is written and the
  // text appears instead of its length.
  tools::ScopedVerbosity verbose(5);
  tools::LogCapture log;
  EXPECT_FALSE(token_dict_utils::GetTokenValue(it.get(), "zz", false, 26, false, nullptr));
  EXPECT_THAT(log.Texts(google::GLOG_WARNING),
              ElementsAre("Failed to look up token: zz, language: 26, is_source: false"));
  // The breadth-first lookup always ends with ResetFrom(0).
  EXPECT_THAT(dict.bfs_resets, ElementsAre(0));
}

// The text is reversed before the lookup, so "ba" finds "ab", while "ab" is looked up as "ba", is
// not found and ends the process. EXPECT_DEATH runs that call in a child process, so the test
// itself goes on.
TEST(TokenDictUtilsTest, GetTokenIdOrDie) {
  const FakeTokenDictionary dict({"ab"}, FakeTokenDictionary::kDepthFirst);
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict.GetIterator());
  EXPECT_EQ(token_dict_utils::GetTokenIdOrDie(it.get(), "ba"), 0x100u);
  EXPECT_DEATH(token_dict_utils::GetTokenIdOrDie(it.get(), "ab"), "res");
}

// In these rows a category of -1 matches the other side's category and a language of 26 matches
// the other side's language, whichever side has it. Both parts have to agree: {2, 26, 3, 26} fails
// on the category alone and {1, 35, 1, 37} on the language alone.
TEST(TokenDictionaryInterfaceTest, CategoryAndLanguageCompatibility) {
  const struct {
    int dict_category, dict_language, category, language;
    bool compatible;
  } cases[] = {
      {1, 9, 1, 9, true},    {-1, 9, 1, 9, true},   {1, 9, -1, 9, true},
      {1, 9, 2, 9, false},   {1, 26, 1, 35, true},  {1, 35, 1, 26, true},
      {1, 35, 1, 37, false}, {-1, 26, 5, 60, true}, {2, 26, 3, 26, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        IsCompatibleCategoryAndLanguage(c.dict_category, c.dict_language, c.category, c.language),
        c.compatible)
        << c.dict_category << " " << c.dict_language << " " << c.category << " " << c.language;
  }
}

TEST(TokenDictionaryInterfaceTest, Defaults) {
  const FakeTokenDictionary dict({"a"}, FakeTokenDictionary::kNone);
  const TokenDictionaryInterface& base = dict;
  EXPECT_EQ(base.GetTokenDictionaryMetaData(), nullptr);
  EXPECT_EQ(base.GetTraversableLexiconInterface(""), nullptr);
  EXPECT_TRUE(DictionaryIteratorOptions::Defaults().option_flag_1);   // allow_epsilon
  EXPECT_FALSE(DictionaryIteratorOptions::Defaults().option_flag_2);  // allow_duplicate
  // Both calls must return a reference to the same object, not just equal options.
  EXPECT_EQ(&DictionaryIteratorOptions::Defaults(), &DictionaryIteratorOptions::Defaults());

  proto::TokenDictionaryMetaData meta;
  // Nothing has been set, so these are the defaults of the .proto; changing one would change how
  // stored metadata without that field is read.
  EXPECT_EQ(meta.type(), proto::TokenDictionaryMetaData::GENERAL);
  EXPECT_EQ(meta.category(), 0);
  EXPECT_EQ(meta.language(), 26);
  EXPECT_EQ(meta.korean_sm_meta_data().input_mode(),
            proto::KoreanSMTokenDictionaryMetaData::GENERAL);
}

// Stored metadata binds the field numbers; a closed enum keeps an unknown
// value among the unknown fields, which serialize after the known ones.
TEST(TokenDictionaryInterfaceTest, MetaDataWireLayout) {
  using testing_models::Wire;
  const Wire korean = Wire().Varint(1, 1);
  proto::TokenDictionaryMetaData meta;
  // Each field gets a value other than its default, so a wrong field number would show in a check
  // below. The -1 is sign-extended to 64 bits and takes ten bytes.
  ASSERT_TRUE(
      meta.ParseFromString(Wire().Varint(1, 7).Message(2, korean).Int32(3, -1).Int32(4, 9).str()));
  // type() would return its default here, so has_type is what shows that 7 was not taken as a
  // value.
  EXPECT_FALSE(meta.has_type());
  EXPECT_EQ(meta.korean_sm_meta_data().input_mode(),
            proto::KoreanSMTokenDictionaryMetaData::ROMAJA);
  EXPECT_EQ(meta.category(), -1);
  EXPECT_EQ(meta.language(), 9);
  // Field 1 came first in the input and now comes last, with its value 7 surviving the round trip.
  EXPECT_EQ(meta.SerializeAsString(),
            Wire().Message(2, korean).Int32(3, -1).Int32(4, 9).Varint(1, 7).str());

  // ParseFromString clears the message first, so the unknown 7 from the earlier parse has no
  // effect here.
  ASSERT_TRUE(meta.ParseFromString(Wire().Varint(1, 1).str()));
  EXPECT_EQ(meta.type(), proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
}

}  // namespace token_coding_utils_test
}  // namespace i18n_input::engine::hmm
