/*
 * Checks how a manager turns a serialized setting into a set of loaded token dictionaries and
 * serves them as one. Fake dictionaries take their contents from a process-wide map of specs, so a
 * test enrols specs, stores a setting that lists their ids, and calls RefreshData before it
 * queries the manager. The fakes answer with their own names or keep counters, which lets a test
 * tell which dictionary handled a call. From there the tests follow category and language
 * aggregation, token routing, decoding, the depth-first and breadth-first merged iterators, and
 * reloads while iterators are still open.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;

// One token of a fake dictionary. `start`/`end` place it in the lattice for
// breadth-first lookups: it is listed when `end` is prepared.
struct FakeToken {
  std::string text;
  // Carries the category and flag bits as well as the code when built with TokenIdOf. FakeIterator
  // refuses to read id 0, while FakeBFSIterator makes no such distinction.
  uint64_t id;
  float score = 0.0f;
  int32_t start = 0;
  int32_t end = 0;
};

// Plain data that a fake copies when it loads. Editing the registered spec later does not change a
// dictionary that is already loaded.
struct FakeSpec {
  std::string name;
  int32_t category;
  int32_t language;
  std::vector<FakeToken> tokens;
  // Reported through IsTokenStringReversed. Dictionaries that disagree on it make the manager log
  // an error, so tests that do not care keep the default.
  bool reversed = true;
};

// The specs fake dictionaries load, by load option.
std::map<std::string, FakeSpec>& DictionarySpecs() {
  // Allocated once and not deleted, so no static destructor can run while something still uses the
  // map.
  static auto* specs = new std::map<std::string, FakeSpec>;
  return *specs;
}

// Depth-first fake: the pushed segments form a stack, and the entries are the tokens whose text
// equals the joined stack. It reads the dictionary's spec through a plain pointer, so the
// dictionary must outlive it.
class FakeIterator : public TokenDictionaryIterator {
 public:
  explicit FakeIterator(const FakeSpec* spec) : spec_(spec) {}
  bool PushSource(int32_t, int32_t, absl::string_view text) override { return Push(text); }
  bool PushTarget(int32_t, int32_t, absl::string_view text) override { return Push(text); }
  bool PushSeparator() override { return false; }
  bool Pop() override {
    if (segments_.empty()) return false;
    segments_.pop_back();
    // Recomputes the matches for the shorter query and puts the cursor back at the first one, even
    // if the entries of that level had been read before.
    Match();
    return true;
  }
  int GetNumQuerySegments() const override { return static_cast<int>(segments_.size()); }
  // A token of id 0 stands for an entry the iterator cannot read.
  bool GetTokenValue(TokenValue* value) const override {
    // Done() stays false on an unreadable entry, so a caller can tell "entry present but not
    // readable" from "no more entries" only by asking both.
    if (Done() || matches_[pos_]->id == 0) return false;
    value->encoded_string = matches_[pos_]->text;
    value->token_id = matches_[pos_]->id;
    value->language_id = static_cast<int16_t>(spec_->language);
    return true;
  }
  float GetScore() const override { return Done() ? 0.0f : matches_[pos_]->score; }
  bool Done() const override { return pos_ >= matches_.size(); }
  void Next() override { ++pos_; }
  void Reset() override {
    segments_.clear();
    Match();
  }
  void Destroy() override { delete this; }

 private:
  // Joins without a separator, so pushing "k" then "a" finds the same tokens as pushing "ka".
  std::string Query() const {
    std::string query;
    for (const std::string& segment : segments_) query += segment;
    return query;
  }
  // Accepts a segment that some token's text continues with.
  bool Push(absl::string_view text) {
    const std::string query = Query() + std::string(text);
    for (const FakeToken& token : spec_->tokens) {
      // A prefix is enough to accept the segment. With the token "ka", pushing "k" succeeds though
      // nothing matches yet, and a following "z" fails because "kz" starts no token; the stack is
      // then left as it was.
      if (token.text.compare(0, query.size(), query) == 0) {
        segments_.emplace_back(text);
        Match();
        return true;
      }
    }
    return false;
  }
  void Match() {
    matches_.clear();
    pos_ = 0;
    // An empty stack has no entries, which makes a new or reset iterator Done.
    if (segments_.empty()) return;
    for (const FakeToken& token : spec_->tokens) {
      // Stores pointers into the spec's token vector, which must therefore not change while the
      // iterator is in use.
      if (token.text == Query()) matches_.push_back(&token);
    }
  }

  const FakeSpec* spec_;
  std::vector<std::string> segments_;
  std::vector<const FakeToken*> matches_;
  size_t pos_ = 0;
};

// Status id: the token's index in the fake's token list.
class FakeBFSIterator : public TokenDictionaryBFSIterator {
 public:
  // The counter belongs to the dictionary, so it can be read through the model after the iterator
  // is gone and adds up over all iterators of that dictionary.
  FakeBFSIterator(const FakeSpec* spec, int* adds) : spec_(spec), adds_(adds) {}
  // Inputs are counted but have no effect on the entries, which depend on PrepareEntries alone.
  // Any change in Done() after an Add on the merged iterator thus comes from the merge itself.
  void Add(const TokenDictBFSIteratorInput&) override { ++*adds_; }
  void PrepareEntries(int32_t position) override {
    current_.clear();
    for (size_t i = 0; i < spec_->tokens.size(); ++i) {
      // Keeps token indexes in spec order, and those indexes double as the local status ids.
      if (spec_->tokens[i].end == position) current_.push_back(i);
    }
    pos_ = 0;
  }
  void ResetFrom(int32_t) override {}
  bool GetStatusId(uint64_t* id) const override {
    if (Done()) return false;
    *id = current_[pos_];
    return true;
  }
  bool GetReversedLatticeEdgePath(uint64_t, std::vector<lib::lattice::EdgeStub>*) const override {
    return false;
  }
  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override {
    // Refuses ids beyond the token list. A merged status id passed on with its high bits still set
    // would fail here, so success shows that the merge strips them.
    if (id >= spec_->tokens.size()) return false;
    range->start = spec_->tokens[id].start;
    range->end = spec_->tokens[id].end;
    return true;
  }
  // Echoes the local id as the weight, so a test can see which id reached the fake: local id 2
  // gives 2.0.
  bool GetPathWeight(uint64_t id, float* weight) const override {
    *weight = static_cast<float>(id);
    return true;
  }
  bool GetTokenValue(TokenValue* value) const override {
    if (Done()) return false;
    value->encoded_string = spec_->tokens[current_[pos_]].text;
    value->token_id = spec_->tokens[current_[pos_]].id;
    value->language_id = static_cast<int16_t>(spec_->language);
    return true;
  }
  // Reads the current entry directly, so it may be called only while Done() is false.
  float GetScore() const override { return spec_->tokens[current_[pos_]].score; }
  void Next() override { ++pos_; }
  bool Done() const override { return pos_ >= current_.size(); }
  void SetPruner(BFSPrunerInterface*) override {}
  void Destroy() override { delete this; }

 private:
  const FakeSpec* spec_;
  int* adds_;
  std::vector<size_t> current_;
  size_t pos_ = 0;
};

// Decodes its own one-character tokens, one character each.
class FakeTokenDictionary : public TokenDictionaryInterface {
 public:
  // The load option picks the spec; the chunk's bytes are ignored and its whole size is reported
  // as used. An option without a spec fails the load.
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override {
    const auto it = DictionarySpecs().find(load_option);
    if (it == DictionarySpecs().end()) return absl::InternalError("no such fake");
    // A copy, so enrolling the same name again leaves this instance with its old tokens. The
    // reload test relies on this to tell old and new dictionaries apart.
    spec_ = it->second;
    return chunk.GetSize();
  }
  std::string GetClassName() const override { return "FakeTokenDictionary"; }
  bool Persist(StoragePersisterInterface*) const override { return false; }
  uint64_t GetSerializedSizeInBytes() const override { return 0; }
  int GetCategory() const override { return spec_.category; }
  int GetLanguage() const override { return spec_.language; }
  TokenDictionaryIterator* GetIterator() const override { return new FakeIterator(&spec_); }
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override {
    // Remembers the latest options so a test can check what the manager passed to this dictionary.
    options_ = options;
    return new FakeBFSIterator(&spec_, &adds_);
  }
  using TokenDictionaryInterface::GetBFSIterator;
  bool UpdateEncodedString(TokenValue* value) const override {
    // Answers with the dictionary's name in place of a real encoding, which shows where the
    // manager sent the request. GetToken does the same.
    value->encoded_string = spec_.name;
    return true;
  }
  bool GetToken(const TokenValue&, std::string* text) const override {
    *text = spec_.name;
    return true;
  }
  bool GetTokenStringsFromEncodedString(int32_t, const std::string& encoded, int32_t* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override {
    // Continues from the caller's position and appends to the outputs. On an unknown character it
    // returns false with position on that character and the earlier texts kept, so another
    // dictionary can go on from there.
    while (*position < static_cast<int32_t>(encoded.size())) {
      const std::string next(1, encoded[*position]);
      bool known = false;
      for (const FakeToken& token : spec_.tokens) known |= token.text == next;
      if (!known) return false;
      texts->push_back(next);
      languages->push_back(spec_.language);
      ++*position;
    }
    return true;
  }
  bool IsTokenStringReversed() const override { return spec_.reversed; }

  const FakeSpec& spec() const { return spec_; }
  const DictionaryIteratorOptions& last_options() const { return options_; }
  int adds() const { return adds_; }

 private:
  FakeSpec spec_;
  // Mutable, like the counter below, because GetBFSIterator is const but has to record the call.
  mutable DictionaryIteratorOptions options_;
  mutable int adds_ = 0;
};

// The registered name must equal the model type that Enroll writes into DataInfo, since that
// string selects the class to create.
REGISTER_DATA_MODEL(FakeTokenDictionary, "FakeTokenDictionary");

constexpr uint64_t kCodePointBit = token_utils::kCharacterTokenBit;

// Widens the category before the shift so that high bits are not lost in int arithmetic.
// TokenIdOf(3, 9) is code 9 with 3 in the category bits.
uint64_t TokenIdOf(int category, uint64_t code) {
  return code | (static_cast<uint64_t>(category) << token_utils::kCategoryShift);
}

// Gives each test its own directory, data manager, setting manager and manager under test. The
// spec map is the one piece of state shared between tests.
class TokenDictionaryManagerTest : public ::testing::Test {
 protected:
  TokenDictionaryManagerTest() : dir_("token_dictionary_manager_test") {
    // One small file serves all fakes, because their contents come from the spec and not from the
    // bytes.
    tools::WriteFile(dir_.path() / "blob", "fake");
  }
  // Empties the process-wide map so that specs do not carry over into the next test. Loaded fakes
  // hold copies and are not affected.
  ~TokenDictionaryManagerTest() override { DictionarySpecs().clear(); }

  // Enrols a fake dictionary under `spec.name`.
  void Enroll(const FakeSpec& spec) {
    // The spec has to be in the map before the data is loaded, because loading looks it up by
    // name. Enrolling a name again replaces both the spec and the data entry.
    DictionarySpecs()[spec.name] = spec;
    DataInfo info("FakeTokenDictionary", (dir_.path() / "blob").string());
    info.load_option = spec.name;
    ASSERT_TRUE(data_.EnrollData(spec.name, info));
  }
  void SetSetting(const std::vector<std::string>& data_ids,
                  const std::vector<proto::DictionaryIteratorOptions>& options = {}) {
    proto::TokenDictionaryDataSetting setting;
    // The order of the ids is kept and matters: of two dictionaries with the same category and
    // language, the first listed one is used.
    for (const std::string& id : data_ids) setting.add_data_ids(id);
    for (const auto& o : options) *setting.add_dictionary_iterator_options() = o;
    SetRawSetting(setting.SerializeAsString());
  }
  void SetRawSetting(const std::string& bytes) {
    // Takes bytes rather than a message so that a test can also store something that does not
    // parse. Storing a setting does not reload the manager; the test must call RefreshData. A
    // failed ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(settings_.EnrollSetting("e", "u", proto::TOKEN_DICTIONARY_DATA_SETTING, bytes));
  }
  // The local handle is gone when the pointer is returned, so use the result only while the
  // manager has that dictionary loaded.
  const FakeTokenDictionary* Model(const std::string& id) {
    const TypedDataModel<FakeTokenDictionary> model(&data_, id, "fake");
    return model.get();
  }

  tools::TempDir dir_;
  DataManager data_;
  SettingManager settings_;
  // Declared last because it holds pointers to data_ and settings_: it is built after them and
  // destroyed before them. The final argument false selects the ordinary setting, true the forward
  // one.
  TokenDictionaryManager manager_{&data_, &settings_, "e", "u", false};
};

// The category is the common one, -1 for a mixture and -2 when nothing loads; the language is the
// common one, and 26 for a mixture or for nothing. For {"c2l7", "c1l7"} the categories 2 and 1
// give -1, while both languages are 7 and give 7.
TEST_F(TokenDictionaryManagerTest, LoadAggregatesCategoryAndLanguage) {
  Enroll({"c3l4", 3, 4, {}});
  Enroll({"c3l4bis", 3, 4, {}});
  Enroll({"c1l5", 1, 5, {}});
  Enroll({"c2l7", 2, 7, {}});
  Enroll({"c1l7", 1, 7, {}});
  struct Case {
    std::vector<std::string> ids;
    int category;
    int language;
    std::string owner_of_3_4;  // who answers GetToken for (3, 4); empty: none
  };
  const Case cases[] = {
      {{"c3l4", "c3l4bis"}, 3, 4, "c3l4"},
      {{"c3l4bis", "c3l4"}, 3, 4, "c3l4bis"},
      {{"c1l5", "c2l7"}, -1, 26, ""},
      {{"c1l5", "c1l7"}, 1, 26, ""},
      {{"c2l7", "c1l7"}, -1, 7, ""},
      // The second (3, 4) is not loaded but counts towards the aggregate.
      {{"c3l4", "c1l5", "c3l4bis"}, -1, 26, "c3l4"},
      {{}, -2, 26, ""},
      {{"missing"}, -2, 26, ""},
      {{"missing", "c1l7"}, 1, 7, ""},
  };
  // All cases run on one manager, so each refresh must also drop what the case before it had
  // loaded.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    SetSetting(c.ids);
    EXPECT_TRUE(manager_.RefreshData());
    EXPECT_EQ(manager_.GetCategory(), c.category);
    EXPECT_EQ(manager_.GetLanguage(), c.language);
    TokenValue value;
    // The code 9 is arbitrary, since the fake answers any code with its name. When no dictionary
    // owns (3, 4) the text must stay empty.
    value.token_id = TokenIdOf(3, 9);
    value.language_id = 4;
    std::string text;
    EXPECT_EQ(manager_.GetToken(value, &text), !c.owner_of_3_4.empty());
    EXPECT_EQ(text, c.owner_of_3_4);
  }
}

TEST_F(TokenDictionaryManagerTest, FailedLoadsAreLoggedAndSkipped) {
  Enroll({"a", 1, 5, {}, /*reversed=*/true});
  Enroll({"b", 2, 5, {}, /*reversed=*/false});
  // This entry loads properly but as another kind of model, so it reaches the type check instead
  // of failing as an unknown id.
  DataInfo other("TestDataModel", (dir_.path() / "other").string());
  tools::WriteFile(dir_.path() / "other", testing_models::TestDataModelImage("x"));
  ASSERT_TRUE(data_.EnrollData("other", other));

  tools::LogCapture log;
  proto::DictionaryIteratorOptions options;
  // Iterator options for an id that is not enrolled are reported separately and do not stop the
  // listed dictionaries from loading.
  options.set_data_id("nowhere");
  SetSetting({"a", "missing", "other", "b"}, {options});
  EXPECT_TRUE(manager_.RefreshData());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Unknown token dictionary data id : missing"));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Unknown token dictionary data id (in dict iter options) : nowhere"));
  // Exactly one: "other" logs it, while "missing" is reported as unknown and does not reach the
  // type check.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "is not a token dictionary"), 1);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "All underlying token dictionaries must have the same "
                           "IsUsingReversedToken setting."));
  // "b" still counts after the reversed-setting error: categories 1 and 2 mix to -1 and both
  // languages are 5.
  EXPECT_EQ(manager_.GetCategory(), -1);
  EXPECT_EQ(manager_.GetLanguage(), 5);
  EXPECT_TRUE(manager_.IsTokenStringReversed());  // the first in map order

  // An unparsable setting empties the manager and keeps the aggregate.
  SetRawSetting("\xff\xff");
  // True means that the refresh changed something, not that it loaded a dictionary.
  EXPECT_TRUE(manager_.RefreshData());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Unable to parse dictionary setting string."));
  EXPECT_EQ(manager_.GetCategory(), -1);
  EXPECT_EQ(manager_.GetLanguage(), 5);
  // With no dictionaries both getters return null rather than an iterator that is Done, so callers
  // must check.
  EXPECT_EQ(manager_.GetIterator(), nullptr);
  EXPECT_EQ(manager_.GetBFSIterator(), nullptr);

  // An empty setting (withdrawn) is an empty list.
  SetRawSetting("");
  // Unlike the unparsable bytes, an empty string is a valid message without ids, so this time the
  // aggregate is reset too.
  EXPECT_TRUE(manager_.RefreshData());
  EXPECT_EQ(manager_.GetCategory(), -2);
  EXPECT_EQ(manager_.GetLanguage(), 26);
}

