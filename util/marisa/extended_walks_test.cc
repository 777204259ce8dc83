// The walks the input engine adds to marisa-trie (search states stored and
// restored, incremental lookups with and without a wildcard byte, predictive
// search from a restored state, lookups and traversal by node id), each
// checked against a brute-force walk over the same keys. The tries are built
// by the library, written, and mapped back from their images; node ids are
// checked through their paths.
#include <marisa.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "util/marisa/trie_image.h"

namespace util {
namespace {

using StateData = marisa::Agent::StateData;

constexpr char kWildcard = '?';

std::string KeyOf(const marisa::Agent& agent) {
  return std::string(agent.key().ptr(), agent.key().length());
}

StateData StoredState(const marisa::Agent& agent) {
  StateData data;
  agent.store_state(data);
  return data;
}

// A trie mapped from the image the library wrote for `keys`, beside the keys
// themselves and every node's path, found by traversal.
class MappedTrie {
 public:
  MappedTrie(const std::vector<std::string>& keys, int flags) : keys_(keys.begin(), keys.end()) {
    marisa::Keyset keyset;
    for (size_t i = 0; i < keys.size(); ++i) {
      keyset.push_back(keys[i].data(), keys[i].size(), static_cast<float>(1 + i % 7));
    }
    marisa::Trie built;
    built.build(keyset, flags);
    std::ostringstream out;
    marisa::write(out, built);
    const std::string image = out.str();
    words_.resize(image.size() / 8 + 1);
    std::memcpy(words_.data(), image.data(), image.size());
    const absl::Status mapped =
        MapTrieImage(absl::string_view(reinterpret_cast<const char*>(words_.data()), image.size()),
                     &trie_);
    EXPECT_TRUE(mapped.ok()) << mapped;
  }

  const marisa::Trie& trie() const { return trie_; }
  const std::set<std::string>& keys() const { return keys_; }

  // The key id the library's own lookup gives, or -1.
  int64_t KeyId(const std::string& key) const {
    marisa::Agent agent;
    agent.set_query(key.data(), key.size());
    return trie_.lookup(agent) ? static_cast<int64_t>(agent.key().id()) : -1;
  }
  std::string Path(size_t node_id) const {
    marisa::Agent agent;
    agent.set_query(node_id);
    EXPECT_TRUE(trie_.reverse_lookup_by_node_id(agent)) << node_id;
    return KeyOf(agent);
  }

  // What an incremental lookup of the whole query must answer.
  int Expected(const std::string& query) const {
    if (keys_.count(query) != 0) return MARISA_KEY_MATCH;
    auto it = keys_.lower_bound(query);
    return it != keys_.end() && it->compare(0, query.size(), query) == 0 ? MARISA_PREFIX_MATCH
                                                                         : MARISA_NO_MATCH;
  }
  // The longest path of a node that begins `text`.
  std::string LongestNodePathIn(const std::string& text) const {
    for (size_t n = text.size() + 1; n-- > 0;) {
      if (node_paths_.count(text.substr(0, n)) != 0) return text.substr(0, n);
    }
    return std::string();
  }

  // Every node's path, by a walk over the children from the root.
  void CollectNodePaths() {
    std::vector<std::pair<size_t, std::string>> queue = {{0, ""}};
    for (size_t i = 0; i < queue.size(); ++i) {
      marisa::Agent agent;
      agent.set_query(queue[i].first);
      while (trie_.traverse_by_node_id(agent)) {
        queue.emplace_back(StoredState(agent).node_id, queue[i].second + KeyOf(agent));
      }
    }
    for (const auto& [node, path] : queue) node_paths_[path] = node;
  }
  const std::map<std::string, size_t>& node_paths() const { return node_paths_; }

