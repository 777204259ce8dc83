/*
 * Converts between bytes and Base32 text in groups of five bytes and eight characters, each held
 * as 40 bits in a uint64_t with the first byte on top. The decoder accepts only what the encoder
 * can produce, so a byte string has exactly one accepted text. The lenient variant repairs case
 * and padding, then relies on the strict decoder for all other checks.
 */
#include "util/base32/base32.h"

#include <cstdint>

namespace util {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Number of data bytes in a final group with `chars` alphabet characters,
// or -1 when RFC 4648 never produces that many.
int BytesForChars(int chars) {
  // Zero characters also give -1, so a group made only of "=" is refused.
  switch (chars) {
    case 2: return 1;
    case 4: return 2;
    case 5: return 3;
    case 7: return 4;
    case 8: return 5;
    default: return -1;
  }
}

}  // namespace

std::string Base32Encode(absl::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 4) / 5 * 8);
  for (size_t i = 0; i < bytes.size(); i += 5) {
    const size_t n = bytes.size() - i < 5 ? bytes.size() - i : 5;
    uint64_t group = 0;
    for (size_t k = 0; k < 5; ++k) {
      group <<= 8;
      // Missing bytes count as zero but still shift, keeping the first byte at bits 32 to 39.
      if (k < n) group |= static_cast<uint8_t>(bytes[i + k]);
    }
    // 8 bits per byte, rounded up to whole 5-bit characters.
    const size_t chars = (n * 8 + 4) / 5;
    for (size_t k = 0; k < 8; ++k) {
      if (k < chars) {
        // For "f" (0x66) the first two 5-bit values are 12 and 24, giving "MY".
        out.push_back(kAlphabet[(group >> (35 - 5 * k)) & 0x1F]);
      } else {
        out.push_back('=');
      }
    }
  }
  return out;
}

bool Base32Decode(absl::string_view text, std::string* bytes) {
  // Cleared before `text` is read, so `text` must not be a view of `*bytes`.
  bytes->clear();
  if (text.size() % 8 != 0) return false;
  std::string out;
  out.reserve(text.size() / 8 * 5);
  for (size_t i = 0; i < text.size(); i += 8) {
    const bool last = i + 8 == text.size();
    int chars = 0;
    while (chars < 8 && text[i + chars] != '=') ++chars;
    for (int k = chars; k < 8; ++k) {
      if (text[i + k] != '=') return false;
    }
    if (chars < 8 && !last) return false;
    const int n = BytesForChars(chars);
    if (n < 0) return false;
    uint64_t group = 0;
    for (int k = 0; k < 8; ++k) {
      group <<= 5;
      if (k < chars) {
        const int v = DecodeChar(text[i + k]);
        if (v < 0) return false;
        group |= static_cast<uint64_t>(v);
      }
    }
    // Bits of the last character that fall past the last whole byte.
    const uint64_t unused_mask = (uint64_t{1} << (40 - 8 * n)) - 1;
    if ((group & unused_mask) != 0) return false;
    for (int k = 0; k < n; ++k) {
      out.push_back(static_cast<char>((group >> (32 - 8 * k)) & 0xFF));
    }
  }
  *bytes = std::move(out);
  return true;
}

bool Base32DecodeLenient(absl::string_view text, std::string* bytes) {
  std::string padded(text);
  for (char& c : padded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The outer % 8 adds nothing to a complete text; "mzxw6" gets three "=".
  padded.append((8 - padded.size() % 8) % 8, '=');
  return Base32Decode(padded, bytes);
}

}  // namespace util
