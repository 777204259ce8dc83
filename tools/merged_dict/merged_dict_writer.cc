/*
 * Builds a dictionary file in memory, one segment per Add call. Each Add lays out a header, tables
 * and data, then hands them to Append, which seals length and checksum and moves the running file
 * offset on. Later segments copy the checksums of those they depend on and continue their
 * numbering, so dependencies must be added first, and encodings before the words that use them. A
 * failed Add records the first error in status_, which makes Build refuse. Otherwise Build joins
 * the file header, the sealed segments and an End segment.
 */
#include "tools/merged_dict/merged_dict_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "absl/strings/str_cat.h"

namespace tools {
namespace {

constexpr uint32_t kLongHeaderSize = 48;
constexpr uint32_t kPaddingSegmentLength = 52;  // shifts the next offset by 4 mod 8
constexpr uint32_t kValueWidthLow = 23;         // packed value: target bits
constexpr uint32_t kValueWidthHigh = 9;         // packed value: cost / 8 bits
constexpr uint32_t kDeltaWidth = 8;

// The index is the type number written to the file, so the order must not change. From 4 on, even
// numbers belong to language A and odd ones to language B, and FirstNumber and EncodingOf rely on
// that parity.
const char* const kTypeNames[48] = {
    "ZeroUnusedA", "ZeroUnusedB", "End", "Encoding", "SharedWordsLangA", "SharedWordsLangB",
    "SourceOnlyWordsLangA", "SourceOnlyWordsLangB", "TargetOnlyWordsLangA",
    "TargetOnlyWordsLangB", "TargetLangModelLangA", "TargetLangModelLangB", "PhrasesLangA",
    "PhrasesLangB", "NgramsLangA", "NgramsLangB", "TranslatesLangA", "TranslatesLangB",
    "SourceOcrWordsLangA", "SourceOcrWordsLangB", "SourceTrigramsLangA", "SourceTrigramsLangB",
    "SourceSegmentationLangA", "SourceSegmentationLangB", "TransliterationLangA",
    "TransliterationLangB", "eSegC2CLangA", "eSegC2CLangB", "eSegUpdateLangA", "eSegUpdateLangB",
    "eSegDecoderOptionsLangA", "eSegDecoderOptionsLangB", "eSegCompoundSplitterModelA",
    "eSegCompoundSplitterModelB", "eSegReorderModelLangA", "eSegReorderModelLangB",
    "eSegSrcCharLMLangA", "eSegSrcCharLMLangB", "eSegSrcWPMModelLangA", "eSegSrcWPMModelLangB",
    "eSegSrcWPMVocabLangA", "eSegSrcWPMVocabLangB", "eSegTrgWPMVocabLangA",
    "eSegTrgWPMVocabLangB", "eSegNMTDecOptionsLangA", "eSegNMTDecOptionsLangB",
    "eSegNMTGraphLangA", "eSegNMTGraphLangB",
};

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes that must already exist. Headers are first written with zeros and patched
// this way once sizes and offsets are known.
void Set32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}
void PadTo4(std::string* out) {
  while (out->size() % 4 != 0) out->push_back('\0');
}

// Sum of the little-endian words of `bytes` (a multiple of 4 long).
uint32_t WordSum(const std::string& bytes) {
  // Addition wraps modulo 2^32. A checksum field is zeroed before summing and then set to the
  // complement of the sum, so the words of a sealed segment add up to 0xFFFFFFFF.
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) sum += Get32(bytes, i);
  return sum;
}

// Bits needed for `v` (at least 1).
uint32_t BitsFor(uint64_t v) {
  // Zero still takes one bit, so no field gets width 0. For example 5 gives 3, since 5 >> 2 is 1
  // and 5 >> 3 is 0. The result stops at 32.
  uint32_t n = 1;
  while (n < 32 && (v >> n) != 0) ++n;
  return n;
}

// Packs up to six widths into one word, five bits each, the first in the lowest bits. Widths {0,
// 23, 9} give 23 << 5 | 9 << 10 = 9952. A width must stay below 32 to survive the mask.
uint32_t PackWidths(std::initializer_list<uint32_t> widths) {
  uint32_t packed = 0;
  int k = 0;
  for (uint32_t w : widths) packed |= (w & 0x1F) << (5 * k++);
  return packed;
}

// A bit array under construction: word 0 is the bit count.
class Bits {
 public:
  // Appends the low `width` bits of the value, lowest bit first, and lets a value straddle two
  // words. Put(5, 3) followed by Put(1, 2) leaves the first word at 5 | 1 << 3 = 13 and the count
  // at 5. The width may be at most 32.
  void Put(uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
      const uint32_t bit = count_ + i;
      if (words_.size() <= bit / 32) words_.push_back(0);
      if ((value >> i) & 1) words_[bit / 32] |= 1u << (bit % 32);
    }
    count_ += width;
  }
  uint32_t count() const { return count_; }
  // Writes the bit count ahead of the data words, so bit 0 of the data sits four bytes after the
  // data offset stored in a header.
  void AppendTo(std::string* out) const {
    Put32(out, count_);
    for (uint32_t w : words_) Put32(out, w);
  }

 private:
  uint32_t count_ = 0;
  std::vector<uint32_t> words_;
};

// UTF-8 to code points; false on a malformed sequence.
bool DecodeUtf8(const std::string& text, std::vector<uint32_t>* out) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The sequence length comes from the lead byte's high bits; 0 marks a stray continuation byte
    // or an invalid lead.
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    out->push_back(cp);
    i += n;
  }
  return true;
}

