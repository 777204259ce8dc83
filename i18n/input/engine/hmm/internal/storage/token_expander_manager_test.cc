/*
 * Checks how the manager loads, chains and reloads expanders, using a DataManager and a
 * SettingManager with a fake expander as the model. Enroll puts a spec in a process-wide table and
 * enrolls a model whose load option is the key of that spec; SetSetting names the ids to use, and
 * RefreshData makes the manager load them. Expand then runs one token through an iterator and
 * collects what comes out. The manager loads nothing when it is constructed, so a test calls
 * RefreshData after a change before it looks at the result.
 */
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// One alternative: (token id, step score, token string).
struct ExpansionStep {
  uint64_t id;
  float score;
  std::string text = "";
};

// A fake expander: the ids it accepts and what each expands to (language 1).
struct FakeExpanderSpec {
  proto::TokenExpansionType type;
  // An id mapped to an empty list is accepted and yields nothing, while an absent id is refused.
  // The chained test relies on the difference: id 11 ends with no result, id 23 passes through
  // unchanged.
  std::map<uint64_t, std::vector<ExpansionStep>> expansions;
};

// The fakes share one class name and one blob, so the load option is what leads a loading expander
// to its spec here. The map is allocated once and not deleted, so no destructor runs for it at
// exit.
std::map<std::string, FakeExpanderSpec>& ExpanderSpecs() {
  static auto* specs = new std::map<std::string, FakeExpanderSpec>;
  return *specs;
}

class FakeExpanderIterator : public TokenExpanderInterface::Iterator {
 public:
  explicit FakeExpanderIterator(const FakeExpanderSpec* spec) : spec_(spec) {}
  bool Reset(const TokenValue& token) override {
    const auto it = spec_->expansions.find(token.token_id);
    // Refusal leaves steps_ and pos_ as they were, so an iterator that was never accepted stays
    // Done.
    if (it == spec_->expansions.end()) return false;
    steps_ = &it->second;
    pos_ = 0;
    return true;
  }
  bool Get(TokenValue* out, float* score) const override {
    if (Done()) return false;
    out->token_id = (*steps_)[pos_].id;
    out->language_id = 1;
    out->encoded_string = (*steps_)[pos_].text;
    *score = (*steps_)[pos_].score;
    return true;
  }
  void Next() override { ++pos_; }
  bool Done() const override { return steps_ == nullptr || pos_ >= steps_->size(); }
  void Destroy() override { delete this; }

 private:
  // Points into the expander that made the iterator, so that expander has to outlive it.
  const FakeExpanderSpec* spec_;
  const std::vector<ExpansionStep>* steps_ = nullptr;
  size_t pos_ = 0;
};

class FakeTokenExpander : public TokenExpanderInterface {
 public:
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override {
    const auto it = ExpanderSpecs().find(load_option);
    if (it == ExpanderSpecs().end()) return absl::InternalError("no such fake");
    // Copied, so that enrolling another spec under the same id, or clearing the table, leaves an
    // expander that is already loaded unchanged. ReloadWhileAnIteratorIsOpen depends on this.
    spec_ = it->second;
    return chunk.GetSize();
  }
  std::string GetClassName() const override { return "FakeTokenExpander"; }
  bool Persist(StoragePersisterInterface*) const override { return false; }
  uint64_t GetSerializedSizeInBytes() const override { return 0; }
  proto::TokenExpansionType GetExpansionType() const override { return spec_.type; }
  Iterator* GetIterator() const override { return new FakeExpanderIterator(&spec_); }

 private:
  FakeExpanderSpec spec_;
};

// The registered name has to equal the class name that Enroll puts in DataInfo.
REGISTER_DATA_MODEL(FakeTokenExpander, "FakeTokenExpander");

TokenValue ExpanderInput(uint64_t id) {
  TokenValue value;
  value.token_id = id;
  value.language_id = 1;
  return value;
}

class TokenExpanderManagerTest : public ::testing::Test {
 protected:
  TokenExpanderManagerTest() : dir_("token_expander_manager_test") {
    tools::WriteFile(dir_.path() / "blob", "fake");
  }
  // Clears the specs so that the next test starts with none. The manager is destroyed after this
  // body, but loaded expanders hold their own copies.
  ~TokenExpanderManagerTest() override { ExpanderSpecs().clear(); }

