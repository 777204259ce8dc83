/*
 * Turns a list of key/value entries into a finished StaticDictionary. Both variants take the same
 * path: sort the caller's entries in place, walk them into key trie entries, value trie entries
 * and per-entry positions, build the tries, copy the node ids back, then lay out the key-value
 * table and the fingerprints. These steps share parallel vectors linked by index, so the sort
 * comes first and nothing may reorder the entries afterwards. Node ids exist only once a trie is
 * built, so the id, table and fingerprint steps must follow the trie builds. A failed step gives a
 * null result.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace i18n_input::engine::hmm {

using builder_internal::AllocateZeroed;
using builder_internal::FitsBasicEntryCount;
using builder_internal::FitsBasicRun;
using builder_internal::OneByte;
using builder_internal::PersistToChunk;
using builder_internal::RunChunk;
using builder_internal::SortEntries;

// The entry vector is an output as well: a successful build leaves it sorted, with node ids
// written into its entries. A build that fails after the sort also leaves it reordered.
std::unique_ptr<DictionaryInterface> StaticDictionaryBuilder::Build(const Options& options,
                                                                    std::vector<Entry>* entries) {
  if (entries == nullptr || !PreCheck(options, *entries)) return nullptr;
  return GetBuilder(options)->Build(options, entries);
}

bool StaticDictionaryBuilder::PreCheck(const Options& options, absl::Span<const Entry> entries) {
  return builder_internal::PreCheck(options, entries.size());
}

// A value-only request wins over a compact one. Without a key trie there are no runs to index, and
// a compact value-only image is an error on load, so asking for both yields the basic builder.
std::unique_ptr<StaticDictionaryBuilder::BuilderBase> StaticDictionaryBuilder::GetBuilder(
    const Options& options) {
  if (options.compact && !options.build_value_only) return std::make_unique<CompactBuilder>();
  return std::make_unique<BasicBuilder>();
}

std::unique_ptr<TrieInterface> StaticDictionaryBuilder::BuilderBase::BuildTrie(
    const KeySetOptions& key_set, int32_t value_size, TrieEntries* trie_entries) {
  return builder_internal::BuildTrie(key_set, value_size, trie_entries);
}

// Needs both tries built, because BuildTrie writes the node ids read here, and needs meta_infos[i]
// to describe entries[i]. An entry id joins the key's node id with the place in that key's run, so
// the second value of a key gets position 1.
void StaticDictionaryBuilder::BuilderBase::FillEntryId(const TrieEntries& key_trie_entries,
                                                       const TrieEntries& value_trie_entries,
                                                       const std::vector<EntryMetaInfo>& meta_infos,
                                                       std::vector<Entry>* entries) {
  for (size_t i = 0; i < entries->size(); ++i) {
    const EntryMetaInfo& info = meta_infos[i];
    // A keyless entry has a key_index equal to the number of key trie entries, so it fails this
    // test and keeps the entry_id it came with. Its value node id is still set.
    if (info.key_index < key_trie_entries.size()) {
      (*entries)[i].entry_id = dictionary_utils::KeyBasedEntryId(
          key_trie_entries[info.key_index].node_id, static_cast<uint32_t>(info.position));
    }
    (*entries)[i].value_node_id = value_trie_entries[info.value_index].node_id;
  }
}

// Makes a table of two bytes per value node, indexed by node id: three nodes take 6 bytes and node
// 2 starts at offset 4. Entries with equal values share a node and a fingerprint, so writing a
// slot twice changes nothing. The flag is set in `metadata` here, so the dictionary must be
// constructed from it after this call.
bool StaticDictionaryBuilder::BuilderBase::BuildFingerprintChunk(
    uint64_t value_trie_size, const TrieEntries& value_trie_entries,
    StaticDictionary::MetaData* metadata, MemoryChunk* chunk) {
  if (metadata->value_trie_type != "MarisaTrie") return false;
  metadata->has_fingerprint_table = 1;
  MemoryChunk fingerprints;
  if (!AllocateZeroed(2 * value_trie_size, &fingerprints)) {
    LOG(ERROR) << "Failed to allocate space for fingerprint table.";
    return false;
  }
  for (const TrieBuilderInterface::Entry& entry : value_trie_entries) {
    // The node id is used as an offset into the table, so an id past the trie's size would write
    // outside the chunk.
    if (entry.node_id >= value_trie_size) return false;
    const uint16_t fingerprint = dictionary_utils::ValueFingerprint(entry.key);
    // The low byte goes first whatever the host's byte order: 0x1234 is stored as 34 12.
    const unsigned char bytes[2] = {static_cast<unsigned char>(fingerprint & 0xff),
                                    static_cast<unsigned char>(fingerprint >> 8)};
    std::memcpy(fingerprints.GetBasePointer() + 2 * uint64_t{entry.node_id}, bytes, 2);
  }
  *chunk = std::move(fingerprints);
  return true;
}

uint32_t StaticDictionaryBuilder::BuilderBase::DetectValuePayloadSize(
    const std::vector<Entry>& entries) {
  return builder_internal::DetectValuePayloadSize(entries);
}

namespace {

// The walk shared by both variants: one value trie entry per entry and one
// key trie entry per non-empty key (with its run as a 4-byte value in the
// basic variant, with an empty value and a Range in the compact one).
bool WalkEntries(const DictionaryBuilderInterface::Options& options, bool compact,
                 const std::vector<DictionaryBuilderInterface::Entry>& entries,
                 std::vector<StaticDictionaryBuilder::BuilderBase::EntryMetaInfo>* meta_infos,
                 StaticDictionaryBuilder::TrieEntries* key_trie_entries,
                 std::vector<StaticDictionaryBuilder::CompactBuilder::Range>* ranges,
                 StaticDictionaryBuilder::TrieEntries* value_trie_entries) {
  // Only a basic build with a key trie packs begin and count into four bytes. The compact variant
  // keeps its runs in the index, and a value-only build makes no trie from the key entries, so
  // neither is limited here.
  const bool check_limits = !compact && !options.build_value_only;
  if (check_limits && !FitsBasicEntryCount(entries.size())) return false;
  // One width serves the whole value trie: the longest payload once trailing zero bytes are
  // dropped. Payloads 01 00 00 and 02 give a width of 1.
  const uint32_t width = builder_internal::DetectValuePayloadSize(entries);
  meta_infos->clear();
  key_trie_entries->clear();
  value_trie_entries->clear();
  if (ranges != nullptr) ranges->clear();

  for (size_t i = 0; i < entries.size(); ++i) {
    // The value index is the entry's own index, since one value trie entry is pushed per entry,
    // duplicates included. The key index and position are filled in by the run walk below.
    meta_infos->push_back({0, i, 0});
    TrieBuilderInterface::Entry value_entry;
    value_entry.key = entries[i].value;
    value_entry.values = {memory_chunk_utils::ToMemoryChunkOfSize(entries[i].value_payload, width)};
    value_trie_entries->push_back(std::move(value_entry));
  }
  const absl::optional<uint64_t> runs = builder_internal::WalkKeyRuns(
      entries,
      [&](absl::string_view key, uint64_t s, uint64_t n) {
        if (check_limits && !FitsBasicRun(n)) return false;
        TrieBuilderInterface::Entry trie_entry;
        trie_entry.key = key;
        // `s` is the index of the run's first entry, which in the basic layout is also its first
        // table position. A compact key trie carries no value, so its run goes to `ranges`
        // instead.
        trie_entry.values = {compact ? MemoryChunk() : RunChunk(s, n)};
        key_trie_entries->push_back(std::move(trie_entry));
        if (ranges != nullptr) ranges->push_back({s, n});
        return true;
      },
      [&](size_t i, uint64_t run, uint64_t position) {
        (*meta_infos)[i].key_index = run;
        (*meta_infos)[i].position = position;
      });
  // The walk yields no count when it fails, for example when a run is too long for the basic
  // layout or the entries are not ordered by key.
  if (!runs.has_value()) return false;
  // Entries without a key point one past the key trie entries.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key.empty()) (*meta_infos)[i].key_index = *runs;
  }
  LOG(INFO) << "totally " << key_trie_entries->size() << " keys with "
            << value_trie_entries->size() << " key-value pairs.";
  return true;
}

}  // namespace

bool StaticDictionaryBuilder::BasicBuilder::GenerateTrieEntries(
    const Options& options, const std::vector<Entry>& entries,
    std::vector<EntryMetaInfo>* meta_infos, TrieEntries* key_trie_entries,
    TrieEntries* value_trie_entries) {
  return WalkEntries(options, false, entries, meta_infos, key_trie_entries, nullptr,
                     value_trie_entries);
}

// Table position i belongs to entries[i], which is why the runs recorded by the walk can be used
// as table positions unchanged. Both tables are built in locals and moved out at the end, so a
// failure leaves the outputs untouched.
bool StaticDictionaryBuilder::BasicBuilder::BuildKeyValueTable(
    const std::vector<Entry>& entries, const TrieEntries& value_trie_entries,
    MemoryChunk* node_table, MemoryChunk* payload_table) {
  MemoryChunk nodes;
  if (!AllocateZeroed(4 * uint64_t{entries.size()}, &nodes)) {
    LOG(ERROR) << "Failed to allocate space for key-value node table.";
    return false;
  }
  MemoryChunk payloads;
  if (!AllocateZeroed(entries.size(), &payloads)) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    return false;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t node = value_trie_entries[i].node_id;
    std::memcpy(nodes.GetBasePointer() + 4 * i, &node, 4);
    char byte;
    // The table has exactly one payload byte per entry, so an empty or a two-byte payload fails
    // the whole build rather than being padded or cut.
    if (!OneByte(entries[i].key_value_payload, &byte)) return false;
    payloads.GetBasePointer()[i] = byte;
  }
  *node_table = std::move(nodes);
  *payload_table = std::move(payloads);
  return true;
}

std::unique_ptr<DictionaryInterface> StaticDictionaryBuilder::BasicBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  // Fixes the order that all later indexes refer to. Being stable, it keeps entries that compare
  // equal in the order the caller gave them.
  SortEntries(options.compare_func, /*stable=*/true, entries);
  std::vector<EntryMetaInfo> meta_infos;
  TrieEntries key_trie_entries;
  TrieEntries value_trie_entries;
  if (!GenerateTrieEntries(options, *entries, &meta_infos, &key_trie_entries,
                           &value_trie_entries)) {
    return nullptr;
  }
  std::unique_ptr<TrieInterface> key_trie;
  if (!options.build_value_only) {
    // Four is the size of the packed run stored as each key's value.
    key_trie = BuildTrie(options.key_set, 4, &key_trie_entries);
    if (key_trie == nullptr) {
      LOG(ERROR) << "Failed to build the trie for key set.";
      return nullptr;
    }
  }
  std::unique_ptr<TrieInterface> value_trie = BuildTrie(options.value_set, 4, &value_trie_entries);
  if (value_trie == nullptr) {
    LOG(ERROR) << "Failed to build the trie for value set.";
    return nullptr;
  }
  FillEntryId(key_trie_entries, value_trie_entries, meta_infos, entries);

  StaticDictionary::MetaData metadata;
  metadata.key_trie_type = options.key_set.trie_name;
  metadata.value_trie_type = options.value_set.trie_name;
  metadata.size = static_cast<uint32_t>(entries->size());
  metadata.supported_token_category = options.token_category;
  metadata.value_only = options.build_value_only;
  metadata.reserved_flag = options.reserved_flag;
  metadata.values_are_full_words = options.values_are_full_words;
  metadata.compact = 0;

  MemoryChunk node_table;
  MemoryChunk payload_table;
  // Without a key trie nothing refers to table positions, so both chunks stay empty and the
  // key-value payloads are not checked.
  if (!options.build_value_only &&
      !BuildKeyValueTable(*entries, value_trie_entries, &node_table, &payload_table)) {
    LOG(ERROR) << "Failed to build the key value table.";
    return nullptr;
  }
  MemoryChunk fingerprints;
  if (!BuildFingerprintChunk(value_trie->Size(), value_trie_entries, &metadata, &fingerprints)) {
    LOG(ERROR) << "Failed to build the fingerprint table.";
    return nullptr;
  }
  return builder_internal::Assembled(std::make_unique<StaticDictionary>(
      metadata, std::move(key_trie), std::move(value_trie), node_table, payload_table,
      fingerprints, nullptr));
}

