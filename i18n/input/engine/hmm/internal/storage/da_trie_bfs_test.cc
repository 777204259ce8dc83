// The breadth-first iterators of DATrie: the cases of the search on a real
// trie, and the search against an exhaustive enumeration of lattice paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::lattice::EdgeStub;
using lib::lattice::Range;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using trie_testing::Input;
using BFSIterator = scoped_destroyable_ptr<TrieInterface::BFSIterator>;

// Addresses the path at `index` among those ending at `position`, packed as the iterator base
// packs it, so a test can query a path without stepping to one of its entries.
uint32_t StatusId(int32_t position, int32_t index) {
  return BFSTrieIteratorBase<unsigned int>::MakeStatusId(position, index);
}

// Builds a trie in which the value of a key is its index in `keys`: for {"ab", "ac"}, ac has the
// value 1. A refused key fails the running test, but the trie is still returned with the keys that
// went in.
std::unique_ptr<DATrie> TrieOf(const std::vector<std::string>& keys,
                               absl::string_view allowed = "abcdefghijklmnopqrstuvwxyz",
                               uint8_t wildcard = '?') {
  auto trie = std::make_unique<DATrie>();
  EXPECT_TRUE(trie->Initialize({allowed.begin(), allowed.end()}, wildcard));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_TRUE(trie->AddKeyValue(keys[i], static_cast<int32_t>(i), nullptr, nullptr));
  }
  return trie;
}

// One entry as the iterator reports it.
struct Found {
  std::string key;
  Range range;
  // The sum of the weights of the path's edges.
  float weight;
  // The edges with the last one first, as GetReversedLatticeEdgePath reports them.
  std::vector<EdgeStub> path;
  // True when the path spells the whole key, false when the key is a longer completion of it.
  bool exact;
};

// A total order for sorting results whose order does not matter. Edge stubs become pairs of
// integers so that the tuples compare lexicographically. Weights compare without tolerance, so
// both sides of a comparison must have added them in the same order.
bool operator<(const Found& a, const Found& b) {
  auto tie = [](const Found& f) {
    std::vector<std::pair<int32_t, int32_t>> path;
    for (const EdgeStub& e : f.path) path.emplace_back(e.end_vertex, e.edge_index);
    return std::make_tuple(f.key, f.range.start, f.range.end, f.weight, path, f.exact);
  };
  return tie(a) < tie(b);
}

// Derived from operator<, so that sorting and equality cannot disagree about which fields count.
bool operator==(const Found& a, const Found& b) { return !(a < b) && !(b < a); }

// gtest finds this by argument-dependent lookup and prints readable entries when a matcher or
// ASSERT_EQ fails.
void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << f.key << " [" << f.range.start << ", " << f.range.end << ") w" << f.weight
      << " path";
  for (const EdgeStub& e : f.path) *os << " " << e.end_vertex << ":" << e.edge_index;
  *os << (f.exact ? " exact}" : "}");
}

// Reads every entry at `position` in the iterator's own order. Given a trie, it also checks that
// the node id and value of each entry are those that a direct lookup of the entry's key gives.
std::vector<Found> FoundAt(TrieInterface::BFSIterator* it, int32_t position,
                           const DATrie* trie = nullptr) {
  std::vector<Found> found;
  for (it->PrepareEntries(position); !it->Done(); it->Next()) {
    Found f;
    uint32_t id, node_id;
    // The id is fetched anew for each entry: entries at one position can belong to different
    // paths, and range, weight and edges are looked up by path.
    EXPECT_TRUE(it->GetStatusId(&id));
    EXPECT_TRUE(it->GetKey(&f.key));
    EXPECT_TRUE(it->GetPathRange(id, &f.range));
    EXPECT_TRUE(it->GetPathWeight(id, &f.weight));
    EXPECT_TRUE(it->GetReversedLatticeEdgePath(id, &f.path));
    EXPECT_TRUE(it->GetNodeId(&node_id));
    if (trie != nullptr) {
      uint32_t expected;
      EXPECT_TRUE(trie->GetNodeId(f.key, &expected));
      EXPECT_EQ(node_id, expected);
      MemoryChunk value;
      EXPECT_TRUE(it->GetValue(&value));
      int32_t stored, reported;
      EXPECT_TRUE(trie->GetValue(f.key, &stored));
      // The value arrives as raw chunk bytes, so it is copied into an int32_t instead of being
      // read through a cast pointer.
      std::memcpy(&reported, value.GetConstBasePointer(), 4);
      EXPECT_EQ(reported, stored);
    }
    f.exact = it->IsKeyExactMatch();
    found.push_back(f);
  }
  return found;
}

