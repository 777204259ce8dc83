/*
 * Implements both directions of the vocabulary lookup, the setters that fill it and the reading
 * and writing of its image. SetWords, SetWordsWithID and the loader prepare their result in local
 * variables and move it into the members at the end, after ClearWords has reset the policy and
 * dropped the old tries and tables. The lookups then branch on has_word_trie_ and word_id_policy_,
 * so these two must agree with the pointers that are set. Special ids live apart from the words in
 * one raw block of 4-byte slots. LoadFromMemoryChunk, Persist and GetSerializedSizeInBytes walk
 * the same field order and must change together.
 */
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// Builds a MarisaTrie of the words (empty values); writes each word's node
// id into `node_ids`. Null when no trie results.
std::unique_ptr<TrieInterface> BuildWordTrie(const std::vector<absl::string_view>& words,
                                             std::vector<uint32_t>* node_ids) {
  std::unique_ptr<TrieBuilderInterface> builder =
      TrieBuilderFactory::CreateBuilderByTrieName("MarisaTrie");
  if (builder == nullptr || words.empty()) return nullptr;
  std::vector<TrieBuilderInterface::Entry> entries(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    entries[i].key = words[i];
    entries[i].values = {MemoryChunk()};
  }
  TrieBuilderInterface::Options options;
  options.allowed_key_bytes.clear();
  std::unique_ptr<TrieInterface> trie = builder->Build(options, &entries);
  if (trie != nullptr) {
    node_ids->resize(entries.size());
    // The ids are copied by position, so node_ids[i] belongs to words[i]; SetWordsWithID relies on
    // this to pair node ids with word ids.
    for (size_t i = 0; i < entries.size(); ++i) (*node_ids)[i] = entries[i].node_id;
  }
  return trie;
}

absl::Status WordIdTableLoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[WordIDTable] ", what));
}

}  // namespace

// The slot count and the block size must agree at 4 bytes a slot: 8 slots take 32 bytes and 6 take
// 24. Both are set in the initializer list because Init sizes the block from them.
WordIDTable::WordIDTable(bool with_class_ids)
    : special_id_count_(with_class_ids ? 8 : 6),
      special_id_chunk_size_(with_class_ids ? kSpecialWordIdChunkSize
                                            : kSpecialWordIdChunkSizeWithNoClassIds) {
  Init();
}

WordIDTable::~WordIDTable() = default;

// Filling with 0xFF bytes makes each 4-byte slot read as 0xFFFFFFFF, which is kUnsetWordId. The
// old block is released first, so after a load the fill goes to a new block and not to the window
// of the image.
void WordIDTable::Init() {
  special_ids_.Free();
  if (special_ids_.Resize(special_id_chunk_size_) && special_ids_.GetBasePointer() != nullptr) {
    std::memset(special_ids_.GetBasePointer(), 0xFF, special_id_chunk_size_);
  }
}

bool WordIDTable::SetSpecialWordID(SpecialWordIDType type, uint32_t id) {
  if (type >= special_id_count_ || special_ids_.GetSize() < special_id_chunk_size_) return false;
  char* block = special_ids_.GetBasePointer();  // private and writable from here on
  if (block == nullptr) return false;
  // Slot t starts at byte 4 * t, so UNK_ID (3) is at byte 12. Copying bytes asks no alignment of
  // the block.
  std::memcpy(block + type * sizeof(uint32_t), &id, sizeof(id));
  return true;
}

uint32_t WordIDTable::GetSpecialWordID(SpecialWordIDType type) const {
  uint32_t id = kUnsetWordId;
  // A 6-slot table has no bytes for types 6 and 7, so they keep the default and look the same as
  // an unset slot.
  if (type < special_id_count_ && special_ids_.GetSize() >= special_id_chunk_size_) {
    std::memcpy(&id, special_ids_.GetConstBasePointer() + type * sizeof(uint32_t), sizeof(id));
  }
  return id;
}

bool WordIDTable::IsSpecialWordID(uint32_t id) const {
  // Without this test, a single unset slot would make kUnsetWordId count as special.
  if (id == kUnsetWordId) return false;
  // The class slots are compared as plain values, so only the two ends of a class range match:
  // with 1000 and 1099 set, 1050 is not special.
  for (size_t i = 0; i < special_id_count_; ++i) {
    if (GetSpecialWordID(static_cast<SpecialWordIDType>(i)) == id) return true;
  }
  return false;
}

// Leaves the special ids alone, so replacing the words keeps them; the loader calls Init as well
// to reset both.
void WordIDTable::ClearWords() {
  has_word_trie_ = false;
  word_id_policy_ = 0;
  starting_word_id_ = 0;
  word_trie_.reset();
  word_id_table_.reset();
  trie_id_table_.reset();
}

bool WordIDTable::SetWords(uint32_t starting_word_id, absl::Span<const std::string> words) {
  std::vector<uint32_t> node_ids;
  std::unique_ptr<TrieInterface> trie =
      BuildWordTrie(std::vector<absl::string_view>(words.begin(), words.end()), &node_ids);
  // The old words are dropped only once the new trie exists, which is what leaves the table
  // unchanged on failure.
  if (trie == nullptr) return false;
  ClearWords();
  word_trie_ = std::move(trie);
  starting_word_id_ = starting_word_id;
  has_word_trie_ = true;
  return true;
}