TEST_F(TokenDictionaryManagerTest, TokensAreRoutedByCategoryAndLanguage) {
  Enroll({"c3l4", 3, 4, {}});
  Enroll({"c3l2", 3, 2, {}});
  Enroll({"c3any", 3, -1, {}});
  Enroll({"c1l4", 1, 4, {}});
  SetSetting({"c3l4", "c3l2", "c3any", "c1l4"});
  ASSERT_TRUE(manager_.RefreshData());
  struct Case {
    uint64_t id;
    int16_t language;
    std::string expected;  // empty: no dictionary
  };
  // Ids with a character or code-point bit ignore the value's language: category 3 has languages
  // -1, 2 and 4, so "c3l2" answers even for language 4. Other ids need an exact match, so language
  // 9 finds nothing and does not fall back to "c3any", which answers only for -1.
  const Case cases[] = {
      {TokenIdOf(3, 0x41) | kCodePointBit, 9, "c3l2"},  // lowest language >= 0
      {TokenIdOf(3, 0x41) | token_utils::kCodePointTokenBit, 4, "c3l2"},
      {TokenIdOf(1, 0x41) | kCodePointBit, 26, "c1l4"},
      {TokenIdOf(2, 0x41) | kCodePointBit, 4, ""},
      {TokenIdOf(3, 5), 4, "c3l4"},
      {TokenIdOf(3, 5), 2, "c3l2"},
      {TokenIdOf(3, 5), -1, "c3any"},
      {TokenIdOf(3, 5), 9, ""},
      {TokenIdOf(1, 5), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + " for " + std::to_string(c.id));
    TokenValue value;
    value.token_id = c.id;
    value.language_id = c.language;
    std::string text;
    EXPECT_EQ(manager_.GetToken(value, &text), !c.expected.empty());
    EXPECT_EQ(text, c.expected);
    // UpdateEncodedString must choose the same dictionary as GetToken; when there is none, the
    // encoded string stays empty.
    EXPECT_EQ(manager_.UpdateEncodedString(&value), !c.expected.empty());
    EXPECT_EQ(value.encoded_string, c.expected);
  }
}