bool StaticDictionaryBuilder::CompactBuilder::GenerateTrieEntries(
    const Options& options, const std::vector<Entry>& entries,
    std::vector<EntryMetaInfo>* meta_infos, TrieEntries* key_trie_entries,
    std::vector<Range>* ranges, TrieEntries* value_trie_entries) {
  return WalkEntries(options, true, entries, meta_infos, key_trie_entries, ranges,
                     value_trie_entries);
}

// Lays the table out in key-node-id order, not entry order. Say entries 0 and 1 belong to key node
// 1 and entry 2 to key node 0: the table lists entries 2, 0, 1, the anchors are 1, 2 and the
// positions 1, 3. Node 0 needs no anchor, because its position can be counted back from the next
// one: 1 - (1 - 0) = 0.
bool StaticDictionaryBuilder::CompactBuilder::BuildKeyValueTableAndIndex(
    const std::vector<Entry>& entries, const TrieEntries& key_trie_entries,
    const TrieEntries& value_trie_entries, const std::vector<Range>& ranges,
    MemoryChunk* node_table, MemoryChunk* payload_table,
    std::unique_ptr<StaticDictionary::KeyValueTableIndex>* index) {
  std::vector<uint32_t> entry_of_node;
  // Turns the entry-to-node mapping around, so that the loop below can visit the keys by ascending
  // node id.
  if (!builder_internal::EntryOfNode(key_trie_entries, &entry_of_node)) return false;
  MemoryChunk payloads;
  if (!AllocateZeroed(entries.size(), &payloads)) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    return false;
  }
  std::vector<uint32_t> values;
  std::vector<uint32_t> anchors;
  std::vector<uint32_t> positions;
  uint64_t cursor = 0;
  const uint32_t key_count = static_cast<uint32_t>(key_trie_entries.size());
  for (uint32_t k = 0; k < key_count; ++k) {
    const Range& r = ranges[entry_of_node[k]];
    // Keys with one value advance the table position by one per node id, so only longer runs break
    // the count and need an anchor.
    if (r.count > 1) {
      anchors.push_back(k);
      positions.push_back(static_cast<uint32_t>(cursor));
    }
    for (uint64_t j = 0; j < r.count; ++j) {
      // `r.begin + j` is an index into the sorted entries, while `cursor` is the position in the
      // table; the two differ as soon as node ids do not follow key order.
      values.push_back(value_trie_entries[r.begin + j].node_id);
      char byte;
      if (!OneByte(entries[r.begin + j].key_value_payload, &byte)) return false;
      payloads.GetBasePointer()[cursor++] = byte;
    }
  }
  // The closing pair holds the number of keys and the table length. It bounds the last run and
  // keeps both vectors non-empty when no key has several values. Keyless entries are never
  // visited, so the table can be shorter than the entry count, and the payload bytes left over
  // stay zero.
  anchors.push_back(key_count);
  positions.push_back(static_cast<uint32_t>(cursor));
  MemoryChunk nodes;
  // The compact dictionary expects its node table as a serialized FlatVector<32> record, not as
  // the raw array used by the basic layout.
  if (!PersistToChunk(FlatVector<32>(values), &nodes)) return false;
  *node_table = std::move(nodes);
  *payload_table = std::move(payloads);
  *index = std::make_unique<StaticDictionary::KeyValueTableIndex>(
      std::make_unique<FlatVector<32>>(anchors), std::make_unique<FlatVector<32>>(positions));
  return true;
}

