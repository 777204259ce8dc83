/*
 * Serves reads from a caller's memory block through a cursor, a remaining count and a consumed
 * count that move together; a request larger than the remainder changes none of them.
 */
#include "nlp/approx_map/input_reader.h"

#include <glog/logging.h>

namespace nlp {
namespace approx_map {

MemReader::MemReader(const void* data, uint64_t size)
    : current_(static_cast<const uint8_t*>(data)), available_(data == nullptr ? 0 : size) {}

bool MemReader::Read(void* dest, uint64_t n) {
  if (available_ < n) {
    LOG(WARNING) << "Not enough bytes: available " << available_ << " < required " << n;
    return false;
  }
  // A zero-byte read succeeds even on a null block, and memcpy needs valid pointers for any
  // length, zero included.
  if (n > 0) std::memcpy(dest, current_, n);
  current_ += n;
  available_ -= n;
  loaded_ += n;
  return true;
}

bool MemReader::ReadToString(std::string* dest, uint64_t n) {
  if (available_ < n) {
    LOG(WARNING) << "Not enough bytes: " << available_ << " available < " << n << " required ";
    return false;
  }
  dest->assign(reinterpret_cast<const char*>(current_), n);
  current_ += n;
  available_ -= n;
  loaded_ += n;
  return true;
}

bool MemReader::Advance(uint64_t n) {
  if (available_ < n) return false;
  current_ += n;
  available_ -= n;
  loaded_ += n;
  return true;
}

}  // namespace approx_map
}  // namespace nlp
