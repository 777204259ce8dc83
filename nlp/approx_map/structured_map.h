// Structured maps: for word-id sequences (keys) of 1 to max_key_len words,
// a 64-bit value in approximate form. Each key is reduced to a 64-bit
// incremental hash (IterHashFunc), one approximate table set per key length
// answers whether the hash is stored and yields a code, and a value table
// turns the code into the value. The affix maps (prefix and suffix) store
// every shorter affix of a stored key too and walk the lengths one word at
// a time; they are the only kinds built.
//
// Data after the container header and StructuredParams (pads to p):
//   u32 S (number of table sets), u32 num_value_tables, pad(8)
//   S times: u32 set index (key length - 1), pad(4), a value table (for
//            every set, or only the first when num_value_tables is 1), an
//            approximate table set
//   u64 seed, pad(8)
//
// Loading refuses (returns null with a warning) any data the queries could
// not use safely, including a set index at or above max_key_len, a repeated
// set index and value-table counts outside 1..max_key_len.

#ifndef NLP_APPROX_MAP_STRUCTURED_MAP_H_
#define NLP_APPROX_MAP_STRUCTURED_MAP_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "nlp/approx_map/approx_container.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/approx_map/approx_table.h"
#include "nlp/approx_map/input_reader.h"
#include "nlp/approx_map/value_table.h"

namespace nlp {

// The incremental key hash: the hash of the word at `position` (0-based, in
// the map's word order) given the hash of the positions before it (0 before
// the first). Its values are part of the stored format.
class IterHashFunc {
 public:
  explicit IterHashFunc(uint64_t seed = 0) : seed_(seed) {}

  uint64_t operator()(uint32_t word, int position, uint64_t previous) const {
    uint64_t a = word;
    uint64_t b = 0xe08c1d668b756f82ULL;
    uint64_t c = seed_ + static_cast<uint64_t>(static_cast<int64_t>(position));
    a = (a - b - c) ^ (c >> 43);
    b = (b - c - a) ^ (a << 9);
    c = (c - a - b) ^ (b >> 8);
    a = (a - b - c) ^ (c >> 38);
    b = (b - c - a) ^ (a << 23);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 35);
    b = (b - c - a) ^ (a << 49);
    c = (c - a - b) ^ (b >> 11);
    a = (a - b - c) ^ (c >> 12);
    b = (b - c - a) ^ (a << 18);
    c = (c - a - b) ^ (b >> 22);
    return Fold(c + previous);
  }

  // Values at or above 2^64 - 59 wrap to below it.
  static uint64_t Fold(uint64_t r) {
    return r >= 18446744073709551557ULL ? r + 59 : r;
  }

  uint64_t seed() const { return seed_; }

 private:
  uint64_t seed_;
};

// Word orders: forward maps take the words first to last, reverse maps last
// to first.
struct ForwardIter {
  static uint32_t At(const uint32_t* ids, int n, int j) {
    (void)n;
    return ids[j];
  }
};
struct ReverseIter {
  static uint32_t At(const uint32_t* ids, int n, int j) { return ids[n - 1 - j]; }
};

// The longest key any query takes.
inline constexpr int kMaxStructuredKeyLength = 32;

class StructuredMap : public ApproxContainer {
 public:
  StructuredMap(const StructuredMap&) = delete;
  StructuredMap& operator=(const StructuredMap&) = delete;
  ~StructuredMap() override;

  // Reads a whole container: code, parameters (with the constraint replaced
  // by `constraint` when `override_constraint`), the data. Null with a
  // warning on any failure.
  static std::unique_ptr<StructuredMap> GetStructuredMap(approx_map::InputReader* reader,
                                                         int padding_factor, int constraint,
                                                         bool override_constraint);
  // A new, unloaded map of the kind the parameters name, or null.
  static std::unique_ptr<StructuredMap> SelectStructuredMapFromParam(
      const StructuredParams& params);

  bool Load(approx_map::InputReader* reader, int padding_factor);

  // The value of the key whose full hash is `hash` and length `length`.
  bool Query(uint64_t hash, int length, uint64_t* value) const;

  // Queries over n word ids in reading order.
  virtual bool GetValue(const uint32_t* ids, int n, uint64_t* value) const = 0;
  virtual bool GetLongestAffix(const uint32_t* ids, int n, uint64_t* value,
                               int* matched) const = 0;
  virtual bool GetAllAffixes(const uint32_t* ids, int n, uint64_t* values,
                             int* matched) const = 0;
  virtual bool GetExtension(const uint32_t* ids, int n, int min_length,
                            uint64_t* value) const = 0;
  virtual bool GetLongestExtension(const uint32_t* ids, int n, int min_length, uint64_t* value,
                                   int* matched) const = 0;

  const StructuredParams& params() const { return params_; }
  int max_key_len() const { return max_key_len_; }
  int num_value_tables() const { return num_value_tables_; }
  uint64_t seed() const { return seed_; }
  // The value table of keys of `length` words; null when that length has
  // no set.
  const ValueTable<uint64_t>* value_table(int length) const { return value_tables_[length - 1]; }
  bool has_table_set(int length) const { return table_sets_[length - 1] != nullptr; }

 protected:
  explicit StructuredMap(const StructuredParams& params);

  virtual bool InitImpl();

  // Probes the table set of keys of `j` + 1 words for `hash`.
  bool Probe(int j, uint64_t hash, uint64_t* code) const {
    const ApproxTableSet* set = table_sets_[j].get();
    if (set == nullptr) return false;
    *code = ~uint64_t{0};
    return (*set)[hash & table_masks_[j]]->Query(hash, code);
  }
  bool CodeToValue(int length, uint64_t code, uint64_t* value) const {
    const ValueTable<uint64_t>* table = value_tables_[length - 1];
    return table != nullptr && table->CodeToValue(code, value);
  }

  StructuredParams params_;
  int max_key_len_;
  int num_value_tables_ = 0;
  std::vector<const ValueTable<uint64_t>*> value_tables_;
  std::vector<uint32_t> table_masks_;
  std::vector<std::unique_ptr<ApproxTableSet>> table_sets_;
  uint64_t seed_ = 0;

 private:
  std::vector<std::unique_ptr<ValueTable<uint64_t>>> owned_value_tables_;
};

class StructuredIteratorMap : public StructuredMap {
 protected:
  using StructuredMap::StructuredMap;
  bool InitImpl() override;

  IterHashFunc hash_;
};

template <typename Iter>
class AffixMap : public StructuredIteratorMap {
 public:
  bool GetValue(const uint32_t* ids, int n, uint64_t* value) const override;
  bool GetLongestAffix(const uint32_t* ids, int n, uint64_t* value, int* matched) const override;
  bool GetAllAffixes(const uint32_t* ids, int n, uint64_t* values, int* matched) const override;
  bool GetExtension(const uint32_t* ids, int n, int min_length, uint64_t* value) const override;
  bool GetLongestExtension(const uint32_t* ids, int n, int min_length, uint64_t* value,
                           int* matched) const override;

 protected:
  using StructuredIteratorMap::StructuredIteratorMap;
};

class PrefixMap final : public AffixMap<ForwardIter> {
 public:
  explicit PrefixMap(const StructuredParams& params) : AffixMap(params) {}
};

class SuffixMap final : public AffixMap<ReverseIter> {
 public:
  explicit SuffixMap(const StructuredParams& params) : AffixMap(params) {}
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_STRUCTURED_MAP_H_
