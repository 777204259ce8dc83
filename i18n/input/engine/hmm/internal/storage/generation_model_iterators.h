// The merged iterators of the generation model.
//
// Depth-first: a DFSMergerIterator walks the dictionaries' own depth-first
// iterators in lock step (a segment is pushed into every dictionary that
// holds as many segments as the merger and accepts the category); a
// DFSManagerIterator folds the contributions of all dictionaries into one
// EntryData per distinct word (same value string and same full-word flag),
// keeping the scores of each dictionary kind apart and interpolating them.
// The ExactMatchValueIterator looks up one whole word and yields at most two
// entries: the full-word one first, then the other.
//
// Breadth-first: a BFSMergerIterator steps through the dictionaries'
// breadth-first iterators dictionary by dictionary or, with an entry limit
// on a keyed lookup, by descending ranking score across all of them (a
// heap), so that the limit cuts the weakest; a BFSIteratorImpl folds the
// contributions into one EntryData per distinct word and input span.
//
// Duplicates are found through a 65,536-entry table of chain heads indexed
// by the value's 16-bit fingerprint (the dictionary's, else the CRC of the
// value), with chains through the entries; only used heads are reset. That
// table costs 256 KiB per iterator.
//
// Every iterator holds the GenerationModel::Dictionaries it was created
// over, and so the dictionaries themselves, until it is destroyed.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_ITERATORS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_ITERATORS_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {
namespace generation_model_internal {

using EntryData = GenerationModelInterface::EntryData;

inline constexpr float kMissing = GenerationModelInterface::kMissingScore;
inline constexpr uint64_t kNoEntryId = GenerationModelInterface::kNoEntryId;

// What one dictionary entry contributes: its payloads decoded.
struct Contribution {
  float key_score = 0.0f;    // key-value payload byte 0
  float value_score = 0.0f;  // value payload byte 0
  uint32_t ngram_word_id = 0;
  uint32_t value_info = 0;
  uint32_t attributes = 0;
};

// The merge of a user or an optional contribution (entry id `id`) into
// `e`, the same in depth- and breadth-first lookups: keyed, the key-value
// score counts (relative to the system key score); by value, the value
// score. False, with nothing changed, for other dictionary types.
bool MergeUserOrOptional(GenerationModel::DictionaryType type, bool keyed, uint64_t id,
                         bool full_word, const Contribution& c, EntryData* e);

// The chain heads by value fingerprint.
class FingerprintHeads {
 public:
  FingerprintHeads();
  int32_t head(uint16_t fingerprint) const { return heads_[fingerprint]; }
  void set_head(uint16_t fingerprint, int32_t entry);
  // Resets the used heads only.
  void Clear();

 private:
  std::vector<int32_t> heads_;
  std::vector<uint16_t> used_;
};

// Value strings by generation-model entry id, read once.
class ValueCache {
 public:
  explicit ValueCache(const GenerationModel::Dictionaries* dictionaries)
      : dictionaries_(dictionaries) {}
  // Null when the value cannot be read.
  const std::string* Get(uint64_t entry_id);
  // Keeps a value an iterator read on its way, so Get need not look it up.
  const std::string* Put(uint64_t entry_id, std::string value) {
    const auto [at, added] = index_.try_emplace(entry_id, values_.size());
    if (added) values_.push_back(std::move(value));
    return &values_[at->second];
  }
  // Keeps a value an iterator read on its way and holds on to itself (Get
  // does not find it by its entry id).
  const std::string* Keep(std::string value) {
    values_.push_back(std::move(value));
    return &values_.back();
  }
  void Clear() {
    index_.clear();
    values_.clear();
  }

