/*
 * Turns a list of key/value entries into a loaded SingleTrieStaticDictionary, in a basic or a
 * compact table layout. The builders first derive an extended list, the caller's entries plus a
 * self pair <V, V> for values that lack one, and sort it so that the pairs of one key lie
 * together. Each run of equal keys becomes one entry of the data trie. Building the trie settles
 * the node ids, and nearly all later steps depend on them: entry ids, node flags, fingerprints,
 * payloads and the key-value table are filled in only afterwards. Assemble then hands all parts to
 * the dictionary. The caller's list is sorted in place and receives its entry and value node ids
 * on the way.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary_builder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/public/sparse_vector.h"

namespace i18n_input::engine::hmm {

using builder_internal::AllocateZeroed;
using builder_internal::PersistToChunk;

namespace {

// A key-value payload as one table byte: empty is 0; longer fails.
bool PayloadByte(const MemoryChunk& payload, char* byte) {
  // An absent payload and a single zero byte give the same table byte, so a reader of the table
  // cannot tell them apart.
  if (payload.GetSize() == 0) {
    *byte = 0;
    return true;
  }
  return builder_internal::OneByte(payload, byte);
}

}  // namespace

std::unique_ptr<DictionaryInterface> SingleTrieStaticDictionaryBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  // The null test has to come first, since PreCheck is given the dereferenced list.
  if (entries == nullptr || !PreCheck(options, *entries)) return nullptr;
  return GetBuilder(options)->Build(options, entries);
}

bool SingleTrieStaticDictionaryBuilder::PreCheck(const Options& options,
                                                 absl::Span<const Entry> entries) {
  return builder_internal::PreCheck(options, entries.size());
}

std::unique_ptr<SingleTrieStaticDictionaryBuilder::BuilderBase>
SingleTrieStaticDictionaryBuilder::GetBuilder(const Options& options) {
  // A value-only dictionary keeps no key-value tables, and the dictionary
  // reads no compact value-only image: such builds are basic ones.
  if (options.compact && !options.build_value_only) return std::make_unique<CompactBuilder>();
  return std::make_unique<BasicBuilder>();
}

// Fills `extended` with the caller's entries in their given order, followed by the self pairs that
// were missing. Fails on an empty value, on a repeated <key, value> pair and on a value that is
// already a key without being one of its own values. After a failure `extended` may be partly
// filled.
bool SingleTrieStaticDictionaryBuilder::BuilderBase::AppendValueEntries(
    const std::vector<Entry>& entries, std::vector<Entry>* extended) {
  // The views are taken from `entries`, which stays unchanged throughout this function, and not
  // from the copies pushed into `extended`.
  absl::flat_hash_map<absl::string_view, absl::flat_hash_set<absl::string_view>> key_value_set;
  auto contains = [&](absl::string_view key, absl::string_view value) {
    const auto it = key_value_set.find(key);
    return it != key_value_set.end() && it->second.contains(value);
  };
  extended->clear();
  // Each entry adds at most one self pair, so twice the input size is the upper bound.
  extended->reserve(2 * entries.size());
  for (const Entry& entry : entries) {
    if (entry.value.empty()) {
      LOG(ERROR) << "An entry has an empty value.";
      return false;
    }
    if (contains(entry.key, entry.value)) {
      LOG(ERROR) << "Duplicated entry detected: <" << entry.key << ", " << entry.value << ">.";
      return false;
    }
    key_value_set[entry.key].insert(entry.value);
    extended->push_back(entry);
  }
  // A second pass is needed because the conflict test must know every key of the input. With <a,
  // b> and <c, b>, the first entry adds <b, b> and the second finds it present. A <b, b> given by
  // the caller is kept with its own payloads.
  for (const Entry& entry : entries) {
    if (contains(entry.value, entry.value)) continue;
    // Given <a, b> and <b, c>, the value b is a key whose only value is c. Adding <b, b> would
    // change what the caller's key b maps to, so the build fails, whatever the order of the two
    // entries.
    if (key_value_set.contains(entry.value)) {
      LOG(ERROR) << "<V, V> entry \"" << entry.value << ", " << entry.value
                 << "\" is conflict with existing entries.";
      return false;
    }
    // The value payload is that of the first entry with this value. Later entries with the same
    // value add no self pair, so their value payloads do not reach the payload table, which is
    // built from self pairs alone.
    extended->emplace_back(entry.value, entry.value, MemoryChunk(), entry.value_payload);
    key_value_set[entry.value].insert(entry.value);
  }
  return true;
}

// Extends the entries, sorts both lists and records where each value's self pair ended up. When
// the extension fails, the caller's list has not yet been reordered.
bool SingleTrieStaticDictionaryBuilder::BuilderBase::Prepare(const Options& options,
                                                             std::vector<Entry>* entries,
                                                             std::vector<Entry>* extended,
                                                             ValueToIndex* value_to_index) {
  if (!AppendValueEntries(*entries, extended)) return false;
  // Both lists need the same comparison and a stable sort: the caller's list then stays a
  // subsequence of the extended one, which the single merge pass in FillEntryId relies on.
  builder_internal::SortEntries(options.compare_func, /*stable=*/true, entries);
  builder_internal::SortEntries(options.compare_func, /*stable=*/true, extended);
  // The indexes refer to sorted positions, so the map can be filled only after the sort, and
  // `extended` must not be reordered afterwards.
  value_to_index->clear();
  for (size_t i = 0; i < extended->size(); ++i) {
    if (IsValueEntry((*extended)[i])) value_to_index->emplace((*extended)[i].value, i);
  }
  return true;
}

