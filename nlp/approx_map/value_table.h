// Value tables: turn the small code an approximate table returns into the
// value stored for a key, and back.
//
// Stored form (little-endian; pad(n) skips to the next multiple of p):
//   u32 type: 1 explicit, 2 implicit
//   explicit: i64 num_values (>= 1), num_values values strictly increasing in
//             the ordering of T, then pad(12 + 8 * num_values)
//   implicit: u64 num_values (> 0), the minimum value, then pad(20)
// An explicit table's code is the index of the value; an implicit table's
// code is the distance from the minimum.
//
// T is int64_t or uint64_t; comparisons use T's ordering.

#ifndef NLP_APPROX_MAP_VALUE_TABLE_H_
#define NLP_APPROX_MAP_VALUE_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "nlp/approx_map/input_reader.h"

namespace nlp {

template <typename T>
class ValueTable {
 public:
  enum Type : uint32_t { kExplicit = 1, kImplicit = 2 };

  virtual ~ValueTable() = default;

  // The value of `code`; false (output untouched) when no value has it.
  virtual bool CodeToValue(uint64_t code, T* value) const = 0;
  // The code of `value`; false when the table cannot represent it.
  virtual bool ValueToCode(T value, uint64_t* code) const = 0;
  virtual uint32_t GetType() const = 0;
  virtual uint64_t memory_size_in_bytes() const = 0;
  // The number of distinct values the table can return.
  virtual uint64_t num_values() const = 0;
  // Reads the body after the type field.
  virtual bool LoadData(approx_map::InputReader* reader, int padding_factor) = 0;

  // Reads a stored table of either kind; null (with warnings) on a short,
  // unknown or inconsistent table.
  static std::unique_ptr<ValueTable<T>> LoadValueTable(approx_map::InputReader* reader,
                                                       int padding_factor);
};

template <typename T>
class ExplicitValueTable : public ValueTable<T> {
 public:
  bool CodeToValue(uint64_t code, T* value) const override;
  bool ValueToCode(T value, uint64_t* code) const override;
  uint32_t GetType() const override { return ValueTable<T>::kExplicit; }
  uint64_t memory_size_in_bytes() const override { return 8 * values_.size(); }
  uint64_t num_values() const override { return values_.size(); }
  bool LoadData(approx_map::InputReader* reader, int padding_factor) override;

  const std::vector<T>& values() const { return values_; }

 private:
  std::vector<T> values_;
  std::map<T, uint64_t> value_to_code_;
};

template <typename T>
class ImplicitValueTable : public ValueTable<T> {
 public:
  bool CodeToValue(uint64_t code, T* value) const override;
  bool ValueToCode(T value, uint64_t* code) const override;
  uint32_t GetType() const override { return ValueTable<T>::kImplicit; }
  uint64_t memory_size_in_bytes() const override { return 16; }
  bool LoadData(approx_map::InputReader* reader, int padding_factor) override;

  uint64_t num_values() const override { return num_values_; }
  T min_value() const { return min_value_; }

 private:
  uint64_t num_values_ = 0;
  T min_value_{};
  T max_value_{};
};

extern template class ValueTable<int64_t>;
extern template class ValueTable<uint64_t>;
extern template class ExplicitValueTable<int64_t>;
extern template class ExplicitValueTable<uint64_t>;
extern template class ImplicitValueTable<int64_t>;
extern template class ImplicitValueTable<uint64_t>;

}  // namespace nlp

#endif  // NLP_APPROX_MAP_VALUE_TABLE_H_
