// Fingerprint2011: a 64-bit fingerprint of a byte string (never 0 or 1),
// and FingerprintCat2011, which combines two fingerprints. The values are
// part of file formats and must not change.

#ifndef UTIL_HASH_FINGERPRINT2011_H_
#define UTIL_HASH_FINGERPRINT2011_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

uint64_t Fingerprint2011(const char* s, size_t len);
inline uint64_t Fingerprint2011(absl::string_view s) {
  return Fingerprint2011(s.data(), s.size());
}
// The fingerprint of the cord's bytes, read without a contiguous copy.
uint64_t Fingerprint2011(const absl::Cord& cord);

uint64_t FingerprintCat2011(uint64_t fp1, uint64_t fp2);

#endif  // UTIL_HASH_FINGERPRINT2011_H_
