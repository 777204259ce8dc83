// Connection costs between adjacent words: the cost of a word whose right
// POS id is rid before a word whose left POS id is lid, from a sparse
// square matrix read in place, with a small cache of recent answers.
//
// Image (little-endian, starting at a multiple of 4):
//   0  magic 0xCDAB (uint16); 2 resolution; 4 rsize; 6 lsize (= rsize)
//   8  rsize default costs (uint16), then 2 bytes of padding when rsize is
//      odd, then the rows one after another:
//        uint16 compact_bits_size, uint16 values_size (multiples of 4);
//        chunk bits (4 bytes per 32 chunks of 8 columns): chunk j set when
//        it stores a value; compact bits: a byte per set chunk, bit
//        (lid mod 8) set when column lid stores a value; the values in the
//        order of the compact bits: one byte (0xFF reads as 30000) when the
//        resolution is not 1, else uint16
// A stored value v costs resolution x v; any other column of a row costs
// the row's default, unscaled. Costs are computed in 64 bits and capped at
// kMaxCost, which is also the cost of an id outside the matrix.
#ifndef I18N_CJK_JA_I18N_IKURO_CONVERTER_CONNECTOR_H_
#define I18N_CJK_JA_I18N_IKURO_CONVERTER_CONNECTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_ikuro {

class Connector {
 public:
  static constexpr uint16_t kConnectorMagicNumber = 0xCDAB;
  // The largest cost a lattice path carries.
  static constexpr int kMaxCost = 1073741823;

  class Row {
   public:
    // Opens a row over its chunk bits, compact bits and values.
    bool Init(const uint8_t* chunk_bits, int chunk_bits_size, const uint8_t* compact_bits,
              int compact_bits_size, const uint8_t* values, int values_size, bool one_byte);
    // The stored value of column `lid`, if any.
    bool GetValue(uint16_t lid, uint16_t* value) const;

   private:
    storage::louds::SimpleSuccinctBitVectorIndex chunk_bits_index_;
    storage::louds::SimpleSuccinctBitVectorIndex compact_bits_index_;
    const uint8_t* values_ = nullptr;
    int values_size_ = 0;
    bool use_1byte_value_ = false;
  };

  // The connector over the `size` bytes at `image`, which must outlive it,
  // with a cache of `cache_size` entries (a power of two); null, with the
  // broken condition logged, for a bad image or cache size.
  static std::unique_ptr<Connector> Create(const char* image, size_t size, int cache_size);

  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // Through the cache; safe to call from several threads.
  int GetTransitionCost(uint16_t rid, uint16_t lid) const;
  // Without the cache.
  int LookupCost(uint16_t rid, uint16_t lid) const;
  int GetResolution() const { return resolution_; }
  // Must not run while another thread calls GetTransitionCost.
  void ClearCache();

 private:
  Connector() = default;
  bool Init(const uint8_t* image, size_t size, int cache_size);

  std::vector<std::unique_ptr<Row>> rows_;
  const uint8_t* default_cost_ = nullptr;
  int resolution_ = 0;
  int cache_size_ = 0;
  uint32_t cache_hash_mask_ = 0;
  mutable absl::Mutex mutex_;
  mutable std::unique_ptr<uint32_t[]> cache_key_ ABSL_GUARDED_BY(mutex_);
  mutable std::unique_ptr<int[]> cache_value_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_CONVERTER_CONNECTOR_H_
