// A protocol-buffers wire writer for tests, independent of the generated
// code: a message is written from field numbers and wire types alone, so a
// test that parses it with the generated code checks the numbers, types and
// names of a .proto against the layout the data files use.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_WIRE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_WIRE_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace testing_models {

class Wire {
 public:
  // Wire type 0: int32, int64, uint32, uint64, bool and enum fields (a
  // negative int32 takes ten bytes, as the format wants).
  Wire& Varint(int field, uint64_t value) {
    Tag(field, 0);
    PutVarint(value);
    return *this;
  }
  Wire& Int32(int field, int32_t value) { return Varint(field, static_cast<int64_t>(value)); }
  Wire& Bool(int field, bool value) { return Varint(field, value ? 1 : 0); }
  // Wire type 5.
  Wire& Float(int field, float value) {
    Tag(field, 5);
    Put(&value, sizeof(value));
    return *this;
  }
  // Wire type 1.
  Wire& Double(int field, double value) {
    Tag(field, 1);
    Put(&value, sizeof(value));
    return *this;
  }
  // Wire type 2: strings, bytes and messages.
  Wire& Bytes(int field, absl::string_view value) {
    Tag(field, 2);
    PutVarint(value.size());
    bytes_.append(value.data(), value.size());
    return *this;
  }
  Wire& Message(int field, const Wire& message) { return Bytes(field, message.bytes_); }

  const std::string& str() const { return bytes_; }

 private:
  void Tag(int field, int wire_type) {
    PutVarint((static_cast<uint64_t>(field) << 3) | static_cast<uint64_t>(wire_type));
  }
  void PutVarint(uint64_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<char>(value));
  }
  void Put(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }

  std::string bytes_;
};

}  // namespace testing_models
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_WIRE_H_