// These two types have a 16-byte header without number fields, so FirstNumber must not continue
// numbering from them, although Encoding is odd and would otherwise pass for language B.
bool IsShortHeader(uint16_t type) { return type == kEnd || type == kEncoding; }

// Latin-1 letters without their accents (0xC0-0xFF); '*' keeps the letter.
constexpr char kUnaccentedLatin1[] =
    "AAAAAAACEEEEIIIIDNOOOOO*OUUUUY**aaaaaaaceeeeiiiidnooooo*ouuuuy*y";

}  // namespace

// Returns the index in kTypeNames, or -1 for an unknown name. The match is exact, including case.
int MergedDictSegmentTypeFromName(const std::string& name) {
  for (int i = 0; i < 48; ++i) {
    if (name == kTypeNames[i]) return i;
  }
  return -1;
}

uint32_t PackedValue(uint32_t target, uint32_t cost) {
  // The target keeps 23 bits and the cost is stored in steps of 8 in the upper nine. Target 5 with
  // cost 16 gives 5 | 2 << 23 = 0x01000005. A cost of 20 is stored as 16, and costs must stay
  // below 4096 to fit.
  return (target & 0x7FFFFF) | ((cost >> 3) << 23);
}

CostMapBytes FloatCostMap(const std::array<float, 4>& slopes, const std::array<float, 4>& offsets) {
  CostMapBytes map{};
  // Slopes fill the first 16 bytes and offsets the next 16, copied in the host's float
  // representation.
  std::memcpy(map.data(), slopes.data(), 16);
  std::memcpy(map.data() + 16, offsets.data(), 16);
  return map;
}

CostMapBytes IntegerCostMap(const std::array<uint16_t, 8>& scales,
                            const std::array<uint16_t, 8>& bases) {
  CostMapBytes map{};
  // Same split as the float form: the eight scales take bytes 0-15 and the eight bases bytes
  // 16-31, each value low byte first.
  for (int i = 0; i < 8; ++i) {
    map[2 * i] = static_cast<uint8_t>(scales[i] & 0xFF);
    map[2 * i + 1] = static_cast<uint8_t>(scales[i] >> 8);
    map[16 + 2 * i] = static_cast<uint8_t>(bases[i] & 0xFF);
    map[16 + 2 * i + 1] = static_cast<uint8_t>(bases[i] >> 8);
  }
  return map;
}

// Converts UTF-8 text to the bytes stored in word segments, one or two per character depending on
// charactersize. Returns false for malformed text or a character the encoding lacks, in which case
// `internal` may be partly filled and must not be used.
bool MergedDictWriter::Encoding::ToInternal(const std::string& text, std::string* internal) const {
  std::vector<uint32_t> cps;
  if (!DecodeUtf8(text, &cps)) return false;
  internal->clear();
  for (uint32_t cp : cps) {
    // These characters are left out of from_unicode because byte and code point are the same, so
    // they must be handled before the lookup.
    if (charactersize == 1 && cp >= 32 && cp <= 127) {
      internal->push_back(static_cast<char>(cp));
      continue;
    }
    // With two-byte characters only the high part is looked up; the low byte is stored as it is.
    // With blocks {0x00, 0x4E}, U+4E2D becomes 0x01 0x2D. The key stays 32 bits wide so that code
    // points above 0xFFFF find no entry instead of being truncated to a wrong one.
    const uint32_t key = charactersize == 2 ? cp >> 8 : cp;
    auto it = std::lower_bound(from_unicode.begin(), from_unicode.end(), key,
                               [](const std::pair<uint16_t, uint8_t>& e, uint32_t k) {
                                 return e.first < k;
                               });
    if (it == from_unicode.end() || it->first != key) return false;
    internal->push_back(static_cast<char>(it->second));
    if (charactersize == 2) internal->push_back(static_cast<char>(cp & 0xFF));
  }
  return true;
}

// Orders words by near-match class first and by raw bytes only when the classes tie over the
// common length. "arm" therefore sorts before "Tor" (class 1 against 20), although 'T' is the
// smaller byte. Two-byte encodings use plain byte order.
bool MergedDictWriter::Encoding::Less(const std::string& a, const std::string& b) const {
  if (charactersize == 1) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const int ha = std::max<int>(0, hash[static_cast<uint8_t>(a[i])]);
      const int hb = std::max<int>(0, hash[static_cast<uint8_t>(b[i])]);
      if (ha != hb) return ha < hb;
    }
  }
  return a < b;
}

MergedDictWriter::MergedDictWriter(std::string lang_a, std::string lang_b)
    : lang_a_(std::move(lang_a)), lang_b_(std::move(lang_b)) {
  // Build stores each name in a 16-byte field, which leaves 15 bytes plus a terminating zero.
  if (lang_a_.size() > 15 || lang_b_.size() > 15) {
    status_ = absl::InvalidArgumentError("language names hold at most 15 bytes");
  }
}

void MergedDictWriter::SetFileVersion(uint8_t major, uint8_t minor) {
  file_major_ = major;
  file_minor_ = minor;
}

void MergedDictWriter::SetSegmentVersion(uint8_t major, uint8_t minor) {
  segment_major_ = major;
  segment_minor_ = minor;
}

MergedDictWriter::SegmentId MergedDictWriter::Fail(const std::string& message) {
  // Only the first error is kept, since later ones may just follow from it. The -1 returned is an
  // id that Ref, WordNumber, EntryNumber and SegmentOffset all accept and answer with an empty
  // result or 0.
  if (status_.ok()) status_ = absl::InvalidArgumentError(message);
  return -1;
}