std::unique_ptr<DictionaryInterface> StaticDictionaryBuilder::CompactBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  // Unlike the basic variant this sort need not be stable, so entries that compare equal may end
  // up in either order.
  SortEntries(options.compare_func, /*stable=*/false, entries);
  std::vector<EntryMetaInfo> meta_infos;
  TrieEntries key_trie_entries;
  std::vector<Range> ranges;
  TrieEntries value_trie_entries;
  if (!GenerateTrieEntries(options, *entries, &meta_infos, &key_trie_entries, &ranges,
                           &value_trie_entries)) {
    return nullptr;
  }
  std::unique_ptr<TrieInterface> key_trie = BuildTrie(options.key_set, 0, &key_trie_entries);
  if (key_trie == nullptr) {
    LOG(ERROR) << "Failed to build the trie for key set.";
    return nullptr;
  }
  // The walk gave every value payload the same width, so the first one stands for all. The empty
  // check keeps front() from being called on an empty vector.
  const int32_t width = value_trie_entries.empty()
                            ? 0
                            : static_cast<int32_t>(value_trie_entries.front().values[0].GetSize());
  std::unique_ptr<TrieInterface> value_trie =
      BuildTrie(options.value_set, width, &value_trie_entries);
  if (value_trie == nullptr) {
    LOG(ERROR) << "Failed to build the trie for value set.";
    return nullptr;
  }
  FillEntryId(key_trie_entries, value_trie_entries, meta_infos, entries);

  StaticDictionary::MetaData metadata;
  metadata.key_trie_type = options.key_set.trie_name;
  metadata.value_trie_type = options.value_set.trie_name;
  metadata.size = static_cast<uint32_t>(entries->size());
  metadata.supported_token_category = options.token_category;
  metadata.value_only = 0;
  metadata.reserved_flag = options.reserved_flag;
  metadata.values_are_full_words = options.values_are_full_words;
  metadata.compact = 1;

  MemoryChunk node_table;
  MemoryChunk payload_table;
  std::unique_ptr<StaticDictionary::KeyValueTableIndex> index;
  if (!BuildKeyValueTableAndIndex(*entries, key_trie_entries, value_trie_entries, ranges,
                                  &node_table, &payload_table, &index)) {
    LOG(ERROR) << "Failed to build the key value table and index.";
    return nullptr;
  }
  MemoryChunk fingerprints;
  if (!BuildFingerprintChunk(value_trie->Size(), value_trie_entries, &metadata, &fingerprints)) {
    LOG(ERROR) << "Failed to build the fingerprint table.";
    return nullptr;
  }
  return builder_internal::Assembled(std::make_unique<StaticDictionary>(
      metadata, std::move(key_trie), std::move(value_trie), node_table, payload_table,
      fingerprints, std::move(index)));
}

REGISTER_DICTIONARY_BUILDER(StaticDictionaryBuilder, "StaticDictionaryBuilder", "StaticDictionary");

}  // namespace i18n_input::engine::hmm
