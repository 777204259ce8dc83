/*
 * Sets and tests bits in a byte array at positions taken from rotations of a 64-bit key, and
 * stores that array as a three-part image. Insert and Exists must walk the same probes, so both
 * use the same rotation, modulo and probe limit. They reach the bits through `data_`, a raw
 * pointer into the memory of `bits_`, so each change of `bits_` has to set `data_` and the bit
 * count to match.
 */
#include "i18n/input/engine/lib/internal/existence_filter.h"

#include <glog/logging.h>

#include <cmath>
#include <utility>

#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace {

// The lowest byte moves to the top: 0x0123456789ABCDEF becomes 0xEF0123456789ABCD.
uint64_t RotateRight8(uint64_t h) { return (h >> 8) | (h << 56); }

// Eight rotations by a byte give the key back, so probes past the eighth
// repeat the first eight: walking those alone answers the same, and a loaded
// probe count of billions costs no more than eight.
int32_t DistinctProbes(int32_t num_hashes) { return num_hashes < 8 ? num_hashes : 8; }

// 255 is 3 · 5 · 17 and 256 leaves 1 modulo each of them, so rotating a key by whole bytes keeps
// its remainder. With such a factor in the bit count, all probes of a key would share that
// remainder and spread over fewer bits.
bool SharesFactorWith255(uint64_t b) { return b % 3 == 0 || b % 5 == 0 || b % 17 == 0; }

bool IsPowerOfTwo(uint64_t b) { return b != 0 && (b & (b - 1)) == 0; }

}  // namespace

ExistenceFilter::ExistenceFilter(const ExistenceFilter& other)
    : initialized_(other.initialized_),
      num_hashes_(other.num_hashes_),
      num_bits_(other.num_bits_),
      bits_(other.bits_) {
  // The pointer has to come from this object's own chunk; copying `other.data_` would make Insert
  // write into the other filter's bits.
  if (initialized_ && bits_.GetSize() > 0) data_ = bits_.GetBasePointer();
}

void ExistenceFilter::Initialize(int32_t num_hashes, uint64_t num_bytes) {
  num_hashes_ = num_hashes;
  num_bits_ = 8 * num_bytes;
  MemoryChunk bits;
  data_ = nullptr;
  if (num_bytes > 0 && bits.Resize(num_bytes) && bits.GetBasePointer() != nullptr) {
    bits.SetZeroMemory();
    data_ = bits.GetBasePointer();
  } else {
    // A bit count of 0 with a null pointer marks a filter without bits; Insert and Exists test for
    // it before they take the modulo.
    num_bits_ = 0;
  }
  bits_ = std::move(bits);
  initialized_ = true;
}

void ExistenceFilter::InitializeWithOptimalParameters(int32_t expected_keys,
                                                      double false_positive_rate) {
  // The negated form also catches NaN, for which both comparisons are false.
  if (expected_keys <= 0 || !(false_positive_rate > 0 && false_positive_rate < 1)) {
    LOG_IF(ERROR, expected_keys > 0) << "The false-positive rate must lie between 0 and 1.";
    Initialize(1, 1);
    return;
  }
  const double n = expected_keys;
  int32_t best_k = 1;
  double best_m = 0;
  for (int32_t k = 1; k <= 7; ++k) {
    // Solves rate = (1 - e^(-kn/m))^k for the bit count m. For 212 keys at 0.01, k = 7 gives the
    // least, about 2034 bits or 255 bytes.
    const double m = -k * n / std::log(1 - std::pow(false_positive_rate, 1.0 / k));
    if (k == 1 || m < best_m) {
      best_k = k;
      best_m = m;
    }
  }
  uint64_t bytes = static_cast<uint64_t>(std::ceil(best_m / 8));
  if (bytes == 0) bytes = 1;
  // One more than a multiple of 255 leaves 1 modulo 3, 5 and 17: 255 becomes 256.
  if (SharesFactorWith255(bytes)) bytes = (bytes + 254) / 255 * 255 + 1;
  // With a power of two the modulo would look at the low bits of the key alone. From 256 the steps
  // are 260 (divisible by 5), 264 (by 3) and 268, which passes.
  if (IsPowerOfTwo(bytes)) {
    do {
      bytes += 4;
    } while (IsPowerOfTwo(bytes) || SharesFactorWith255(bytes));
  }
  Initialize(best_k, bytes);
}