// A string may mix tokens from several dictionaries of one category. Each dictionary decodes as
// far as it can and the next one resumes at the shared position.
TEST_F(TokenDictionaryManagerTest, DictionariesOfOneCategoryTakeTurnsDecoding) {
  Enroll({"ab", 1, 4, {{"a", 1}, {"b", 2}}});
  Enroll({"cd", 1, 5, {{"c", 3}, {"d", 4}}});
  Enroll({"other", 2, 4, {{"x", 5}}});
  SetSetting({"ab", "cd", "other"});
  ASSERT_TRUE(manager_.RefreshData());
  struct Case {
    int category;
    std::string encoded;
    bool ok;
    std::vector<std::string> texts;
    std::vector<int32_t> languages;
    int32_t position;
  };
  // For "abcda", "ab" reads up to 2, "cd" up to 4, and "ab" is asked again for the final "a", so a
  // single round over the dictionaries would not do. "abx" stops at 2 because "x" is known only in
  // category 2. The categories -1 and -2 decode nothing here; -1 is not a wildcard as it is for
  // iterator pushes.
  const Case cases[] = {
      {1, "abcda", true, {"a", "b", "c", "d", "a"}, {4, 4, 5, 5, 4}, 5},
      {1, "cdab", true, {"c", "d", "a", "b"}, {5, 5, 4, 4}, 4},
      {1, "abx", false, {"a", "b"}, {4, 4}, 2},
      {1, "xa", false, {}, {}, 0},
      {2, "x", true, {"x"}, {4}, 1},
      {-1, "ab", false, {}, {}, 0},
      {-2, "ab", false, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    int32_t position = 0;
    std::vector<std::string> texts;
    std::vector<int32_t> languages;
    EXPECT_EQ(manager_.GetTokenStringsFromEncodedString(c.category, c.encoded, &position, &texts,
                                                        &languages),
              c.ok);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(languages, c.languages);
    EXPECT_EQ(position, c.position);
  }
}

// The entries of a merged depth-first iterator: (text, id, score).
std::vector<std::tuple<std::string, uint64_t, float>> DrainMerged(TokenDictionaryIterator* it) {
  std::vector<std::tuple<std::string, uint64_t, float>> out;
  // Uses up the iterator: it stands at its end afterwards and needs a Reset or another push before
  // it can be read again.
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    EXPECT_TRUE(it->GetTokenValue(&value));
    out.emplace_back(value.encoded_string, value.token_id, it->GetScore());
  }
  return out;
}

