/*
 * Turns plain entries into in-memory dictionaries: entries are grouped by key, strings go into
 * tries, and a table of value node ids is filled alongside a string of payload bytes, one byte per
 * row. Both writers build their tries before the table, because its rows are node ids that exist
 * only after a build. One writer keeps keys and values in two tries; the other puts both in a
 * single trie, after giving each value an entry as a key. The parts then go to the dictionary's
 * constructor, and a part that cannot be built or a dictionary that does not report loaded() gives
 * null.
 */
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "i18n/input/engine/lib/public/sparse_vector.h"

namespace i18n_input::engine::hmm::dictionary_writer {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;

// Keys in byte order, each with its entries in the order given.
using Groups = std::map<std::string, std::vector<const Entry*>>;

// The groups point into `entries`, so that vector must outlive them and must not grow meanwhile.
// Entries of one key need not be adjacent: (b, x), (a, y), (b, z) gives a: y and b: x, z.
Groups GroupByKey(const std::vector<Entry>& entries) {
  Groups groups;
  for (const Entry& e : entries) groups[e.key].push_back(&e);
  return groups;
}

// A trie of the keys, with `values[i]` for key i (an empty chunk each when
// `values` is empty); the node id of each key.
std::unique_ptr<TrieInterface> BuildTrie(const std::string& type,
                                         const std::vector<std::string>& keys,
                                         const std::vector<MemoryChunk>& values,
                                         std::vector<uint32_t>* node_ids) {
  std::unique_ptr<TrieBuilderInterface> builder = TrieBuilderFactory::CreateBuilderByTrieName(type);
  if (builder == nullptr) return nullptr;
  std::vector<TrieBuilderInterface::Entry> trie_entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    trie_entries[i].key = keys[i];
    // Without values, each key still gets one empty chunk, so the entry has the same shape in both
    // cases.
    trie_entries[i].values = {values.empty() ? MemoryChunk() : values[i]};
  }
  std::unique_ptr<TrieInterface> trie = builder->Build(TrieBuilderInterface::Options(), &trie_entries);
  node_ids->clear();
  // Build leaves each node id in the entry it was handed, so the ids are read after it. Callers
  // pair node_ids[i] with keys[i].
  for (const auto& e : trie_entries) node_ids->push_back(e.node_id);
  return trie;
}

// Copies the numbers as raw 4-byte words in the machine's own byte order, so {1, 2} becomes 8
// bytes with no header.
MemoryChunk U32Chunk(const std::vector<uint32_t>& values) {
  return ChunkOf(std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
}

// Packs a run's first table row and its length into one 32-bit trie value. Callers compare the
// length with kMaxValuesPerKey first.
MemoryChunk RunValue(uint32_t begin, size_t count) {
  const uint32_t packed = dictionary_utils::PackRun(begin, static_cast<uint32_t>(count));
  return ChunkOf(std::string(reinterpret_cast<const char*>(&packed), 4));
}

// The keys of `groups` in the order of their node ids (node id -> key).
std::vector<std::string> KeysByNode(const std::vector<std::string>& keys,
                                    const std::vector<uint32_t>& node_ids) {
  // Needs dense node ids, 0 to keys.size() - 1, each used once, since they index the result
  // directly. Keys a, b, c with ids 2, 0, 1 come back as b, c, a.
  std::vector<std::string> by_node(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) by_node[node_ids[i]] = keys[i];
  return by_node;
}

}  // namespace