 private:
  std::set<std::string> keys_;
  std::vector<uint64_t> words_;
  marisa::Trie trie_;
  std::map<std::string, size_t> node_paths_;
};

// Keys that give labels of one and of many bytes, keys inside other keys,
// bytes 0 and 0xff, and (random) long shared runs.
std::vector<std::string> SampleKeys(bool with_nul) {
  std::vector<std::string> keys = {"a",       "ab",       "abc",      "abd",       "abcdefgh",
                                   "b",       "bc",       "bcdefg",   "bcdxyz",    "cd",
                                   "cdefghij", "zzzzzzzz", "zzzzzzzy", "international",
                                   "internationalization", "\xff\xfe", "\xff"};
  if (with_nul) {
    keys.push_back(std::string("nul\0byte", 8));
    keys.push_back(std::string("\0", 1));
  }
  std::mt19937 random(42);
  const std::string alphabet = "abcde";
  for (int i = 0; i < 400; ++i) {
    std::string key;
    const int length = 1 + static_cast<int>(random() % 14);
    for (int j = 0; j < length; ++j) key += alphabet[random() % (j < 4 ? 2 : alphabet.size())];
    keys.push_back(key);
  }
  return keys;
}

// Every configuration of the library that changes how labels are stored.
struct Configuration {
  const char* name;
  int flags;
  bool with_nul;
};
const Configuration kConfigurations[] = {
    {"defaults", 0, true},
    {"one trie, text tail", 1 | MARISA_TEXT_TAIL, false},
    {"one trie, binary tail", 1 | MARISA_BINARY_TAIL, true},
    {"two tries, label order, tiny cache", 2 | MARISA_LABEL_ORDER | MARISA_TINY_CACHE, true},
    {"many tries, weight order", MARISA_MAX_NUM_TRIES | MARISA_WEIGHT_ORDER, false},
};

std::vector<std::unique_ptr<MappedTrie>> AllTries() {
  std::vector<std::unique_ptr<MappedTrie>> tries;
  for (const Configuration& c : kConfigurations) {
    tries.push_back(std::make_unique<MappedTrie>(SampleKeys(c.with_nul), c.flags));
    tries.back()->CollectNodePaths();
  }
  return tries;
}

// Queries: every key and every prefix of one, each with a byte more, and
// random strings over the keys' bytes.
std::vector<std::string> Queries(const MappedTrie& t) {
  std::set<std::string> queries;
  for (const std::string& key : t.keys()) {
    for (size_t n = 0; n <= key.size(); ++n) {
      queries.insert(key.substr(0, n));
      queries.insert(key.substr(0, n) + 'c');
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    std::string query;
    for (int j = 0, n = 1 + static_cast<int>(random() % 10); j < n; ++j) {
      query += "abcdxz\xff"[random() % 7];
    }
    queries.insert(query);
  }
  return std::vector<std::string>(queries.begin(), queries.end());
}

TEST(ExtendedWalksTest, TraversalAndNodeIdLookupsDescribeTheTree) {
  const auto tries = AllTries();
  for (size_t c = 0; c < tries.size(); ++c) {
    const MappedTrie& t = *tries[c];
    SCOPED_TRACE(kConfigurations[c].name);
    const marisa::Trie& trie = t.trie();
    // Every node is reached once, and every key is the path of a node.
    ASSERT_EQ(t.node_paths().size(), trie.num_nodes());
    for (const std::string& key : t.keys()) ASSERT_EQ(t.node_paths().count(key), 1u) << key;

    for (const auto& [path, node] : t.node_paths()) {
      SCOPED_TRACE(testing::Message() << "node " << node << " '" << path << "'");
      marisa::Agent agent;
      agent.set_query(node);
      ASSERT_TRUE(trie.reverse_lookup_by_node_id(agent));
      EXPECT_EQ(KeyOf(agent), path);
      // The edge label is what the path adds to the parent's path.
      marisa::Agent edge;
      edge.set_reverse_lookup_type(MARISA_EDGE_LABEL);
      edge.set_query(node);
      ASSERT_TRUE(trie.reverse_lookup_by_node_id(edge));
      const std::string label = KeyOf(edge);
      EXPECT_EQ(label.empty(), node == 0);
      if (node != 0) {
        const auto parent = t.node_paths().find(path.substr(0, path.size() - label.size()));
        ASSERT_NE(parent, t.node_paths().end());
        EXPECT_LT(parent->second, node);
      }
      // A node ends a key exactly when its path is one, with the key's id.
      marisa::Agent key_id;
      key_id.set_query(node);
      EXPECT_EQ(trie.lookup_key_id_by_node_id(key_id), t.keys().count(path) == 1);
      if (t.keys().count(path) == 1) {
        EXPECT_EQ(static_cast<int64_t>(key_id.key().id()), t.KeyId(path));
      }
      // Children start with distinct bytes, and none is left after the last.
      marisa::Agent children;
      children.set_query(node);
      std::set<char> first_bytes;
      while (trie.traverse_by_node_id(children)) {
        ASSERT_NE(children.key().length(), 0u);
        EXPECT_TRUE(first_bytes.insert(children.key().ptr()[0]).second);
        EXPECT_EQ(children.key().id(), StoredState(children).node_id);
      }
      EXPECT_FALSE(trie.traverse_by_node_id(children));
    }
    // Node ids past the end fail every lookup by node id.
    for (size_t node : {trie.num_nodes(), trie.num_nodes() + 1000}) {
      marisa::Agent agent;
      agent.set_query(node);
      EXPECT_FALSE(trie.reverse_lookup_by_node_id(agent));
      EXPECT_FALSE(trie.lookup_key_id_by_node_id(agent));
      EXPECT_FALSE(trie.traverse_by_node_id(agent));
    }
  }
}

// Checks the state that the walk over `consumed` with `result` left: it
// stands on the deepest node whose path begins `consumed` (where a walk that
// found no match stopped, too); when the walk ended between two nodes, the
// pending child is the child whose path continues `consumed`.
void ExpectStateOn(const MappedTrie& t, const std::string& consumed, int result,
                   const marisa::Agent& agent) {
  const StateData data = StoredState(agent);
  const std::string node_path = t.Path(data.node_id);
  EXPECT_EQ(node_path, t.LongestNodePathIn(consumed));
  EXPECT_EQ(data.query_pos, node_path.size());
  EXPECT_EQ(data.pending_child >= 0, result != MARISA_NO_MATCH && node_path != consumed);
  if (data.pending_child < 0) return;
  const std::string child_path = t.Path(static_cast<size_t>(data.pending_child));
  EXPECT_GT(child_path.size(), consumed.size());
  EXPECT_EQ(child_path.compare(0, consumed.size(), consumed), 0) << child_path;
  marisa::Agent edge;
  edge.set_reverse_lookup_type(MARISA_EDGE_LABEL);
  edge.set_query(static_cast<size_t>(data.pending_child));
  ASSERT_TRUE(t.trie().reverse_lookup_by_node_id(edge));
  EXPECT_EQ(node_path + KeyOf(edge), child_path);
}

TEST(ExtendedWalksTest, IncrementalLookupSegmentBySegmentMatchesBruteForce) {
  const auto tries = AllTries();
  std::mt19937 random(3);
  for (size_t c = 0; c < tries.size(); ++c) {
    const MappedTrie& t = *tries[c];
    SCOPED_TRACE(kConfigurations[c].name);
    for (const std::string& query : Queries(t)) {
      // From the root in one walk.
      {
        marisa::Agent agent;
        agent.set_query(query.data(), query.size());
        const int result = t.trie().incremental_lookup(agent);
        ASSERT_EQ(result, t.Expected(query)) << "'" << query << "'";
        if (result == MARISA_KEY_MATCH) {
          EXPECT_EQ(static_cast<int64_t>(agent.key().id()), t.KeyId(query));
          EXPECT_EQ(KeyOf(agent), query);
        }
        ExpectStateOn(t, query, result, agent);
      }
      // Segment by segment, resuming from the stored state each time: with
      // the pending child (as the breadth-first search does) and without it
      // (as the key iterators do).
      for (bool keep_pending : {true, false}) {
        StateData stored;
        size_t end = 0;
        while (end < query.size()) {
          end = std::min(query.size(), end + 1 + random() % 4);
          const std::string prefix = query.substr(0, end);
          marisa::Agent agent;
          agent.set_query(prefix.data(), prefix.size());
          agent.restore_state(stored);
          const int result = t.trie().incremental_lookup(agent);
          ASSERT_EQ(result, t.Expected(prefix)) << "'" << prefix << "' pending " << keep_pending;
          if (result == MARISA_KEY_MATCH) {
            EXPECT_EQ(static_cast<int64_t>(agent.key().id()), t.KeyId(prefix));
          }
          if (result == MARISA_NO_MATCH) break;  // the segment is refused
          ExpectStateOn(t, prefix, result, agent);
          agent.store_state(stored);
          if (!keep_pending) stored.pending_child = -1;
        }
      }
    }
  }
}

// Every string the walk of `pattern` reaches, as the breadth-first search
// walks it: the pattern cut after each wildcard byte, each part walked from
// every state the part before left, the wildcard lookup called until it
// answers MARISA_NO_MATCH. A state stands for the path of its node and the
// pending label's first bytes. Key matches of the whole pattern go to `keys`.
std::multiset<std::string> WildcardWalk(const MappedTrie& t, const std::string& pattern,
                                        std::multiset<std::string>* keys) {
  std::vector<StateData> states(1);
  states[0].wildcard = kWildcard;
  std::string query;
  std::vector<int> results;
  for (size_t start = 0; start < pattern.size();) {
    size_t cut = pattern.find(kWildcard, start);
    cut = cut == std::string::npos ? pattern.size() : cut + 1;
    query += pattern.substr(start, cut - start);
    start = cut;
    std::vector<StateData> next;
    results.clear();
    for (const StateData& from : states) {
      marisa::Agent agent;
      agent.set_query(query.data(), query.size());
      agent.restore_state(from);
      for (int result; (result = t.trie().incremental_lookup_with_wildcard(agent)) !=
                       MARISA_NO_MATCH;) {
        next.push_back(StoredState(agent));
        results.push_back(result);
        if (result == MARISA_KEY_MATCH) {
          EXPECT_EQ(KeyOf(agent), query);
          if (start == pattern.size()) {
            marisa::Agent reverse;
            reverse.set_query(agent.key().id());
            t.trie().reverse_lookup(reverse);
            keys->insert(KeyOf(reverse));
          }
        }
      }
    }
    states = std::move(next);
  }
  std::multiset<std::string> reached;
  for (const StateData& state : states) {
    reached.insert(state.pending_child < 0
                       ? t.Path(state.node_id)
                       : t.Path(static_cast<size_t>(state.pending_child)).substr(0, query.size()));
  }
  return reached;
}

bool Matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] != kWildcard && pattern[i] != text[i]) return false;
  }
  return true;
}