const MergedDictWriter::Encoding* MergedDictWriter::EncodingOf(uint32_t parity) const {
  if (encodings_.empty()) return nullptr;
  // A single encoding serves both languages. With two, the first added is for language A and the
  // second for B, so the order of the AddEncoding calls matters.
  return encodings_.size() == 1 ? &encodings_[0] : &encodings_[parity & 1];
}

// Picks the first number of a new segment: 2, or the nextnum of a dependency in the same language,
// so that numbers continue without overlap. If a word segment covers 2 and 3, phrases of that
// language depending on it start at 4. Dependencies in the other language have their own numbering
// and are skipped. When two dependencies disagree the error goes to status_ and the caller carries
// on, but Build will refuse.
uint32_t MergedDictWriter::FirstNumber(uint16_t type, const Dependencies& deps) {
  uint32_t first = 2;
  bool set = false;
  for (const SegmentRef* dep : {&deps.src, &deps.targ}) {
    if (!dep->valid() || IsShortHeader(dep->type) || (dep->type & 1) != (type & 1)) continue;
    if (set && first != dep->nextnum) {
      Fail("two same-language dependencies end at different numbers");
      return first;
    }
    first = dep->nextnum;
    set = true;
  }
  return first;
}

// Returns the 48-byte header shared by the numbered segments. Callers and Append patch it by fixed
// offsets: length at 8, checksum at 12, dependency checksums at 16 and 20, firstnum at 24, nextnum
// at 28, side table offset at 32, data offset at 36, widths at 40. Inserting or moving a field
// here breaks all of those.
std::string MergedDictWriter::LongHeader(uint16_t type, const Dependencies& deps,
                                         uint32_t firstnum, uint32_t nextnum) const {
  std::string h;
  Put16(&h, type);
  h.push_back(static_cast<char>(segment_major_));
  h.push_back(static_cast<char>(segment_minor_));
  Put16(&h, deps.src.valid() ? deps.src.type : 0);
  Put16(&h, deps.targ.valid() ? deps.targ.type : 0);
  Put32(&h, 0);  // length
  Put32(&h, 0);  // rawchecksum
  Put32(&h, deps.src.valid() ? deps.src.rawchecksum : 0);
  Put32(&h, deps.targ.valid() ? deps.targ.rawchecksum : 0);
  Put32(&h, firstnum);
  Put32(&h, nextnum);
  h.append(16, '\0');  // side table, data, widths, fourth word
  return h;
}

// Seals a segment and stores it; its index becomes the id. The bytes need at least the 16-byte
// short header and must be complete, because dependents copy this checksum into their headers.
MergedDictWriter::SegmentId MergedDictWriter::Append(uint16_t type, std::string bytes,
                                                      uint32_t firstnum, uint32_t nextnum) {
  PadTo4(&bytes);
  // The length goes in before the checksum because the sum covers it. The checksum field itself
  // has to be zero while summing.
  Set32(&bytes, 8, static_cast<uint32_t>(bytes.size()));
  Set32(&bytes, 12, 0);
  Set32(&bytes, 12, ~WordSum(bytes));
  Segment segment;
  segment.ref.type = type;
  segment.ref.rawchecksum = Get32(bytes, 12);
  segment.ref.firstnum = firstnum;
  segment.ref.nextnum = nextnum;
  segment.offset = next_offset_;
  next_offset_ += static_cast<uint32_t>(bytes.size());
  segment.ref.bytes = std::move(bytes);
  segments_.push_back(std::move(segment));
  return static_cast<SegmentId>(segments_.size() - 1);
}

// Segments are multiples of 4 long, so an offset that is off is off by 4, and one filler of 52
// bytes corrects it: 100 becomes 152. The filler is stored like any other segment and uses up an
// id.
void MergedDictWriter::PadTo8() {
  if (next_offset_ % 8 == 0) return;
  std::string pad = LongHeader(kZeroUnusedA, {}, 0, 0);
  pad.resize(kPaddingSegmentLength, '\0');
  Append(kZeroUnusedA, std::move(pad), 0, 0);
}