// Needs the node ids that the trie build left in `data_trie_entries`. Entry ids combine the key's
// node with the position inside its run; value node ids are looked up through the value's self
// pair, whose key is the value itself. Both are then copied back to the caller's entries.
void SingleTrieStaticDictionaryBuilder::BuilderBase::FillEntryId(
    const TrieEntries& data_trie_entries, const ValueToIndex& value_to_index,
    const std::vector<EntryMetaInfo>& meta_infos, std::vector<Entry>* extended,
    std::vector<Entry>* entries) {
  for (size_t i = 0; i < extended->size(); ++i) {
    const EntryMetaInfo& info = meta_infos[i];
    if (info.key_index < data_trie_entries.size()) {
      (*extended)[i].entry_id = dictionary_utils::KeyBasedEntryId(
          data_trie_entries[info.key_index].node_id, static_cast<uint32_t>(info.position));
    }
  }
  for (Entry& entry : *extended) {
    // Every value has its self pair after AppendValueEntries.
    const uint64_t self = value_to_index.at(entry.value);
    entry.value_node_id = data_trie_entries[meta_infos[self].key_index].node_id;
  }
  // Merges two lists in the same order: an added self pair matches no waiting caller entry and is
  // passed over. For caller entries <a, b>, <a, c> and the extended list <a, b>, <a, c>, <b, b>,
  // <c, c>, the pass stops after two steps.
  size_t next = 0;
  for (const Entry& entry : *extended) {
    if (next == entries->size()) break;
    Entry& caller = (*entries)[next];
    if (entry.key == caller.key && entry.value == caller.value) {
      caller.entry_id = entry.entry_id;
      caller.value_node_id = entry.value_node_id;
      ++next;
    }
  }
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildNodeFlagChunk(
    const std::vector<Entry>& extended, const TrieEntries& data_trie_entries, MemoryChunk* chunk) {
  // One flag per node id: node ids of some trie kinds are not dense.
  uint64_t size = data_trie_entries.size();
  // For node ids 0, 2 and 5 the entry count gives only 3, and this loop raises the size to 6 so
  // that flag 5 exists. Widening before the addition keeps the largest 32-bit id from wrapping to
  // 0.
  for (const TrieBuilderInterface::Entry& e : data_trie_entries) {
    size = std::max<uint64_t>(size, uint64_t{e.node_id} + 1);
  }
  std::vector<uint32_t> flags(size, 0);
  for (const Entry& entry : extended) {
    if (IsValueEntry(entry)) flags[entry.value_node_id] = 1;
  }
  return PersistToChunk(FlatVector<32>(flags), chunk);
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildFingerprintChunk(
    const std::vector<Entry>& extended, MemoryChunk* chunk) {
  std::vector<std::pair<uint64_t, unsigned short>> items;
  for (const Entry& entry : extended) {
    // Many keys may share a value, but the value has just one self pair, so each value node gets a
    // single fingerprint.
    if (!IsValueEntry(entry)) continue;
    items.emplace_back(entry.value_node_id, dictionary_utils::ValueFingerprint(entry.value));
  }
  const auto vector = SparseVector<unsigned short>::Build(items);
  return vector != nullptr && PersistToChunk(*vector, chunk);
}

uint32_t SingleTrieStaticDictionaryBuilder::BuilderBase::DetectValuePayloadSize(
    const std::vector<Entry>& entries) {
  return builder_internal::DetectValuePayloadSize(entries);
}

// Stores one fixed-width payload per value node, taken from the self pairs. Longer payloads are
// cut to the detected width; a payload shorter than the width makes the build fail.
bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildValuePayloadChunk(
    const std::vector<Entry>& extended, MemoryChunk* chunk) {
  const uint32_t width = DetectValuePayloadSize(extended);
  std::vector<std::pair<uint64_t, MemoryChunk>> items;
  bool short_payload = false;
  for (const Entry& entry : extended) {
    if (!IsValueEntry(entry)) continue;
    // The first `width` bytes, or all of a shorter payload: the sparse
    // vector refuses windows of unequal size.
    const uint64_t size = std::min<uint64_t>(width, entry.value_payload.GetSize());
    // Equal window sizes alone do not prove that the width was met. If the width is 4 and all self
    // pairs carry 2 bytes, the windows agree with each other, and only this flag reveals the
    // mismatch.
    short_payload = short_payload || size < width;
    MemoryChunk window;
    if (size > 0 && !entry.value_payload.GetSubChunk(0, size, &window)) return false;
    items.emplace_back(entry.value_node_id, window);
  }
  const auto vector = SparseVector<MemoryChunk>::Build(items);
  if (vector == nullptr) return false;
  if (short_payload) {
    // Every window was short alike (the width came from another entry).
    LOG(ERROR) << "The size of all memory chunk objects must be identical";
    return false;
  }
  return PersistToChunk(*vector, chunk);
}

// Builds the parts that both layouts share and passes them on with the layout's own tables.
// `extended` must already hold its value node ids, because the flags, fingerprints and payloads
// are all placed by them.
std::unique_ptr<DictionaryInterface> SingleTrieStaticDictionaryBuilder::BuilderBase::Assemble(
    const Options& options, SingleTrieStaticDictionary::MetaData metadata,
    const std::vector<Entry>& extended, const TrieEntries& data_trie_entries,
    std::unique_ptr<TrieInterface> data_trie, const MemoryChunk& node_table,
    const MemoryChunk& payload_table,
    std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex> index) {
  MemoryChunk node_flags;
  MemoryChunk fingerprints;
  MemoryChunk value_payloads;
  if (!BuildNodeFlagChunk(extended, data_trie_entries, &node_flags)) {
    LOG(ERROR) << "Failed to build the node flag table.";
    return nullptr;
  }
  if (options.store_value_fingerprint && !BuildFingerprintChunk(extended, &fingerprints)) {
    LOG(ERROR) << "Failed to build the fingerprint table.";
    return nullptr;
  }
  // The flag and the chunk must agree: without fingerprints the chunk stays empty, and the flag
  // records that there is no table.
  metadata.has_fingerprint_table = options.store_value_fingerprint ? 1 : 0;
  if (!BuildValuePayloadChunk(extended, &value_payloads)) {
    LOG(ERROR) << "Failed to build the value payload table.";
    return nullptr;
  }
  // A value-only dictionary has no key-value table, so the tables made by the basic build are
  // dropped here, while metadata.size still holds the number of extended pairs.
  const bool value_only = metadata.value_only != 0;
  return builder_internal::Assembled(std::make_unique<SingleTrieStaticDictionary>(
      metadata, std::move(data_trie), node_flags, value_only ? MemoryChunk() : node_table,
      value_only ? MemoryChunk() : payload_table, fingerprints, value_payloads, std::move(index)));
}

namespace {

// Copies the settings known from the options alone. The size is left to the layouts, which count
// it differently, and the fingerprint flag to Assemble.
SingleTrieStaticDictionary::MetaData MetaDataOf(const DictionaryBuilderInterface::Options& options,
                                                bool compact) {
  SingleTrieStaticDictionary::MetaData metadata;
  metadata.data_trie_type = options.key_set.trie_name;
  metadata.supported_token_category = options.token_category;
  metadata.value_only = options.build_value_only;
  metadata.reserved_flag = options.reserved_flag;
  metadata.values_are_full_words = options.values_are_full_words;
  metadata.compact = compact;
  return metadata;
}

// One data trie entry per key run of the extended list: the run as a 4-byte
// value in the basic layout (within its limit), an empty value and a Range
// in the compact one.
bool WalkExtended(
    const std::vector<DictionaryBuilderInterface::Entry>& extended, bool compact,
    std::vector<SingleTrieStaticDictionaryBuilder::BuilderBase::EntryMetaInfo>* meta_infos,
    SingleTrieStaticDictionaryBuilder::TrieEntries* data_trie_entries,
    std::vector<SingleTrieStaticDictionaryBuilder::CompactBuilder::Range>* ranges) {
  meta_infos->clear();
  data_trie_entries->clear();
  if (ranges != nullptr) ranges->clear();
  // One record per extended entry must exist up front, because the second callback writes to them
  // by index.
  for (size_t i = 0; i < extended.size(); ++i) meta_infos->push_back({0, i, 0});
  const absl::optional<uint64_t> runs = builder_internal::WalkKeyRuns(
      extended,
      [&](absl::string_view key, uint64_t s, uint64_t n) {
        // Only the basic layout packs a run's begin and count into four bytes, so only there can a
        // run be too long. The compact layout keeps its ranges apart in 64 bits.
        if (!compact && !builder_internal::FitsBasicRun(n)) return false;
        TrieBuilderInterface::Entry trie_entry;
        trie_entry.key = key;
        trie_entry.values = {compact ? MemoryChunk() : builder_internal::RunChunk(s, n)};
        data_trie_entries->push_back(std::move(trie_entry));
        if (ranges != nullptr) ranges->push_back({s, n});
        return true;
      },
      [&](size_t i, uint64_t run, uint64_t position) {
        (*meta_infos)[i].key_index = run;
        (*meta_infos)[i].position = position;
      });
  if (!runs.has_value()) return false;
  // An entry with an empty key belongs to no trie entry. Its key index is set one past the last
  // run, which FillEntryId recognises as out of range and so assigns no entry id; left at 0, it
  // would seem to belong to the first key.
  for (size_t i = 0; i < extended.size(); ++i) {
    if (extended[i].key.empty()) (*meta_infos)[i].key_index = *runs;
  }
  LOG(INFO) << "totally " << *runs << " keys with " << extended.size() << " key-value pairs.";
  return true;
}

}  // namespace

bool SingleTrieStaticDictionaryBuilder::BasicBuilder::GenerateTrieEntries(
    const std::vector<Entry>& extended, std::vector<EntryMetaInfo>* meta_infos,
    TrieEntries* data_trie_entries) {
  // The total is limited as well as the run length, since the begin of a run is also packed into
  // the 4-byte trie value.
  return builder_internal::FitsBasicEntryCount(extended.size()) &&
         WalkExtended(extended, false, meta_infos, data_trie_entries, nullptr);
}

// Table position i belongs to extended entry i, the same numbering the runs in the trie use.
// Sorted pairs <a, b>, <a, c>, <b, b>, <c, c> give the nodes of b, c, b, c; key a has begin 0 and
// count 2, key b begin 2 and count 1.
bool SingleTrieStaticDictionaryBuilder::BasicBuilder::BuildKeyValueTable(
    const std::vector<Entry>& extended, MemoryChunk* node_table, MemoryChunk* payload_table) {
  MemoryChunk nodes;
  if (!AllocateZeroed(4 * uint64_t{extended.size()}, &nodes)) {
    LOG(ERROR) << "Failed to allocate space for key-value node table.";
    return false;
  }
  MemoryChunk payloads;
  if (!AllocateZeroed(extended.size(), &payloads)) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    return false;
  }
  for (size_t i = 0; i < extended.size(); ++i) {
    const uint32_t node = static_cast<uint32_t>(extended[i].value_node_id);
    std::memcpy(nodes.GetBasePointer() + 4 * i, &node, 4);
    // A key-value payload longer than one byte fails the whole build; the output tables are
    // assigned only after the loop has succeeded.
    if (!PayloadByte(extended[i].key_value_payload, payloads.GetBasePointer() + i)) return false;
  }
  *node_table = std::move(nodes);
  *payload_table = std::move(payloads);
  return true;
}

std::unique_ptr<DictionaryInterface> SingleTrieStaticDictionaryBuilder::BasicBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  std::vector<Entry> extended;
  ValueToIndex value_to_index;
  if (!Prepare(options, entries, &extended, &value_to_index)) return nullptr;
  std::vector<EntryMetaInfo> meta_infos;
  TrieEntries data_trie_entries;
  if (!GenerateTrieEntries(extended, &meta_infos, &data_trie_entries)) return nullptr;
  // The value size of 4 matches the packed run stored for each key. The trie has to come before
  // the table, which stores node ids.
  std::unique_ptr<TrieInterface> data_trie =
      builder_internal::BuildTrie(options.key_set, 4, &data_trie_entries);
  if (data_trie == nullptr) {
    LOG(ERROR) << "Failed to build data trie.";
    return nullptr;
  }
  FillEntryId(data_trie_entries, value_to_index, meta_infos, &extended, entries);
  SingleTrieStaticDictionary::MetaData metadata = MetaDataOf(options, false);
  metadata.size = static_cast<uint32_t>(extended.size());
  MemoryChunk node_table;
  MemoryChunk payload_table;
  if (!BuildKeyValueTable(extended, &node_table, &payload_table)) {
    LOG(ERROR) << "Failed to build the key value table.";
    return nullptr;
  }
  return Assemble(options, metadata, extended, data_trie_entries, std::move(data_trie),
                  node_table, payload_table, nullptr);
}

