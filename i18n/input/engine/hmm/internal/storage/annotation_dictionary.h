// AnnotationDictionary: maps strings to annotation strings, read whole into
// a hash map when it loads.
//
// File: pairs of string records (a 4-byte length, the bytes, zero fill to a
// multiple of 8), key then value, up to the end of the chunk; a later pair
// replaces an earlier one of the same key. Loading never fails: it keeps the
// complete pairs and answers the bytes they took, never more than the chunk
// holds (a last record may lack its fill). Registered as
// "AnnotationDictionary".
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ANNOTATION_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ANNOTATION_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class AnnotationDictionary : public DataModelInterface {
 public:
  AnnotationDictionary() = default;
  ~AnnotationDictionary() override = default;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  // The annotation of `key`; nothing when it has none or nothing is loaded.
  absl::optional<std::string> LookUp(absl::string_view key) const;
  bool Persist(StoragePersisterInterface* persister) const;
  uint64_t GetSerializedSizeInBytes() const;

  // "[begin, end]", for log messages.
  static std::string RangeLoggingString(const lib::lattice::Range& range);

 private:
  std::unique_ptr<absl::flat_hash_map<std::string, std::string>> map_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ANNOTATION_DICTIONARY_H_
