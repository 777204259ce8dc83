// The breadth-first iterators of MarisaTrie: the cases of the search on
// labels of one and of several bytes, and the search against DATrie's over
// the same keys and random lattices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace marisa_trie_bfs_test {
namespace {

using ::testing::ElementsAre;
using lib::lattice::EdgeStub;
using trie_testing::Input;
using BFSIterator = scoped_destroyable_ptr<TrieInterface::BFSIterator>;

// A marisa trie whose values are the 4-byte positions of the keys in the
// list (keys in byte order).
std::unique_ptr<TrieInterface> MarisaOf(const std::vector<std::string>& keys) {
  std::vector<TrieBuilderInterface::Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    entries[i].key = keys[i];
    entries[i].values = {chunk_bytes::ChunkOf(chunk_bytes::Le32(static_cast<uint32_t>(i)))};
  }
  return MarisaTrieBuilder().Build({}, &entries);
}

// The same keys and values in a DATrie, with '?' as its wildcard byte.
std::unique_ptr<DATrie> DATrieOf(const std::vector<std::string>& keys) {
  auto trie = std::make_unique<DATrie>();
  const std::string allowed = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_TRUE(trie->Initialize({allowed.begin(), allowed.end()}, '?'));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_TRUE(trie->AddKeyValue(keys[i], static_cast<int32_t>(i), nullptr, nullptr));
  }
  return trie;
}

BFSIterator IteratorOf(const TrieInterface& trie, int32_t lookup_type, int32_t wildcard = -1) {
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = lookup_type;
  options.wildcard = wildcard;
  return BFSIterator(trie.GetBFSIterator(options));
}

// One entry as the iterator reports it; `key` is the key its node id names.
struct Found {
  uint32_t status_id;
  std::string key;
  std::string entry_key;
  int32_t value;
  std::vector<std::pair<int32_t, int32_t>> path;
  float weight;
  bool exact;

  auto Tie() const { return std::tie(status_id, key, entry_key, value, path, weight, exact); }
  bool operator==(const Found& other) const { return Tie() == other.Tie(); }
  bool operator<(const Found& other) const { return Tie() < other.Tie(); }
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << (f.status_id & 0xFFFF) << "#" << (f.status_id >> 16) << " " << f.key << " ("
      << f.entry_key << ") =" << f.value << " w" << f.weight << (f.exact ? " exact" : "") << "}";
}

std::vector<Found> FoundAt(const TrieInterface& trie, TrieInterface::BFSIterator* it,
                           int32_t position) {
  std::vector<Found> found;
  for (it->PrepareEntries(position); !it->Done(); it->Next()) {
    Found f;
    uint32_t node_id;
    MemoryChunk value;
    std::vector<EdgeStub> path;
    EXPECT_TRUE(it->GetStatusId(&f.status_id));
    EXPECT_TRUE(it->GetNodeId(&node_id));
    EXPECT_TRUE(trie.GetKey(node_id, &f.key));
    EXPECT_TRUE(it->GetKey(&f.entry_key));
    EXPECT_TRUE(it->GetValue(&value));
    EXPECT_EQ(value.GetSize(), 4u);
    std::memcpy(&f.value, value.GetConstBasePointer(), 4);
    uint64_t value_index = 9;
    EXPECT_TRUE(it->GetValueIndex(&value_index));
    EXPECT_EQ(value_index, 0u);
    EXPECT_TRUE(it->GetReversedLatticeEdgePath(f.status_id, &path));
    for (const EdgeStub& e : path) f.path.emplace_back(e.end_vertex, e.edge_index);
    EXPECT_TRUE(it->GetPathWeight(f.status_id, &f.weight));
    f.exact = it->IsKeyExactMatch();
    found.push_back(f);
  }
  return found;
}

std::vector<std::string> EntryKeysAt(const TrieInterface& trie, TrieInterface::BFSIterator* it,
                                     int32_t position) {
  std::vector<std::string> keys;
  for (const Found& f : FoundAt(trie, it, position)) keys.push_back(f.entry_key);
  return keys;
}

TEST(MarisaTrieBFSTest, IteratorKinds) {
  const std::unique_ptr<TrieInterface> trie = MarisaOf({"ab"});
  EXPECT_NE(IteratorOf(*trie, TrieInterface::kExactMatch), nullptr);
  EXPECT_NE(IteratorOf(*trie, TrieInterface::kPrefixMatch), nullptr);
  EXPECT_EQ(IteratorOf(*trie, TrieInterface::kWildcardMatch), nullptr);
  EXPECT_EQ(IteratorOf(*trie, 7), nullptr);
}