void ExistenceFilter::Insert(uint64_t key) {
  if (data_ == nullptr || num_bits_ == 0) return;
  uint64_t h = key;
  for (int32_t k = 0; k < DistinctProbes(num_hashes_); ++k) {
    const uint64_t bit = h % num_bits_;
    data_[bit >> 3] = static_cast<char>(data_[bit >> 3] | (1 << (bit & 7)));
    h = RotateRight8(h);
  }
}

bool ExistenceFilter::Exists(uint64_t key) const {
  // Comes before the test for missing bits, so a filter with neither probes nor bits contains
  // every key.
  if (num_hashes_ < 1) return true;
  if (data_ == nullptr || num_bits_ == 0) return false;
  uint64_t h = key;
  for (int32_t k = 0; k < DistinctProbes(num_hashes_); ++k) {
    const uint64_t bit = h % num_bits_;
    // One clear bit proves that the key was not inserted; all bits set may also be chance.
    if ((data_[bit >> 3] & (1 << (bit & 7))) == 0) return false;
    h = RotateRight8(h);
  }
  return true;
}

uint64_t ExistenceFilter::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  uint64_t num_hashes = 0;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 8, 8, &cursor, &num_hashes)) {
    LOG(ERROR) << "Failed to read num_hashes";
    return 0;
  }
  uint64_t num_bits = 0;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 8, 8, &cursor, &num_bits)) {
    LOG(ERROR) << "Failed to read bit vector length";
    return 0;
  }
  MemoryChunk bits;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &bits)) {
    LOG(ERROR) << "Failed to load bit vector chunk";
    return 0;
  }
  // Every probe lands below the bit count: it must lie within the array.
  if (num_bits == 0 || num_bits / 8 > bits.GetSize() ||
      (num_bits / 8 == bits.GetSize() && num_bits % 8 != 0)) {
    // 17 bits over 2 bytes end here: 17 / 8 equals the size and 1 is left over, while 16 bits
    // pass. Dividing avoids the overflow that rounding the count up to bytes could cause.
    LOG(ERROR) << "The bit count " << num_bits << " does not fit a bit array of "
               << bits.GetSize() << " bytes";
    return 0;
  }
  // Writable memory of the filter's own, independent of the loaded chunk.
  char* data = bits.GetBasePointer();
  if (data == nullptr) {
    LOG(ERROR) << "Failed to load bit vector chunk";
    return 0;
  }
  // Members change only from here on, after the last check, so a failed load leaves the filter as
  // it was.
  num_hashes_ = static_cast<int32_t>(static_cast<uint32_t>(num_hashes));
  num_bits_ = num_bits;
  bits_ = std::move(bits);
  data_ = data;
  initialized_ = true;
  return cursor;
}

bool ExistenceFilter::Persist(StoragePersisterInterface* persister) const {
  const int32_t num_hashes = num_hashes_;
  return buffer_utils::PersistAligned(&num_hashes, 4, 8, persister) &&
         buffer_utils::PersistAligned(&num_bits_, 8, 8, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(bits_, 8, persister);
}

uint64_t ExistenceFilter::GetSerializedSizeInBytes() const {
  // 24 is 8 bytes each for the padded probe count, the bit count and the array length. An array of
  // 268 bytes has a fill of 4 and makes 296.
  return 24 + bits_.GetSize() + buffer_utils::FillSize(bits_.GetSize(), 8);
}

}  // namespace engine
}  // namespace i18n_input