MergedDictWriter::SegmentId MergedDictWriter::AddEncoding(const EncodingSpec& spec) {
  if (encodings_.size() >= 2) return Fail("a dictionary has at most two encodings");
  Encoding e;
  e.charactersize = spec.charactersize;
  if (spec.charactersize == 1) {
    for (int c = 0; c < 256; ++c) {
      e.upper[c] = e.lower[c] = e.unaccented[c] = static_cast<uint8_t>(c);
      e.to_unicode[c] = static_cast<uint16_t>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
      e.upper[c] = static_cast<uint8_t>(c - 32);
      e.lower[c - 32] = static_cast<uint8_t>(c);
    }
    // Stops at 0xFE because 0xFF minus 32 is 0xDF, the sharp s, which is not its capital.
    for (int c = 0xE0; c <= 0xFE; ++c) {
      if (c == 0xF7) continue;  // the division sign has no case
      e.upper[c] = static_cast<uint8_t>(c - 32);
      e.lower[c - 32] = static_cast<uint8_t>(c);
    }
    e.upper[0xDF] = 0xDF;  // sharp s
    e.lower[0xDF] = 0xDF;
    for (int c = 0xC0; c <= 0xFF; ++c) {
      if (kUnaccentedLatin1[c - 0xC0] != '*') {
        e.unaccented[c] = static_cast<uint8_t>(kUnaccentedLatin1[c - 0xC0]);
      }
    }
    // Holds only the characters ToInternal looks up, those outside 32-127. The map keeps them
    // sorted by code point, as the binary search there requires.
    std::map<uint16_t, uint8_t> keys;
    for (int c = 0; c < 256; ++c) {
      if (c < 32 || c > 127) keys[static_cast<uint16_t>(c)] = static_cast<uint8_t>(c);
    }
    // An extra character takes over the byte of a C1 control. For {0x20AC, 0x80} the key 0x80 is
    // removed, 0x20AC maps to byte 0x80, and to_unicode[0x80] becomes 0x20AC.
    for (const auto& [cp, internal] : spec.extra) {
      if (internal < 0x80 || internal > 0x9F) return Fail("extra characters use bytes 0x80-0x9f");
      keys.erase(internal);  // the C1 control no longer has a byte
      keys[cp] = internal;
      e.to_unicode[internal] = cp;
    }
    e.from_unicode.assign(keys.begin(), keys.end());
    // Near-match classes: letters by their unaccented lower case (1-26),
    // digits 27, everything else 0.
    for (int c = 0; c < 256; ++c) {
      // Needs the finished unaccented and lower tables: 0xC4 goes to 'A', then 'a', which is class
      // 1, so accented and capital forms share a class with the plain letter.
      const int base = e.lower[e.unaccented[c]];
      if (base >= 'a' && base <= 'z') {
        e.hash[c] = static_cast<int8_t>(base - 'a' + 1);
      } else if (c >= '0' && c <= '9') {
        e.hash[c] = 27;
      }
    }
    e.from_hash.fill('?');
    e.from_hash[0] = ' ';
    for (int k = 1; k <= 26; ++k) e.from_hash[k] = static_cast<uint8_t>('a' + k - 1);
    e.from_hash[27] = '0';
  } else if (spec.charactersize == 2) {
    // The index of a block in the list is stored as one byte, hence the limit of 256.
    if (spec.blocks.empty() || spec.blocks.size() > 256) return Fail("bad block list");
    std::map<uint16_t, uint8_t> keys;
    for (size_t i = 0; i < spec.blocks.size(); ++i) {
      e.to_unicode[i] = spec.blocks[i];
      keys[spec.blocks[i]] = static_cast<uint8_t>(i);
    }
    // A block listed twice collapses into one key, which shows up as a smaller map.
    if (keys.size() != spec.blocks.size()) return Fail("repeated block");
    for (int c = 0; c < 256; ++c) e.upper[c] = e.lower[c] = e.unaccented[c] = static_cast<uint8_t>(c);
    e.from_unicode.assign(keys.begin(), keys.end());
    e.from_hash.fill('?');
  } else {
    return Fail("charactersize must be 1 or 2");
  }

  std::string b;
  Put16(&b, kEncoding);
  b.push_back(static_cast<char>(segment_major_));
  b.push_back(static_cast<char>(segment_minor_));
  // An encoding has no dependencies. The two zero words that follow are the length and checksum,
  // filled in by Append.
  Put16(&b, 0);
  Put16(&b, 0);
  Put32(&b, 0);
  Put32(&b, 0);
  Put32(&b, e.charactersize);
  Put32(&b, static_cast<uint32_t>(e.from_unicode.size()));
  Put32(&b, spec.dict_flags);
  Put32(&b, spec.builddate);
  b.append(e.upper.begin(), e.upper.end());
  b.append(e.lower.begin(), e.lower.end());
  b.append(e.unaccented.begin(), e.unaccented.end());
  for (int8_t h : e.hash) b.push_back(static_cast<char>(h));
  b.append(e.from_hash.begin(), e.from_hash.end());
  for (uint16_t u : e.to_unicode) Put16(&b, u);
  // The lookup is written as two parallel tables of fixed size, all keys and then all bytes, with
  // zeros after the last entry. The entry count written above tells where the real entries end.
  for (size_t i = 0; i < 256; ++i) Put16(&b, i < e.from_unicode.size() ? e.from_unicode[i].first : 0);
  for (size_t i = 0; i < 256; ++i) {
    b.push_back(static_cast<char>(i < e.from_unicode.size() ? e.from_unicode[i].second : 0));
  }
  encodings_.push_back(e);
  return Append(kEncoding, std::move(b), 0, 0);
}

MergedDictWriter::SegmentId MergedDictWriter::AddWords(uint16_t type,
                                                       const std::vector<std::string>& words,
                                                       const Dependencies& deps) {
  // Words are converted to the language's encoding and sorted with Less, and they have no lookup
  // array.
  return AddTextSegment(type, words, /*internal=*/true, {}, deps);
}

MergedDictWriter::SegmentId MergedDictWriter::AddTransliteration(
    uint16_t type, const std::vector<std::string>& entries,
    const std::map<uint32_t, std::string>& target_to_entry, const Dependencies& deps) {
  // Entries keep their bytes as given and sort by plain byte order, so no encoding is needed. The
  // map links target word numbers to entries.
  return AddTextSegment(type, entries, /*internal=*/false, target_to_entry, deps);
}