bool WordIDTable::SetWordsWithID(absl::Span<const std::pair<std::string, uint32_t>> words) {
  std::vector<absl::string_view> keys;
  keys.reserve(words.size());
  uint32_t largest = 0;
  for (const auto& [word, id] : words) {
    // GetWordString refuses special ids under policy 1, so a word stored with one could not be
    // spelled back.
    if (IsSpecialWordID(id)) return false;
    keys.push_back(word);
    largest = std::max(largest, id);
  }
  // The trie id table has an entry for every id up to the largest; a
  // FlatVector holds fewer than 2^32 bits.
  uint32_t width = 0;
  while (width < 32 && (largest >> width) != 0) ++width;
  // Width is the number of bits the largest id needs: 1000 takes 10, so the bound sees 1001 * 10 =
  // 10010 bits. The product is taken in 64 bits because it can exceed 32.
  if ((uint64_t{largest} + 1) * width >= (uint64_t{1} << 32)) return false;
  std::vector<uint32_t> node_ids;
  std::unique_ptr<TrieInterface> trie = BuildWordTrie(keys, &node_ids);
  if (trie == nullptr) return false;

  // Node ids are dense key ids below the number of keys, which a duplicate
  // word makes smaller than the number of pairs.
  std::vector<uint32_t> word_ids(words.size(), 0);
  std::vector<uint32_t> trie_ids(uint64_t{largest} + 1, 0);
  for (size_t i = 0; i < words.size(); ++i) {
    // The two tables are inverses: if "the" has id 40 and gets node 2, word_ids[2] is 40 and
    // trie_ids[40] is 2. When a word is given twice with different ids, the later id wins in
    // word_ids while both ids lead to its node.
    word_ids[node_ids[i]] = words[i].second;
    trie_ids[words[i].second] = node_ids[i];
  }
  auto word_id_table = std::make_unique<FlatVector<32>>();
  auto trie_id_table = std::make_unique<FlatVector<32>>();
  // This is the last step that can fail, so it comes before ClearWords.
  if (!word_id_table->Build(word_ids) || !trie_id_table->Build(trie_ids)) return false;

  ClearWords();
  word_trie_ = std::move(trie);
  word_id_table_ = std::move(word_id_table);
  trie_id_table_ = std::move(trie_id_table);
  word_id_policy_ = 1;
  has_word_trie_ = true;
  return true;
}

uint32_t WordIDTable::GetWordId(absl::string_view word) const {
  const uint32_t class_begin = GetSpecialWordID(CLASS_ID_BEGIN);
  const uint32_t class_end = GetSpecialWordID(CLASS_ID_END);
  // Without a class range (both slots unset) class words are plain words.
  if (class_begin != kUnsetWordId && class_end != kUnsetWordId &&
      absl::StartsWith(word, kWordClassPrefix)) {
    int32_t n = 0;
    const auto begin = static_cast<int32_t>(class_begin);
    const auto end = static_cast<int32_t>(class_end);
    // The number is an offset into the inclusive range: for 1000 to 1099, "99" gives 1099, while
    // "100" exceeds the difference of 99 and goes on to the trie as an ordinary word. The
    // difference is taken in 64 bits so it cannot overflow.
    if (absl::numbers_internal::safe_strto32_base(word.substr(kWordClassPrefix.size()), &n, 10) &&
        n >= 0 && int64_t{n} <= int64_t{end} - begin) {
      return class_begin + static_cast<uint32_t>(n);
    }
  }
  uint32_t node_id = 0;
  if (has_word_trie_ && word_trie_->GetNodeId(word, &node_id)) {
    if (word_id_policy_ == 0) return starting_word_id_ + node_id;
    uint32_t id = 0;
    // A node id outside the table, or a policy other than 0 and 1, ends at the unknown-word id
    // below.
    if (word_id_policy_ == 1 && word_id_table_->at(node_id, &id)) return id;
  }
  return GetSpecialWordID(UNK_ID);
}

bool WordIDTable::GetWordString(uint32_t id, std::string* word) const {
  if (has_class_ids()) {
    const uint32_t begin = GetSpecialWordID(CLASS_ID_BEGIN);
    const uint32_t end = GetSpecialWordID(CLASS_ID_END);
    // The signed comparison also turns away an unset range, as both ends are then -1.
    if (static_cast<int32_t>(begin) < static_cast<int32_t>(end) && begin <= id && id <= end) {
      *word = absl::StrCat(kWordClassPrefix, id - begin);
      return true;
    }
  }
  if (!has_word_trie_) return false;
  uint32_t node_id = 0;
  if (word_id_policy_ == 0) {
    // Guards the subtraction: with a start of 10, id 9 would wrap round to a huge node id.
    if (id < starting_word_id_) return false;
    node_id = id - starting_word_id_;
  } else if (word_id_policy_ == 1) {
    // Special ids are refused before the lookup because entries no pair filled hold 0, which would
    // read as node 0.
    if (IsSpecialWordID(id) || !trie_id_table_->at(id, &node_id)) return false;
  } else {
    return false;
  }
  return word_trie_->GetKey(node_id, word);
}