bool SingleTrieStaticDictionaryBuilder::CompactBuilder::GenerateTrieEntries(
    const std::vector<Entry>& extended, std::vector<EntryMetaInfo>* meta_infos,
    TrieEntries* data_trie_entries, std::vector<Range>* ranges) {
  return WalkExtended(extended, true, meta_infos, data_trie_entries, ranges);
}

// Lays the table out in node id order, not in the order of the extended list, because the index
// finds a run by counting 1 bits up to the node id. `ranges` leads from a trie entry back to its
// pairs in `extended`.
bool SingleTrieStaticDictionaryBuilder::CompactBuilder::BuildKeyValueTableAndIndex(
    const std::vector<Entry>& extended, const TrieEntries& data_trie_entries,
    const std::vector<Range>& ranges, MemoryChunk* node_table, MemoryChunk* payload_table,
    std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex>* index) {
  std::vector<uint32_t> entry_of_node;
  if (!builder_internal::EntryOfNode(data_trie_entries, &entry_of_node)) return false;
  std::string payloads;
  std::vector<uint32_t> values;
  auto bits = std::make_unique<BitVector>();
  // Say node 0 has two values, and nodes 1 and 2 have only themselves. The bits become 1 0 0 1 1
  // 1. For node 0, begin is 0 - 0 = 0 and count is 3 - 0 - 1 = 2; for node 1, begin is 3 - 1 = 2
  // and count is 4 - 3 - 1 = 0.
  for (uint32_t k = 0; k < entry_of_node.size(); ++k) {
    bits->push_back(true);
    const Range& r = ranges[entry_of_node[k]];
    const MemoryChunk& first_payload = extended[r.begin].key_value_payload;
    char first_byte = 0;
    // A run may be left out only if its payload byte is zero, since the omitted pair reads the
    // shared last byte of the payload table. A nonzero byte is stored as a normal run of length 1.
    // A payload that does not fit one byte also goes on to the loop below, which reports the
    // failure.
    if (r.count == 1 && extended[r.begin].value_node_id == k &&
        PayloadByte(first_payload, &first_byte) && first_byte == 0) {
      continue;  // the key is its own only value: stored as the final zero byte
    }
    for (uint64_t j = 0; j < r.count; ++j) {
      const Entry& entry = extended[r.begin + j];
      values.push_back(static_cast<uint32_t>(entry.value_node_id));
      bits->push_back(false);
      char byte;
      if (!PayloadByte(entry.key_value_payload, &byte)) return false;
      payloads.push_back(byte);
    }
  }
  // The count of a node is measured up to the next 1 bit, so the last node needs this closing one.
  // The select1 index must be built before the vector goes into KeyValueTableIndex.
  bits->push_back(true);
  if (!bits->build(false, true)) return false;
  // The shared zero byte comes after the payloads of all stored runs, so the payload table is one
  // longer than the node table, even when no run was stored.
  payloads.push_back('\0');
  MemoryChunk payload_chunk;
  if (!AllocateZeroed(payloads.size(), &payload_chunk)) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    return false;
  }
  std::memcpy(payload_chunk.GetBasePointer(), payloads.data(), payloads.size());
  MemoryChunk nodes;
  if (!PersistToChunk(FlatVector<32>(values), &nodes)) return false;
  *node_table = std::move(nodes);
  *payload_table = std::move(payload_chunk);
  *index = std::make_unique<SingleTrieStaticDictionary::KeyValueTableIndex>(bits.release());
  return true;
}