TEST_F(TokenDictionaryManagerTest, DepthFirstMergeFollowsMapOrder) {
  // Map order: (1, 4) "first", (1, 5) "second", (2, 4) "third".
  const FakeSpec specs[] = {
      {"second",
       1,
       5,
       {{"ka", TokenIdOf(1, 7), -2}, {"ka", TokenIdOf(1, 8), -3}, {"ki", TokenIdOf(1, 9), -1}}},
      {"first", 1, 4, {{"ka", TokenIdOf(1, 1), -1}, {"kb", TokenIdOf(1, 2), -5}}},
      {"third", 2, 4, {{"ka", TokenIdOf(2, 3), -4}}},
  };
  // Enrolled and listed as second, first, third, so a merge in setting order would fail. The order
  // must come from the (category, language) key.
  for (const FakeSpec& spec : specs) Enroll(spec);
  SetSetting({"second", "first", "third"});
  ASSERT_TRUE(manager_.RefreshData());

  // The merge the manager should give, computed from the specs: map order,
  // each dictionary's own order, filtered by category and (for target
  // pushes) without repeats of (category, text).
  auto expected = [&](int category, const std::string& query, bool target) {
    std::vector<std::tuple<std::string, uint64_t, float>> out;
    std::set<std::pair<int, std::string>> seen;
    for (const char* name : {"first", "second", "third"}) {
      const FakeSpec& spec = DictionarySpecs()[name];
      if (category != -1 && spec.category != category) continue;
      for (const FakeToken& token : spec.tokens) {
        if (token.text != query) continue;
        // The category is part of the key, so "ka" from "third" survives beside "ka" from "first".
        // For category -1 and query "ka", a source push yields four entries and a target push two.
        if (target && !seen.emplace(spec.category, token.text).second) continue;
        out.emplace_back(token.text, token.id, token.score);
      }
    }
    return out;
  };

  scoped_destroyable_ptr<TokenDictionaryIterator> it(manager_.GetIterator());
  ASSERT_NE(it, nullptr);
  // Before any push there are no entries and no level to pop. The separator is refused because no
  // fake accepts one.
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->Pop());
  EXPECT_FALSE(it->PushSeparator());

  struct Case {
    int category;
    bool target;
  };
  for (const Case& c :
       {Case{-1, false}, Case{-1, true}, Case{1, false}, Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE(std::to_string(c.category) + (c.target ? " target" : " source"));
    // Clears the stack between cases, so a target query does not build on the source segments of
    // the case before.
    it->Reset();
    // Language 26 lets the push reach dictionaries of languages 4 and 5 alike. "k" is accepted as
    // a prefix although no token equals it.
    ASSERT_TRUE(c.target ? it->PushTarget(c.category, 26, "k")
                         : it->PushSource(c.category, 26, "k"));
    ASSERT_TRUE(c.target ? it->PushTarget(c.category, 26, "a")
                         : it->PushSource(c.category, 26, "a"));
    // Counts pushes on the merged iterator, not the sum over the dictionaries that accepted them.
    EXPECT_EQ(it->GetNumQuerySegments(), 2);
    EXPECT_EQ(DrainMerged(it.get()), expected(c.category, "ka", c.target));
  }

  // A segment that no dictionary continues leaves the stack unchanged.
  it->Reset();
  ASSERT_TRUE(it->PushSource(1, 26, "k"));
  EXPECT_FALSE(it->PushSource(1, 26, "z"));
  // Only "second" continues with "i"; "first" refuses it and stays at "k".
  ASSERT_TRUE(it->PushSource(1, 26, "i"));
  EXPECT_EQ(DrainMerged(it.get()), expected(1, "ki", false));
  // Pop goes back to the level of "k", whose own matches are empty.
  EXPECT_TRUE(it->Pop());
  // This works only if the Pop spared "first", which had not taken the "i". Popping it as well
  // would remove its "k", and "b" alone starts none of its tokens.
  EXPECT_TRUE(it->PushSource(1, 4, "b"));
  EXPECT_EQ(DrainMerged(it.get()), expected(1, "kb", false));
  // Language 7 serves no dictionary.
  EXPECT_TRUE(it->Pop());
  // A refused push adds no level, so one more Pop removes "k" and the one after that fails.
  EXPECT_FALSE(it->PushSource(1, 7, "a"));
  EXPECT_TRUE(it->Pop());
  EXPECT_FALSE(it->Pop());
}