// Stores texts back to back, grouped by byte length, with a table row per length giving first
// number, bit offset and bit width. Numbers follow length and then sort order, not the order of
// the input. "house", "dog", "the" starting at 2 become dog 2, the 3, house 4.
MergedDictWriter::SegmentId MergedDictWriter::AddTextSegment(
    uint16_t type, const std::vector<std::string>& texts, bool internal,
    const std::map<uint32_t, std::string>& lookup, const Dependencies& deps) {
  const Encoding* encoding = EncodingOf(type & 1);
  if (internal && encoding == nullptr) return Fail("words need an encoding first");
  // Group by length in the order the engine searches them.
  std::map<size_t, std::vector<std::pair<std::string, std::string>>> by_length;
  std::set<std::string> seen;
  for (const std::string& text : texts) {
    std::string bytes = text;
    if (internal && !encoding->ToInternal(text, &bytes)) {
      return Fail(absl::StrCat("\"", text, "\" is not in the language's encoding"));
    }
    if (bytes.empty()) return Fail("empty word");
    // Duplicates are detected on the stored bytes, because two equal strings would compete for one
    // number.
    if (!seen.insert(bytes).second) return Fail(absl::StrCat("repeated word \"", text, "\""));
    by_length[bytes.size()].emplace_back(bytes, text);
  }
  for (auto& [length, group] : by_length) {
    std::sort(group.begin(), group.end(), [&](const auto& a, const auto& b) {
      return internal ? encoding->Less(a.first, b.first) : a.first < b.first;
    });
  }
  const uint32_t firstnum = FirstNumber(type, deps);
  const size_t longest = by_length.empty() ? 0 : by_length.rbegin()->first;

  std::string data;
  std::string table;
  Put32(&table, static_cast<uint32_t>(longest));
  Put32(&table, 0);
  std::map<std::string, uint32_t> numbers;
  uint32_t num = firstnum;
  // Every length up to the longest gets a row, even an unused one, so that a row can be found by
  // length alone. For dog, the, house the row for length 3 is (2, 0, 24) and those for 4 and 5
  // both start at number 4, bit 48.
  for (size_t length = 1; length <= longest; ++length) {
    Put32(&table, num);
    Put32(&table, static_cast<uint32_t>(8 * data.size()));
    Put32(&table, static_cast<uint32_t>(8 * length));
    Put32(&table, 0);
    auto it = by_length.find(length);
    if (it == by_length.end()) continue;
    for (const auto& [bytes, text] : it->second) {
      data += bytes;
      numbers[text] = num++;
    }
  }
  const uint32_t nextnum = num;
  // Closes the last row: a group's size is the difference between the next row's number and its
  // own.
  Put32(&table, nextnum);  // sentinel
  Put32(&table, static_cast<uint32_t>(8 * data.size()));
  Put32(&table, 0);
  Put32(&table, 0);

  std::string b = LongHeader(type, deps, firstnum, nextnum);
  const uint32_t side_table_offset = static_cast<uint32_t>(b.size());
  b += table;
  const uint32_t data_offset = static_cast<uint32_t>(b.size());
  b += data;
  PadTo4(&b);
  Set32(&b, 32, side_table_offset);
  Set32(&b, 36, data_offset);
  if (!internal) {
    uint32_t max_target = 0;
    for (const auto& [target, entry] : lookup) max_target = std::max(max_target, target);
    // In this kind of segment the word at 40 holds the offset of the lookup array rather than
    // widths. The padding before it keeps the array on a 4-byte boundary.
    Set32(&b, 40, static_cast<uint32_t>(b.size()));
    // Indexed directly by target word number, with 0 for a word without an entry. A highest target
    // of 5 makes six words; an empty lookup writes none.
    std::vector<uint32_t> array(lookup.empty() ? 0 : max_target + 1, 0);
    for (const auto& [target, entry] : lookup) {
      auto n = numbers.find(entry);
      if (n == numbers.end()) return Fail(absl::StrCat("no transliteration \"", entry, "\""));
      array[target] = n->second;
    }
    for (uint32_t v : array) Put32(&b, v);
  }
  const SegmentId id = Append(type, std::move(b), firstnum, nextnum);
  // The numbers are kept under the original text, which is what WordNumber searches for. They can
  // be attached only after Append has created the segment.
  segments_[id].numbers = std::move(numbers);
  return id;
}

