/*
 * Exercises a breadth-first trie search template with a tiny trie kind built on a sorted set of
 * strings. Inputs are added as edges between positions; each one extends the statuses that end
 * where it starts, or begins a new path, and the result is kept under the position where it ends.
 * A test then prepares a position and steps through the complete keys found there, or asks about
 * one status through an id made of position and index. The later tests plug in a pruner and a path
 * arbiter, and push positions, lengths and counts to their limits. A small status container is
 * tested on its own at the end.
 */
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::lattice::EdgeStub;
using lib::lattice::Range;
using ::testing::ElementsAre;
using trie_testing::Input;

// A trie kind for the template alone: the keys are a sorted set and a
// status is the key bytes of the path so far. Every push checks that the
// template rebuilds the bytes of the status it extends.
class SetTrieIterator : public BFSTrieIteratorBase<std::string> {
 public:
  // Only the pointer to the keys is kept, so the set must outlive the iterator; the tests declare
  // the set first for that reason.
  SetTrieIterator(const std::set<std::string>* keys,
                  const TrieInterface::BFSIteratorOptions& options)
      : BFSTrieIteratorBase(options), keys_(keys) {}

  using BFSTrieIteratorBase::GetQuery;
  using BFSTrieIteratorBase::GetQuerySuffix;
  using BFSTrieIteratorBase::GetStatus;

  // Raised in Push and read by the test of rebuilt queries, which expects it to stay 0.
  int query_mismatches = 0;

 protected:
  // Here start and index locate the status being extended, not the new one: start is where that
  // path ends and the new input begins. The same pair is what GetQuery takes.
  bool Push(absl::string_view key, const std::string& from, int32_t start, int32_t index,
            std::string* out) override {
    std::string query;
    if (!GetQuery(start, index, &query) || query != from) ++query_mismatches;
    *out = from + std::string(key);
    // Refusing a status that no key begins with ends the path here. With the keys a and ab,
    // extending a by b is accepted, while extending it by a gives aa and is refused.
    return IsPrefix(*out);
  }
  // Begins a path, so there is no earlier status and no query to compare with.
  bool PushFromRoot(absl::string_view key, std::string* out) override {
    *out = std::string(key);
    return IsPrefix(*out);
  }
  // Collects the keys for one status. Keys sharing a prefix are neighbours in a sorted set, so the
  // scan starts at the first key not below the status and stops at the first one without the
  // prefix. For the status ab among a, ab, abc, abd, b and bcc, prefix mode collects ab, abc and
  // abd, and exact mode only ab.
  bool PrepareEntry(const std::string& status, bool prefix, int32_t /*position*/,
                    int32_t /*index*/) override {
    entries_.clear();
    // Kept because in prefix mode an entry may be longer than the status, and IsEntryKeyExactMatch
    // has to tell the two apart.
    exact_ = status;
    for (auto it = keys_->lower_bound(status); it != keys_->end(); ++it) {
      if (it->compare(0, status.size(), status) != 0) break;
      if (prefix || *it == status) entries_.push_back(*it);
    }
    next_ = 0;
    // False means the status is at best the beginning of a longer key, with nothing to list.
    return !entries_.empty();
  }
  void NextEntry() override { ++next_; }
  // Also true before the first PrepareEntry, when the list is empty and next_ is 0. The entry
  // getters index entries_ directly, so they may be called only while this is false.
  bool EntryDone() const override { return next_ >= entries_.size(); }
  // The node id is the rank of the key in the set. The lookup cannot miss, since the entries were
  // copied from that same set.
  bool GetEntryNodeId(uint32_t* node_id) const override {
    *node_id = static_cast<uint32_t>(std::distance(keys_->begin(), keys_->find(entries_[next_])));
    return true;
  }
  // The value of an entry is the length of its key as a 32-bit integer, so abc yields 3.
  bool GetEntryValue(MemoryChunk* value) const override {
    return memory_chunk_utils::ResizeAndCopy(static_cast<int32_t>(entries_[next_].size()), value);
  }
  bool GetEntryValueIndex(uint64_t* value_index) const override {
    *value_index = 0;
    return true;
  }
  bool GetEntryKey(std::string* key) const override {
    *key = entries_[next_];
    return true;
  }
  bool IsEntryKeyExactMatch() const override { return entries_[next_] == exact_; }