TEST(ExtendedWalksTest, WildcardLookupReachesEveryMatchOnce) {
  const auto tries = AllTries();
  std::mt19937 random(11);
  for (size_t c = 0; c < tries.size(); ++c) {
    const MappedTrie& t = *tries[c];
    SCOPED_TRACE(kConfigurations[c].name);
    std::set<std::string> patterns = {"?", "??", "a?", "?c", "ab?", "?b?d", "inter?ational",
                                      "internationali?ation", "???"};
    for (const std::string& query : Queries(t)) {
      std::string pattern = query;
      for (char& byte : pattern) {
        if (random() % 3 == 0) byte = kWildcard;
      }
      patterns.insert(pattern);
    }
    for (const std::string& pattern : patterns) {
      SCOPED_TRACE("pattern '" + pattern + "'");
      // Brute force: the distinct beginnings of keys that the pattern
      // matches, and the keys it matches whole.
      std::set<std::string> expected_reached;
      std::multiset<std::string> expected_keys;
      for (const std::string& key : t.keys()) {
        if (key.size() >= pattern.size() && Matches(key.substr(0, pattern.size()), pattern)) {
          expected_reached.insert(key.substr(0, pattern.size()));
        }
        if (Matches(key, pattern)) expected_keys.insert(key);
      }
      std::multiset<std::string> keys;
      const std::multiset<std::string> reached = WildcardWalk(t, pattern, &keys);
      EXPECT_EQ(reached, std::multiset<std::string>(expected_reached.begin(),
                                                    expected_reached.end()));
      EXPECT_EQ(keys, expected_keys);
    }
  }
}

