// Little- and big-endian integers and bit vectors as the Japanese data
// images store them.
#ifndef TOOLS_JA_TOKENIZER_DATA_IMAGE_BYTES_H_
#define TOOLS_JA_TOKENIZER_DATA_IMAGE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {
namespace ja_tokenizer_data {

inline void AppendLittleEndian(uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void AppendBigEndian(uint64_t value, int bytes, std::string* out) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// "0A FF ..." for test expectations.
inline std::string HexBytes(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

// Bits numbered from the least significant bit of each byte, padded with
// zero bytes to a multiple of 4 bytes.
class BitVectorWriter {
 public:
  void Push(bool bit) {
    if (size_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (size_ % 8)));
    ++size_;
  }
  void Set(size_t pos) {
    while (bytes_.size() <= pos / 8) bytes_.push_back(0);
    bytes_[pos / 8] = static_cast<char>(bytes_[pos / 8] | (1 << (pos % 8)));
    if (pos >= size_) size_ = pos + 1;
  }
  size_t size() const { return size_; }
  std::string Bytes() const {
    std::string bytes = bytes_;
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return bytes;
  }

 private:
  std::string bytes_;
  size_t size_ = 0;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_IMAGE_BYTES_H_