 private:
  // One lookup is enough: if any key begins with the bytes, the first key not below them does too.
  // With abcdef and abx, the bytes abc land on abcdef and match, while abcc lands on the same key
  // and fails.
  bool IsPrefix(const std::string& bytes) const {
    auto it = keys_->lower_bound(bytes);
    return it != keys_->end() && it->compare(0, bytes.size(), bytes) == 0;
  }

  const std::set<std::string>* keys_;
  std::vector<std::string> entries_;
  std::string exact_;
  size_t next_ = 0;
};

using Iterator = scoped_destroyable_ptr<SetTrieIterator>;

Iterator NewIterator(const std::set<std::string>* keys,
                     const TrieInterface::BFSIteratorOptions& options = {}) {
  return Iterator(new SetTrieIterator(keys, options));
}

// A copy of what the iterator reports for one entry, so that a whole position can be compared at
// once. The range belongs to the path, not the key, and input_edges counts epsilon inputs as well.
struct Entry {
  std::string key;
  Range range;
  uint32_t input_edges;
  bool exact;
};

bool operator==(const Entry& a, const Entry& b) {
  return a.key == b.key && a.range == b.range && a.input_edges == b.input_edges &&
         a.exact == b.exact;
}

// GoogleTest finds this by argument-dependent lookup and uses it to show entries readably when a
// comparison fails.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.key << " [" << e.range.start << ", " << e.range.end << ") " << e.input_edges
      << (e.exact ? " exact}" : "}");
}

// Drains the iteration, which is therefore done on return. The result of PrepareEntries is not
// needed: at a position without entries the loop ends at once and the list is empty.
std::vector<Entry> Entries(TrieInterface::BFSIterator* it, int32_t position) {
  std::vector<Entry> entries;
  for (it->PrepareEntries(position); !it->Done(); it->Next()) {
    Entry entry;
    uint32_t id;
    // EXPECT is used because GoogleTest's fatal assertions need a function that returns void. The
    // id must be fetched first, as the range and the edge count are looked up by it.
    EXPECT_TRUE(it->GetStatusId(&id));
    EXPECT_TRUE(it->GetKey(&entry.key));
    EXPECT_TRUE(it->GetPathRange(id, &entry.range));
    entry.input_edges = it->GetInputEdgeCount(id);
    entry.exact = it->IsKeyExactMatch();
    entries.push_back(entry);
  }
  return entries;
}

TEST(BFSTrieIteratorBaseTest, QueriesAreRebuiltFromTheStoredInputs) {
  const std::set<std::string> keys = {"abcdef", "abx"};
  TrieInterface::BFSIteratorOptions options;
  // Needed for the second c: abcc begins no key, so the path gets past that input only by treating
  // it as a repeat of the previous one.
  options.allow_duplicate = true;
  Iterator it = NewIterator(&keys, options);
  it->Add(Input(0, 1, "ab"));
  it->Add(Input(1, 2, ""));  // epsilon
  it->Add(Input(2, 3, "c"));
  it->Add(Input(3, 4, "c"));  // duplicate of c
  it->Add(Input(4, 5, "def"));
  EXPECT_EQ(it->query_mismatches, 0);
  const auto* status = it->GetStatus(5, 0);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->status, "abcdef");
  // Bytes and inputs are counted apart: 2 + 0 + 1 + 0 + 3 gives 6 bytes, while the epsilon and the
  // duplicate still count among the 5 inputs.
  EXPECT_EQ(status->key_length, 6);
  EXPECT_EQ(status->input_edge_count, 5);
  std::string out;
  ASSERT_TRUE(it->GetQuery(5, 0, &out));
  EXPECT_EQ(out, "abcdef");
  // The lengths cut inside an input, at its edge and across several: 1 splits def, 4 reaches over
  // the duplicate to c, and 5 splits ab beyond the epsilon.
  for (const auto& [n, suffix] : std::vector<std::pair<int, std::string>>{
           {0, ""}, {1, "f"}, {3, "def"}, {4, "cdef"}, {5, "bcdef"}, {6, "abcdef"}}) {
    ASSERT_TRUE(it->GetQuerySuffix(5, 0, n, &out)) << n;
    EXPECT_EQ(out, suffix);
  }
  // The path has 6 bytes, so a suffix of 7 is refused rather than shortened.
  EXPECT_FALSE(it->GetQuerySuffix(5, 0, 7, &out));
  EXPECT_FALSE(it->GetQuerySuffix(5, 0, -1, &out));
  // Position 5 holds a single status, as neither c nor def begins a key, and nothing ends at
  // position 6.
  EXPECT_FALSE(it->GetQuery(5, 1, &out));
  EXPECT_FALSE(it->GetQuery(6, 0, &out));
  std::vector<EdgeStub> path;
  ASSERT_TRUE(
      it->GetReversedLatticeEdgePath(BFSTrieIteratorBase<std::string>::MakeStatusId(5, 0), &path));
  EXPECT_EQ(path.size(), 5u);
}