// Packs phrases as bit fields whose widths are shared by the whole segment, so a first pass finds
// the largest word number and word count. Word numbers are taken as given and not checked against
// any segment.
MergedDictWriter::SegmentId MergedDictWriter::AddPhrases(uint16_t type,
                                                         const std::vector<PhraseSpec>& phrases,
                                                         const CostMapBytes& cost_map,
                                                         const Dependencies& deps) {
  uint32_t max_word = 0;
  size_t max_count = 0;
  for (const PhraseSpec& phrase : phrases) {
    if (phrase.options.empty()) return Fail("a phrase needs at least one option");
    for (const PhraseOptionSpec& option : phrase.options) {
      max_count = std::max(max_count, option.words.size());
      for (uint32_t w : option.words) max_word = std::max(max_word, w);
    }
  }
  const uint32_t word_width = BitsFor(max_word);
  const uint32_t count_width = BitsFor(max_count);
  // Squeezes a cost difference into one byte: exact up to 128, then in steps of 4, capped at 254.
  // So 8 gives 7, 128 gives 127, 132 gives 129 and 635 gives 254. Code 255 is reserved for
  // kWholeInputCost, so that is tested first.
  auto delta_code = [](uint32_t delta) -> uint32_t {
    if (delta == kWholeInputCost) return 255;
    if (delta < 2) return 0;
    if (delta > 635) return 254;
    return delta > 128 ? 128 + (delta - 128) / 4 : delta - 1;
  };

  const uint32_t firstnum = FirstNumber(type, deps);
  Bits bits;
  struct Run {
    uint32_t num, off, wid, ex;
  };
  std::vector<Run> runs;
  std::vector<uint32_t> numbers;
  uint32_t num = firstnum;
  for (const PhraseSpec& phrase : phrases) {
    // The fixed layout keeps the shape out of the bits, and two bits per option can express only 1
    // to 4 words. An empty or longer option, or a fifth option, forces the free layout.
    bool fixed = !phrase.free_layout && phrase.options.size() <= 4;
    for (const PhraseOptionSpec& option : phrase.options) {
      fixed = fixed && !option.words.empty() && option.words.size() <= 4;
    }
    uint32_t ex = 0;
    const uint32_t start = bits.count();
    if (fixed) {
      // The option count goes above bit 8 and each word count minus one into two bits below.
      // Options of two words and one word give 0x201. The value is at least 0x100, so 0 can stand
      // for the free layout.
      ex = static_cast<uint32_t>(phrase.options.size()) << 8;
      for (size_t k = 0; k < phrase.options.size(); ++k) {
        ex |= static_cast<uint32_t>(phrase.options[k].words.size() - 1) << (2 * k);
      }
      // The first option has no stored delta in either layout. Here all deltas come before all
      // words, while the free layout keeps each option's delta, count and words together.
      for (size_t k = 1; k < phrase.options.size(); ++k) {
        bits.Put(delta_code(phrase.options[k].delta), kDeltaWidth);
      }
      for (const PhraseOptionSpec& option : phrase.options) {
        for (uint32_t w : option.words) bits.Put(w, word_width);
      }
    } else {
      for (size_t k = 0; k < phrase.options.size(); ++k) {
        const PhraseOptionSpec& option = phrase.options[k];
        if (k > 0) bits.Put(delta_code(option.delta), kDeltaWidth);
        bits.Put(static_cast<uint32_t>(option.words.size()), count_width);
        for (uint32_t w : option.words) bits.Put(w, word_width);
      }
    }
    const uint32_t wid = bits.count() - start;
    // Neighbouring phrases of equal shape and size share a run, so phrase n starts at off + (n -
    // num) * wid. A change in either value has to open a new run or that sum would go wrong.
    if (runs.empty() || runs.back().ex != ex || runs.back().wid != wid) {
      runs.push_back({num, start, wid, ex});
    }
    numbers.push_back(num++);
  }
  const uint32_t nextnum = num;

  std::string b = LongHeader(type, deps, firstnum, nextnum);
  b.append(cost_map.begin(), cost_map.end());
  const uint32_t side_table_offset = static_cast<uint32_t>(b.size());
  Put32(&b, static_cast<uint32_t>(runs.size()));
  Put32(&b, 0);
  for (const Run& run : runs) {
    Put32(&b, run.num);
    Put32(&b, run.off);
    Put32(&b, run.wid);
    Put32(&b, run.ex);
  }
  // The closing row marks the end of the last run and is not included in the run count.
  Put32(&b, nextnum);
  Put32(&b, bits.count());
  Put32(&b, 0);
  Put32(&b, 0);
  const uint32_t data_offset = static_cast<uint32_t>(b.size());
  bits.AppendTo(&b);
  Set32(&b, 32, side_table_offset);
  Set32(&b, 36, data_offset);
  Set32(&b, 40, PackWidths({0, word_width, 0, kDeltaWidth, count_width, 0}));
  const SegmentId id = Append(type, std::move(b), firstnum, nextnum);
  segments_[id].entry_numbers = std::move(numbers);
  return id;
}

// An entry takes one slot for its head and one for each continuation, and its number is that of
// its head slot. With firstnum 2, entries with three and zero continuations get 2 and 6. AddNgrams
// must write slots in exactly this pattern.
std::vector<uint32_t> MergedDictWriter::NgramNumbers(uint32_t firstnum,
                                                     const std::vector<NgramEntrySpec>& entries) {
  std::vector<uint32_t> numbers;
  uint32_t t = firstnum;
  for (const NgramEntrySpec& entry : entries) {
    numbers.push_back(t);
    t += static_cast<uint32_t>(entry.next.size()) + 1;
  }
  return numbers;
}