std::unique_ptr<DictionaryInterface> SingleTrieStaticDictionaryBuilder::CompactBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  std::vector<Entry> extended;
  ValueToIndex value_to_index;
  if (!Prepare(options, entries, &extended, &value_to_index)) return nullptr;
  std::vector<EntryMetaInfo> meta_infos;
  TrieEntries data_trie_entries;
  std::vector<Range> ranges;
  if (!GenerateTrieEntries(extended, &meta_infos, &data_trie_entries, &ranges)) return nullptr;
  // The trie values are empty here, hence the size 0: runs are found through the index by node id.
  std::unique_ptr<TrieInterface> data_trie =
      builder_internal::BuildTrie(options.key_set, 0, &data_trie_entries);
  if (data_trie == nullptr) {
    LOG(ERROR) << "Failed to build data trie.";
    return nullptr;
  }
  FillEntryId(data_trie_entries, value_to_index, meta_infos, &extended, entries);
  SingleTrieStaticDictionary::MetaData metadata = MetaDataOf(options, true);
  MemoryChunk node_table;
  MemoryChunk payload_table;
  std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex> index;
  if (!BuildKeyValueTableAndIndex(extended, data_trie_entries, ranges, &node_table,
                                  &payload_table, &index)) {
    LOG(ERROR) << "Failed to build the key value table and index.";
    return nullptr;
  }
  // The size counts payload bytes, including the shared last one, and not pairs. In the example
  // with a two-value key and two self-only keys it is 2 + 1 = 3, whereas the basic layout would
  // record 4.
  metadata.size = static_cast<uint32_t>(payload_table.GetSize());
  return Assemble(options, metadata, extended, data_trie_entries, std::move(data_trie),
                  node_table, payload_table, std::move(index));
}

REGISTER_DICTIONARY_BUILDER(SingleTrieStaticDictionaryBuilder, "SingleTrieStaticDictionaryBuilder",
                            "SingleTrieStaticDictionary");

}  // namespace i18n_input::engine::hmm