TEST(BFSTrieIteratorBaseTest, StartsExtensionsAndTheirRules) {
  const std::set<std::string> keys = {"a", "ab", "b", "ba"};
  // The expected entries are compared as a vector, so their order counts too: an extended path
  // comes before one newly started by the same input.
  struct Case {
    std::string name;
    TrieInterface::BFSIteratorOptions options;
    std::vector<BFSIteratorInput> inputs;
    int32_t position;
    std::vector<Entry> expected;
  };
  // The first two flags govern how this input may join: by starting a path or by extending one.
  // The last governs what may follow it: a path ending in an input that is not extendable takes no
  // further key bytes, though an epsilon can still lengthen it.
  auto input = [](int32_t start, int32_t end, const char* key, bool can_start, bool can_extend,
                  bool extendable) {
    BFSIteratorInput in = Input(start, end, key);
    in.can_start = can_start;
    in.can_extend = can_extend;
    in.extendable = extendable;
    return in;
  };
  TrieInterface::BFSIteratorOptions defaults, only_at_start, no_epsilon;
  only_at_start.new_paths_only_at_start = true;
  no_epsilon.allow_epsilon = false;
  // In the epsilon case, the first input starts an empty path at 0. The a then extends it and also
  // starts a path at 1, and the last epsilon carries both to 3. That epsilon starts no path of its
  // own, so the edge counts are 3 and 2.
  const std::vector<Case> cases = {
      {"extend and start anew",
       defaults,
       {input(0, 1, "a", true, true, true), input(1, 2, "b", true, true, true)},
       2,
       {{"ab", {0, 2}, 2, true}, {"b", {1, 2}, 1, true}}},
      {"cannot extend",
       defaults,
       {input(0, 1, "a", true, true, true), input(1, 2, "b", true, false, true)},
       2,
       {{"b", {1, 2}, 1, true}}},
      {"cannot start",
       defaults,
       {input(0, 1, "a", true, true, true), input(1, 2, "b", false, true, true)},
       2,
       {{"ab", {0, 2}, 2, true}}},
      {"not extendable",
       defaults,
       {input(0, 1, "a", true, true, false), input(1, 2, "b", true, true, true)},
       2,
       {{"b", {1, 2}, 1, true}}},
      {"not extendable, but an epsilon carries it",
       defaults,
       {input(0, 1, "a", true, true, false), input(1, 2, "", true, true, true)},
       2,
       {{"a", {0, 2}, 2, true}}},
      {"epsilon carries paths, starts only at 0",
       defaults,
       {input(0, 1, "", true, true, true), input(1, 2, "a", true, true, true),
        input(2, 3, "", true, true, true)},
       3,
       {{"a", {0, 3}, 3, true}, {"a", {1, 3}, 2, true}}},
      {"no epsilon",
       no_epsilon,
       {input(0, 1, "a", true, true, true), input(1, 2, "", true, true, true)},
       2,
       {}},
      {"new paths only at the start",
       only_at_start,
       {input(0, 1, "a", true, true, true), input(1, 2, "b", true, true, true)},
       2,
       {{"ab", {0, 2}, 2, true}}},
      {"new paths only at the start, unless it cannot extend",
       only_at_start,
       {input(0, 1, "a", true, true, true), input(1, 2, "b", true, false, true)},
       2,
       {{"b", {1, 2}, 1, true}}},
  };
  for (const Case& c : cases) {
    // A fresh iterator for each case keeps positions filled by one case out of the next.
    Iterator it = NewIterator(&keys, c.options);
    for (const BFSIteratorInput& in : c.inputs) it->Add(in);
    EXPECT_EQ(Entries(it.get(), c.position), c.expected) << c.name;
  }
}

