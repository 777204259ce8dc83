// A compact read-only dictionary from strings to signed 64-bit values in the
// approximate-container layout:
//
//   "APPROX00", pad; u32 L, ApproxParams (L bytes), pad(L + 4);
//   a value table (signed values); an approximate table set; u64 seed, pad(8)
//
// A key is hashed with ZARVOx_Hash64StringWithSeed and the stored seed; a
// key never stored is reported absent except for the tables' small rate of
// false hits. Bad data never aborts: the factories return null.

#ifndef NLP_APPROX_MAP_APPROX_MAP_H_
#define NLP_APPROX_MAP_APPROX_MAP_H_

#include <cstdint>
#include <memory>

#include "absl/strings/string_view.h"
#include "nlp/approx_map/approx_container.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/approx_map/approx_table.h"
#include "nlp/approx_map/input_reader.h"
#include "nlp/approx_map/value_table.h"

namespace nlp {

// The key hash of string maps.
struct StringApproxMapHash {
  uint64_t operator()(absl::string_view key, uint64_t seed) const;
};

class ApproxMap : public ApproxContainer {
 public:
  // Reads a map from `size` bytes at `input`, which must outlive it (tables
  // keep pointers into them). Stores the bytes consumed in `bytes_loaded`,
  // also on failure. `input` and `bytes_loaded` must not be null and
  // `padding_factor` must be positive.
  static std::unique_ptr<ApproxMap> GetApproxMap(const void* input, uint64_t size,
                                                 uint64_t* bytes_loaded, int padding_factor);
  static std::unique_ptr<ApproxMap> GetApproxMap(approx_map::InputReader* reader,
                                                 int padding_factor);

  bool Load(approx_map::InputReader* reader, int padding_factor);

  // The value of `key`; false (value untouched) when absent.
  bool GetValue(absl::string_view key, int64_t* value) const;
  bool Query(uint64_t hash, int64_t* value) const;

  const ApproxParams& params() const { return params_; }
  // The number of distinct values the map can return.
  uint64_t num_values() const { return value_table_->num_values(); }
  uint64_t seed() const { return seed_; }

 private:
  explicit ApproxMap(const ApproxParams& params) : params_(params) {}

  ApproxParams params_;
  std::unique_ptr<ValueTable<int64_t>> value_table_;
  uint32_t table_mask_ = 0;
  std::unique_ptr<ApproxTableSet> tables_;
  uint64_t seed_ = 0;
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_APPROX_MAP_H_