TEST(MarisaTrieBFSTest, AWildcardStandsForEachChild) {
  const std::vector<std::string> keys = {"ab", "ac", "bc"};
  const std::unique_ptr<TrieInterface> trie = MarisaOf(keys);
  BFSIterator it = IteratorOf(*trie, TrieInterface::kExactMatch, '?');
  it->Add(Input(0, 1, "?c"));
  const std::vector<Found> found = FoundAt(*trie, it.get(), 1);
  ASSERT_EQ(found.size(), 2u);
  // In the trie's child order: "a" before "b"; both keep the path's text.
  EXPECT_EQ(found[0].key, "ac");
  EXPECT_EQ(found[1].key, "bc");
  for (const Found& f : found) {
    EXPECT_EQ(f.entry_key, "?c");
    EXPECT_TRUE(f.exact);
    EXPECT_EQ(f.status_id, found[0].status_id);  // one status holds both
  }
  // Without a wildcard byte '?' is a plain byte.
  BFSIterator plain = IteratorOf(*trie, TrieInterface::kExactMatch);
  plain->Add(Input(0, 1, "?c"));
  EXPECT_FALSE(plain->PrepareEntries(1));
}

TEST(MarisaTrieBFSTest, InputsSpellKeysAcrossLabels) {
  // "internationalization" hangs from "international" by the label
  // "ization"; inputs cut it anywhere, also inside labels.
  const std::vector<std::string> keys = {"international", "internationalization", "internet"};
  const std::unique_ptr<TrieInterface> trie = MarisaOf(keys);
  BFSIterator it = IteratorOf(*trie, TrieInterface::kExactMatch);
  it->Add(Input(0, 1, "inter"));
  it->Add(Input(1, 2, "nation", -1.0f));
  it->Add(Input(1, 2, "ne", -2.0f));
  it->Add(Input(2, 3, "al"));
  it->Add(Input(2, 3, "t"));
  it->Add(Input(3, 4, "iza"));
  it->Add(Input(4, 5, "tion"));
  EXPECT_FALSE(it->PrepareEntries(2));  // "internation", "interne": no keys
  EXPECT_THAT(EntryKeysAt(*trie, it.get(), 3), ElementsAre("international", "internet"));
  EXPECT_FALSE(it->PrepareEntries(4));  // inside "ization"
  const std::vector<Found> found = FoundAt(*trie, it.get(), 5);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "internationalization");
  EXPECT_EQ(found[0].value, 1);
  EXPECT_EQ(found[0].weight, -1.0f);
  EXPECT_EQ(found[0].path.size(), 5u);
}

TEST(MarisaTrieBFSTest, PrefixCompletionsFollowThePathIntoLabels) {
  const std::vector<std::string> keys = {"abcdef", "abcdxy", "abz", "b"};
  const std::unique_ptr<TrieInterface> trie = MarisaOf(keys);
  BFSIterator it = IteratorOf(*trie, TrieInterface::kPrefixMatch);
  it->Add(Input(0, 1, "a"));   // inside the label "ab"
  it->Add(Input(1, 2, "bc"));  // inside the label "cd"
  it->Add(Input(0, 2, "b"));   // a key
  // The completions of each status, in marisa's order; a key that the path
  // spells itself is exact.
  const std::vector<Found> found = FoundAt(*trie, it.get(), 2);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].entry_key, "abcdef");
  EXPECT_EQ(found[1].entry_key, "abcdxy");
  EXPECT_EQ(found[2].entry_key, "b");
  EXPECT_FALSE(found[0].exact);
  EXPECT_TRUE(found[2].exact);
  for (const Found& f : found) EXPECT_EQ(f.key, f.entry_key);
  EXPECT_THAT(EntryKeysAt(*trie, it.get(), 1), ElementsAre("abcdef", "abcdxy", "abz"));

  // Without completions a holder reports only its first key.
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = TrieInterface::kPrefixMatch;
  options.min_prefix_match_units = 5;
  BFSIterator exact_only(trie->GetBFSIterator(options));
  exact_only->Add(Input(0, 1, "b"));
  exact_only->Add(Input(0, 1, "abz"));
  EXPECT_THAT(EntryKeysAt(*trie, exact_only.get(), 1), ElementsAre("b", "abz"));
  for (const Found& f : FoundAt(*trie, exact_only.get(), 1)) EXPECT_TRUE(f.exact);
}

