/*
 * Converts text between UTF-8 and a package's one-byte or two-byte internal encoding, and turns
 * word numbers into text. Going in, NextUTF8Char decodes a code point and ToInternal looks it up
 * in the sorted from-Unicode keys; going out, ToUnicodeAt and AppendUTF8Char do the reverse. A
 * word number is resolved in three steps: the segment whose range covers it, the side-table run of
 * equally wide words, then the byte position inside that run. The functions keep no state of their
 * own and read tables inside the package memory, so that memory has to outlive the anchors and
 * pointers used here.
 */
#include "translating/native_app/dictionary/mergeddictencoding.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

constexpr char kBogus[] = "-BOGUS-";
constexpr char kBogusCharacterSize[] = "-BOGUS_charactersize-";
constexpr int kReplacementCharacter = 0xFFFD;

// Rejects negative values too, so the -1 that ToInternal returns for an unknown character does not
// become a table index.
bool InTable(int c) { return c >= 0 && c < 256; }

}  // namespace

// Case mapping hands a character outside the table back unchanged, whereas ToUnaccented and ToHash
// below answer -1 for it. The anchor's tables must be set; TargNumToUTF8 tests e.upper for that
// reason.
int ToUpper(const EncodingSegmentAnchor& e, int c) { return InTable(c) ? e.upper[c] : c; }
int ToLower(const EncodingSegmentAnchor& e, int c) { return InTable(c) ? e.lower[c] : c; }
int ToUnaccented(const EncodingSegmentAnchor& e, int c) {
  return InTable(c) ? e.unaccented[c] : -1;
}
int ToHash(const EncodingSegmentAnchor& e, int c) { return InTable(c) ? e.hash[c] : -1; }
int FromHash(const EncodingSegmentAnchor& e, int h) {
  // A class outside the table gives 63, the ASCII code of '?'.
  return h >= 0 && h < static_cast<int>(kNumHashClasses) ? e.from_hash[h] : 63;
}

int ToUnicode(const EncodingSegmentAnchor& e, int c) {
  // The high byte is an index into the list of Unicode blocks and the low byte is kept. With the
  // blocks 0x00 and 0x4E, internal 0x012D reads entry 1, which is 0x4E, and gives U+4E2D.
  if (e.charactersize == 2) return (e.ToUnicodeAt((c >> 8) & 0xFF) << 8) | (c & 0xFF);
  return InTable(c) ? e.ToUnicodeAt(c) : c;
}

// Searches the half-open range [lo, hi), so a count of 0 ends at once with -1. Keys are 16 bits
// wide, so a value above 0xFFFF finds no match. The result is an entry index, not a byte offset.
int BinarySearchFromUni(const uint8_t* table, uint32_t count, uint32_t value) {
  uint32_t lo = 0;
  uint32_t hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const uint32_t key = Read16(table + 2 * mid);
    if (key == value) return static_cast<int>(mid);
    if (key < value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

int ToInternal(const EncodingSegmentAnchor& e, int code_point) {
  // The count comes from the package. Capping it at kMaxFromUniCount keeps the search within the
  // table's size.
  const uint32_t count = e.fromunicount < kMaxFromUniCount ? e.fromunicount : kMaxFromUniCount;
  if (e.charactersize == 2) {
    // Two-byte encodings list blocks, not characters. U+4E2D searches for 0x4E, and if its value
    // is 1 the result is 0x012D.
    const int i = BinarySearchFromUni(e.from_unicode_keys, count,
                                      static_cast<uint32_t>(code_point) >> 8);
    return i < 0 ? -1 : (e.from_unicode_values[i] << 8) | (code_point & 0xFF);
  }
  // One-byte encodings map 32 to 127 to themselves without a search. Codes below 32 still go
  // through the table.
  if (code_point >= 32 && code_point <= 127) return code_point;
  const int i =
      BinarySearchFromUni(e.from_unicode_keys, count, static_cast<uint32_t>(code_point));
  return i < 0 ? -1 : e.from_unicode_values[i];
}

int ToInternal(const EncodingSegmentAnchor& e, const char* utf8, const char* end) {
  // A sequence cut short or empty decodes to U+FFFD, so the result is -1 unless the encoding
  // itself covers that code point.
  return ToInternal(e, GetUTF8Char(utf8, end));
}

int NextUTF8Char(const char** p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(*p);
  const auto* limit = reinterpret_cast<const unsigned char*>(end);
  // Nothing is consumed here, so a caller's loop must test p < end itself, as the loops below do.
  if (s >= limit) return kReplacementCharacter;
  const unsigned lead = s[0];
  int length;
  int cp;
  if (lead < 0x80) {
    length = 1;
    cp = static_cast<int>(lead);
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = static_cast<int>(lead & 0x1F);
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = static_cast<int>(lead & 0x0F);
  } else {
    length = 4;
    cp = static_cast<int>(lead & 0x07);
  }
  // Compared before any continuation byte is read. Moving *p to end consumes the incomplete rest;
  // without that, a loop running while p < end would not finish.
  if (limit - s < length) {
    *p = end;
    return kReplacementCharacter;
  }
  // Each further byte adds six bits. For E2 82 AC the lead leaves 0x02, then 0x82, then 0x20AC,
  // the euro sign.
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (s[i] & 0x3F);
  *p += length;
  return cp;
}

int GetUTF8Char(const char* p, const char* end) { return NextUTF8Char(&p, end); }

int UTF8CharCount(absl::string_view text) {
  int count = 0;
  // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative,
  // pass the c < 0x80 test and all be counted.
  for (unsigned char c : text) {
    if (c < 0x80 || c > 0xBF) ++count;
  }
  return count;
}

namespace {

// The UTF-8 bytes of `cp` (four for anything from U+10000 on).
void AppendEncoded(int cp, std::string* out) {
  // Unsigned, so the shifts are well defined and a negative value falls into the four-byte branch
  // instead of the first one.
  const auto u = static_cast<uint32_t>(cp);
  if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9. The array has no terminating zero, so
    // sizeof is exactly the number of bytes to append.
    const char bytes[] = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    out->append(bytes, sizeof(bytes));
  } else if (u < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (u >> 12)),
                          static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (u & 0x3F))};
    out->append(bytes, sizeof(bytes));
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | ((u >> 18) & 0x07)),
                          static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (u & 0x3F))};
    out->append(bytes, sizeof(bytes));
  }
}

}  // namespace