std::vector<std::string> KeysAt(TrieInterface::BFSIterator* it, int32_t position) {
  std::vector<std::string> keys;
  for (const Found& f : FoundAt(it, position)) keys.push_back(f.key);
  return keys;
}

TEST(DATrieBFSTest, IteratorKinds) {
  const auto trie = TrieOf({"ab"});
  TrieInterface::BFSIteratorOptions options;
  // None of these is the exact or prefix lookup type, so GetBFSIterator reaches its default case
  // and returns null.
  for (int32_t type : {2, -1, 7}) {
    options.lookup_type = type;
    EXPECT_EQ(trie->GetBFSIterator(options), nullptr) << type;
  }
  // Exact match with the trie's wildcard byte is wildcard search.
  options.lookup_type = TrieInterface::kExactMatch;
  options.wildcard = '?';
  BFSIterator wildcard(trie->GetBFSIterator(options));
  wildcard->Add(Input(0, 1, "a?"));
  EXPECT_THAT(KeysAt(wildcard.get(), 1), ElementsAre("ab"));
  // The star is not the wildcard byte stored in the trie's header, so a plain exact iterator is
  // returned. It looks up the question mark literally, and no key holds one.
  options.wildcard = '*';
  BFSIterator exact(trie->GetBFSIterator(options));
  exact->Add(Input(0, 1, "a?"));
  EXPECT_THAT(KeysAt(exact.get(), 1), IsEmpty());
}

// An empty input at position 0 makes a path that stays at the root. The path exists, with a range
// and an edge count of 1, but no key ends at the root, so there is no entry to read.
TEST(DATrieBFSTest, EpsilonFromTheStartIsTheRootWithoutAnEntry) {
  const auto trie = TrieOf({"a"});
  BFSIterator it(trie->GetBFSIterator({}));
  it->Add(Input(0, 1, ""));
  EXPECT_FALSE(it->PrepareEntries(1));
  EXPECT_TRUE(it->Done());
  Range range;
  ASSERT_TRUE(it->GetPathRange(StatusId(1, 0), &range));
  EXPECT_EQ(range, (Range{0, 1}));
  EXPECT_EQ(it->GetInputEdgeCount(StatusId(1, 0)), 1u);
  it->Add(Input(1, 2, "a"));
  // Two paths spell a: the one that crossed the empty input and covers [0, 2), and a new one that
  // begins at position 1.
  EXPECT_THAT(KeysAt(it.get(), 2), ElementsAre("a", "a"));
}

TEST(DATrieBFSTest, TwoInputsSpellOneKey) {
  const auto trie = TrieOf({"ab"});
  BFSIterator it(trie->GetBFSIterator({}));
  it->Add(Input(0, 1, "a", -1.0f, 4));
  it->Add(Input(1, 2, "b", -2.0f, 6));
  const std::vector<Found> found = FoundAt(it.get(), 2, trie.get());
  ASSERT_EQ(found.size(), 1u);
  // The weights add up to -1 + -2 = -3, and the edge that ends at 2 comes before the one that ends
  // at 1.
  EXPECT_EQ(found[0], (Found{"ab", {0, 2}, -3.0f, {{2, 6}, {1, 4}}, true}));
  EXPECT_EQ(it->GetInputEdgeCount(StatusId(2, 0)), 2u);
  Range range;
  EXPECT_FALSE(it->GetPathRange(StatusId(2, 1), &range));  // no key begins with b
}

// With duplicates allowed, the second a can extend the path to aa or be swallowed by it. The
// swallowed input leaves the key at a, yet it still counts in the range [0, 2) and in the edge
// path.
TEST(DATrieBFSTest, DuplicateInputsAreAbsorbedOnlyWhenAllowed) {
  const auto trie = TrieOf({"a", "aa"});
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    TrieInterface::BFSIteratorOptions options;
    options.allow_duplicate = allow;
    BFSIterator it(trie->GetBFSIterator(options));
    it->Add(Input(0, 1, "a", 0, 0));
    it->Add(Input(1, 2, "a", 0, 1));
    std::vector<Found> expected = {{"aa", {0, 2}, 0, {{2, 1}, {1, 0}}, true}};
    if (allow) expected.push_back({"a", {0, 2}, 0, {{2, 1}, {1, 0}}, true});
    // The path that starts at position 1 is found in both modes. All weights are 0 here, so the
    // matcher below also pins the order among equal weights.
    expected.push_back({"a", {1, 2}, 0, {{2, 1}}, true});
    EXPECT_THAT(FoundAt(it.get(), 2, trie.get()), ElementsAreArray(expected));
  }
}

