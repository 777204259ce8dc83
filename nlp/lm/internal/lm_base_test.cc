/*
 * Checks the operations LMBase builds on a model's primitives, and its default answers, against a
 * small arithmetic model. FakeLM gives scores that can be worked out by hand and records the
 * n-grams and tags it is handed, so a test can check both a result and the route to it. The scores
 * are small whole numbers, which float holds exactly, so plain equality is enough. Tests that need
 * a model build their own, so recorded calls do not carry over from one test to the next.
 */
#include "nlp/lm/public/lm_base.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tools/testing/log_capture.h"

namespace nlp_lm {
namespace {

// Words "w0".."w9" are ids 0-9, anything else 99; "<s>" 10 and "</s>" 11.
// A history is the previous word id + 1 (0: none), expandable up to 100.
// An n-gram scores -(10 * nwords + sum of its ids).
class FakeLM : public LMBase {
 public:
  std::string LMType() const override { return "fake"; }
  WordID String2WordID(const std::string& word) const override {
    if (word == "<s>") return 10;
    if (word == "</s>") return 11;
    if (word.size() == 2 && word[0] == 'w') return word[1] - '0';
    return 99;
  }
  std::string WordID2String(WordID id) const override { return "w" + std::to_string(id); }
  int VocSize() const override { return 12; }
  WordID MaxTermID() const override { return 11; }
  WordID SentenceStartID() const override { return 10; }
  WordID SentenceEndID() const override { return 11; }
  WordID UnkID() const override { return 99; }
  WordID NoneID() const override { return kInvalidWordID; }
  WordID UnkNotInTestvocID() const override { return kInvalidWordID; }
  History NullHistory() const override { return 0; }
  History SentenceStartHistory() const override { return 11; }
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override {
    // Recorded so that a test can see how a composite expanded its history; the vector is mutable
    // because lookups are const.
    lookups.push_back(std::vector<WordID>(ids, ids + nwords));
    float score = -10.0f * nwords;
    for (int i = 0; i < nwords; ++i) score -= ids[i];
    // Needs at least one word. Only the last id survives in the history: after [1 2] it is 3, and
    // the next lookup sees just the word 2 as context.
    if (new_history != nullptr) *new_history = ids[nwords - 1] + 1;
    if (nwords_found != nullptr) *nwords_found = nwords;
    return score;
  }
  bool FindHistory(History history, WordID* ids, int* nwords) const override {
    // A refusal leaves both outputs unwritten, so they must not be read after false.
    if (history > 100) return false;
    *nwords = history == 0 ? 0 : 1;
    if (history != 0) ids[0] = static_cast<WordID>(history - 1);
    return true;
  }
  // The offset of 1000 tells this route apart from LookupNGram: for a last word 2 the history is
  // 1002 here and 3 there.
  History GetHistoryFromNGram(const WordID* ids, int nwords) const override {
    return nwords == 0 ? 0 : ids[nwords - 1] + 1000;
  }
  int StoredMaxOrder() const override { return 2; }
  int UsedMaxOrder() const override { return 2; }
  void SetMaxOrder(int) override {}
  // GetDefaultTag is not overridden, so it keeps answering kNoTag whatever is recorded here.
  void SetDefaultTag(uint32_t tag) override { tags_set.push_back(tag); }

