// MutableDictionaryInterface: a dictionary that is edited in place and
// persisted again, the store under a user dictionary. Two kinds implement
// it: MutableDictionary (a key trie and a value trie) and
// SingleTrieMutableDictionary (keys and values in one trie).
//
// Every entry (key, value) carries a key-value payload of the same width
// (GetBytesPerKeyValuePayload). Entry ids are those of DictionaryInterface:
// node id in bits 0-31, the entry's position within that node's run of
// entries in bits 32-40, bit 47 set when the node is the key's. Both ids of
// one entry name the same (key, value).
//
// The image depends on the data version of the file around it (the user
// dictionary keeps the version in its own header): major versions below 3
// hold a 24-byte legacy metadata record, later ones a metadata message.
// Persist always writes the current form (3.1).
//
// No locks inside: an editor must not run beside any other use of the same
// dictionary, and iterators made before an edit must not be used after it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_INTERFACE_H_

#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class MutableDictionaryInterface : public DictionaryInterface {
 public:
  // The data version that LoadFromMemoryChunk assumes and Persist writes.
  static constexpr uint32_t kCurrentMajorVersion = 3;
  static constexpr uint32_t kCurrentMinorVersion = 1;

  // What the iterators of a mutable dictionary tell besides the entry: the
  // current entry's position within its node's run and the run's length
  // (the number of entries that share the node).
  class IteratorBase {
   public:
    virtual uint32_t GetCorrespondingIndex() const = 0;
    virtual uint32_t GetCorrespondingSize() const = 0;

   protected:
    virtual ~IteratorBase() = default;
  };

  ~MutableDictionaryInterface() override = default;

  // Loads the image at the start of `chunk`, laid out for the data version
  // in `header` (only its major version matters). The bytes the image takes,
  // padding included, or an INTERNAL error whose message names the class and
  // the piece that failed; a failure leaves the dictionary as it was.
  virtual absl::StatusOr<uint64_t> LoadFromMemoryChunkWithVersion(
      const MemoryChunk& chunk, const DataVersionHeader& header) = 0;

  // As LoadFromMemoryChunkWithVersion, with 0 for any failure.
  virtual uint64_t Load(const MemoryChunk& chunk, const DataVersionHeader& header);

  // The width of every key-value payload.
  virtual int32_t GetBytesPerKeyValuePayload() const = 0;

  // The number of entries of the node an entry id names; 0 when unloaded or
  // the node has no entries.
  virtual uint32_t GetCorrespondingSize(uint64_t entry_id) const = 0;

  // The key-value payload of the entry (key, value); false when there is no
  // such entry. A null `payload` only tests.
  virtual bool GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                          MemoryChunk* payload) const = 0;

  // Lends an encoder (not owned; it must outlive the dictionary and its
  // editors) that reads the use count from key-value payloads. A dictionary
  // that orders entries by count uses it; the default ignores it.
  virtual void SetPayloadEncoder(const PayloadEncoderInterface* /*encoder*/) {}
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_INTERFACE_H_
