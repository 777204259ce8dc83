/*
 * Maps words to numeric ids by hashing them, with no word table. Initialize reads the serialized
 * description and derives the largest id from the bit count; Id then folds digits if asked to,
 * hashes the bytes and reduces the hash to the range above the reserved ids. Different words can
 * share an id. A change to the folding, the hash or the reduction changes the ids.
 */
#include "nlp/common/word_id_map.h"

#include <glog/logging.h>

#include <cstring>

#include "nlp/approx_map/approx_params.pb.h"
#include "util/logging/user_text.h"

uint64_t ThumbprintHash64(const char* data, size_t len) {
  constexpr uint32_t m = 0x5bd1e995;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  // Only h1 starts from the length. For empty input both halves stay 0 through all the mixing, so
  // the hash is 0.
  uint32_t h1 = static_cast<uint32_t>(len);
  uint32_t h2 = 0;
  size_t block = 0;
  for (; len >= 4; len -= 4, bytes += 4, ++block) {
    // Building the block byte by byte, lowest first, gives the same value on every byte order and
    // needs no alignment of the data.
    uint32_t k = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                 uint32_t{bytes[3]} << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    // Blocks alternate between the halves: of 12 bytes, blocks 0 and 2 go to h1 and block 1 to h2.
    if (block % 2 == 0) {
      h1 = (h1 * m) ^ k;
    } else {
      h2 = (h2 * m) ^ k;
    }
  }
  // Zero to three bytes are left here. They go into h2 whichever half took the last block, and the
  // multiplication runs only if there was a tail.
  switch (len) {
    case 3:
      h2 ^= uint32_t{bytes[2]} << 16;
      [[fallthrough]];
    case 2:
      h2 ^= uint32_t{bytes[1]} << 8;
      [[fallthrough]];
    case 1:
      h2 ^= bytes[0];
      h2 *= m;
  }
  h1 ^= h2 >> 18;
  h1 *= m;
  h2 ^= h1 >> 22;
  h2 *= m;
  h1 ^= h2 >> 17;
  h1 *= m;
  return uint64_t{h1} << 32 | h2;
}

WordIdSimpleFingerprintMap::WordIdSimpleFingerprintMap(const std::string& spec) {
  CHECK(Initialize(spec)) << "Initialization failed.";
}

bool WordIdSimpleFingerprintMap::Initialize(const std::string& spec) {
  nlp::FingerprintVocabInfoProtocol info;
  if (!info.ParseFromString(spec)) {
    LOG(ERROR) << "Failed to parse spec string: " << spec
               << " Only serialized string of FingerprintVocabInfoProtocol is "
               << "supported.";
    return false;
  }
  map_digits_ = info.map_digits();
  num_bits_ = info.num_bits();
  if (num_bits_ < 1 || num_bits_ > 32) {
    LOG(ERROR) << "Invalid number of bits for fingerprint: " << num_bits_;
    return false;
  }
  if (info.fingerprint_function() != kThumbprintFunctionName) {
    LOG(ERROR) << "Invalid fingerprinting function, only 'Thumbprint' defined in "
               << "'nlp/vesk/base/hash.h' is used.";
    return false;
  }
  // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. Three bits
  // give 7; two bits give 3, which the next check refuses.
  max_id_ = num_bits_ == 32 ? 0xFFFFFFFFu : (uint32_t{1} << num_bits_) - 1;
  if (max_id_ <= 4) {
    LOG(ERROR) << "Number of bits for fingerprint insufficient to avoid "
               << "collisions with reserved ids.";
    return false;
  }
  return true;
}

std::string WordIdSimpleFingerprintMap::MapDigits(absl::string_view text) const {
  std::string copy(text);
  int replaced = 0;
  for (char& c : copy) {
    if (c >= '0' && c <= '9') {
      c = '#';
      ++replaced;
    }
  }
  // The copy is already folded at this point, so a text with a single digit has to be returned
  // from the original.
  return replaced >= 2 ? copy : std::string(text);
}

uint32_t WordIdSimpleFingerprintMap::Id(absl::string_view word) const {
  DCHECK_GT(max_id_, 4u) << "WordIdSimpleFingerprintMap used before Initialize";
  uint64_t hash;
  if (map_digits_) {
    const std::string key = MapDigits(word);
    VLOG_USER_TEXT << "processed word: " << key;
    hash = ThumbprintHash64(key.data(), key.size());
  } else {
    VLOG_USER_TEXT << "processed word: " << word;
    hash = ThumbprintHash64(word.data(), word.size());
  }
  // The remainder is at most max_id_ - 5, so ids run from 5 to max_id_ and the addition cannot
  // overflow. With three bits this is hash % 3 + 5, giving 5, 6 or 7.
  return static_cast<uint32_t>(hash % (max_id_ - 4)) + 5;
}