 private:
  const GenerationModel::Dictionaries* dictionaries_;
  // A lookup by value keeps every value it walks: one flat index and the
  // values in a deque, where they stay while others are added, allocated
  // a block at a time.
  absl::flat_hash_map<uint64_t, size_t> index_;
  std::deque<std::string> values_;
};

// The common part of every manager: the model, the key flag and the scratch
// payload chunks.
class ManagerIteratorBase {
 protected:
  ManagerIteratorBase(const GenerationModel* model, bool keyed) : model_(model), keyed_(keyed) {}

  // Key-value payload byte 0 always; the value payload (first 8 bytes,
  // little-endian, missing bytes 0) except for user and optional
  // dictionaries in keyed lookups; user dictionaries give the model's user
  // word id. Works on both depth- and breadth-first dictionary iterators.
  template <typename DictionaryIterator>
  Contribution ReadPayloads(const DictionaryIterator& iterator,
                            GenerationModel::DictionaryType type);

  const GenerationModel* const model_;
  const bool keyed_;
  MemoryChunk key_value_payload_;
  MemoryChunk value_payload_;
};

}  // namespace generation_model_internal

class GenerationModel::DFSMergerIterator {
 public:
  struct Item {
    uint64_t dictionary_index;
    DictionaryType type;
    proto::DataSourceType source;
    // -1 accepts every category.
    int32_t category;
    scoped_destroyable_ptr<DictionaryInterface::Iterator> iterator;
    const DictionaryInterface* dictionary;
  };

  // Key iterators (`keyed`) or value iterators of `type` of every
  // dictionary that gives one.
  DFSMergerIterator(std::shared_ptr<const Dictionaries> dictionaries,
                    DictionaryInterface::LookupType type, bool keyed);

  // Pushes into every item holding as many segments as the merger whose
  // category matches; whether any push succeeded.
  bool Push(int32_t category, absl::string_view segment);
  bool Pop();
  void Reset();
  // The current item, or null.
  Item* current() { return current_ < items_.size() ? &items_[current_] : nullptr; }
  // The current item's Next, then the next item with entries when it is
  // done.
  void Advance();

  DictionaryInterface::LookupType lookup_type() const { return lookup_type_; }
  const Dictionaries& dictionaries() const { return *dictionaries_; }

 private:
  void PrepareNextValidItem();

  const std::shared_ptr<const Dictionaries> dictionaries_;
  uint64_t depth_ = 0;
  size_t current_ = 0;
  std::vector<Item> items_;
  const DictionaryInterface::LookupType lookup_type_;
};

class GenerationModel::DFSManagerIterator : public generation_model_internal::ManagerIteratorBase {
 public:
  DFSManagerIterator(const GenerationModel* model, std::unique_ptr<DFSMergerIterator> merger,
                     bool keyed);

  // The merger's push; on success the entries of the new query replace the
  // previous ones, on failure those stay.
  bool Push(int32_t category, absl::string_view segment);
  // Done until the next push.
  bool Pop();
  void Reset();
  bool Done() const { return current_ >= entries_.size(); }
  void Next();
  bool GetEntryData(EntryData* entry) const;
  // With a null `word`, only whether not done.
  bool GetWord(std::string* word);
  // The current entry's key read as base-128 varints.
  bool GetTokenIds(std::vector<uint64_t>* ids) const;
  void Destroy() { delete this; }

 private:
  struct Item {
    EntryData data;
    int32_t next = -1;
    // The value the walk read for the entry (held by `values_`), or null.
    const std::string* value = nullptr;
  };

  void PrepareEntries();
  void Contribute(DFSMergerIterator::Item& item);

  std::unique_ptr<DFSMergerIterator> merger_;
  generation_model_internal::ValueCache values_;
  generation_model_internal::FingerprintHeads heads_;
  std::vector<Item> entries_;
  size_t current_ = 0;
};