void AppendUTF8Char(int cp, std::string* text) {
  if (cp == 0x1E9E) {
    text->append("SS");
    return;
  }
  AppendEncoded(cp, text);
}

// Skips the "SS" replacement of AppendUTF8Char, so U+1E9E keeps its own three bytes.
// MakePhraseCharPerWord depends on this to leave its text unchanged apart from the spaces.
std::string ToUTF8(int cp) {
  std::string out;
  AppendEncoded(cp, &out);
  return out;
}

std::string UTF8ToInternal(const EncodingSegmentAnchor& e, absl::string_view text) {
  if (e.charactersize != 1 && e.charactersize != 2) return kBogusCharacterSize;
  std::string out;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const int c = ToInternal(e, NextUTF8Char(&p, end));
    // One unknown character discards the whole word, so callers get either a complete conversion
    // or the marker, not a partial word.
    if (c < 0) return kBogus;
    // High byte first, the order in which InternalToUTF8 reads the pairs back.
    if (e.charactersize == 2) out.push_back(static_cast<char>((c >> 8) & 0xFF));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

std::string InternalToUTF8(const EncodingSegmentAnchor& e, absl::string_view internal) {
  std::string out;
  out.reserve(internal.size());
  if (e.charactersize == 1) {
    for (unsigned char b : internal) AppendUTF8Char(e.ToUnicodeAt(b), &out);
  } else if (e.charactersize == 2) {
    // The condition i + 1 < size keeps both reads inside the text; an odd last byte is left out.
    for (size_t i = 0; i + 1 < internal.size(); i += 2) {
      const auto hi = static_cast<unsigned char>(internal[i]);
      const auto lo = static_cast<unsigned char>(internal[i + 1]);
      AppendUTF8Char((e.ToUnicodeAt(hi) << 8) | lo, &out);
    }
  } else {
    return kBogusCharacterSize;
  }
  return out;
}

std::string UTF8ToCapsUTF8(const EncodingSegmentAnchor& e, absl::string_view text) {
  if (e.charactersize != 1) return std::string(text);
  std::string out;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const int cp = NextUTF8Char(&p, end);
    const int c = ToInternal(e, cp);
    if (c >= 0) {
      // The case table is indexed by internal characters, so the code point goes in, is
      // upper-cased there and comes back out. In Latin-1, é is E9, becomes C9 and is appended as
      // É.
      AppendUTF8Char(ToUnicode(e, ToUpper(e, c)), &out);
    } else {
      AppendUTF8Char(InTable(cp) ? ToUnicode(e, cp) : cp, &out);
    }
  }
  return out;
}

// Side-table entries are sorted by their first number. Without an exact hit, the loop ends with lo
// at the first entry above num, so lo - 1 is the run that contains it. With entries 2, 2, 2, 3, 5,
// number 4 returns index 3, the run starting at 3, and number 1 returns -1.
int BinarySearchSideTableNum(const uint8_t* side_table, uint32_t num) {
  const uint32_t count = SideTableCount(side_table);
  uint32_t lo = 0;
  uint32_t hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const uint32_t here = SideTableEntryAt(side_table, mid).num;
    if (here == num) {
      // An empty run has the same first number as the run after it, so a hit may land on one that
      // holds no words. Moving to the last equal entry finds the run with the word. This reads up
      // to index count, so the table needs its sentinel after the counted entries.
      uint32_t i = mid;
      // Past empty runs (the sentinel included) that share the number.
      while (i < count && SideTableEntryAt(side_table, i + 1).num == num) ++i;
      return static_cast<int>(i);
    }
    if (here < num) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<int>(lo) - 1;
}

int BinarySearchSideTable(const uint8_t* side_table, uint32_t num) {
  return BinarySearchSideTableNum(side_table, num);
}