  mutable std::vector<std::vector<WordID>> lookups;
  std::vector<uint32_t> tags_set;
};

TEST(LMBaseTest, NGramToDebugString) {
  const LMBase::WordID ids[] = {1, 2, 3};
  // Tag 0 is an ordinary tag and gets its prefix; only kNoTag drops it.
  struct Case {
    uint32_t tag;
    int nwords;
    const char* expected;
  } cases[] = {
      {LMBase::kNoTag, 3, "[1 2 3]"},
      {LMBase::kNoTag, 0, "[]"},
      {7, 3, "7:[1 2 3]"},
      {0, 1, "0:[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LMBase::NGramToDebugString(c.tag, ids, c.nwords), c.expected);
  }
  // With zero words the id pointer may be null.
  EXPECT_EQ(LMBase::NGramToDebugString(nullptr, 0), "[]");
}

TEST(LMBaseTest, LookupExpandsTheHistoryAndAppendsTheWord) {
  FakeLM lm;
  LMBase::History next = 0;
  // History 4 expands to the word 3, so [3 2] is scored: 20 for two words plus 5 for the ids. The
  // new history is 2 + 1 = 3.
  EXPECT_EQ(lm.Lookup(4, 2, &next, nullptr), -(20.0f + 3 + 2));
  EXPECT_EQ(next, 3u);
  ASSERT_EQ(lm.lookups.size(), 1u);
  EXPECT_EQ(lm.lookups[0], (std::vector<LMBase::WordID>{3, 2}));
  // A history the model cannot expand: the word is scored alone.
  EXPECT_EQ(lm.Lookup(500, 2, nullptr, nullptr), -(10.0f + 2));
  // GetHistory keeps the last UsedMaxOrder() - 1 ids.
  EXPECT_EQ(lm.GetHistory(4, 2), 1002u);
  EXPECT_EQ(lm.HistoryToDebugString(4), "[3]");
  // 0x1F4 is 500, above the 100 up to which FindHistory expands.
  EXPECT_EQ(lm.HistoryToDebugString(0x1F4), "[*UNKNOWN HISTORY 0x1f4*]");
}

TEST(LMBaseTest, LookupSequenceSumsFromTheSentenceStart) {
  FakeLM lm;
  // Empty, both flags: the sentence end after the sentence-start history.
  EXPECT_EQ(lm.LookupSequence(nullptr, 0, true, true), -(20.0f + 10 + 11));
  // Without the start flag the first word has no context. The sum is -11 - 23 - 33 = -67; the last
  // n-gram lacks the 1 because a history holds a single word.
  const LMBase::WordID ids[] = {1, 2};
  // [1], [1 2], [2 11].
  EXPECT_EQ(lm.LookupSequence(ids, 2, false, true), -(10.0f + 1) - (20.0f + 3) - (20.0f + 13));
}

TEST(LMBaseTest, SynchronousLookupScoresEachNGram) {
  FakeLM lm;
  std::vector<float> costs;
  std::vector<int> found;
  // Doubled and outer blanks must not count as words: the first string has two, -(20 + 1 + 2), and
  // the second one, -(10 + 3).
  EXPECT_TRUE(lm.SynchronousLookup({"w1  w2", " w3 "}, &costs, &found));
  EXPECT_EQ(costs, (std::vector<float>{-23.0f, -13.0f}));
  EXPECT_EQ(found, (std::vector<int>{2, 1}));
  int one_found = -1;
  EXPECT_EQ(lm.SynchronousLookupOne("w4", &one_found), -14.0f);
  EXPECT_EQ(one_found, 1);
}

// A string without words is refused, not scored as the likeliest n-gram;
// the others are scored (it does not stop the process).
TEST(LMBaseTest, SynchronousLookupRefusesAStringWithoutWords) {
  const float kRefused = -std::numeric_limits<float>::infinity();
  for (const std::string& blank : {std::string("   "), std::string(" "), std::string()}) {
    SCOPED_TRACE("\"" + blank + "\"");
    FakeLM lm;
    std::vector<float> costs;
    std::vector<int> found;
    tools::LogCapture log;
    // The blank string stands between two good ones, so the costs show that scoring goes on after
    // a refusal and that each result keeps its position.
    EXPECT_FALSE(lm.SynchronousLookup({"w1  w2", blank, "w3"}, &costs, &found));
    EXPECT_EQ(costs, (std::vector<float>{-23.0f, kRefused, -13.0f}));
    EXPECT_EQ(found, (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "An n-gram without words is refused."));
    int one_found = -1;
    EXPECT_EQ(lm.SynchronousLookupOne(blank, &one_found), kRefused);
    EXPECT_EQ(one_found, 0);
  }
}

TEST(LMBaseTest, SynchronousLookupSequenceWithTheDefaultTagSetsNoTag) {
  FakeLM lm;
  EXPECT_EQ(lm.GetDefaultTag(), 0xFFFFFFFFu);
  EXPECT_EQ(lm.SynchronousLookupSequence({"w1"}, false, false), -11.0f);
  EXPECT_TRUE(lm.tags_set.empty());
  std::vector<float> costs;
  // FakeLM scores alike under every tag, so the equal costs say nothing about switching; the
  // recorded tags do.
  lm.SynchronousLookupSequence({5, 6}, {"w1"}, false, false, &costs);
  EXPECT_EQ(costs, (std::vector<float>{-11.0f, -11.0f}));
  // Switched to 5, to 6, then back to the default tag.
  EXPECT_EQ(lm.tags_set, (std::vector<uint32_t>{5, 6, 0xFFFFFFFF}));
}

TEST(LMBaseTest, UnsupportedOperationsAnswerNeutrally) {
  FakeLM lm;
  // A nonzero start value, so that the 0 below proves the default wrote the output.
  int count = 7;
  lm.LookupNGramNextWords(nullptr, 0, 5, &count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, 0);
  count = 7;
  // Filled beforehand to show that the default resets the count but leaves the id vector as it
  // was.
  std::vector<LMBase::WordID> ids = {42};
  std::vector<float> scores = {1.0f};
  lm.LookupNGramNextWordsContinuedBackoff(nullptr, 0, 5, &count, &ids, &scores, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, (std::vector<LMBase::WordID>{42}));
  uint64_t raw = 9;
  int found = 9;
  lm.StartRawLookup(1, 2, &raw, &found);
  EXPECT_EQ(raw, 0u);
  EXPECT_EQ(found, 0);
  lm.SetParameter("name", "value");
  lm.SetWeights({1.0f});
  lm.SetStupidFactors({1.0f});
  lm.ResetStaticCache(10);
  std::string value;
  EXPECT_FALSE(lm.GetParameter("name", &value));
  std::map<std::string, double> stats = {{"a", 1.0}};
  lm.GetStats(&stats);
  EXPECT_TRUE(stats.empty());
  // A null output must be accepted without a crash.
  lm.Strings2WordIDs({"w1"}, nullptr);
  std::vector<LMBase::WordID> mapped;
  lm.Strings2WordIDs({"w1", "<s>", "zz"}, &mapped);
  EXPECT_EQ(mapped, (std::vector<LMBase::WordID>{1, 10, 99}));
}

}  // namespace
}  // namespace nlp_lm
