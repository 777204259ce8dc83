// DataVersionHeader: the 16-byte header in front of a versioned user
// dictionary image.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_VERSION_HEADER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_VERSION_HEADER_H_

#include <cstdint>

namespace i18n_input::engine::hmm {

struct DataVersionHeader {
  uint64_t checksum = 0;
  uint32_t major_version = 1;
  uint32_t minor_version = 0;
};
static_assert(sizeof(DataVersionHeader) == 16, "the header is stored as it lies in memory");

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_VERSION_HEADER_H_
