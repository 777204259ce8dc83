// Sizes of the records the storage's model images are laid out in: every
// record starts at a multiple of 8 bytes.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RECORD_SIZES_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RECORD_SIZES_H_

#include <cstdint>

namespace i18n_input::engine::hmm {

// `n` bytes padded to the next multiple of 8.
inline uint64_t Padded(uint64_t n) { return (n + 7) / 8 * 8; }

// The size of a model written as a named record: its class name after a
// 4-byte length, then its image, each padded.
template <typename Model>
uint64_t NamedRecordSize(const Model& model) {
  return Padded(4 + model.GetClassName().size()) + Padded(model.GetSerializedSizeInBytes());
}

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RECORD_SIZES_H_