// Builds the value trie first, then the key side in one of three ways: none for value_only, runs
// stored in the key trie for the plain layout, or a separate anchor index for the compact one.
// value_only is tested first and so wins over compact.
std::unique_ptr<StaticDictionary> WriteStaticDictionary(const std::vector<Entry>& entries,
                                                        const Options& options) {
  const Groups groups = GroupByKey(entries);
  // The value trie: distinct values with their payloads.
  std::map<std::string, std::string> value_payloads;
  // emplace keeps the first payload seen for a value; a later entry with the same value and
  // another payload does not change it.
  for (const Entry& e : entries) value_payloads.emplace(e.value, e.value_payload);
  std::vector<std::string> values;
  std::vector<MemoryChunk> payload_chunks;
  for (const auto& [value, payload] : value_payloads) {
    values.push_back(value);
    payload_chunks.push_back(ChunkOf(payload));
  }
  std::vector<uint32_t> value_nodes;
  std::unique_ptr<TrieInterface> value_trie =
      BuildTrie("MarisaTrie", values, payload_chunks, &value_nodes);
  if (value_trie == nullptr) return nullptr;
  std::map<std::string, uint32_t> value_node;
  for (size_t i = 0; i < values.size(); ++i) value_node[values[i]] = value_nodes[i];

  StaticDictionary::MetaData metadata;
  metadata.key_trie_type = options.key_trie_type;
  metadata.value_trie_type = "MarisaTrie";
  metadata.size = static_cast<uint32_t>(entries.size());
  metadata.supported_token_category = options.token_category;
  metadata.has_fingerprint_table = options.fingerprints;
  metadata.compact = options.compact;
  metadata.value_only = options.value_only;
  metadata.values_are_full_words = options.values_are_full_words;

  std::vector<std::string> keys;
  for (const auto& group : groups) keys.push_back(group.first);
  std::unique_ptr<TrieInterface> key_trie;
  std::vector<uint32_t> table_nodes;
  std::string payloads;
  std::unique_ptr<StaticDictionary::KeyValueTableIndex> index;
  std::vector<uint32_t> key_nodes;
  if (options.value_only) {
    // No key trie and no table.
  } else if (!options.compact) {
    std::vector<MemoryChunk> runs;
    for (const auto& [key, group] : groups) {
      if (group.size() > dictionary_utils::kMaxValuesPerKey) return nullptr;
      // The run must be taken before the group's rows are added, while the table size is still its
      // first row. Groups of 2 and 1 entries give runs (0, 2) and (2, 1).
      runs.push_back(RunValue(static_cast<uint32_t>(table_nodes.size()), group.size()));
      for (const Entry* e : group) {
        table_nodes.push_back(value_node[e->value]);
        payloads.push_back(static_cast<char>(e->key_value_payload));
      }
    }
    key_trie = BuildTrie(options.key_trie_type, keys, runs, &key_nodes);
  } else {
    // Rows follow node ids here, so the trie has to exist before the table can be filled. It
    // carries no values, as the index takes over the job of locating runs.
    key_trie = BuildTrie(options.key_trie_type, keys, {}, &key_nodes);
    if (key_trie == nullptr) return nullptr;
    std::vector<uint32_t> anchor_ids;
    std::vector<uint32_t> anchor_positions;
    const std::vector<std::string> by_node = KeysByNode(keys, key_nodes);
    for (uint32_t node = 0; node < by_node.size(); ++node) {
      const auto& group = groups.at(by_node[node]);
      // Keys without an anchor take exactly one row, so their rows follow from a neighbouring
      // anchor. With 1, 3, 1 and 2 entries for nodes 0 to 3, the anchors are (1, 1) and (3, 5);
      // node 2 is one before node 3, hence row 4.
      if (group.size() > 1) {
        anchor_ids.push_back(node);
        anchor_positions.push_back(static_cast<uint32_t>(table_nodes.size()));
      }
      for (const Entry* e : group) {
        table_nodes.push_back(value_node[e->value]);
        payloads.push_back(static_cast<char>(e->key_value_payload));
      }
    }
    // An end pair, one past the last node and the last row, bounds the final run. In the example
    // above it is (4, 7), which gives node 3 the rows 5 and 6.
    anchor_ids.push_back(static_cast<uint32_t>(by_node.size()));
    anchor_positions.push_back(static_cast<uint32_t>(table_nodes.size()));
    index = std::make_unique<StaticDictionary::KeyValueTableIndex>(
        std::make_unique<FlatVector<32>>(anchor_ids),
        std::make_unique<FlatVector<32>>(anchor_positions));
  }
  // A missing key trie is expected with value_only and a failed build otherwise.
  if (!options.value_only && key_trie == nullptr) return nullptr;

  // The compact layout stores the rows as a persisted FlatVector, the plain one as a bare array.
  // With value_only the constructor call below passes an empty chunk instead.
  const MemoryChunk nodes =
      options.compact ? ChunkOf(PersistedBytes(FlatVector<32>(table_nodes))) : U32Chunk(table_nodes);
  std::string fingerprints;
  if (options.fingerprints) {
    // Two bytes per value node, addressed by node id: node 3 owns bytes 6 and 7. memcpy avoids
    // assuming that the string's buffer is aligned for 16-bit access.
    fingerprints.resize(value_trie->Size() * 2);
    for (const auto& [value, node] : value_node) {
      const uint16_t fingerprint = dictionary_utils::ValueFingerprint(value);
      std::memcpy(&fingerprints[node * 2], &fingerprint, 2);
    }
  }
  auto dictionary = std::make_unique<StaticDictionary>(
      metadata, std::move(key_trie), std::move(value_trie), options.value_only ? MemoryChunk() : nodes,
      ChunkOf(options.value_only ? "" : payloads), ChunkOf(fingerprints), std::move(index));
  if (!dictionary->loaded()) return nullptr;
  return dictionary;
}

