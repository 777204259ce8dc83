// A running CRC of the default polynomial of one degree: the engine's
// checksum of its user-dictionary version header.
#ifndef CRC_CHECKSUMMER_H_
#define CRC_CHECKSUMMER_H_

#include <cstddef>
#include <cstdint>

#include "crc/crc.h"

namespace i18n_input {
namespace engine {

class Checksummer {
 public:
  // Starts at the CRC of the empty string of CRC::Default(degree, 0);
  // `degree` lies in 8 to 128 (a fatal check otherwise).
  explicit Checksummer(int degree) : crc_(CRC::Default(degree, 0)) { crc_->Empty(&lo, &hi); }

  // Extends the running value by the bytes.
  void Extend(const void* bytes, size_t length) { crc_->Extend(&lo, &hi, bytes, length); }

  // The running value; for degrees up to 64 it is `lo` alone.
  uint64_t lo = 0;
  uint64_t hi = 0;

 private:
  const CRC* crc_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // CRC_CHECKSUMMER_H_