  void Enroll(const std::string& id, const FakeExpanderSpec& spec) {
    // Assignment replaces the spec of an id that is enrolled again, and it comes before EnrollData
    // so that a load finds the new one.
    ExpanderSpecs()[id] = spec;
    DataInfo info("FakeTokenExpander", (dir_.path() / "blob").string());
    info.load_option = id;
    ASSERT_TRUE(data_.EnrollData(id, info));
  }
  void SetSetting(const std::vector<std::string>& ids) {
    proto::DataIdList list;
    for (const std::string& id : ids) list.add_data_id(id);
    ASSERT_TRUE(settings_.EnrollSetting("e", "u", proto::TOKEN_EXPANDER_DATA_SETTING,
                                        list.SerializeAsString()));
  }
  // (token id, score) of every expansion of `id` through `types`.
  std::vector<std::pair<uint64_t, float>> Expand(std::vector<proto::TokenExpansionType> types,
                                                 uint64_t id) {
    scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(manager_.GetIterator(types));
    EXPECT_TRUE(it->Done());
    EXPECT_TRUE(it->Reset(ExpanderInput(id)));
    std::vector<std::pair<uint64_t, float>> out;
    for (; !it->Done(); it->Next()) {
      TokenValue value;
      // Starts at a value no case expects, so a Get that fails to write a score of 0 for a token
      // passed through shows up as 1.
      float score = 1;
      EXPECT_TRUE(it->Get(&value, &score));
      out.emplace_back(value.token_id, score);
    }
    return out;
  }

  tools::TempDir dir_;
  DataManager data_;
  SettingManager settings_;
  // Declared last because it takes the addresses of data_ and settings_; it is therefore built
  // after them and destroyed before them.
  TokenExpanderManager manager_{&data_, &settings_, "e", "u"};
};

TEST_F(TokenExpanderManagerTest, LoadGroupsByTypeAndSkipsWhatItCannotUse) {
  Enroll("initial", {proto::INITIAL, {}});
  Enroll("fuzzy", {proto::FUZZY, {}});
  Enroll("undefined", {proto::UNDEFINED, {}});
  tools::LogCapture log;
  // "reconversion" is not enrolled and "undefined" loads with an unusable type. "fuzzy" comes
  // after both, which shows that a bad id does not end the loading of the list.
  SetSetting({"initial", "undefined", "reconversion", "fuzzy"});
  manager_.RefreshData();
  EXPECT_TRUE(manager_.IsExpanderSupported(proto::INITIAL));
  EXPECT_TRUE(manager_.IsExpanderSupported(proto::FUZZY));
  EXPECT_FALSE(manager_.IsExpanderSupported(proto::UNDEFINED));
  EXPECT_FALSE(manager_.IsExpanderSupported(proto::RECONVERSION));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "The type of token expander undefinedis invalid."));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Could not find token expander interface with id reconversion"));

  // A lone 0xff is a varint byte that announces another byte, so the list cannot be parsed. The
  // expanders loaded before are dropped, not kept.
  settings_.EnrollSetting("e", "u", proto::TOKEN_EXPANDER_DATA_SETTING, "\xff");
  manager_.RefreshData();
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Parse token expansion setting failed."));
  EXPECT_FALSE(manager_.IsExpanderSupported(proto::INITIAL));

  SetSetting({"initial"});
  manager_.RefreshData();
  EXPECT_TRUE(manager_.IsExpanderSupported(proto::INITIAL));
  // A withdrawn setting reads as an empty list.
  settings_.EnrollSetting("e", "u", proto::TOKEN_EXPANDER_DATA_SETTING, "");
  manager_.RefreshData();
  EXPECT_FALSE(manager_.IsExpanderSupported(proto::INITIAL));
}

