/*
 * Converts between UTF-8 text and the compact bytes stored in the dictionary, one code point at a
 * time. Written forms go through a prefix code in which the first byte alone tells the length and
 * kind of a sequence; the encoder, its length function and the decoder share those byte ranges and
 * have to change together. Readings go through swap functions instead, whose paired ranges undo
 * each other, so a single function both encodes and decodes. Output is appended to the caller's
 * string, and no state is kept between calls.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_util.h"

#include <glog/logging.h>

#include <cstdint>

#include "i18n/cjk/ja/i18n_ikuro/base/util.h"

namespace i18n_ikuro {
namespace dictionary {
namespace codec_util {
namespace {

bool InRange(char32 c, char32 lo, char32 hi) { return lo <= c && c <= hi; }

// Appends the encoding of one code point.
void EncodeOne(WrittenForm form, char32 c, std::string* dst) {
  // The lead bytes do not overlap. With reverse set, hiragana take 01-54, katakana 55-B0 and kanji
  // B1-FA; otherwise kanji take 01-4A, hiragana 4B-9E and katakana 9F-FA. FC to FF introduce the
  // escapes in both layouts.
  const bool reverse = form == WrittenForm::kReverseKey;
  if (InRange(c, 0x3041, 0x3094)) {
    dst->push_back(static_cast<char>(reverse ? c - 0x3040 : (c & 0xFF) + 0x0A));
  } else if (InRange(c, 0x30A1, 0x30FC)) {
    dst->push_back(static_cast<char>(reverse ? c - 0x304C : (c & 0xFF) - 2));
  } else if (c <= 0xFF) {
    dst->push_back(static_cast<char>(0xFC));
    dst->push_back(static_cast<char>(c));
  } else if (c <= 0xFFFF && (c & 0xFF) == 0) {
    // Has to be tested before the kanji range: U+5200 is written as FD 52, which keeps a zero low
    // byte out of the output.
    dst->push_back(static_cast<char>(0xFD));
    dst->push_back(static_cast<char>(c >> 8));
  } else if (InRange(c, 0x4E00, 0x97FF)) {
    // For 日 U+65E5 the bytes are C8 E5 with reverse set and 18 E5 without.
    dst->push_back(static_cast<char>(reverse ? (c >> 8) + 0x63 : (c >> 8) - 0x4D));
    dst->push_back(static_cast<char>(c & 0xFF));
  } else if (c < 0x10000 || c > 0x10FFFF) {
    dst->push_back(static_cast<char>(0xFE));
    dst->push_back(static_cast<char>((c >> 8) & 0xFF));
    dst->push_back(static_cast<char>(c & 0xFF));
  } else {
    const uint8_t middle = (c >> 8) & 0xFF;
    const uint8_t low = c & 0xFF;
    // The plane number, 1 to 0x10, fits in the low five bits, which leaves the top two free to
    // mark bytes that are zero and left out. U+1F600 becomes FF 41 F6, and U+20000 just FF C2.
    uint8_t flag = static_cast<uint8_t>(c >> 16);
    if (middle == 0) flag |= 0x80;
    if (low == 0) flag |= 0x40;
    dst->push_back(static_cast<char>(0xFF));
    dst->push_back(static_cast<char>(flag));
    if (middle != 0) dst->push_back(static_cast<char>(middle));
    if (low != 0) dst->push_back(static_cast<char>(low));
  }
}

// Mirrors the branches of EncodeOne, so a range changed there has to change here too. No form is
// needed, since the layouts differ in the value of the lead byte and not in length.
size_t EncodedLengthOne(char32 c) {
  if (InRange(c, 0x3041, 0x3094) || InRange(c, 0x30A1, 0x30FC)) return 1;
  if (c <= 0xFF || (c <= 0xFFFF && (c & 0xFF) == 0) || InRange(c, 0x4E00, 0x97FF)) return 2;
  if (c < 0x10000 || c > 0x10FFFF) return 3;
  return 2 + (((c >> 8) & 0xFF) != 0) + ((c & 0xFF) != 0);
}

// Calls sink(code point) for each decoded code point.
template <typename Sink>
void Decode(WrittenForm form, absl::string_view src, Sink sink) {
  const bool reverse = form == WrittenForm::kReverseKey;
  const auto* p = reinterpret_cast<const uint8_t*>(src.data());
  const auto* const end = p + src.size();
  while (p < end) {
    const uint8_t b = *p;
    const size_t left = end - p;
    if (b >= 0xFC) {
      if (b == 0xFF) {
        // A sequence cut off by the end of the input is dropped whole; the code points before it
        // have already reached the sink.
        if (left < 2) return;
        const uint8_t flag = p[1];
        size_t used = 2;
        char32 c = static_cast<char32>(flag & 0x1F) << 16;
        if (!(flag & 0x80)) {
          if (left < used + 1) return;
          c |= static_cast<char32>(p[used++]) << 8;
        }
        if (!(flag & 0x40)) {
          if (left < used + 1) return;
          c += p[used++];
        }
        sink(c);
        p += used;
      } else if (b == 0xFE) {
        if (left < 3) return;
        sink(static_cast<char32>(p[1]) << 8 | p[2]);
        p += 3;
      } else {
        if (left < 2) return;
        sink(b == 0xFC ? static_cast<char32>(p[1]) : static_cast<char32>(p[1]) << 8);
        p += 2;
      }
    } else if (reverse) {
      // The encoder gives 00 no meaning as a lead byte in this layout. Stepping over it keeps the
      // loop moving.
      if (b == 0x00) {
        VLOG(1) << "should never come here";
        ++p;
      } else if (b <= 0x54) {
        sink(0x3040 + b);
        ++p;
      } else if (b <= 0xB0) {
        sink(0x304C + b);
        ++p;
      } else {
        if (left < 2) return;
        // Subtracting 0x6300 takes the 0x63 back off the lead byte: C8E5 becomes 65E5.
        sink(((static_cast<char32>(b) << 8) | p[1]) - 0x6300);
        p += 2;
      }
    } else {
      // The limits are those of the encoder: 4A is the lead of U+97xx, 4B decodes to U+3041, 9E to
      // U+3094 and 9F to U+30A1.
      if (b <= 0x4A) {
        if (left < 2) return;
        sink(((static_cast<char32>(b) << 8) | p[1]) + 0x4D00);
        p += 2;
      } else if (b <= 0x9E) {
        sink(b + 0x2FF6);
        ++p;
      } else {
        sink(b + 0x3002);
        ++p;
      }
    }
  }
}

size_t Utf8Length(char32 c) {
  char buffer[7];
  return Util::UCS4ToUTF8(c, buffer);
}

// Applies a per-code-point swap and writes the result as UTF-8.
template <typename Swap>
void SwapEach(absl::string_view src, std::string* dst, Swap swap) {
  for (ConstChar32Iterator it(src); !it.Done(); it.Next()) {
    Util::UCS4ToUTF8Append(swap(it.Get()), dst);
  }
}

}  // namespace

void EncodeWrittenForm(WrittenForm form, absl::string_view src, std::string* dst) {
  for (ConstChar32Iterator it(src); !it.Done(); it.Next()) EncodeOne(form, it.Get(), dst);
}

void DecodeWrittenForm(WrittenForm form, absl::string_view src, std::string* dst) {
  Decode(form, src, [dst](char32 c) { Util::UCS4ToUTF8Append(c, dst); });
}

// The form is ignored because both layouts give equal lengths.
size_t WrittenFormEncodedLength(WrittenForm, absl::string_view src) {
  size_t length = 0;
  for (ConstChar32Iterator it(src); !it.Done(); it.Next()) length += EncodedLengthOne(it.Get());
  return length;
}

// Runs the same Decode as DecodeWrittenForm, so both stop at the same point of a cut input.
size_t WrittenFormDecodedLength(WrittenForm form, absl::string_view src) {
  size_t length = 0;
  Decode(form, src, [&length](char32 c) { length += Utf8Length(c); });
  return length;
}

// The tests come in pairs, each the inverse of the one before, and have to stay so for the swap to
// undo itself. ん U+3093 becomes 0x53, and 0x53 becomes ん again. Digits, the space and other code
// points in no pair pass through unchanged.
void SwapReadingForValue(absl::string_view src, std::string* dst) {
  SwapEach(src, dst, [](char32 c) -> char32 {
    if (InRange(c, 0x01, 0x1F)) return c + 0x3040;
    if (InRange(c, 0x3041, 0x305F)) return c - 0x3040;
    if (InRange(c, 0x40, 0x4F)) return c + 0x3020;
    if (InRange(c, 0x3060, 0x306F)) return c - 0x3020;
    if (InRange(c, 0x60, 0x7F)) return c + 0x3010;
    if (InRange(c, 0x3070, 0x308F)) return c - 0x3010;
    if (InRange(c, 0x50, 0x5E)) return c + 0x3040;
    if (InRange(c, 0x3090, 0x309E)) return c - 0x3040;
    if (c == 0x23 || c == 0x24) return c + 0x30D8;
    if (c == 0x30FB || c == 0x30FC) return c - 0x30D8;
    if (c == 0x25) return 0xFF5E;
    if (c == 0xFF5E) return 0x25;
    return c;
  });
}

// Unlike the value swap, this one maps U+3060-U+3095 as a single run onto 0x40-0x75, so ん becomes
// 0x73 here. The two swaps cannot stand in for each other.
void SwapReadingForKey(absl::string_view src, std::string* dst) {
  SwapEach(src, dst, [](char32 c) -> char32 {
    if (InRange(c, 0x01, 0x1F)) return c + 0x3040;
    if (InRange(c, 0x3041, 0x305F)) return c - 0x3040;
    if (InRange(c, 0x40, 0x75)) return c + 0x3020;
    if (InRange(c, 0x3060, 0x3095)) return c - 0x3020;
    if (c == 0x76 || c == 0x77) return c + 0x3085;
    if (c == 0x30FB || c == 0x30FC) return c - 0x3085;
    return c;
  });
}

// Starts from the UTF-8 size and corrects it per swapped character: a kana shrinks from three
// bytes to one, and an ASCII partner grows from one to three. The ranges are those of
// SwapReadingForKey with neighbours merged, and must follow any change there.
size_t SwappedKeyLength(absl::string_view src) {
  size_t length = src.size();
  for (ConstChar32Iterator it(src); !it.Done(); it.Next()) {
    const char32 c = it.Get();
    if (InRange(c, 0x3041, 0x3095) || InRange(c, 0x30FB, 0x30FC)) length -= 2;
    if (InRange(c, 0x01, 0x1F) || InRange(c, 0x40, 0x77)) length += 2;
  }
  return length;
}

}  // namespace codec_util
}  // namespace dictionary
}  // namespace i18n_ikuro