TEST(ExtendedWalksTest, WildcardLookupWithoutATrailingWildcardAnswersOnce) {
  const MappedTrie abc({"ab", "ac", "bc"}, 0);
  const MappedTrie two_labels({"abx", "bcd"}, 1 | MARISA_LABEL_ORDER);
  const struct {
    const MappedTrie* trie;
    const char* query;
    int wildcard;
    int first;
  } cases[] = {
      {&abc, "ab", '?', MARISA_KEY_MATCH},             // no wildcard at all
      {&abc, "?c", '?', MARISA_KEY_MATCH},             // the first child that matches
      {&two_labels, "?c", '?', MARISA_PREFIX_MATCH},   // "abx" fails after '?', "bcd" fits
      {&two_labels, "?cd", '?', MARISA_KEY_MATCH},     //
      {&two_labels, "?x", '?', MARISA_NO_MATCH},       //
      {&abc, "a", '?', MARISA_PREFIX_MATCH},           //
      {&abc, "x", '?', MARISA_NO_MATCH},               //
      {&abc, "a?", -1, MARISA_NO_MATCH},               // no wildcard byte: '?' is plain
      {&abc, "a?", 300, MARISA_NO_MATCH},              // out of range: none either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const MappedTrie& t = *c.trie;
    marisa::Agent agent;
    agent.set_query(c.query);
    StateData from;
    from.wildcard = c.wildcard;
    agent.restore_state(from);
    EXPECT_EQ(t.trie().incremental_lookup_with_wildcard(agent), c.first);
    EXPECT_EQ(t.trie().incremental_lookup_with_wildcard(agent), MARISA_NO_MATCH);
    EXPECT_EQ(t.trie().incremental_lookup_with_wildcard(agent), MARISA_NO_MATCH);
  }
}