TEST(BFSTrieIteratorBaseTest, SeparatorsAndResets) {
  const std::set<std::string> keys = {"a", "ab", "abc", "b", "bc", "c"};
  Iterator it = NewIterator(&keys);
  it->Add(Input(0, 1, "a"));
  // Paths may not run across position 1 from here on. Without this, ab with the range 0 to 2 would
  // be listed as well, since it is a key.
  it->SetSeparator(1);
  it->Add(Input(1, 2, "b"));
  EXPECT_THAT(Entries(it.get(), 2), ElementsAre(Entry{"b", {1, 2}, 1, true}));
  it->Add(Input(2, 3, "c"));
  it->Add(Input(3, 4, "c"));
  ASSERT_TRUE(it->PrepareEntries(4));
  // Dropping positions from 3 on ends an iteration at 4, and those
  // positions may be filled anew.
  it->ResetFrom(3);
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->PrepareEntries(3));
  // An id is only a position and an index. This one is refused while position 3 is empty and
  // becomes valid again once the position is refilled, then naming the path bc.
  uint32_t id = BFSTrieIteratorBase<std::string>::MakeStatusId(3, 0);
  float weight;
  EXPECT_FALSE(it->GetPathWeight(id, &weight));
  it->Add(Input(2, 3, "c", 1.5f));
  EXPECT_THAT(Entries(it.get(), 3),
              ElementsAre(Entry{"bc", {1, 3}, 2, true}, Entry{"c", {2, 3}, 1, true}));
  ASSERT_TRUE(it->GetPathWeight(id, &weight));
  EXPECT_EQ(weight, 1.5f);
  // An iteration of a position below the reset goes on.
  ASSERT_TRUE(it->PrepareEntries(2));
  it->ResetFrom(3);
  EXPECT_FALSE(it->Done());
  // Drops position 2 as well, which ends the iteration still open there.
  it->ResetFrom(0);
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->PrepareEntries(1));
}

