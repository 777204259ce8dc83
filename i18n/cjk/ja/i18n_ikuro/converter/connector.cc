/*
 * Answers what it costs to join two words, given their ids, by reading a compressed matrix
 * straight from its byte image. Create goes through Init, which checks the header and each row's
 * extent before any Row gets a pointer into the image. GetTransitionCost looks in a small cache
 * first and falls back to LookupCost, which asks the Row for a stored value and otherwise reads
 * the row's default. The rows are fixed after Init; the cache arrays change with lookups and are
 * guarded by the mutex.
 */
#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"

#include <glog/logging.h>

#include <algorithm>

namespace i18n_ikuro {
namespace {

// Putting the value together byte by byte makes it independent of the host's byte order and of
// alignment: AB CD reads as 0xCDAB.
uint16_t ReadUint16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kInvalidCacheKey = 0xFFFFFFFF;

}  // namespace

bool Connector::Row::Init(const uint8_t* chunk_bits, int chunk_bits_size,
                          const uint8_t* compact_bits, int compact_bits_size, const uint8_t* values,
                          int values_size, bool one_byte) {
  values_ = values;
  values_size_ = values_size;
  use_1byte_value_ = one_byte;
  return chunk_bits_index_.Init(chunk_bits, chunk_bits_size, 0, 0) &&
         compact_bits_index_.Init(compact_bits, compact_bits_size, 0, 0);
}

bool Connector::Row::GetValue(uint16_t lid, uint16_t* value) const {
  const int chunk = lid / 8;
  if (!chunk_bits_index_.Get(chunk)) return false;
  // Rank1 counts the set bits before a position, so empty chunks take no room in the compact bits.
  // With chunks 0 and 2 set, lid 17 lies in chunk 2, one set chunk comes before it, and its bit is
  // 8 * 1 + 1 = 9.
  const int bit = 8 * chunk_bits_index_.Rank1(chunk) + lid % 8;
  if (!compact_bits_index_.Get(bit)) return false;
  const int p = compact_bits_index_.Rank1(bit);
  if (use_1byte_value_) {
    // Init does not compare the number of set bits with the size of the values, so the read is
    // bounded here. A column that fails the test gets the row's default cost.
    if (p >= values_size_) return false;
    *value = values_[p] == 0xFF ? 30000 : values_[p];
  } else {
    if (2 * p + 2 > values_size_) return false;
    *value = ReadUint16(values_ + 2 * p);
  }
  return true;
}

std::unique_ptr<Connector> Connector::Create(const char* image, size_t size, int cache_size) {
  std::unique_ptr<Connector> connector(new Connector);
  if (!connector->Init(reinterpret_cast<const uint8_t*>(image), size, cache_size)) return nullptr;
  return connector;
}

bool Connector::Init(const uint8_t* image, size_t size, int cache_size) {
  // The slot is found by masking with cache_size - 1, which reaches every slot only for a power of
  // two. 1024 & 1023 is 0, while 1000 & 999 is 992 and is refused.
  if (cache_size < 1 || (cache_size & (cache_size - 1)) != 0) {
    LOG(ERROR) << "The connection cache size " << cache_size << " is not a power of two";
    return false;
  }
  if (image == nullptr || size < 8) {
    LOG(ERROR) << "The connection matrix of " << size << " bytes has no header";
    return false;
  }
  if (ReadUint16(image) != kConnectorMagicNumber) {
    LOG(ERROR) << "kConnectorMagicNumber == ptr[0]";
    return false;
  }
  resolution_ = ReadUint16(image + 2);
  const int rsize = ReadUint16(image + 4);
  const int lsize = ReadUint16(image + 6);
  if (rsize != lsize) {
    LOG(ERROR) << "rsize == lsize (" << rsize << " vs. " << lsize
               << ") The connector matrix should be square.";
    return false;
  }
  // An odd count is rounded up to even so that the rows start at a multiple of 4: 21 defaults give
  // 8 + 2 * 22 = 52.
  size_t pos = 8 + 2 * static_cast<size_t>(rsize + rsize % 2);
  if (pos > size) {
    LOG(ERROR) << "The default costs run past the connection matrix";
    return false;
  }
  default_cost_ = image + 8;
  const int chunks = (rsize + 7) / 8;
  // Rounds the chunk bits up to whole 4-byte words: 1 to 32 chunks take 4 bytes, 33 take 8.
  const int chunk_bits_size = (chunks + 31) / 8 / 4 * 4;
  rows_.reserve(rsize);
  for (int rid = 0; rid < rsize; ++rid) {
    if (pos + 4 > size) {
      LOG(ERROR) << "Row " << rid << " runs past the connection matrix";
      return false;
    }
    const int compact_bits_size = ReadUint16(image + pos);
    const int values_size = ReadUint16(image + pos + 2);
    if (compact_bits_size % 4 != 0) {
      LOG(ERROR) << "compact_bits_size % 4 == 0 (" << compact_bits_size << ")";
      return false;
    }
    if (values_size % 4 != 0) {
      LOG(ERROR) << "values_size % 4 == 0 (" << values_size << ")";
      return false;
    }
    // All three parts are summed before the check, so no pointer handed to the Row can lead past
    // the image.
    const size_t row_size =
        4 + static_cast<size_t>(chunk_bits_size) + compact_bits_size + values_size;
    if (pos + row_size > size) {
      LOG(ERROR) << "Row " << rid << " runs past the connection matrix";
      return false;
    }
    const uint8_t* chunk_bits = image + pos + 4;
    const uint8_t* compact_bits = chunk_bits + chunk_bits_size;
    auto row = std::make_unique<Row>();
    if (!row->Init(chunk_bits, chunk_bits_size, compact_bits, compact_bits_size,
                   compact_bits + compact_bits_size, values_size, resolution_ != 1)) {
      return false;
    }
    rows_.push_back(std::move(row));
    pos += row_size;
  }
  cache_size_ = cache_size;
  cache_hash_mask_ = static_cast<uint32_t>(cache_size - 1);
  // No other thread can have the object yet, but the arrays are declared as guarded by the mutex,
  // and thread-safety analysis expects it to be held.
  absl::MutexLock lock(&mutex_);
  cache_key_.reset(new uint32_t[cache_size]);
  cache_value_.reset(new int[cache_size]);
  std::fill(cache_key_.get(), cache_key_.get() + cache_size, kInvalidCacheKey);
  // The cost of the one pair whose key equals the empty mark: its ids lie
  // outside any matrix.
  std::fill(cache_value_.get(), cache_value_.get() + cache_size, kMaxCost);
  return true;
}

int Connector::LookupCost(uint16_t rid, uint16_t lid) const {
  // The matrix is square, so the number of rows bounds both ids.
  if (rid >= rows_.size() || lid >= rows_.size()) return kMaxCost;
  uint16_t value;
  if (rows_[rid]->GetValue(lid, &value)) {
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(resolution_) * value, kMaxCost));
  }
  return ReadUint16(default_cost_ + 2 * static_cast<size_t>(rid));
}

int Connector::GetTransitionCost(uint16_t rid, uint16_t lid) const {
  const uint32_t key = static_cast<uint32_t>(lid) | static_cast<uint32_t>(rid) << 16;
  // Different pairs may share a slot: with 4 slots, (1, 0) and (0, 3) both land in slot 3. The key
  // holds both ids in full, so a collision costs a new lookup, never a wrong answer, and the newer
  // pair replaces the older.
  const uint32_t slot = (3 * static_cast<uint32_t>(rid) + lid) & cache_hash_mask_;
  absl::MutexLock lock(&mutex_);
  if (cache_key_[slot] == key) return cache_value_[slot];
  const int cost = LookupCost(rid, lid);
  cache_key_[slot] = key;
  cache_value_[slot] = cost;
  return cost;
}

void Connector::ClearCache() {
  absl::MutexLock lock(&mutex_);
  std::fill(cache_key_.get(), cache_key_.get() + cache_size_, kInvalidCacheKey);
  // Resetting only the keys would let the pair 0xFFFF, 0xFFFF, whose key equals the empty mark,
  // match a slot that still holds another pair's cost.
  std::fill(cache_value_.get(), cache_value_.get() + cache_size_, kMaxCost);
}

}  // namespace i18n_ikuro