TEST(MarisaTrieBFSTest, PrefixCompletionsAfterAWildcardInsideALabel) {
  // The wildcard stands for the 'b' inside the label "abcd": the
  // completions follow the label's bytes, and the entries keep the path's.
  const std::vector<std::string> keys = {"abcdef", "abcdxy"};
  const std::unique_ptr<TrieInterface> trie = MarisaOf(keys);
  BFSIterator it = IteratorOf(*trie, TrieInterface::kPrefixMatch, '?');
  it->Add(Input(0, 1, "a?c"));
  EXPECT_THAT(EntryKeysAt(*trie, it.get(), 1), ElementsAre("a?cdef", "a?cdxy"));
  EXPECT_EQ(FoundAt(*trie, it.get(), 1)[1].key, "abcdxy");
}

// Random lattices over random keys: MarisaTrie finds at every position what
// DATrie finds over the same keys (in the same order: marisa's label order
// is DATrie's key order), statuses, paths, weights and values included.
TEST(MarisaTrieBFSTest, FindsWhatDATrieFindsOnRandomLattices) {
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    std::set<std::string> key_set;
    while (key_set.size() < 40) {
      std::string key;
      for (int j = 0, n = 1 + static_cast<int>(random() % 9); j < n; ++j) {
        key += "abcd"[random() % (j < 2 ? 2 : 4)];
      }
      key_set.insert(key);
    }
    const std::vector<std::string> keys(key_set.begin(), key_set.end());
    const std::unique_ptr<TrieInterface> marisa = MarisaOf(keys);
    const std::unique_ptr<DATrie> datrie = DATrieOf(keys);

    TrieInterface::BFSIteratorOptions options;
    const bool wildcard = round % 3 == 2;
    options.lookup_type = wildcard || round % 2 == 0 ? TrieInterface::kExactMatch
                                                     : TrieInterface::kPrefixMatch;
    options.wildcard = wildcard ? '?' : -1;
    options.allow_duplicate = round % 4 == 1;
    options.min_prefix_match_units = static_cast<int32_t>(random() % 3);
    BFSIterator m(marisa->GetBFSIterator(options));
    BFSIterator d(datrie->GetBFSIterator(options));
    SCOPED_TRACE(testing::Message() << "round " << round);

    std::vector<std::string> edge_keys;  // the inputs view them
    edge_keys.reserve(200);
    const int32_t positions = 6;
    for (int32_t end = 1; end <= positions; ++end) {
      for (int e = 0, n = 1 + static_cast<int>(random() % 4); e < n; ++e) {
        const int32_t start = end - 1 - static_cast<int32_t>(random() % std::min(end, 3));
        std::string key;
        for (int j = 0, len = static_cast<int>(random() % 3); j < len; ++j) {
          key += wildcard && random() % 4 == 0 ? '?' : "abcd"[random() % 4];
        }
        edge_keys.push_back(key);
        const BFSIteratorInput input = Input(start, end, edge_keys.back(),
                                             -static_cast<float>(random() % 5), e);
        m->Add(input);
        d->Add(input);
      }
      std::vector<Found> from_marisa = FoundAt(*marisa, m.get(), end);
      std::vector<Found> from_datrie = FoundAt(*datrie, d.get(), end);
      for (Found& f : from_datrie) {
        // DATrie answers with the key, marisa with the path's own bytes.
        if (wildcard) {
          uint32_t status = f.status_id;
          std::string path_key;
          for (const Found& g : from_marisa) {
            if (g.status_id == status) path_key = g.entry_key;
          }
          f.entry_key = path_key;
        }
      }
      if (wildcard) {
        for (const Found& f : from_marisa) {
          for (size_t i = 0; i < f.key.size(); ++i) {
            EXPECT_TRUE(f.entry_key[i] == '?' || f.entry_key[i] == f.key[i]) << f.entry_key;
          }
        }
        // A wildcard status holds several places; both list them in byte
        // order, but compare them as sets of places.
        std::sort(from_marisa.begin(), from_marisa.end());
        std::sort(from_datrie.begin(), from_datrie.end());
      }
      ASSERT_EQ(from_marisa, from_datrie) << "at " << end;
    }
  }
}

}  // namespace
}  // namespace marisa_trie_bfs_test
}  // namespace i18n_input::engine::hmm