TEST(BFSTrieIteratorBaseTest, StatusIdsAndPathQueries) {
  const std::set<std::string> keys = {"a", "b", "c", "ab", "abc"};
  Iterator it = NewIterator(&keys);
  BFSIteratorInput first = Input(0, 4, "a", -1.0f, 7);
  first.property_bits = 0x1;
  it->Add(first);
  // The b first extends a to ab and then starts its own path, giving indexes 0 and 1. Neither aa
  // nor ac begins a key, so the other two inputs add one status each.
  for (const char* key : {"b", "a", "c"}) {
    BFSIteratorInput in = Input(4, 5, key, -2.0f, 3);
    in.property_bits = 0x4;
    it->Add(in);
  }
  // Position 5 holds ab, b, a and c; index 2 is the root path of a.
  const uint32_t id = BFSTrieIteratorBase<std::string>::MakeStatusId(5, 2);
  // The index sits above the low 16 bits, which hold the position: 2 * 65536 + 5 = 131077.
  EXPECT_EQ(id, 131077u);
  Range range;
  ASSERT_TRUE(it->GetPathRange(id, &range));
  EXPECT_EQ(range, (Range{4, 5}));
  // Index 0: a then b.
  const uint32_t ab = BFSTrieIteratorBase<std::string>::MakeStatusId(5, 0);
  float weight;
  ASSERT_TRUE(it->GetPathWeight(ab, &weight));
  // Weights add up along a path, -1 and -2 here, while property bits are joined by OR, 0x1 and 0x4
  // giving 0x5.
  EXPECT_EQ(weight, -3.0f);
  EXPECT_EQ(it->GetBitwiseProperty(ab), 0x5u);
  EXPECT_EQ(it->GetInputEdgeCount(ab), 2u);
  // Starts with a stale edge to show that the call replaces the contents instead of appending.
  std::vector<EdgeStub> path = {{9, 9}};
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(ab, &path));
  // The last input comes first, each as its end position and edge index.
  EXPECT_THAT(path, ElementsAre(EdgeStub{5, 3}, EdgeStub{4, 7}));
  // Invalid ids: no beam, an index beyond the beam, a position beyond all.
  for (uint32_t bad : {BFSTrieIteratorBase<std::string>::MakeStatusId(3, 0),
                       BFSTrieIteratorBase<std::string>::MakeStatusId(5, 4),
                       BFSTrieIteratorBase<std::string>::MakeStatusId(900, 0), 0xFFFFFFFFu}) {
    EXPECT_FALSE(it->GetPathRange(bad, &range)) << bad;
    EXPECT_FALSE(it->GetPathWeight(bad, &weight)) << bad;
    EXPECT_FALSE(it->GetReversedLatticeEdgePath(bad, &path)) << bad;
    // A refused id also empties the path, so no edges of an earlier answer remain.
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(it->GetBitwiseProperty(bad), 0u);
    EXPECT_EQ(it->GetInputEdgeCount(bad), 0u);
  }
  // The entry getters fail without a current entry.
  EXPECT_TRUE(it->Done());
  uint32_t node_id;
  MemoryChunk value;
  std::string query;
  EXPECT_FALSE(it->GetStatusId(&node_id));
  EXPECT_FALSE(it->GetNodeId(&node_id));
  EXPECT_FALSE(it->GetValue(&value));
  EXPECT_FALSE(it->GetKey(&query));
  EXPECT_FALSE(it->IsKeyExactMatch());
}

// A beam keeps the 1000 heaviest statuses; a newcomer that only ties the
// lightest kept one is dropped.
TEST(BFSTrieIteratorBaseTest, BeamKeepsTheBestThousand) {
  const std::set<std::string> keys = {"a"};
  Iterator it = NewIterator(&keys);
  // The weights fall from 0 to -1000, so the last input is the lightest and finds the beam full.
  // All statuses have the same bytes, yet they are kept separately.
  for (int i = 0; i < 1001; ++i) it->Add(Input(0, 1, "a", -static_cast<float>(i)));
  // Reads the beam by counting the index up until an id is refused. A multiset makes the
  // comparison independent of the order inside the beam and still counts equal weights.
  auto weights = [&] {
    std::multiset<float> kept;
    for (uint32_t index = 0;; ++index) {
      float weight;
      if (!it->GetPathWeight(BFSTrieIteratorBase<std::string>::MakeStatusId(1, index), &weight)) {
        break;
      }
      kept.insert(weight);
    }
    return kept;
  };
  std::multiset<float> kept = weights();
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(*kept.begin(), -999.0f);
  EXPECT_EQ(*kept.rbegin(), 0.0f);
  // Ties the lightest kept weight, so the beam must not change.
  it->Add(Input(0, 1, "a", -999.0f));
  EXPECT_EQ(weights(), kept);
  it->Add(Input(0, 1, "a", -0.5f));
  // Mirrors the expected replacement: one status of -999 leaves and the one of -0.5 takes its
  // place.
  kept.erase(kept.begin());
  kept.insert(-0.5f);
  EXPECT_EQ(weights(), kept);
}

class RecordingPruner : public BFSPrunerInterface {
 public:
  bool CanPrune(int32_t start, int32_t end, float weight) override {
    calls.push_back({start, end, weight});
    // The bound is strict, so a path of exactly -5 would be kept.
    return weight < -5.0f;
  }
  void ResetFrom(int32_t) override {}
  struct Call {
    int32_t start, end;
    float weight;
    bool operator==(const Call& o) const {
      return start == o.start && end == o.end && weight == o.weight;
    }
  };
  std::vector<Call> calls;
};