MergedDictWriter::SegmentId MergedDictWriter::AddNgrams(uint16_t type,
                                                        const std::vector<NgramEntrySpec>& entries,
                                                        const Dependencies& deps) {
  // One key width serves both the continuation counts and the keys, so it must fit the larger. The
  // last key of the ordered map is the entry's highest.
  uint64_t widest = 1;
  for (const NgramEntrySpec& entry : entries) {
    widest = std::max<uint64_t>(widest, entry.next.size());
    if (!entry.next.empty()) widest = std::max<uint64_t>(widest, entry.next.rbegin()->first);
  }
  const uint32_t key_width = BitsFor(widest);
  const uint32_t slot = key_width + kValueWidthLow + kValueWidthHigh;
  const uint32_t firstnum = FirstNumber(type, deps);
  std::vector<uint32_t> numbers = NgramNumbers(firstnum, entries);
  Bits bits;
  for (const NgramEntrySpec& entry : entries) {
    // The head slot has the same shape as the others, with the count in place of the key and the
    // default value in place of the value. Keys follow in ascending order.
    bits.Put(static_cast<uint32_t>(entry.next.size()), key_width);
    bits.Put(entry.default_value, 32);
    for (const auto& [key, value] : entry.next) {
      bits.Put(key, key_width);
      bits.Put(value, 32);
    }
  }
  // Slots are all equally wide, so the bit count divides evenly. A highest key of 5 gives slots of
  // 3 + 32 = 35 bits.
  const uint32_t nextnum = firstnum + bits.count() / slot;

  std::string b = LongHeader(type, deps, firstnum, nextnum);
  const uint32_t side_table_offset = static_cast<uint32_t>(b.size());
  const bool any = nextnum > firstnum;
  Put32(&b, any ? 1 : 0);
  Put32(&b, 0);
  // Equal slots need just one run. Without entries the run is left out and only the closing row
  // remains.
  if (any) {
    Put32(&b, firstnum);
    Put32(&b, 0);
    Put32(&b, slot);
    Put32(&b, 0);
  }
  Put32(&b, nextnum);
  Put32(&b, bits.count());
  Put32(&b, 0);
  Put32(&b, 0);
  const uint32_t data_offset = static_cast<uint32_t>(b.size());
  bits.AppendTo(&b);
  Set32(&b, 32, side_table_offset);
  Set32(&b, 36, data_offset);
  Set32(&b, 40, PackWidths({key_width, kValueWidthLow, kValueWidthHigh, 0, 0, 0}));
  const SegmentId id = Append(type, std::move(b), firstnum, nextnum);
  segments_[id].entry_numbers = std::move(numbers);
  return id;
}

// Writes a dense array with one 32-bit value for each source number from firstnum up to but not
// including nextnum; numbers without a translation get 0. The range comes from the caller, not
// from FirstNumber. No side table is needed, since the position follows from the number.
MergedDictWriter::SegmentId MergedDictWriter::AddTranslates(
    uint16_t type, uint32_t firstnum, uint32_t nextnum, const std::map<uint32_t, uint32_t>& values,
    const Dependencies& deps) {
  if (firstnum > nextnum) return Fail("translation range in the wrong order");
  Bits bits;
  for (uint32_t s = firstnum; s < nextnum; ++s) {
    auto it = values.find(s);
    bits.Put(it == values.end() ? 0 : it->second, 32);
  }
  for (const auto& [s, value] : values) {
    if (s < firstnum || s >= nextnum) return Fail("translation outside the range");
  }
  std::string b = LongHeader(type, deps, firstnum, nextnum);
  Set32(&b, 36, static_cast<uint32_t>(b.size()));
  Set32(&b, 40, PackWidths({0, kValueWidthLow, kValueWidthHigh, 0, 0, 0}));
  bits.AppendTo(&b);
  return Append(type, std::move(b), firstnum, nextnum);
}

// Stores the XOR between the old translation data and a patched copy, so applying it to the old
// bytes yields the new ones, and unchanged values become 0. Replacing 5 by 7 stores 2. The old
// segment is not entered as a dependency by itself; `deps` is written as given.
MergedDictWriter::SegmentId MergedDictWriter::AddUpdate(
    uint16_t type, const SegmentRef& old_translates, const std::map<uint32_t, uint32_t>& new_values,
    const Dependencies& deps) {
  const std::string& t = old_translates.bytes;
  if (t.size() < kLongHeaderSize) return Fail("the update needs the old translations' bytes");
  const uint32_t firstnum = Get32(t, 24);
  const uint32_t nextnum = Get32(t, 28);
  const uint32_t data_offset = Get32(t, 36);
  const uint32_t widths = Get32(t, 40);
  const uint32_t value_width = ((widths >> 5) & 0x1F) + ((widths >> 10) & 0x1F);
  if (value_width != 32) return Fail("the writer patches 32-bit translation values only");
  std::string patched = t;
  for (const auto& [s, value] : new_values) {
    if (s < firstnum || s >= nextnum) return Fail("update outside the range");
    // The extra 4 skips the bit count at the start of the data. With data at 48 and firstnum 2,
    // the value for 3 is at 48 + 4 + 4 = 56.
    Set32(&patched, data_offset + 4 + 4 * (s - firstnum), value);
  }
  std::string b = LongHeader(type, deps, firstnum, nextnum);
  Set32(&b, 32, Get32(t, 32));
  Set32(&b, 36, data_offset);
  Set32(&b, 40, widths);
  // The update is as long as the old segment and reuses its offsets, so each XOR word sits where
  // the word it changes does.
  b.resize(t.size(), '\0');
  for (size_t at = data_offset; at + 4 <= t.size(); at += 4) {
    Set32(&b, at, Get32(t, at) ^ Get32(patched, at));
  }
  return Append(type, std::move(b), firstnum, nextnum);
}

