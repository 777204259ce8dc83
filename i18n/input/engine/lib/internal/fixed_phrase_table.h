// FixedPhraseTable: the phrase table of the engine (phrase_table.h).
//
// Image (what Load reads and Persist writes; little-endian):
//   u32 phrase count, u32 phrase size in bytes,
//   count x size bytes: the phrases back to back in the order they were added,
//   zero bytes up to a multiple of 8.
// As a named model record it follows the type-name record "FixedPhraseTable".
//
// Count x size must stay below 2^32, so that every offset fits in 32 bits:
// Load refuses an image that claims more (the product is taken in 64 bits),
// and AddPhrase refuses a phrase that would reach it. A loaded table reads
// its phrases in place from a window of the chunk it was loaded from; the
// first addition moves them to the heap.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_FIXED_PHRASE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_FIXED_PHRASE_TABLE_H_

#include <cstdint>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class FixedPhraseTable : public PhraseTableInterface {
 public:
  // An invalid table of phrase size 0, to be loaded.
  FixedPhraseTable() = default;
  // An invalid table for phrases of `phrase_size` bytes, to be initialised.
  explicit FixedPhraseTable(uint32_t phrase_size) : phrase_size_(phrase_size) {}

  // "FixedPhraseTable".
  std::string GetClassName() const override;
  // False for phrase size 0; otherwise the table becomes valid and empty
  // (its chunk keeps its capacity).
  bool Initialize() override;
  // Reads the count and size, then takes a window of count x size bytes.
  // 0, with the table unchanged, when either does not fit in the chunk,
  // when the phrase size is 0 or when count x size reaches 2^32.
  uint64_t Load(const MemoryChunk& chunk) override;
  // False for a null persister or an invalid table.
  bool Persist(StoragePersisterInterface* persister) const override;
  // 8 + count x size raised to a multiple of 8; 0 for an invalid table.
  uint64_t GetSerializedSizeInBytes() const override;
  // The phrase count; 0 for an invalid table.
  uint64_t Size() const override;
  bool IsValid() const override { return valid_; }
  // True for a valid table, an offset that is a multiple of the phrase size
  // and a phrase that lies within the bytes in use.
  bool GetPhrase(uint32_t offset, const char** data, uint32_t* length) const override;
  bool GetMutablePhrase(uint32_t offset, char** data, uint32_t* length) override;
  // False for an invalid table, null data, a length other than the phrase
  // size, a table that would reach 2^32 bytes, or a failed allocation (the
  // table keeps its contents). The chunk grows to the larger of what the
  // phrase needs and 1.25 times its size.
  bool AddPhrase(const char* data, uint32_t length, uint32_t* offset) override;

 private:
  // Whether `offset` names a whole phrase within the bytes in use.
  bool HoldsPhraseAt(uint32_t offset) const;

  bool valid_ = false;
  uint32_t count_ = 0;
  uint32_t phrase_size_ = 0;
  MemoryChunk data_;         // its size is the capacity
  uint64_t bytes_in_use_ = 0;  // count_ x phrase_size_
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_FIXED_PHRASE_TABLE_H_