// Self pairs go after the given entries, so a key's own values keep their place ahead of its self
// pair: (a, b), (b, c) adds (b, b) and (c, c), and key b then lists c, b.
std::vector<Entry> ExtendedEntries(const std::vector<Entry>& entries) {
  std::vector<Entry> extended = entries;
  std::set<std::pair<std::string, std::string>> pairs;
  for (const Entry& e : entries) pairs.emplace(e.key, e.value);
  for (const Entry& e : entries) {
    // The insertion is both test and record: it fails for a self pair that was given or has
    // already been added, so a value shared by several entries gets one.
    if (pairs.emplace(e.value, e.value).second) {
      extended.push_back({e.value, e.value, 0, e.value_payload});
    }
  }
  return extended;
}

// The self pairs make each value a key as well, so one trie yields the node ids for both roles and
// the node_of lookups of values below find an entry.
std::unique_ptr<SingleTrieStaticDictionary> WriteSingleTrieStaticDictionary(
    const std::vector<Entry>& entries, const Options& options) {
  const std::vector<Entry> extended = ExtendedEntries(entries);
  std::map<std::string, std::string> value_payloads;
  for (const Entry& e : extended) value_payloads.emplace(e.value, e.value_payload);
  const Groups groups = GroupByKey(extended);
  std::vector<std::string> keys;
  for (const auto& group : groups) keys.push_back(group.first);

  SingleTrieStaticDictionary::MetaData metadata;
  metadata.data_trie_type = options.key_trie_type;
  metadata.supported_token_category = options.token_category;
  metadata.has_fingerprint_table = options.fingerprints;
  metadata.compact = options.compact;
  metadata.value_only = options.value_only;
  metadata.values_are_full_words = options.values_are_full_words;

  std::vector<uint32_t> node_ids;
  std::unique_ptr<TrieInterface> trie;
  if (options.compact || options.value_only) {
    trie = BuildTrie(options.key_trie_type, keys, {}, &node_ids);
  } else {
    // Runs in key order; the table follows.
    std::vector<MemoryChunk> runs;
    // Runs go into the trie as values, before any node id is known, so this pass only counts rows.
    // The table pass further down must walk `groups` in the same order for these positions to
    // hold.
    uint32_t position = 0;
    for (const auto& [key, group] : groups) {
      if (group.size() > dictionary_utils::kMaxValuesPerKey) return nullptr;
      runs.push_back(RunValue(position, group.size()));
      position += static_cast<uint32_t>(group.size());
    }
    trie = BuildTrie(options.key_trie_type, keys, runs, &node_ids);
  }
  if (trie == nullptr) return nullptr;
  std::map<std::string, uint32_t> node_of;
  for (size_t i = 0; i < keys.size(); ++i) node_of[keys[i]] = node_ids[i];
  const uint32_t trie_size = static_cast<uint32_t>(trie->Size());

  std::vector<uint32_t> table_nodes;
  std::string payloads;
  std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex> index;
  if (!options.compact) {
    for (const auto& [key, group] : groups) {
      for (const Entry* e : group) {
        table_nodes.push_back(node_of[e->value]);
        payloads.push_back(static_cast<char>(e->key_value_payload));
      }
    }
  } else {
    // Each node writes a 1, then a 0 per stored row, so a node's rows are the zeros between its 1
    // and the next. Nodes with 0, 2 and 1 rows give 1 100 10 and a closing 1.
    auto bits = std::make_unique<BitVector>();
    const std::vector<std::string> by_node = KeysByNode(keys, node_ids);
    for (uint32_t node = 0; node < trie_size; ++node) {
      bits->push_back(true);
      const auto& group = groups.at(by_node[node]);
      // A key is left out only if its sole entry is itself with payload 0. A self pair with
      // another payload, or next to other values, is stored like the rest.
      if (group.size() == 1 && group[0]->value == group[0]->key &&
          group[0]->key_value_payload == 0) {
        continue;  // its own value: no entry stored
      }
      for (const Entry* e : group) {
        bits->push_back(false);
        table_nodes.push_back(node_of[e->value]);
        payloads.push_back(static_cast<char>(e->key_value_payload));
      }
    }
    // Closes the last node's run, which has no following node to end it.
    bits->push_back(true);
    if (!bits->build(false, true)) return nullptr;
    index = std::make_unique<SingleTrieStaticDictionary::KeyValueTableIndex>(bits.release());
    payloads.push_back('\0');  // the payload of every key that is its own value
  }
  // Taken from the payloads rather than the entries, since the compact layout drops some self
  // pairs and adds one shared byte: 3 stored rows give a size of 4.
  metadata.size = static_cast<uint32_t>(payloads.size());

  // One flag per node id (a DATrie's are not dense).
  std::vector<uint32_t> flags(*std::max_element(node_ids.begin(), node_ids.end()) + 1, 0);
  std::vector<std::pair<uint64_t, unsigned short>> fingerprints;
  std::vector<std::pair<uint64_t, MemoryChunk>> payload_items;
  for (const auto& [value, payload] : value_payloads) {
    // Marks the nodes that are values. For the single entry (a, x), node x gets flag 1 and node a
    // keeps 0, as it is a key only.
    const uint32_t node = node_of[value];
    flags[node] = 1;
    fingerprints.emplace_back(node, dictionary_utils::ValueFingerprint(value));
    payload_items.emplace_back(node, ChunkOf(payload));
  }
  // Both vectors are built whatever the options say; `fingerprints` only decides whether the first
  // is handed to the dictionary.
  const auto fingerprint_vector = SparseVector<unsigned short>::Build(fingerprints);
  const auto payload_vector = SparseVector<MemoryChunk>::Build(payload_items);
  if (fingerprint_vector == nullptr || payload_vector == nullptr) return nullptr;

  const MemoryChunk nodes =
      options.compact ? ChunkOf(PersistedBytes(FlatVector<32>(table_nodes))) : U32Chunk(table_nodes);
  auto dictionary = std::make_unique<SingleTrieStaticDictionary>(
      metadata, std::move(trie), ChunkOf(PersistedBytes(FlatVector<32>(flags))),
      options.value_only ? MemoryChunk() : nodes, ChunkOf(options.value_only ? "" : payloads),
      options.fingerprints ? ChunkOf(PersistedBytes(*fingerprint_vector)) : MemoryChunk(),
      ChunkOf(PersistedBytes(*payload_vector)), std::move(index));
  if (!dictionary->loaded()) return nullptr;
  return dictionary;
}

}  // namespace i18n_input::engine::hmm::dictionary_writer
