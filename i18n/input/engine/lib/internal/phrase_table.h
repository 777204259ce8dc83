// PhraseTableInterface: a growable table of byte records (phrases) that all
// have one size, addressed by the byte offset of their first byte. Offsets
// are multiples of the phrase size; callers keep the offset AddPhrase gives
// as the phrase's identifier. Phrases are appended or overwritten in place,
// never removed.
//
// PhraseTableFactory creates a table by its class name, the factory of named
// phrase-table records (storage_utils.h).
//
// Threads: a table may be read from several threads; additions and writes
// through GetMutablePhrase need exclusive use.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_PHRASE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_PHRASE_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class PhraseTableInterface {
 public:
  virtual ~PhraseTableInterface() = default;

  virtual std::string GetClassName() const = 0;
  // Makes a new, empty table ready for additions; false when it cannot be.
  virtual bool Initialize() = 0;
  // The model contract (storage_utils.h): the bytes the image takes, 0 on
  // failure with the table unchanged.
  virtual uint64_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;
  // The number of phrases.
  virtual uint64_t Size() const = 0;
  virtual bool IsValid() const = 0;
  // The phrase at `offset`: its address and length (each output may be
  // null); false for an offset that names no phrase.
  virtual bool GetPhrase(uint32_t offset, const char** data, uint32_t* length) const = 0;
  // The same with a writable address (the table's bytes are made private
  // first when they are shared or mapped read-only).
  virtual bool GetMutablePhrase(uint32_t offset, char** data, uint32_t* length) = 0;
  // Appends a phrase of the table's phrase size; its offset goes to
  // `offset` when that is not null.
  virtual bool AddPhrase(const char* data, uint32_t length, uint32_t* offset) = 0;
};

class PhraseTableFactory {
 public:
  // A new, unloaded table of the class `name` ("FixedPhraseTable", matched
  // exactly); null for any other name.
  static std::unique_ptr<PhraseTableInterface> CreateByTypeName(const std::string& name);
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_PHRASE_TABLE_H_
