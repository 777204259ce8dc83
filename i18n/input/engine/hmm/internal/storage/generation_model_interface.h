// GenerationModelInterface: the merged view of all word dictionaries that
// can generate words for a span of input (system, user and optional
// dictionaries). One lookup walks every dictionary at once and yields one
// EntryData per distinct word, with the scores of each dictionary kind kept
// apart and combined into one interpolated word score.
//
// Iterators are created on the heap, owned by the caller and released
// through their Destroy (scoped_destroyable_ptr). An iterator keeps the
// dictionaries it walks alive: a reload of the model's dictionary data
// while it exists does not free what it reads; it keeps answering from the
// dictionaries it was created over.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

// The source mask of a data source: unknown 1, system 2, contact 4, user 8,
// personal 16; any other value 1.
uint32_t ConvertDataSourceTypeToMask(proto::DataSourceType type);

// Makes the pruners of a breadth-first generation-model iterator, one per
// dictionary it walks.
class BFSPrunerFactoryInterface {
 public:
  virtual ~BFSPrunerFactoryInterface() = default;
  // A new pruner owned by the caller, or null.
  virtual BFSPrunerInterface* CreatePruner() = 0;
};

class GenerationModelInterface {
 public:
  // A score that no dictionary gave.
  static constexpr float kMissingScore = -100.0f;
  static constexpr uint64_t kNoEntryId = ~uint64_t{0};
  // Entry ids carry the dictionary index in their low 8 bits.
  static constexpr int kMaxDictionaries = 256;

  // One merged entry. Entry id: the dictionary's own entry id << 8 | the
  // dictionary index. Scores are natural-log probabilities, -100 missing.
  struct EntryData {
    uint64_t entry_id = kNoEntryId;
    // Breadth-first only: (status id << 8) | the dictionary's position among
    // the iterator's dictionaries; 0 when not set.
    uint64_t path_key = 0;
    // Value payload bytes 1-3, or the user word id for a user dictionary.
    uint32_t ngram_word_id = 0;
    // Value payload bytes 5-7.
    uint32_t value_info = 0;
    // Source masks of the contributing dictionaries.
    uint32_t data_source_mask = 0;
    float system_key_score = 0.0f;
    float system_score = kMissingScore;
    // Relative to system_key_score in keyed lookups.
    float user_score = kMissingScore;
    float user_key_score = kMissingScore;
    // Relative to system_key_score in keyed lookups.
    float optional_score = kMissingScore;
    float optional_key_score = kMissingScore;
    float interpolated_score = kMissingScore;
    // Breadth-first only: the weight of the input path that matched.
    float path_weight = 0.0f;
    // OR of value payload byte 4: bit 0 offensive, bits 1 and 2 state flags
    // of the breadth-first state decoder, bit 3 a full word.
    uint32_t attributes = 0;
    // Dictionary index of the user contribution; chooses the interpolator.
    int32_t user_dictionary_index = -1;
    bool single_source = true;
    bool exact_match = true;
    bool full_word = true;
    bool setting_flag = false;
  };

  // The dictionaries' breadth-first options and an entry limit per prepared
  // vertex (below 1: none).
  struct BFSIteratorOptions : DictionaryInterface::BFSIteratorOptions {
    int32_t max_entries = 0;
  };

  // Keyed depth-first lookup: token strings pushed one by one.
  class TokenIterator {
   public:
    // `category` -1 matches every dictionary. False, with the entries of
    // the previous push kept, when nothing matches.
    virtual bool PushTokenString(int32_t category, absl::string_view token) = 0;
    virtual bool Pop() = 0;
    // The ids of the current entry's key (base-128 varints).
    virtual bool GetTokenIds(std::vector<uint64_t>* ids) const = 0;
    virtual bool GetWord(std::string* word) const = 0;
    virtual bool GetEntryData(EntryData* entry) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~TokenIterator() = default;
  };

  // Lookup of words by value.
  class WordIterator {
   public:
    virtual bool PushWord(absl::string_view word) = 0;
    virtual bool Pop() = 0;
    // Always false.
    virtual bool GetTokenIds(std::vector<uint64_t>* ids) const = 0;
    virtual bool GetWord(std::string* word) const = 0;
    virtual bool GetEntryData(EntryData* entry) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~WordIterator() = default;
  };

  // Breadth-first lookup over the edges of an input lattice: Add the edges
  // ending at a vertex, then PrepareEntries(vertex) and read; on an edit,
  // ResetFrom(first changed vertex) before adding again.
  class BFSIterator {
   public:
    // `category` -1 feeds every dictionary.
    virtual void Add(int32_t category, const BFSIteratorInput& input) = 0;
    virtual void PrepareEntries(int32_t vertex) = 0;
    virtual void ResetFrom(int32_t vertex) = 0;
    virtual bool GetReversedLatticeEdgePath(uint64_t path_key,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;
    virtual bool GetPathWeight(uint64_t path_key, float* weight) const = 0;
    // Valid while not Done.
    virtual bool GetWord(std::string* word) const = 0;
    virtual bool GetEntryData(EntryData* entry) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    // Not owned; asked once for a pruner per dictionary.
    virtual void SetPrunerFactory(BFSPrunerFactoryInterface* factory) = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~BFSIterator() = default;
  };

  virtual ~GenerationModelInterface() = default;

  virtual TokenIterator* GetTokenIterator(DictionaryInterface::LookupType type) const = 0;
  // kExactMatch: at most two entries for one whole word (a full word and
  // another); any other type: the words a prefix starts.
  virtual WordIterator* GetWordIterator(DictionaryInterface::LookupType type) const = 0;
  virtual BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& options) const = 0;
  virtual BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& options) const = 0;
  virtual bool GetWord(uint64_t entry_id, std::string* word) const = 0;
  virtual bool GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const = 0;
  virtual int GetDictionaryNumber() const = 0;
  virtual bool GetDictionaryDataId(int index, std::string* data_id) const = 0;
  // -1 when `data_id` is not loaded.
  virtual int GetDictionaryIndex(absl::string_view data_id) const = 0;
  // The low 8 bits of the entry id.
  virtual int GetPrimarySourceIndex(uint64_t entry_id) const = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_INTERFACE_H_