TEST_F(TokenDictionaryManagerTest, DepthFirstMergeSkipsEntriesItCannotRead) {
  Enroll({"d", 1, 4, {{"ka", 0, -1}}});
  SetSetting({"d"});
  ASSERT_TRUE(manager_.RefreshData());
  scoped_destroyable_ptr<TokenDictionaryIterator> it(manager_.GetIterator());
  ASSERT_TRUE(it->PushSource(1, 4, "ka"));
  // The merge does not look ahead at whether an entry can be read. The failed read uses the entry
  // up: afterwards the score is 0 and the iterator is Done.
  EXPECT_FALSE(it->Done());  // the dictionary iterator has an entry
  TokenValue value;
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_EQ(it->GetScore(), 0.0f);
  EXPECT_TRUE(it->Done());
}

TEST_F(TokenDictionaryManagerTest, BreadthFirstMergeKeepsEachCodePointOnce) {
  // The same id is used in two dictionaries of category 1, so it can show up twice for one lattice
  // span.
  const uint64_t cp_a = TokenIdOf(1, 'a') | kCodePointBit;
  Enroll({"first",
          1,
          4,
          {{"a", cp_a, -1, 0, 1},
           {"w", TokenIdOf(1, 5), -2, 0, 1},
           {"b", TokenIdOf(1, 6), -3, 1, 2}}});
  Enroll({"second",
          1,
          5,
          {{"a", cp_a, -4, 0, 1}, {"w", TokenIdOf(1, 5), -5, 0, 1}, {"a", cp_a, -6, 1, 2}}});
  Enroll({"third", 2, 4, {{"a", TokenIdOf(2, 'a') | kCodePointBit, -7, 0, 1}}});
  proto::DictionaryIteratorOptions options;
  options.set_data_id("second");
  // Inverted defaults, so the later checks cannot pass merely because the options were ignored.
  options.set_option_flag_1(!DictionaryIteratorOptions::Defaults().option_flag_1);
  options.set_option_flag_2(!DictionaryIteratorOptions::Defaults().option_flag_2);
  SetSetting({"first", "second", "third"}, {options});
  ASSERT_TRUE(manager_.RefreshData());

  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(manager_.GetBFSIterator());
  ASSERT_NE(it, nullptr);
  // Options reach the dictionary they name; the others get the defaults.
  const DictionaryIteratorOptions& defaults = DictionaryIteratorOptions::Defaults();
  EXPECT_NE(Model("second")->last_options().option_flag_1, defaults.option_flag_1);
  EXPECT_NE(Model("second")->last_options().option_flag_2, defaults.option_flag_2);
  EXPECT_EQ(Model("first")->last_options().option_flag_1, defaults.option_flag_1);
  EXPECT_EQ(Model("first")->last_options().option_flag_2, defaults.option_flag_2);
  EXPECT_TRUE(it->Done());
  TokenDictBFSIteratorInput input;
  input.end = 1;
  input.category = 2;
  it->Add(input);
  // The input names category 2, so it must reach "third" alone.
  EXPECT_EQ(Model("first")->adds() + Model("second")->adds(), 0);
  EXPECT_EQ(Model("third")->adds(), 1);

  // Entries ending at 1: (text, score, iterator index, local status id).
  auto drain = [&]() {
    std::vector<std::tuple<std::string, float, uint64_t, uint64_t>> out;
    for (; !it->Done(); it->Next()) {
      TokenValue value;
      uint64_t status = 0;
      EXPECT_TRUE(it->GetTokenValue(&value));
      EXPECT_TRUE(it->GetStatusId(&status));
      // A merged status id holds the iterator's index from bit 48 up and that iterator's local id
      // below. The "w" of "second" is (1 << 48) | 1, which splits into 1 and 1.
      out.emplace_back(value.encoded_string, it->GetScore(), status >> 48,
                       status & ((uint64_t{1} << 48) - 1));
    }
    return out;
  };
  it->PrepareEntries(1);
  using E = std::tuple<std::string, float, uint64_t, uint64_t>;
  // The "a" of "second" is dropped, as "first" already gave the same code-point id from start 0.
  // Both "w" entries stay because their shared id lacks the code-point bit, and the "a" of "third"
  // has another category in its id.
  EXPECT_THAT(drain(),
              ElementsAre(E{"a", -1, 0, 0}, E{"w", -2, 0, 1}, E{"w", -5, 1, 1}, E{"a", -7, 2, 0}));
  // A code point at another start position is kept.
  it->PrepareEntries(2);
  EXPECT_THAT(drain(), ElementsAre(E{"b", -3, 0, 2}, E{"a", -6, 1, 2}));

  // Status ids reach their own iterator.
  it->PrepareEntries(2);
  // Steps over "b" to the "a" of "second", whose status id is (1 << 48) | 2.
  it->Next();
  uint64_t status = 0;
  ASSERT_TRUE(it->GetStatusId(&status));
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(status, &range));
  EXPECT_EQ(range.start, 1);
  float weight = 0;
  ASSERT_TRUE(it->GetPathWeight(status, &weight));
  EXPECT_EQ(weight, 2.0f);
  // There are three iterators, so index 7 must be refused instead of being used for a lookup.
  EXPECT_FALSE(it->GetPathRange(uint64_t{7} << 48, &range));

  // An input ending at or before the prepared position makes it Done.
  ASSERT_FALSE(it->Done());
  input.end = 2;
  it->Add(input);
  // The fakes ignore Add and ResetFrom, so the merge itself has to invalidate its entries. They
  // can be read again only after another PrepareEntries.
  EXPECT_TRUE(it->Done());
  it->PrepareEntries(2);
  EXPECT_FALSE(it->Done());
  it->ResetFrom(2);
  EXPECT_TRUE(it->Done());
}