std::vector<std::pair<std::string, size_t>> Predict(const marisa::Trie& trie,
                                                    marisa::Agent& agent) {
  std::vector<std::pair<std::string, size_t>> found;
  while (trie.predictive_search(agent)) found.emplace_back(KeyOf(agent), agent.key().id());
  return found;
}

TEST(ExtendedWalksTest, PredictiveSearchFromARestoredStateMatchesTheLibrarys) {
  const auto tries = AllTries();
  for (size_t c = 0; c < tries.size(); ++c) {
    const MappedTrie& t = *tries[c];
    SCOPED_TRACE(kConfigurations[c].name);
    for (const std::string& query : Queries(t)) {
      marisa::Agent plain;
      plain.set_query(query.data(), query.size());
      const auto expected = Predict(t.trie(), plain);
      // Resumed after every split of the query whose first part the walk
      // takes, with the state it left (pending child included).
      for (size_t split = 0; split <= query.size(); ++split) {
        marisa::Agent agent;
        agent.set_query(query.data(), split);
        if (t.trie().incremental_lookup(agent) == MARISA_NO_MATCH) break;
        const StateData stored = StoredState(agent);
        agent.set_query(query.data(), query.size());
        agent.restore_state(stored);
        ASSERT_EQ(Predict(t.trie(), agent), expected) << "'" << query << "' split at " << split;
      }
    }
    // A state that names a pending child before any of its label's bytes:
    // the keys below that child.
    for (const auto& [path, node] : t.node_paths()) {
      marisa::Agent children;
      children.set_query(node);
      while (t.trie().traverse_by_node_id(children)) {
        const std::string child_path = path + KeyOf(children);
        marisa::Agent plain;
        plain.set_query(child_path.data(), child_path.size());
        StateData pending;
        pending.node_id = static_cast<uint32_t>(node);
        pending.query_pos = static_cast<uint32_t>(path.size());
        pending.pending_child = static_cast<int>(StoredState(children).node_id);
        marisa::Agent agent;
        agent.set_query(path.data(), path.size());
        agent.restore_state(pending);
        ASSERT_EQ(Predict(t.trie(), agent), Predict(t.trie(), plain)) << "'" << child_path << "'";
      }
    }
  }
}