TEST(DATrieBFSTest, SeparatorStopsExtension) {
  const auto trie = TrieOf({"a", "ab", "b"});
  BFSIterator it(trie->GetBFSIterator({}));
  it->Add(Input(0, 1, "a"));
  // The path a ending at 1 may no longer grow, so ab is not found although it is a key. A new path
  // may still start at the separator, which gives b over [1, 2).
  it->SetSeparator(1);
  it->Add(Input(1, 2, "b"));
  EXPECT_THAT(FoundAt(it.get(), 2), ElementsAre(Found{"b", {1, 2}, 0, {{2, 0}}, true}));
}

TEST(DATrieBFSTest, PrefixCompletionNeedsEnoughUnits) {
  const auto trie = TrieOf({"a", "ab", "abc", "abd", "b", "bcd", "c"});
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = TrieInterface::kPrefixMatch;
  // A path must consist of two inputs before it yields keys longer than itself.
  options.min_prefix_match_units = 2;
  BFSIterator it(trie->GetBFSIterator(options));
  it->Add(Input(0, 1, "a"));
  it->Add(Input(1, 2, "b"));
  std::vector<std::pair<std::string, bool>> entries;
  for (it->PrepareEntries(2); !it->Done(); it->Next()) {
    std::string key;
    ASSERT_TRUE(it->GetKey(&key));
    entries.emplace_back(key, it->IsKeyExactMatch());
  }
  // The two-unit path ab completes; the one-unit path b yields b alone.
  EXPECT_THAT(entries, ElementsAre(std::make_pair("ab", true), std::make_pair("abc", false),
                                   std::make_pair("abd", false), std::make_pair("b", true)));
  // A path whose key is no key itself yields only the longer keys.
  it->Add(Input(2, 3, "c", 0, 0, 2));
  entries.clear();
  for (it->PrepareEntries(3); !it->Done(); it->Next()) {
    std::string key;
    ASSERT_TRUE(it->GetKey(&key));
    entries.emplace_back(key, it->IsKeyExactMatch());
  }
  // At position 3, a+b+c spells abc, b+c is two units long and completes to bcd, and the single
  // unit c yields itself.
  EXPECT_THAT(entries, ElementsAre(std::make_pair("abc", true), std::make_pair("bcd", false),
                                   std::make_pair("c", true)));
}

TEST(DATrieBFSTest, WildcardMatchesKeysOfThePatternsLength) {
  const auto trie = TrieOf({"ab", "ac", "abc", "bb"});
  TrieInterface::BFSIteratorOptions options;
  options.wildcard = '?';
  BFSIterator it(trie->GetBFSIterator(options));
  it->Add(Input(0, 1, "a?"));
  // The key abc is left out because each wildcard stands for exactly one byte. The two matches
  // come in byte order.
  EXPECT_THAT(
      FoundAt(it.get(), 1, trie.get()),
      ElementsAre(Found{"ab", {0, 1}, 0, {{1, 0}}, true}, Found{"ac", {0, 1}, 0, {{1, 0}}, true}));
  // Wildcards over several inputs, and a range that leaves out b.
  it->Add(Input(1, 2, "c"));
  // The wildcard input left two cells, those of ab and ac. The c continues the first into abc and
  // drops the second.
  EXPECT_THAT(KeysAt(it.get(), 2), ElementsAre("abc"));
  // The wildcard now stands for bytes from c upwards. No key begins with such a byte, so the
  // pattern of two wildcards finds nothing.
  options.wildcard_min_byte = 'c';
  BFSIterator narrow(trie->GetBFSIterator(options));
  narrow->Add(Input(0, 1, "?"));
  narrow->Add(Input(1, 2, "?"));
  EXPECT_THAT(KeysAt(narrow.get(), 2), IsEmpty());
  // Drops both earlier inputs so that the same iterator can take a new lattice. The key ab then
  // stays out because b lies below the range, which leaves ac.
  narrow->ResetFrom(0);
  narrow->Add(Input(0, 1, "a"));
  narrow->Add(Input(1, 2, "?"));
  EXPECT_THAT(KeysAt(narrow.get(), 2), ElementsAre("ac"));
}

// Entries prepared at position 4 belong to paths that ResetFrom(3) discards, so the reading must
// end at once instead of going on over dropped statuses.
TEST(DATrieBFSTest, ResetWhileReadingEndsTheIteration) {
  const auto trie = TrieOf({"a", "aa", "aaa", "aaaa"});
  BFSIterator it(trie->GetBFSIterator({}));
  for (int p = 0; p < 4; ++p) it->Add(Input(p, p + 1, "a"));
  ASSERT_TRUE(it->PrepareEntries(4));
  it->ResetFrom(3);
  EXPECT_TRUE(it->Done());
  uint32_t id;
  EXPECT_FALSE(it->GetStatusId(&id));
}

