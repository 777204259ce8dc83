// Little-endian integers of the images read in place.
#ifndef I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LITTLE_ENDIAN_H_
#define I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LITTLE_ENDIAN_H_

#include <cstdint>

namespace i18n_ikuro {
namespace storage {
namespace louds {

inline int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LITTLE_ENDIAN_H_