TEST(BFSTrieIteratorBaseTest, PrunerSeesEveryPathBeforeItGrows) {
  const std::set<std::string> keys = {"a", "ab", "b"};
  Iterator it = NewIterator(&keys);
  RecordingPruner pruner;
  it->SetPruner(&pruner);
  it->Add(Input(0, 1, "a", -4.0f));
  it->Add(Input(1, 2, "b", -2.0f));
  // The second input is offered first as an extension, with the summed weight -4 - 2 = -6 and the
  // range of the whole path, which is pruned. Its new path from 1 weighs only -2 and stays.
  EXPECT_THAT(pruner.calls,
              ElementsAre(RecordingPruner::Call{0, 1, -4.0f}, RecordingPruner::Call{0, 2, -6.0f},
                          RecordingPruner::Call{1, 2, -2.0f}));
  EXPECT_THAT(Entries(it.get(), 2), ElementsAre(Entry{"b", {1, 2}, 1, true}));
}

// Tags: the tag of a path is the digits of its inputs' edge indexes.
class DigitArbiter : public BFSPathArbiterInterface {
 public:
  bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) override {
    return !(tag == 1 && input.edge_index == 2);  // 1 is never followed by 2
  }
  bool ShouldTriggerPrefixMatch(int32_t /*position*/, uint32_t tag) override {
    // Only odd tags list the longer keys; a path with an even tag gets just its exact key.
    return tag % 2 == 1;
  }
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) override {
    // Appends a decimal digit: tag 1 followed by edge index 3 would become 13.
    return tag * 10 + static_cast<uint32_t>(input.edge_index);
  }
};

TEST(BFSTrieIteratorBaseTest, PathArbiterVetoesAndTriggersPrefixMatch) {
  const std::set<std::string> keys = {"a", "ab", "abc", "abd", "b", "bcc"};
  DigitArbiter arbiter;
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = TrieInterface::kPrefixMatch;
  options.path_arbiter = &arbiter;
  Iterator it = NewIterator(&keys, options);
  it->Add(Input(0, 1, "a", 0, 1));   // tag 1
  it->Add(Input(1, 2, "b", 0, 2));   // vetoed after tag 1; a new path, tag 2
  it->Add(Input(0, 2, "ab", 0, 3));  // tag 3: completes
  // The path b has the even tag 2, so bcc is not listed although it begins with b. The path ab has
  // tag 3 and also yields abc and abd, which are not exact.
  EXPECT_THAT(Entries(it.get(), 2),
              ElementsAre(Entry{"b", {1, 2}, 1, true}, Entry{"ab", {0, 2}, 1, true},
                          Entry{"abc", {0, 2}, 1, false}, Entry{"abd", {0, 2}, 1, false}));
}