// Wraps a prebuilt model whose payload starts at byte 32, 40 or 42 depending on the type. The
// segment defines no numbers, so firstnum and nextnum are equal. `version` replaces the version
// set by SetSegmentVersion for this segment only.
MergedDictWriter::SegmentId MergedDictWriter::AddPayload(uint16_t type, uint16_t version,
                                                         const std::string& payload,
                                                         const Dependencies& deps) {
  const bool at_32 = type == 10 || type == 11 || type == 30 || type == 31;
  const bool at_16 = type == 32 || type == 33;
  const bool at_40 = type == 34 || type == 35 || (type >= 38 && type <= 47);
  if (!at_32 && !at_16 && !at_40) return Fail(absl::StrCat("type ", type, " has no payload"));
  // The length text starts at byte 16 and overwrites the dependency checksums, so there is nowhere
  // to record them.
  if (at_16 && (deps.src.valid() || deps.targ.valid())) {
    return Fail("a compound-splitter segment carries no dependencies");
  }
  // Starting the segment on a multiple of 8 puts payloads at byte 32 or 40 on such a boundary in
  // the file too. It comes after the type checks so that a refused call adds no filler.
  PadTo8();
  const uint32_t firstnum = FirstNumber(type, deps);
  std::string b = LongHeader(type, deps, firstnum, firstnum);
  b[2] = static_cast<char>(version >> 8);
  b[3] = static_cast<char>(version & 0xFF);
  if (at_32) {
    b.resize(32);
    b += payload;
  } else if (at_16) {
    // The decimal count is zero-padded so that the header words it overlays
    // (firstnum and nextnum) read as equal.
    b.resize(16);
    char count[32];
    // The text is 26 bytes long, for example length=000000000000000005: for five bytes. Bytes
    // 24-31 of the segment then hold the second to ninth digits, which are all '0' while the
    // payload is under 10^9 bytes.
    std::snprintf(count, sizeof(count), "length=%018zu:", payload.size());
    b += count;
    b += payload;
  } else {
    b.resize(40);
    Set32(&b, 32, static_cast<uint32_t>(payload.size()));
    b += payload;
  }
  PadTo4(&b);
  // Short payloads are filled up so that the segment still has room for a whole long header.
  if (b.size() < kLongHeaderSize) b.resize(kLongHeaderSize, '\0');
  return Append(type, std::move(b), firstnum, firstnum);
}

// Adds a segment with a caller-made body placed directly after the 16-byte short header. Only the
// dependency types are written here; a long-header body has to supply the dependency checksums,
// numbers and offsets itself.
MergedDictWriter::SegmentId MergedDictWriter::AddRawSegment(uint16_t type, uint16_t version,
                                                            const std::string& body,
                                                            uint16_t src_dependency_type,
                                                            uint16_t targ_dependency_type) {
  std::string b;
  Put16(&b, type);
  b.push_back(static_cast<char>(version >> 8));
  b.push_back(static_cast<char>(version & 0xFF));
  Put16(&b, src_dependency_type);
  Put16(&b, targ_dependency_type);
  Put32(&b, 0);
  Put32(&b, 0);
  b += body;
  PadTo4(&b);
  // A body of 16 bytes or more reaches the number fields, which are read back so that later
  // segments can continue from them.
  const uint32_t firstnum = b.size() >= 32 ? Get32(b, 24) : 0;
  const uint32_t nextnum = b.size() >= 32 ? Get32(b, 28) : 0;
  return Append(type, std::move(b), firstnum, nextnum);
}

SegmentRef MergedDictWriter::Ref(SegmentId id) const {
  if (id < 0 || static_cast<size_t>(id) >= segments_.size()) return {};
  return segments_[id].ref;
}

// Looks up the text as it was passed to AddWords or AddTransliteration, not its encoded bytes.
// Returns 0 for an unknown id or text.
uint32_t MergedDictWriter::WordNumber(SegmentId words, const std::string& word) const {
  if (words < 0 || static_cast<size_t>(words) >= segments_.size()) return 0;
  auto it = segments_[words].numbers.find(word);
  return it == segments_[words].numbers.end() ? 0 : it->second;
}

// `index` is the position of the phrase or n-gram entry in its Add call. Other kinds of segment
// have no entry numbers and give 0.
uint32_t MergedDictWriter::EntryNumber(SegmentId segment, size_t index) const {
  if (segment < 0 || static_cast<size_t>(segment) >= segments_.size()) return 0;
  const std::vector<uint32_t>& numbers = segments_[segment].entry_numbers;
  return index < numbers.size() ? numbers[index] : 0;
}

uint32_t MergedDictWriter::SegmentOffset(SegmentId id) const {
  return id < 0 || static_cast<size_t>(id) >= segments_.size() ? 0 : segments_[id].offset;
}

// Leaves the writer unchanged, so it can be called again after more segments are added.
absl::StatusOr<std::string> MergedDictWriter::Build() const {
  if (!status_.ok()) return status_;
  if (lang_a_ > lang_b_) return absl::InvalidArgumentError("language A sorts after language B");
  std::string file;
  Put32(&file, 0xE8E959A1);
  Put16(&file, 0x21F1);
  file.push_back(static_cast<char>(file_major_));
  file.push_back(static_cast<char>(file_minor_));
  Put32(&file, 0);  // length
  Put32(&file, 0);  // rawchecksum
  std::string lang_a = lang_a_;
  std::string lang_b = lang_b_;
  // Zero filling to 16 bytes each brings the file header to 48 bytes.
  lang_a.resize(16, '\0');
  lang_b.resize(16, '\0');
  file += lang_a;
  file += lang_b;
  for (const Segment& segment : segments_) file += segment.ref.bytes;
  // The End segment.
  std::string end;
  Put16(&end, kEnd);
  end.push_back(static_cast<char>(segment_major_));
  end.push_back(static_cast<char>(segment_minor_));
  Put32(&end, 0);
  Put32(&end, 16);
  Put32(&end, 0);
  // The End segment is not in segments_ and does not pass through Append, so its length of 16 and
  // its checksum are set here.
  Set32(&end, 12, ~WordSum(end));
  file += end;
  // Length first, then the checksum over the whole file, whose own field is still zero at this
  // point.
  Set32(&file, 8, static_cast<uint32_t>(file.size()));
  Set32(&file, 12, ~WordSum(file));
  return file;
}

}  // namespace tools