absl::StatusOr<uint64_t> WordIDTable::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                          const std::string& /*load_option*/) {
  Init();
  ClearWords();
  const uint64_t size = chunk.GetSize();
  if (size < special_id_chunk_size_) return WordIdTableLoadError("chunk doesn't have enough data.");
  const char* base = chunk.GetConstBasePointer();
  // The cursor is an offset from the start of the chunk and moves on with each read, so the reads
  // must stay in image order.
  uint64_t cursor = special_id_chunk_size_;
  uint32_t has_word_trie = 0;
  int32_t policy = 0;
  if (!buffer_utils::ReadFromPtr(base, size, 4, &cursor, &has_word_trie)) {
    return WordIdTableLoadError("Failed to read in the has_word_trie flag.");
  }
  if (!buffer_utils::ReadFromPtr(base, size, 4, &cursor, &policy)) {
    return WordIdTableLoadError("Failed to read in the word_id_policy.");
  }
  int64_t starting_word_id = 0;
  std::unique_ptr<TrieInterface> trie;
  auto word_id_table = std::make_unique<FlatVector<32>>();
  auto trie_id_table = std::make_unique<FlatVector<32>>();
  if (has_word_trie != 0) {
    if (!buffer_utils::ReadFromPtr(base, size, 8, &cursor, &starting_word_id)) {
      return WordIdTableLoadError("Failed to read in the starting_word_id.");
    }
    trie = std::make_unique<MarisaTrie>();
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, trie.get()) == 0) {
      return WordIdTableLoadError("Failed to load the word string trie.");
    }
    // Both tables are read for every non-zero policy, even one the lookups do not handle, so
    // Persist can write them back.
    if (policy != 0) {
      if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor,
                                                         word_id_table.get()) == 0) {
        return WordIdTableLoadError("Failed to load word id table.");
      }
      if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor,
                                                         trie_id_table.get()) == 0) {
        return WordIdTableLoadError("Failed to load trie id table.");
      }
    }
  }
  // Members change only from here on, when the whole image has been read; an earlier return leaves
  // the state set by Init and ClearWords.
  special_ids_ = chunk.GetSubChunk(0, special_id_chunk_size_);
  has_word_trie_ = has_word_trie != 0;
  // Kept even without a trie, since Persist writes the policy in either case.
  word_id_policy_ = policy;
  if (has_word_trie_) {
    starting_word_id_ = static_cast<uint32_t>(starting_word_id);
    word_trie_ = std::move(trie);
    if (policy != 0) {
      word_id_table_ = std::move(word_id_table);
      trie_id_table_ = std::move(trie_id_table);
    }
  }
  return cursor;
}

bool WordIDTable::Persist(StoragePersisterInterface* persister) const {
  // An unset slot is only warned about; it is still written as 0xFFFFFFFF and does not make the
  // call fail.
  for (size_t i = 0; i < special_id_count_; ++i) {
    if (GetSpecialWordID(static_cast<SpecialWordIDType>(i)) == kUnsetWordId) {
      LOG(WARNING) << "Invalid ID for special id type: " << i;
    }
  }
  if (persister == nullptr || special_ids_.GetSize() != special_id_chunk_size_) return false;
  const uint32_t has_word_trie = has_word_trie_ ? 1 : 0;
  if (!persister->Append(special_ids_.GetConstBasePointer(), special_id_chunk_size_) ||
      !persister->Append(&has_word_trie, 4) || !persister->Append(&word_id_policy_, 4)) {
    return false;
  }
  if (!has_word_trie_) return true;
  // Written sign-extended, as the field is signed in the image.
  const int64_t starting_word_id = static_cast<int32_t>(starting_word_id_);
  if (!persister->Append(&starting_word_id, 8) ||
      !storage_utils::PersistModelAligned(*word_trie_, 8, persister)) {
    return false;
  }
  return word_id_policy_ == 0 ||
         (storage_utils::PersistModelAligned(*word_id_table_, 8, persister) &&
          storage_utils::PersistModelAligned(*trie_id_table_, 8, persister));
}

uint64_t WordIDTable::GetSerializedSizeInBytes() const {
  // The 8 bytes are the flag and the policy. With a 24 or 32 byte block the header stays a
  // multiple of 8, as does the starting id after it, so the trie needs no padding in front.
  uint64_t size = special_id_chunk_size_ + 8;
  if (!has_word_trie_) return size;
  const uint64_t trie = word_trie_->GetSerializedSizeInBytes();
  size += 8 + trie + buffer_utils::FillSize(trie, 8);
  if (word_id_policy_ != 0) {
    size += word_id_table_->GetSerializedSizeInBytes() + trie_id_table_->GetSerializedSizeInBytes();
  }
  return size;
}

// A table created through this name comes from the default constructor and has 6 slots, so it
// suits images without class ids.
REGISTER_DATA_MODEL(WordIDTable, "WordIDTable", "WordIDTable");

}  // namespace i18n_input::engine::hmm