TEST_F(TokenExpanderManagerTest, ChainedExpansionKeepsTheBestSum) {
  // 10 -> 20 (-1), 21 (-0.5), 22 (-4); 11 accepted, yields nothing.
  Enroll("initial", {proto::INITIAL, {{10, {{20, -1}, {21, -0.5f}, {22, -4}}}, {11, {}}}});
  // 20 -> 30 (-2); 21 -> 30 (-3), 31 (-1); 22 -> 22 (0). 23 is not handled.
  Enroll("fuzzy", {proto::FUZZY, {{20, {{30, -2}}}, {21, {{30, -3}, {31, -1}}}, {22, {{22, 0}}}}});
  // 30 -> 40 (-1) and 41 (-1) with one id: one entry.
  Enroll("fuzzy2", {proto::FUZZY, {{30, {{40, -1, "x"}, {40, -0.25f, "y"}}}}});
  // "fuzzy2" is enrolled but not named here, so its expansions of 30 play no part in the cases
  // below.
  SetSetting({"initial", "fuzzy"});
  manager_.RefreshData();

  struct Case {
    std::vector<proto::TokenExpansionType> types;
    uint64_t id;
    // Compared in order. Starting from 10, the second step reaches 30 and 31 before 22, yet 22 is
    // expected first: the results come in ascending id, not in the order reached.
    std::vector<std::pair<uint64_t, float>> expected;
  };
  const Case cases[] = {
      // 30: max(-1 + -2, -0.5 + -3) = -3; 31: -0.5 + -1; 22 stays itself.
      {{proto::INITIAL, proto::FUZZY}, 10, {{22, -4}, {30, -3}, {31, -1.5f}}},
      {{proto::INITIAL}, 10, {{20, -1}, {21, -0.5f}, {22, -4}}},
      // FUZZY first: 10 passes through, then INITIAL expands it.
      {{proto::FUZZY, proto::INITIAL}, 10, {{20, -1}, {21, -0.5f}, {22, -4}}},
      {{proto::INITIAL, proto::FUZZY}, 23, {{23, 0}}},
      {{proto::INITIAL, proto::FUZZY}, 11, {}},
      {{proto::RECONVERSION}, 10, {{10, 0}}},
      {{}, 10, {{10, 0}}},
      // A type named twice applies twice: 20 -> 30 -> (not handled) 30.
      {{proto::FUZZY, proto::FUZZY}, 20, {{30, -2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.types) + " on " + std::to_string(c.id));
    // Exact comparison works because the scores are sums of binary fractions, such as -0.5 + -1 =
    // -1.5.
    EXPECT_EQ(Expand(c.types, c.id), c.expected);
  }

  // Alternatives equal in language, id and flag are one entry: the first
  // string stays, the best score wins.
  SetSetting({"fuzzy2"});
  manager_.RefreshData();
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(manager_.GetIterator({proto::FUZZY}));
  ASSERT_TRUE(it->Reset(ExpanderInput(30)));
  TokenValue value;
  float score = 0;
  // Either output may be null, and reading does not advance: both calls see the same entry.
  ASSERT_TRUE(it->Get(&value, nullptr));
  ASSERT_TRUE(it->Get(nullptr, &score));
  EXPECT_EQ(value.encoded_string, "x");
  EXPECT_EQ(score, -0.25f);
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->Get(&value, &score));
}

TEST_F(TokenExpanderManagerTest, ReloadWhileAnIteratorIsOpen) {
  Enroll("initial", {proto::INITIAL, {{10, {{20, -1}}}}});
  SetSetting({"initial"});
  manager_.RefreshData();
  // Made from the first expander but not yet Reset, so it holds no results, only its hold on that
  // expander.
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> old(
      manager_.GetIterator({proto::INITIAL}));

  // Re-enrolled: the obsolete check reloads the current model.
  Enroll("initial", {proto::INITIAL, {{10, {{21, -2}}}}});
  manager_.RefreshData();
  EXPECT_THAT(Expand({proto::INITIAL}, 10), ElementsAre(Pair(21, -2)));
  // Withdrawn: the reload finds nothing.
  ASSERT_TRUE(data_.WithdrawData("initial"));
  // The setting still names "initial", but the id can no longer be found, so the type loses its
  // only expander.
  manager_.RefreshData();
  EXPECT_FALSE(manager_.IsExpanderSupported(proto::INITIAL));

  // The old iterator still expands with the expander it was made from.
  ASSERT_TRUE(old->Reset(ExpanderInput(10)));
  TokenValue value;
  float score = 0;
  ASSERT_TRUE(old->Get(&value, &score));
  // 20 with -1 comes from the first spec; the second would have given 21 with -2.
  EXPECT_EQ(value.token_id, 20u);
  EXPECT_EQ(score, -1);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
