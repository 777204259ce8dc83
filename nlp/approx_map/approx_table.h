// Approximate tables: map a 64-bit key (the hash of an n-gram or a string)
// to a small code in far less memory than an exact table, at the price of a
// controlled rate of false hits.
//
// Stored forms (little-endian; pad(n) skips to the next multiple of p):
//   table set:   u32 num_tables, pad(4), then num_tables times
//                u32 index, pad(4), table record
//   record:      u32 table_type (0 Bloomier, 2 unary Bloom, 4 test),
//                u32 subtype (Bloomier kind 1..4), pad(8), body
//   header:      i32 false_positive_rate, i32 false_negative_rate,
//                i32 misassignment_rate, u64 num_keys, u64 max_code, pad(28)
//   hash record: u64 multiplier, u64 offset, u64 range, pad(24)
//   Bloomier:    header, array, u32 n + pad(4) + n hash records,
//                fingerprint hash record, u64 fingerprint_mask, pad(8);
//                kind 4 adds u32 max_table_index_bits, pad(4)
//   unary Bloom: header, array, hash records
//   test table:  header, num_keys x (u64 key, u64 code), pad(16 * num_keys)
//
// Loading refuses (with a warning) every table whose queries would read
// outside its array: too few hash records, or a hash range that reaches
// past the entries or bits the array holds.

#ifndef NLP_APPROX_MAP_APPROX_TABLE_H_
#define NLP_APPROX_MAP_APPROX_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "nlp/approx_map/input_reader.h"
#include "nlp/approx_map/var_width_array.h"

namespace nlp {

// x -> (multiplier * x + offset) mod 2^bits, then mod range unless range is 0.
template <typename T>
struct UniversalHash {
  T multiplier = 0;
  T offset = 0;
  T range = 0;

  T operator()(T x) const {
    const T v = multiplier * x + offset;
    return range == 0 ? v : v % range;
  }
  // The largest value the hash can give.
  T max_result() const { return range == 0 ? ~T{0} : range - 1; }
  bool Load(approx_map::InputReader* reader, int padding_factor);
};

// x mod d by multiplications, for a divisor fixed in advance (a division
// costs tens of cycles, and a table query reduces four hashes): with
// c = ceil(2^128 / d), x mod d is the integer part of
// ((c * x) mod 2^128) * d / 2^128, exact for every 64-bit x and every d >= 1
// (for d = 1, c wraps to 0 and so does the result).
class ReciprocalModulus {
 public:
  ReciprocalModulus() = default;
  // `divisor` is at least 1.
  explicit ReciprocalModulus(uint64_t divisor)
      : c_(~static_cast<unsigned __int128>(0) / divisor + 1), d_(divisor) {}

  uint64_t Of(uint64_t x) const {
    const unsigned __int128 low = c_ * x;
    // The top 64 bits of the 192-bit product low * d, from its two halves.
    const unsigned __int128 bottom =
        (static_cast<unsigned __int128>(static_cast<uint64_t>(low)) * d_) >> 64;
    const unsigned __int128 top = (low >> 64) * d_;
    return static_cast<uint64_t>((bottom + top) >> 64);
  }

 private:
  unsigned __int128 c_ = 0;
  uint64_t d_ = 1;
};

// A UniversalHash<uint64_t> that reduces by its range with a
// ReciprocalModulus: the same results.
struct PreparedHash {
  PreparedHash() = default;
  explicit PreparedHash(const UniversalHash<uint64_t>& hash)
      : multiplier(hash.multiplier),
        offset(hash.offset),
        range(hash.range),
        modulus(hash.range == 0 ? 1 : hash.range) {}

  uint64_t operator()(uint64_t x) const {
    const uint64_t v = multiplier * x + offset;
    return range == 0 ? v : modulus.Of(v);
  }

  uint64_t multiplier = 0;
  uint64_t offset = 0;
  uint64_t range = 0;
  ReciprocalModulus modulus;
};

class ApproxTable {
 public:
  enum TableType : uint32_t { kBloomierFilter = 0, kUnaryBloomFilter = 2, kTestTable = 4 };

  ApproxTable() = default;
  ApproxTable(const ApproxTable&) = delete;
  ApproxTable& operator=(const ApproxTable&) = delete;
  virtual ~ApproxTable() = default;