// Positions, the inputs ending at one position, a path's key bytes, units
// and inputs are kept in 16 and 8 bits: beyond them nothing wraps.
TEST(BFSTrieIteratorBaseTest, LimitsRefuseInsteadOfWrapping) {
  {
    const std::set<std::string> keys = {"a"};
    Iterator it = NewIterator(&keys);
    // In turn: an end beyond 32767, a negative start, an empty range and a reversed one.
    for (const BFSIteratorInput& in :
         {Input(0, 32768, "a"), Input(-1, 1, "a"), Input(2, 2, "a"), Input(3, 1, "a")}) {
      it->Add(in);
    }
    EXPECT_FALSE(it->PrepareEntries(32768));
    // This is -32768, the value 32768 would take if it wrapped in 16 signed bits.
    EXPECT_FALSE(it->PrepareEntries(32768 - 65536));
    EXPECT_FALSE(it->PrepareEntries(1));
    it->Add(Input(32766, 32767, "a"));
    ASSERT_TRUE(it->PrepareEntries(32767));
    uint32_t id;
    ASSERT_TRUE(it->GetStatusId(&id));
    // The largest position still fits the low half of the id, and index 0 adds nothing.
    EXPECT_EQ(id, 32767u);
  }
  {
    // 255 inputs on a path at most.
    const std::set<std::string> keys = {"a"};
    Iterator it = NewIterator(&keys);
    it->Add(Input(0, 1, "a"));
    // The path has 255 inputs at position 255, the a and 254 epsilons. The next epsilon is
    // refused, and as it cannot start a path away from 0 either, position 256 stays empty.
    for (int p = 1; p < 300; ++p) it->Add(Input(p, p + 1, ""));
    EXPECT_EQ(it->GetInputEdgeCount(BFSTrieIteratorBase<std::string>::MakeStatusId(255, 0)), 255u);
    EXPECT_FALSE(it->PrepareEntries(256));
  }
  {
    // Key bytes and units of a path.
    const std::string chunk(10000, 'a');
    // The key is long enough for all four chunks, so a path of 40000 bytes can fail only because
    // of its length, not for want of a matching key.
    const std::set<std::string> keys = {std::string(40000, 'a')};
    Iterator it = NewIterator(&keys);
    for (int p = 0; p < 4; ++p) it->Add(Input(p, p + 1, chunk));
    BFSIteratorInput units = Input(4, 5, "a");
    it->Add(units);
    units.start = 5;
    units.end = 6;
    // This input fits by itself, but not on top of a path that already has units, so only the path
    // it starts at 5 remains.
    units.unit_count = 32767;
    it->Add(units);
    ASSERT_NE(it->GetStatus(3, 0), nullptr);
    EXPECT_EQ(it->GetStatus(3, 0)->key_length, 30000);
    for (int index = 0; const auto* status = it->GetStatus(4, index); ++index) {
      EXPECT_NE(status->start, 0) << "a path of 40000 key bytes";
    }
    for (int index = 0; const auto* status = it->GetStatus(6, index); ++index) {
      EXPECT_EQ(status->start, 5) << "a path of more than 32767 units";
    }
    // One byte too many for a single input, although the key does begin with these bytes.
    it->Add(Input(6, 7, std::string(32768, 'a')));
    EXPECT_FALSE(it->PrepareEntries(7));
  }
  {
    // At most 32768 inputs end at one position, so that their indexes fit.
    const std::set<std::string> keys = {"a"};
    Iterator it = NewIterator(&keys);
    // Weights rise with each input, so the beam ends up with the last 1000. The edge index wraps
    // at 30000, which makes it differ from the order of storage for the last inputs.
    for (int i = 0; i < 32768; ++i) it->Add(Input(0, 1, "a", 1.0f + i, i % 30000));
    // Far heavier than the rest, so it would be the best path if it were stored.
    it->Add(Input(0, 1, "a", 1e9f, 5));  // refused
    // The best kept path is the last input stored, index 32767.
    float best = -1;
    uint32_t best_id = 0;
    for (uint32_t index = 0; index < 1000; ++index) {
      const uint32_t id = BFSTrieIteratorBase<std::string>::MakeStatusId(1, index);
      float weight;
      ASSERT_TRUE(it->GetPathWeight(id, &weight));
      if (weight > best) best = weight, best_id = id;
    }
    EXPECT_EQ(best, 32768.0f);
    std::vector<EdgeStub> path;
    ASSERT_TRUE(it->GetReversedLatticeEdgePath(best_id, &path));
    // Input 32767 has edge index 2767. Another edge here would mean that the stored input index
    // had been mangled.
    EXPECT_THAT(path, ElementsAre(EdgeStub{1, 32767 % 30000}));
  }
}

TEST(TrieSearchStatusHolderTest, KeepsStatusesInOrder) {
  TrieSearchStatusHolder<int> holder;
  EXPECT_TRUE(holder.empty());
  holder.Add(3);
  // Copied while it holds one element, and again below with three. Each copy must keep its own
  // contents when the source grows or is cleaned up.
  TrieSearchStatusHolder<int> single = holder;
  holder.Add(1);
  holder.Add(2);
  EXPECT_THAT(holder, ElementsAre(3, 1, 2));
  EXPECT_THAT(single, ElementsAre(3));
  single = holder;
  EXPECT_THAT(single, ElementsAre(3, 1, 2));
  holder.CleanUp();
  EXPECT_TRUE(holder.empty());
  EXPECT_EQ(single.size(), 3u);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