absl::optional<SideTableEntry> SeekToNum(const GenericSegmentAnchor& view, uint32_t num) {
  const int run = BinarySearchSideTableNum(view.side_table, num);
  if (run < 0) return absl::nullopt;
  return SideTableEntryAt(view.side_table, static_cast<uint32_t>(run));
}

const uint8_t* FindContainingSegment(const SegmentList& segments, uint32_t num) {
  // A linear scan in list order: if two ranges overlap, the earlier segment answers.
  for (const uint8_t* segment : segments) {
    const SegmentHeaderFull h = ReadSegmentHeader(segment);
    if (num >= h.firstnum && num < h.nextnum) return segment;
  }
  return nullptr;
}

const uint8_t* WordNumToPointer(const SegmentList& segments, uint32_t num, uint32_t* length) {
  *length = 0;
  if (num <= 1) return nullptr;
  const uint8_t* segment = FindContainingSegment(segments, num);
  if (segment == nullptr) return nullptr;
  WordSegmentAnchor anchor;
  WordSegmentToAnchor(segment, &anchor);
  const int run = BinarySearchSideTableNum(anchor.side_table, num);
  if (run < 0) return nullptr;
  // Offsets and widths are stored in bits, hence the divisions by 8. The returned bytes lie in the
  // package memory and are not zero-terminated, so callers need the length.
  const SideTableEntry e = SideTableEntryAt(anchor.side_table, static_cast<uint32_t>(run));
  *length = e.wid / 8;
  // For a run starting at number 3 with offset 24 and width 32 bits, number 4 lies at 24 / 8 + 1 *
  // 4 = byte 7. The 64-bit factor keeps the product from wrapping at 32 bits.
  return anchor.data + e.off / 8 + uint64_t{num - e.num} * (e.wid / 8);
}

std::string WordNumToInternal(const SegmentList& segments, uint32_t num) {
  if (num == 1) return "-IDENTITY-";
  if (num == 0) return "";
  // Tested separately so that a number outside every segment gives "-bogus-", while one that a
  // segment covers but no run holds gives empty text below.
  if (FindContainingSegment(segments, num) == nullptr) return "-bogus-";
  uint32_t length;
  const uint8_t* word = WordNumToPointer(segments, num, &length);
  if (word == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(word), length);
}

namespace {

// A state without an encoding (nothing loaded) converts nothing: its
// anchor has charactersize 0.
EncodingSegmentAnchor AnchorOf(const uint8_t* encoding) {
  EncodingSegmentAnchor e;
  if (encoding != nullptr) EncodingSegmentToAnchor(encoding, &e);
  return e;
}

}  // namespace

std::string SrcNumToInternal(const MergedDictState& state, uint32_t num) {
  return WordNumToInternal(state.src_word_segments, num);
}

std::string SrcNumToUTF8(const MergedDictState& state, uint32_t num) {
  // With a null encoding the anchor has charactersize 0, so every number, 0 included, comes back
  // as "-BOGUS_charactersize-".
  return InternalToUTF8(AnchorOf(state.src_encoding), SrcNumToInternal(state, num));
}

std::string TargNumToInternal(const MergedDictState& state, uint32_t num) {
  return WordNumToInternal(state.trg_segments, num);
}

std::string TargNumToUTF8(const MergedDictState& state, uint32_t num, int casing) {
  const EncodingSegmentAnchor e = AnchorOf(state.trg_encoding);
  std::string word = TargNumToInternal(state, num);
  // Casing happens before the conversion because the table is indexed by internal bytes. An empty
  // word must be excluded since casing 1 writes word[0], and upper is null when no encoding was
  // loaded.
  if (!word.empty() && e.upper != nullptr && (casing == 1 || casing == 2)) {
    const size_t count = casing == 1 ? 1 : word.size();
    for (size_t i = 0; i < count; ++i) {
      word[i] = static_cast<char>(ToUpper(e, static_cast<unsigned char>(word[i])));
    }
  }
  return InternalToUTF8(e, word);
}

bool IsUnsegmentedLanguageChar(int cp) {
  // Both ranges include their end points. Code points from U+10000 up are outside, so ideographs
  // in the supplementary planes get no space after them.
  return (cp >= 0x0E00 && cp <= 0x0EFF) || (cp >= 0x3000 && cp <= 0xFFFF);
}

std::string MakePhraseCharPerWord(absl::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const int cp = NextUTF8Char(&p, end);
    out += ToUTF8(cp);
    // p already stands on the next character, and p < end is tested before *p is read. That leaves
    // no space at the end of the text and does not double one that is there.
    if (IsUnsegmentedLanguageChar(cp) && p < end && *p != ' ') out.push_back(' ');
  }
  return out;
}

std::string NmtDictTimestamp(absl::string_view model_timestamp) {
  // The default already ends in "_N", so it is returned as it is; adding the suffix to it would
  // double it.
  if (model_timestamp.empty()) return kDefaultNmtDictTimestamp;
  return std::string(model_timestamp) + "_N";
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