  // True on a hit, with the key's code. Bloomier kinds write the computed
  // code even on a miss; the other kinds only on a hit.
  virtual bool Query(uint64_t key, uint64_t* code) const = 0;
  virtual bool Load(approx_map::InputReader* reader, int padding_factor) = 0;
  virtual bool LoadHeader(approx_map::InputReader* reader, int padding_factor);
  virtual bool LoadApproxArray(approx_map::InputReader* reader, int padding_factor);
  virtual bool LoadHashFuncs(approx_map::InputReader* reader, int padding_factor);

  // Reads one table record: type, subtype and the body of that kind.
  static std::unique_ptr<ApproxTable> LoadApproxTable(approx_map::InputReader* reader,
                                                      int padding_factor);

  int32_t false_positive_rate() const { return false_positive_rate_; }
  int32_t false_negative_rate() const { return false_negative_rate_; }
  int32_t misassignment_rate() const { return misassignment_rate_; }
  uint64_t num_keys() const { return num_keys_; }
  uint64_t max_code() const { return max_code_; }
  const ApproxArray* array() const { return array_.get(); }
  const std::vector<UniversalHash<uint64_t>>& hashes() const { return hashes_; }

 protected:
  int32_t false_positive_rate_ = 0;
  int32_t false_negative_rate_ = 0;
  int32_t misassignment_rate_ = 0;
  uint64_t num_keys_ = 0;
  uint64_t max_code_ = 0;
  std::unique_ptr<ApproxArray> array_;
  std::vector<UniversalHash<uint64_t>> hashes_;
};

// A table without false negatives: a stored key is always found.
class OneSidedTable : public ApproxTable {};

class BoundedTable : public OneSidedTable {};

// Kind 1: three hash records give three entries; the code is the XOR of the
// entries and the key's fingerprint, masked; a hit when it is at most
// max_code.
class BloomierFilter : public BoundedTable {
 public:
  // An empty filter of kind 1 to 4, or null for another subtype.
  static std::unique_ptr<BloomierFilter> GetBloomierFilter(uint32_t subtype);

  bool Query(uint64_t key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

  const UniversalHash<uint64_t>& fingerprint_hash() const { return fingerprint_hash_; }
  uint64_t fingerprint_mask() const { return fingerprint_mask_; }

 protected:
  // Whether every entry a query can address lies in the array.
  virtual bool CheckHashRanges() const;

  UniversalHash<uint64_t> fingerprint_hash_;
  uint64_t fingerprint_mask_ = 0;
};

// Kind 2: kind 1 read through a second view of the array, its hashes
// prepared when it loads.
class FastBloomierFilter : public BloomierFilter {
 public:
  bool Query(uint64_t key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

 protected:
  const VarWidthArray* fast_array_ = nullptr;  // not owned
  // The first three hash records and the fingerprint hash, as loaded.
  PreparedHash prepared_[3];
  PreparedHash prepared_fingerprint_;
};

// Kind 3: one multiply-add gives all three positions, within 65535 entries
// of each other.
class FastOneHashBloomierFilter : public FastBloomierFilter {
 public:
  bool Query(uint64_t key, uint64_t* code) const override;

 protected:
  bool CheckHashRanges() const override;
  // The key's fingerprint.
  virtual uint64_t Fingerprint(uint64_t key) const { return fingerprint_hash_(key); }
};

// Kind 4: kind 3 with the key's high bits as fingerprint.
class FastOneHashUseHighBitsBloomierFilter final : public FastOneHashBloomierFilter {
 public:
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

  uint32_t max_table_index_bits() const { return max_table_index_bits_; }

 protected:
  uint64_t Fingerprint(uint64_t key) const override { return key >> 10; }

 private:
  uint32_t max_table_index_bits_ = 0;
};

// Exact key-to-code pairs.
class TestTable final : public BoundedTable {
 public:
  bool Query(uint64_t key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

 private:
  std::map<uint64_t, uint64_t> table_;
};

// The code in unary: the number of leading hash records whose bit is set,
// less the base (false_positive_rate), divided by the step
// (misassignment_rate).
class UnaryBloomFilter final : public BoundedTable {
 public:
  bool Query(uint64_t key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

 private:
  const VarWidthArray* bits_ = nullptr;  // not owned
};

using ApproxTableSet = std::vector<std::unique_ptr<ApproxTable>>;

class ApproxBuilderUtilLoader {
 public:
  // Reads a table set; sets `mask` to num_tables - 1. Null on any failure.
  static std::unique_ptr<ApproxTableSet> LoadTables(approx_map::InputReader* reader,
                                                    int padding_factor, uint32_t* mask);
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_APPROX_TABLE_H_