TEST(ExtendedWalksTest, StatesRoundTripAndStartAtTheRoot) {
  marisa::Agent fresh;
  StateData data;
  data.node_id = 9;
  fresh.store_state(data);  // no state yet: the root
  EXPECT_EQ(data.node_id, 0u);
  EXPECT_EQ(data.query_pos, 0u);
  EXPECT_EQ(data.pending_child, -1);
  EXPECT_EQ(data.wildcard, -1);

  auto state = [](uint32_t node_id, uint32_t query_pos, int pending_child, int wildcard) {
    StateData data;
    data.node_id = node_id;
    data.query_pos = query_pos;
    data.pending_child = pending_child;
    data.wildcard = wildcard;
    return data;
  };
  const StateData cases[] = {StateData(), state(5, 3, 7, '?'), state(1, 0, -1, 0),
                             state(2, 2, -5, 256)};
  for (const StateData& c : cases) {
    marisa::Agent agent;
    agent.restore_state(c);
    const StateData back = StoredState(agent);
    EXPECT_EQ(back.node_id, c.node_id);
    EXPECT_EQ(back.query_pos, c.query_pos);
    EXPECT_EQ(back.pending_child, c.pending_child < 0 ? -1 : c.pending_child);
    EXPECT_EQ(back.wildcard, c.wildcard >= 0 && c.wildcard <= 255 ? c.wildcard : -1);
  }

  // set_query forgets a restored state: the next walk starts at the root
  // (from node 1, "abc" or "x", nothing would match).
  const MappedTrie t({"abc", "x"}, 0);
  marisa::Agent agent;
  agent.set_query("x");
  agent.restore_state(state(1, 0, -1, -1));
  agent.set_query("x");
  EXPECT_EQ(t.trie().incremental_lookup(agent), MARISA_KEY_MATCH);
}

TEST(ExtendedWalksTest, RestoredStatesThatDoNotFitTheTrieFindNothing) {
  const MappedTrie t({"abcdef", "abx", "q"}, 1 | MARISA_TEXT_TAIL);
  marisa::Agent grandchild;  // "abx" lies below "ab"'s node, a child of the root
  grandchild.set_query("abx");
  ASSERT_EQ(t.trie().incremental_lookup(grandchild), MARISA_KEY_MATCH);
  const StateData on_abx = StoredState(grandchild);
  const struct {
    const char* name;
    uint32_t node_id;
    uint32_t query_pos;
    int pending_child;
  } cases[] = {
      {"node past the end", 1000, 0, -1},
      {"position past the query", 0, 10, -1},
      {"pending child that is the root", 0, 0, 0},
      {"pending child of another node", 0, 0, static_cast<int>(on_abx.node_id)},
      {"pending child past the end", 0, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateData data;
    data.node_id = c.node_id;
    data.query_pos = c.query_pos;
    data.pending_child = c.pending_child;
    marisa::Agent agent;
    agent.set_query("abc");
    agent.restore_state(data);
    EXPECT_EQ(t.trie().incremental_lookup(agent), MARISA_NO_MATCH);
    agent.set_query("abc");
    agent.restore_state(data);
    EXPECT_EQ(t.trie().incremental_lookup_with_wildcard(agent), MARISA_NO_MATCH);
    agent.set_query("abc");
    agent.restore_state(data);
    EXPECT_FALSE(t.trie().predictive_search(agent));
  }
}

}  // namespace
}  // namespace util
