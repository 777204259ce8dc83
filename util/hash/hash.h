// Seeded string hashes whose values are stored in model files: the 32- and
// 64-bit prime-table hashes folded with Jenkins's mixing step, and the
// interleaved 64-bit fingerprint built from two 32-bit hashes. Not
// cryptographic. The values are part of file formats and must not change.

#ifndef UTIL_HASH_HASH_H_
#define UTIL_HASH_HASH_H_

#include <cstddef>
#include <cstdint>

// The 32-bit hash of `len` bytes; an empty input gives the seed.
uint32_t ZARVOx_Hash32StringWithSeed(const char* s, size_t len, uint32_t seed);
// The prime-table pass alone (not a form of the string hash).
uint32_t ZARVOx_Hash32StringWithSeedReferenceImplementation(const char* s,
                                                            size_t len,
                                                            uint32_t seed);

// The 64-bit hash of `len` bytes; an empty input gives the seed.
uint64_t ZARVOx_Hash64StringWithSeed(const char* s, size_t len, uint64_t seed);
// The prime-table pass alone (not a form of the string hash).
uint64_t ZARVOx_Hash64StringWithSeedReferenceImplementation(const char* s,
                                                            size_t len,
                                                            uint64_t seed);

// Two 32-bit hashes (seeds 0xABC and 0xDEF) side by side; never 0 or 1.
uint64_t FingerprintInterleavedImplementation(const char* s, size_t len);
// The same value as FingerprintInterleavedImplementation.
uint64_t FingerprintReferenceImplementation(const char* s, size_t len);

#endif  // UTIL_HASH_HASH_H_
