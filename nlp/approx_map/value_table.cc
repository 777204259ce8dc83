/*
 * Loads a value table from a reader and translates codes to values and back. LoadValueTable reads
 * the type word, creates the matching class and passes the same reader on, so LoadData starts
 * right after the type. The explicit kind stores the values twice, in a vector for codes and a map
 * for the way back; the implicit kind needs just a count and the two ends of its range. A table
 * whose LoadData fails is dropped by the factory, so its half-filled state does not reach the
 * caller.
 */
#include "nlp/approx_map/value_table.h"

#include <glog/logging.h>

#include <algorithm>

namespace nlp {

template <typename T>
std::unique_ptr<ValueTable<T>> ValueTable<T>::LoadValueTable(approx_map::InputReader* reader,
                                                             int padding_factor) {
  CHECK(reader != nullptr);
  uint32_t type = 0;
  if (!approx_map::ReadField(reader, &type)) {
    LOG(WARNING) << "Failed to read value_table_type.";
    LOG(WARNING) << "Failed to initialize ValueTable.";
    return nullptr;
  }
  std::unique_ptr<ValueTable<T>> table;
  if (type == kImplicit) {
    table = std::make_unique<ImplicitValueTable<T>>();
  } else if (type == kExplicit) {
    table = std::make_unique<ExplicitValueTable<T>>();
  } else {
    // A corrupt file: refused, never fatal.
    LOG(WARNING) << "Unrecognized ValueTable implementation in file: " << type;
    return nullptr;
  }
  if (!table->LoadData(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load data in ValueTable.";
    return nullptr;
  }
  return table;
}

template <typename T>
bool ExplicitValueTable<T>::CodeToValue(uint64_t code, T* value) const {
  if (code >= values_.size()) return false;
  *value = values_[code];
  return true;
}

template <typename T>
bool ExplicitValueTable<T>::ValueToCode(T value, uint64_t* code) const {
  const auto it = value_to_code_.find(value);
  if (it == value_to_code_.end()) return false;
  *code = it->second;
  return true;
}

template <typename T>
bool ExplicitValueTable<T>::LoadData(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  // Codes are vector positions, so values left from an earlier load would shift the codes of the
  // new ones.
  values_.clear();
  value_to_code_.clear();
  int64_t num_values = 0;
  if (!approx_map::ReadField(reader, &num_values)) {
    LOG(WARNING) << "Failed to read num_values.";
    return false;
  }
  LOG(INFO) << "Loading " << num_values << " values into ValueTable.";
  // The count is signed: a negative one must stop here, before the reserve below turns it into a
  // huge unsigned number.
  if (num_values < 1) {
    LOG(WARNING) << "Wrong number of values.";
    return false;
  }
  // Never reserve more than the bytes left can hold.
  values_.reserve(std::min<uint64_t>(num_values, reader->GetNumAvailableBytes() / 8));
  for (int64_t i = 0; i < num_values; ++i) {
    T value;
    if (!approx_map::ReadField(reader, &value)) {
      LOG(WARNING) << "Failed to read value.";
      return false;
    }
    // Equal neighbours are refused too, so each value has exactly one code. The test of i keeps
    // back() off an empty vector.
    if (i > 0 && !(values_.back() < value)) {
      LOG(WARNING) << "Values should be increasing.";
      return false;
    }
    values_.push_back(value);
    // Values arrive in ascending order, so the end is the right hint and each insertion takes
    // amortized constant time.
    value_to_code_.emplace_hint(value_to_code_.end(), value, static_cast<uint64_t>(i));
  }
  // 12 is the type word (4) plus the count (8). Three values make 36 bytes, which a padding factor
  // of 8 extends to 40.
  return approx_map::SkipPadding(reader, 12 + 8 * static_cast<uint64_t>(num_values),
                                 padding_factor);
}

// The sum is taken in uint64_t, where wrapping is defined. With minimum -3 and 4 values, code 3
// gives 0 and code 4 is refused.
template <typename T>
bool ImplicitValueTable<T>::CodeToValue(uint64_t code, T* value) const {
  if (code >= num_values_) return false;
  *value = static_cast<T>(static_cast<uint64_t>(min_value_) + code);
  return true;
}

template <typename T>
bool ImplicitValueTable<T>::ValueToCode(T value, uint64_t* code) const {
  if (value < min_value_ || max_value_ < value) return false;
  *code = static_cast<uint64_t>(value) - static_cast<uint64_t>(min_value_);
  return true;
}

template <typename T>
bool ImplicitValueTable<T>::LoadData(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  if (!approx_map::ReadField(reader, &num_values_)) {
    LOG(WARNING) << "Failed to read number of values.";
    return false;
  }
  // Zero must be refused before the maximum is derived, since count - 1 would wrap.
  if (num_values_ == 0) {
    LOG(WARNING) << "No values stored.";
    return false;
  }
  if (!approx_map::ReadField(reader, &min_value_)) {
    LOG(WARNING) << "Failed to read min value.";
    return false;
  }
  // Wraps modulo 2^64 like the stored arithmetic.
  max_value_ = static_cast<T>(static_cast<uint64_t>(min_value_) + num_values_ - 1);
  // 20 is type (4), count (8) and minimum (8).
  return approx_map::SkipPadding(reader, 20, padding_factor);
}

template class ValueTable<int64_t>;
template class ValueTable<uint64_t>;
template class ExplicitValueTable<int64_t>;
template class ExplicitValueTable<uint64_t>;
template class ImplicitValueTable<int64_t>;
template class ImplicitValueTable<uint64_t>;

}  // namespace nlp