TEST_F(TokenDictionaryManagerTest, ReloadWhileIteratorsAreOpen) {
  Enroll({"d", 1, 4, {{"ka", TokenIdOf(1, 1), -1, 0, 1}}});
  SetSetting({"d"});
  ASSERT_TRUE(manager_.RefreshData());
  // The return value lets a caller poll cheaply: false means that neither the setting nor the data
  // has changed.
  EXPECT_FALSE(manager_.RefreshData());  // nothing changed

  scoped_destroyable_ptr<TokenDictionaryIterator> dfs(manager_.GetIterator());
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> bfs(manager_.GetBFSIterator());
  ASSERT_NE(dfs, nullptr);
  ASSERT_NE(bfs, nullptr);

  // The data manager replaces the dictionary; the manager notices and
  // reloads from the current setting, dropping its own reference.
  Enroll({"d", 1, 4, {{"ka", TokenIdOf(1, 2), -2, 0, 1}}});
  // The setting bytes are the same as before, so the change is noticed through the replaced data
  // alone.
  EXPECT_TRUE(manager_.RefreshData());
  {
    scoped_destroyable_ptr<TokenDictionaryIterator> fresh(manager_.GetIterator());
    ASSERT_TRUE(fresh->PushSource(1, 4, "ka"));
    EXPECT_THAT(DrainMerged(fresh.get()),
                ElementsAre(std::make_tuple("ka", TokenIdOf(1, 2), -2.0f)));
  }
  // Withdrawn: the obsolete check reloads and finds nothing.
  ASSERT_TRUE(data_.WithdrawData("d"));
  EXPECT_TRUE(manager_.RefreshData());
  EXPECT_EQ(manager_.GetCategory(), -2);
  EXPECT_EQ(manager_.GetIterator(), nullptr);
  // The setting still names "d", yet a refresh that already found nothing does not report a change
  // again.
  EXPECT_FALSE(manager_.RefreshData());

  // The old iterators still read the dictionary they were made from.
  ASSERT_TRUE(dfs->PushSource(1, 4, "ka"));
  // Id (1, 1) with score -1 proves that this is the old copy. The fake iterators point into the
  // dictionary's spec, so the merged iterators must keep that dictionary alive after the manager
  // has dropped it.
  EXPECT_THAT(DrainMerged(dfs.get()), ElementsAre(std::make_tuple("ka", TokenIdOf(1, 1), -1.0f)));
  bfs->PrepareEntries(1);
  TokenValue value;
  ASSERT_TRUE(bfs->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, TokenIdOf(1, 1));
}

TEST_F(TokenDictionaryManagerTest, ForwardOrderReadsItsOwnSetting) {
  Enroll({"d", 1, 4, {}});
  // Shares the managers and both setting names with manager_; only the flag differs, and it
  // decides which setting type is read.
  TokenDictionaryManager forward(&data_, &settings_, "e", "u", true);
  SetSetting({"d"});
  // The ordinary setting now lists "d", but the forward manager must not react to it.
  EXPECT_FALSE(forward.RefreshData());
  EXPECT_EQ(forward.GetCategory(), -2);
  proto::TokenDictionaryDataSetting setting;
  setting.add_data_ids("d");
  ASSERT_TRUE(settings_.EnrollSetting("e", "u", proto::FORWARD_TOKEN_DICTIONARY_DATA_SETTING,
                                      setting.SerializeAsString()));
  EXPECT_TRUE(forward.RefreshData());
  EXPECT_EQ(forward.GetCategory(), 1);
  EXPECT_EQ(forward.GetClassName(), "TokenDictionaryManager");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