// ---------------------------------------------------------------- against enumeration

struct Edge {
  // Every edge must have start < end, which Enumerate relies on for its single pass.
  int32_t start, end;
  std::string key;
  float weight;
  int32_t edge_index;
};

// Every path the search keeps, found by enumerating the lattice's paths
// with the rules of the search and no beam limit.
std::vector<Found> Enumerate(const std::vector<Edge>& edges, const std::set<std::string>& keys,
                             const TrieInterface::BFSIteratorOptions& options, int32_t position) {
  // `key` holds the bytes matched so far and `last_input` the bytes of the latest edge, which the
  // duplicate rule compares. `units` counts edges, including empty and absorbed ones that add
  // nothing to the key.
  struct Path {
    int32_t start, end;
    std::string key, last_input;
    float weight;
    int units;
    std::vector<EdgeStub> path;
  };
  const auto is_prefix = [&](const std::string& bytes) {
    // If some key begins with `bytes`, the first key not less than `bytes` does. With keys ab and
    // b, the bytes "a" lead to ab, while "ac" leads to b and is no prefix.
    auto it = keys.lower_bound(bytes);
    return it != keys.end() && it->compare(0, bytes.size(), bytes) == 0;
  };
  std::vector<Path> paths;
  // Since an edge starts before it ends, every path that ends at its start is already in `paths`
  // when the edge's turn comes, so one pass suffices.
  for (const Edge& e : edges) {  // edges come in the order of their end
    // New paths are gathered apart, because appending to `paths` inside the loop over it would
    // invalidate the reference `p`.
    std::vector<Path> grown;
    for (const Path& p : paths) {
      if (p.end != e.start) continue;
      Path q = p;
      q.end = e.end;
      q.weight = p.weight + e.weight;
      q.units = p.units + 1;
      q.last_input = e.key;
      // Inserted at the front to keep the last edge first, the order in which the iterator reports
      // a path.
      q.path.insert(q.path.begin(), EdgeStub{e.end, e.edge_index});
      if (!e.key.empty() && is_prefix(p.key + e.key)) {
        Path pushed = q;
        pushed.key += e.key;
        grown.push_back(pushed);
      }
      if (e.key.empty() && options.allow_epsilon) grown.push_back(q);
      // Tested apart from the push above, so one edge can yield two paths. An empty input resets
      // `last_input` to the empty string, so the same bytes after it no longer count as a
      // duplicate.
      if (!e.key.empty() && options.allow_duplicate && e.key == p.last_input) grown.push_back(q);
    }
    // A non-empty input may begin a path at any position, an empty one only at position 0.
    if ((!e.key.empty() && is_prefix(e.key)) ||
        (e.key.empty() && e.start == 0 && options.allow_epsilon)) {
      grown.push_back({e.start, e.end, e.key, e.key, e.weight, 1, {{e.end, e.edge_index}}});
    }
    paths.insert(paths.end(), grown.begin(), grown.end());
  }
  std::vector<Found> found;
  for (const Path& p : paths) {
    if (p.end != position) continue;
    const bool prefix = options.lookup_type == TrieInterface::kPrefixMatch &&
                        p.units >= options.min_prefix_match_units;
    // Keys that share the path's bytes are adjacent in the set, and the key equal to the path
    // comes first. Without completion the walk stops at the first longer key.
    for (auto it = keys.lower_bound(p.key); it != keys.end(); ++it) {
      if (it->compare(0, p.key.size(), p.key) != 0) break;
      if (*it != p.key && !prefix) break;
      found.push_back({*it, {p.start, p.end}, p.weight, p.path, *it == p.key});
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(DATrieBFSTest, FindsWhatAnEnumerationOfPathsFinds) {
  // A fixed seed makes a failing round reproducible.
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::set<std::string> keys;
    std::uniform_int_distribution<int> length(1, 5), letter(0, 2), coin(0, 1);
    while (keys.size() < 25) {
      std::string key(length(rng), 'a');
      for (char& c : key) c = "abc"[letter(rng)];
      keys.insert(key);
    }
    const auto trie = TrieOf({keys.begin(), keys.end()}, "abc");
    TrieInterface::BFSIteratorOptions options;
    options.allow_epsilon = coin(rng);
    options.allow_duplicate = coin(rng);
    options.lookup_type = coin(rng) ? TrieInterface::kPrefixMatch : TrieInterface::kExactMatch;
    options.min_prefix_match_units = letter(rng);
    // Inputs of zero to two letters over spans of one or two positions.
    std::vector<Edge> edges;
    std::uniform_real_distribution<float> weight(-3.0f, 0.0f);
    const int32_t last = 6;
    for (int32_t end = 1; end <= last; ++end) {
      // Indices restart at every end position, so an edge is identified by its end vertex and
      // index together.
      int32_t index = 0;
      // Edges go in by rising end, as Enumerate needs: end 1 has the start 0, and end 5 has the
      // starts 3 and 4.
      for (int32_t start = std::max(0, end - 2); start < end; ++start) {
        for (int n = 1 + letter(rng); n > 0; --n) {
          std::string key(letter(rng), 'a');
          for (char& c : key) c = "abc"[letter(rng)];
          edges.push_back({start, end, key, weight(rng), index++});
        }
      }
    }
    BFSIterator it(trie->GetBFSIterator(options));
    for (const Edge& e : edges) it->Add(Input(e.start, e.end, e.key, e.weight, e.edge_index));
    for (int32_t position = 1; position <= last; ++position) {
      std::vector<Found> found = FoundAt(it.get(), position, trie.get());
      std::sort(found.begin(), found.end());
      // Enumerate has no beam limit, so the two sides agree only while no position has more paths
      // than the search keeps.
      ASSERT_EQ(found, Enumerate(edges, keys, options, position)) << position;
    }
  }
}

// With more paths than a beam holds, the search keeps the best 1000 paths
// at each position, and each kept path is the lattice path it reports.
TEST(DATrieBFSTest, KeepsTheBestPathsOfAnExhaustiveSearch) {
  const auto trie = TrieOf({"a", "aa", "aaa", "aaaa"});
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> weight(-10.0f, 0.0f);
  constexpr int kEdges = 12;
  constexpr int32_t kLast = 4;
  std::map<std::pair<int32_t, int32_t>, float> edge_weight;  // (end, index)
  BFSIterator it(trie->GetBFSIterator({}));
  // best[p]: the weights of every path ending at p.
  std::vector<std::vector<float>> all(kLast + 1);
  for (int32_t end = 1; end <= kLast; ++end) {
    for (int i = 0; i < kEdges; ++i) {
      const float w = weight(rng);
      edge_weight[{end, i}] = w;
      it->Add(Input(end - 1, end, "a", w, i));
      all[end].push_back(w);
      // Every earlier path is extended by this edge, since any run of up to four letters a is a
      // prefix of a key. The counts are 12, 12 + 12 * 12 = 156, 1884 and 22620.
      for (float before : all[end - 1]) all[end].push_back(before + w);
    }
  }
  for (int32_t position = 1; position <= kLast; ++position) {
    std::vector<float> expected = all[position];
    std::sort(expected.begin(), expected.end(), std::greater<float>());
    // Cutting to 1000 at each position loses none of the best: a path is its prefix plus a last
    // edge, so any better prefix with the same edge would beat it too.
    if (expected.size() > 1000) expected.resize(1000);
    std::vector<float> kept;
    for (int32_t index = 0;; ++index) {
      const uint32_t id = StatusId(position, index);
      float w;
      // Indices are dense, so the first one without a weight ends the kept paths.
      if (!it->GetPathWeight(id, &w)) break;
      kept.push_back(w);
      std::vector<EdgeStub> path;
      ASSERT_TRUE(it->GetReversedLatticeEdgePath(id, &path));
      float sum = 0;
      // Adding from the first edge to the last repeats the order in which `all` was summed, so the
      // floats agree exactly.
      for (auto e = path.rbegin(); e != path.rend(); ++e) {
        sum += edge_weight[{e->end_vertex, e->edge_index}];
      }
      EXPECT_EQ(sum, w);
      Range range;
      ASSERT_TRUE(it->GetPathRange(id, &range));
      // Each edge spans one position, so the length of the range equals the number of edges.
      EXPECT_EQ(range.end - range.start, static_cast<int32_t>(path.size()));
    }
    // Sorted here so that the check does not depend on the order in which the search numbers its
    // paths.
    std::sort(kept.begin(), kept.end(), std::greater<float>());
    ASSERT_EQ(kept.size(), expected.size()) << position;
    EXPECT_EQ(kept, expected) << position;
  }
  // Guards the test itself: 22620 paths at the last position are far beyond the beam, so pruning
  // really happened.
  EXPECT_GT(all[kLast].size(), 1000u * 20);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