class GenerationModel::ExactMatchValueIterator
    : public generation_model_internal::ManagerIteratorBase {
 public:
  ExactMatchValueIterator(const GenerationModel* model, std::unique_ptr<DFSMergerIterator> merger);

  bool Push(int32_t category, absl::string_view word);
  bool Pop();
  void Reset();
  bool Done() const { return !has_full_word_ && !has_other_; }
  void Next();
  bool GetEntryData(EntryData* entry) const;
  bool GetWord(std::string* word);
  bool GetTokenIds(std::vector<uint64_t>*) const { return false; }
  void Destroy() { delete this; }

 private:
  std::unique_ptr<DFSMergerIterator> merger_;
  bool has_full_word_ = false;
  bool has_other_ = false;
  EntryData full_word_;
  EntryData other_;
  std::string value_;
};

class GenerationModel::BFSMergerIterator {
 public:
  struct Item {
    uint64_t dictionary_index;
    DictionaryType type;
    int32_t category;
    proto::DataSourceType source;
    scoped_destroyable_ptr<DictionaryInterface::BFSIterator> iterator;
    const DictionaryInterface* dictionary;
    // The dictionary setting's field 6, true without a setting.
    bool setting_flag;
  };

  // `items` in dictionary order.
  BFSMergerIterator(std::shared_ptr<const Dictionaries> dictionaries, std::vector<Item> items,
                    bool merge_by_score);

  void Add(int32_t category, const BFSIteratorInput& input);
  void PrepareEntries(int32_t vertex);
  void ResetFrom(int32_t vertex);
  // The current item and its position, or null.
  Item* current() { return current_ < items_.size() ? &items_[current_] : nullptr; }
  size_t current_position() const { return current_; }
  // The current item's Next, then the next item: the highest ranking one
  // when merging by score.
  void Advance();
  size_t size() const { return items_.size(); }
  const Item& item(size_t position) const { return items_[position]; }
  void SetPrunerFactory(BFSPrunerFactoryInterface* factory);
  const Dictionaries& dictionaries() const { return *dictionaries_; }

 private:
  bool RanksBelow(uint64_t a, uint64_t b) const;
  void SiftDown(size_t position);
  void ClearCurrent();

  const std::shared_ptr<const Dictionaries> dictionaries_;
  const bool merge_by_score_;
  int32_t last_prepared_vertex_ = 0;
  size_t current_;
  // Pruners before items: the item iterators, which use them, go first.
  std::vector<std::unique_ptr<BFSPrunerInterface>> pruners_;
  std::vector<Item> items_;
  std::vector<uint64_t> heap_;
};

class GenerationModel::BFSIteratorImpl : public GenerationModelInterface::BFSIterator,
                                         public generation_model_internal::ManagerIteratorBase {
 public:
  BFSIteratorImpl(const GenerationModel* model, std::unique_ptr<BFSMergerIterator> merger,
                  bool keyed, int32_t max_entries);

  void Add(int32_t category, const BFSIteratorInput& input) override;
  void PrepareEntries(int32_t vertex) override;
  void ResetFrom(int32_t vertex) override;
  bool GetReversedLatticeEdgePath(uint64_t path_key,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathWeight(uint64_t path_key, float* weight) const override;
  bool GetWord(std::string* word) const override;
  bool GetEntryData(EntryData* entry) const override;
  bool Done() const override { return current_ >= entries_.size(); }
  void Next() override;
  void SetPrunerFactory(BFSPrunerFactoryInterface* factory) override;
  void Destroy() override { delete this; }

 private:
  struct Item {
    EntryData data;
    int32_t span_start;
    int32_t next;
  };

  // The entry for (entry id, full word, span start), appended when there
  // is none; -1 when the value cannot be read.
  int32_t FindOrInsert(const DictionaryInterface::BFSIterator& iterator, uint64_t entry_id,
                       bool full_word, int32_t span_start);

  mutable generation_model_internal::ValueCache values_;
  std::unique_ptr<BFSMergerIterator> merger_;
  std::vector<Item> entries_;
  generation_model_internal::FingerprintHeads heads_;
  size_t current_ = 0;
  const int32_t max_entries_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_ITERATORS_H_
