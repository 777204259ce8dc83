// WordIDTable: the vocabulary of a language model. It maps word strings to
// the 32-bit word ids the model is indexed by, and back (registered as the
// data model "WordIDTable").
//
// Words are stored in a MarisaTrie; the policy turns a word's node id into
// its word id: policy 0 adds `starting_word_id`, policy 1 looks it up in a
// word id table (and the trie id table maps ids back to node ids). Beside
// the words, a block of special ids (sentence start and end, unknown word,
// ...) is kept, 6 slots or, in class-based models, 8 slots that add a range
// of word-class ids. The word of class n is spelled kWordClassPrefix
// followed by n in decimal and is never stored.
//
// Image (little-endian; the reader constructs the table with the matching
// number of slots before it loads):
//   the special ids, 6 or 8 x u32 (0xFFFFFFFF: not set),
//   u32 has_word_trie (non-zero: true), i32 word_id_policy,
//   with a word trie: i64 starting_word_id (the low 32 bits are kept), the
//     MarisaTrie record at alignment 8, and unless the policy is 0 the word
//     id table and the trie id table as FlatVector<32> records.
//
// Lookups never fail: GetWordId falls back to the unknown-word id and
// GetWordString answers false, also for ids and node ids a malformed image
// puts out of range. A failed load leaves the table as a new one (all slots
// unset, no words). A loaded table is only read, and may be read by several
// threads at once; it keeps windows of the chunk it was loaded from.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_ID_TABLE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_ID_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

// The spelling of word class n is this prefix followed by n in decimal.
inline constexpr absl::string_view kWordClassPrefix = "!!!CLSTR_-0-";

class WordIDTable : public DataModelInterface {
 public:
  enum SpecialWordIDType : uint32_t {
    MAX_TERM_ID = 0,
    SENTENCE_START_ID = 1,
    SENTENCE_END_ID = 2,
    UNK_ID = 3,
    NONE_ID = 4,
    UNK_NOT_IN_TESTVOC_ID = 5,
    CLASS_ID_BEGIN = 6,
    CLASS_ID_END = 7,  // inclusive
  };
  static constexpr size_t kSpecialWordIdChunkSizeWithNoClassIds = 24;
  static constexpr size_t kSpecialWordIdChunkSize = 32;
  // The value of a slot that is not set.
  static constexpr uint32_t kUnsetWordId = 0xFFFFFFFF;

  // 6 slots, no class ids.
  WordIDTable() : WordIDTable(false) {}
  // 8 slots (with the class-id range) when `with_class_ids`, else 6.
  explicit WordIDTable(bool with_class_ids);
  ~WordIDTable() override;
  WordIDTable(const WordIDTable&) = delete;
  WordIDTable& operator=(const WordIDTable&) = delete;

  // Every slot unset, in a block of the table's own.
  void Init();

  // False for a type at or beyond the table's slot count.
  bool SetSpecialWordID(SpecialWordIDType type, uint32_t id);
  // The slot's id; kUnsetWordId when unset or beyond the slot count.
  uint32_t GetSpecialWordID(SpecialWordIDType type) const;
  // Whether a slot holds `id`; never for kUnsetWordId.
  bool IsSpecialWordID(uint32_t id) const;
  bool has_class_ids() const { return special_id_count_ == 8; }

  // Builds the word trie (policy 0): a word's id is `starting_word_id` plus
  // the node id the trie gives it. False, with the table unchanged, when no
  // trie results (no words).
  bool SetWords(uint32_t starting_word_id, absl::Span<const std::string> words);
  // Builds the word trie and both id tables (policy 1). False, with the
  // table unchanged, when an id is a special id or no trie results.
  bool SetWordsWithID(absl::Span<const std::pair<std::string, uint32_t>> words);

  // The word's id: a class id, the stored word's id, else the UNK_ID slot.
  uint32_t GetWordId(absl::string_view word) const;
  // The word of `id` into `word`; false for an id the table cannot spell.
  bool GetWordString(uint32_t id, std::string* word) const;

  // The bytes of the image; errors are internal errors whose message begins
  // with "[WordIDTable] ". The option is not used.
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  // Appends the image; a warning names each unset slot.
  bool Persist(StoragePersisterInterface* persister) const;
  // Exactly the bytes Persist appends.
  uint64_t GetSerializedSizeInBytes() const;

  bool has_word_trie() const { return has_word_trie_; }
  int32_t word_id_policy() const { return word_id_policy_; }
  uint32_t starting_word_id() const { return starting_word_id_; }
  // The word trie; null without one.
  const TrieInterface* word_trie() const { return word_trie_.get(); }

 private:
  // Drops the trie and both id tables (policy 0).
  void ClearWords();

  MemoryChunk special_ids_;
  bool has_word_trie_ = false;
  int32_t word_id_policy_ = 0;
  size_t special_id_count_;
  size_t special_id_chunk_size_;
  std::unique_ptr<TrieInterface> word_trie_;
  uint32_t starting_word_id_ = 0;
  std::unique_ptr<FlatVector<32>> word_id_table_;
  std::unique_ptr<FlatVector<32>> trie_id_table_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_ID_TABLE_H_
