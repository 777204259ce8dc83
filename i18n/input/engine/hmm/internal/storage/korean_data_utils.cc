/*
 * Converts Korean text between precomposed syllables, numeric jamo indexes and jamo strings, using
 * arithmetic on code points plus constant string tables. Text enters through a one-character
 * decoder or a character loop, is classified by code point range, and becomes an index that
 * selects a table entry. Syllables are split into lead, vowel and tail indexes, whose strings are
 * appended to form one token. The word and sentence tokenizers build on that step, and the
 * sentence form also multiplies its results when a letter can be read in two ways. The order of
 * table entries must therefore match the index arithmetic exactly.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"

#include <iterator>

#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/utf8/unicode_text.h"

namespace i18n_input::engine::hmm {

namespace {

// 19 leads * 21 vowels * 28 tail slots, where one slot means no tail. The last offset, 11171,
// lands on U+D7A3.
constexpr int kSyllableCount = 11172;
// 21 vowels * 28 tail slots: the distance between syllables that differ by one lead.
constexpr int kLeadStride = 588;
constexpr int kVowelStride = 28;
// Each base lies one below the first jamo of its kind, so subtracting it gives a 1-based index and
// leaves 0 for an absent jamo.
constexpr int kLeadBase = 0x10FF;
constexpr int kVowelBase = 0x1160;
constexpr int kTailBase = 0x11A7;
constexpr int kLeadFiller = 0x115F;
constexpr int kVowelFiller = 0x1160;
// Compatibility vowel -> conjoining vowel.
constexpr int kCompatToConjoiningVowel = 0x1FEE;

// Takes the array by reference so that N is deduced from the table itself and the bound follows
// its declared size. The sign is tested before the cast, because a negative index would turn into
// a huge size_t.
template <typename T, size_t N>
const T* Entry(const T (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? &table[index] : nullptr;
}

// Index 0 and an index past the end both come out as an empty string, so a caller cannot tell them
// apart from the result.
template <size_t N>
std::string TableString(const char* const (&table)[N], int index) {
  const char* const* entry = Entry(table, index);
  return entry == nullptr ? std::string() : std::string(*entry);
}

bool IsSyllable(int code_point) {
  return code_point >= KoreanDataUtils::kHangulMinUnicodeValue &&
         code_point <= KoreanDataUtils::kHangulMaxUnicodeValue;
}

bool IsAsciiAlphaNum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Wraps the bytes for iteration by code point instead of by byte. The result may refer to the
// caller's buffer, so it must not outlive `text`.
UnicodeText View(absl::string_view text) {
  UnicodeText unicode;
  unicode.PointToUTF8(text.data(), static_cast<int>(text.size()));
  return unicode;
}

}  // namespace

// Split form: a double initial is its basic letter written twice, so index 2 is U+1100 U+1100
// where kCombinedLeadJamos has the single U+1101. The position in the array is the lead index, so
// entries cannot be reordered.
const char* const KoreanDataUtils::kLeadJamos[20] = {
    "",
    "\u1100",  // 1
    "\u1100\u1100",  // 2
    "\u1102",  // 3
    "\u1103",  // 4
    "\u1103\u1103",  // 5
    "\u1105",  // 6
    "\u1106",  // 7
    "\u1107",  // 8
    "\u1107\u1107",  // 9
    "\u1109",  // 10
    "\u1109\u1109",  // 11
    "\u110B",  // 12
    "\u110C",  // 13
    "\u110C\u110C",  // 14
    "\u110E",  // 15
    "\u110F",  // 16
    "\u1110",  // 17
    "\u1111",  // 18
    "\u1112",  // 19
};

const char* const KoreanDataUtils::kCombinedLeadJamos[20] = {
    "",
    "\u1100",  // 1
    "\u1101",  // 2
    "\u1102",  // 3
    "\u1103",  // 4
    "\u1104",  // 5
    "\u1105",  // 6
    "\u1106",  // 7
    "\u1107",  // 8
    "\u1108",  // 9
    "\u1109",  // 10
    "\u110A",  // 11
    "\u110B",  // 12
    "\u110C",  // 13
    "\u110D",  // 14
    "\u110E",  // 15
    "\u110F",  // 16
    "\u1110",  // 17
    "\u1111",  // 18
    "\u1112",  // 19
};

// Double initials stay single letters here, unlike in kLeadJamos: index 2 is U+3132, not U+3131
// twice.
const char* const KoreanDataUtils::kCompatLeadJamos[20] = {
    "",
    "\u3131",  // 1
    "\u3132",  // 2
    "\u3134",  // 3
    "\u3137",  // 4
    "\u3138",  // 5
    "\u3139",  // 6
    "\u3141",  // 7
    "\u3142",  // 8
    "\u3143",  // 9
    "\u3145",  // 10
    "\u3146",  // 11
    "\u3147",  // 12
    "\u3148",  // 13
    "\u3149",  // 14
    "\u314A",  // 15
    "\u314B",  // 16
    "\u314C",  // 17
    "\u314D",  // 18
    "\u314E",  // 19
};

// Only the vowels at 10-12, 15-17 and 20 are split, each into two parts. Index 10, for example, is
// U+1169 U+1161, while U+1162 at index 2 stays whole.
const char* const KoreanDataUtils::kVowelJamos[22] = {
    "",
    "\u1161",  // 1
    "\u1162",  // 2
    "\u1163",  // 3
    "\u1164",  // 4
    "\u1165",  // 5
    "\u1166",  // 6
    "\u1167",  // 7
    "\u1168",  // 8
    "\u1169",  // 9
    "\u1169\u1161",  // 10
    "\u1169\u1162",  // 11
    "\u1169\u1175",  // 12
    "\u116D",  // 13
    "\u116E",  // 14
    "\u116E\u1165",  // 15
    "\u116E\u1166",  // 16
    "\u116E\u1175",  // 17
    "\u1172",  // 18
    "\u1173",  // 19
    "\u1173\u1175",  // 20
    "\u1175",  // 21
};

const char* const KoreanDataUtils::kCombinedVowelJamos[22] = {
    "",
    "\u1161",  // 1
    "\u1162",  // 2
    "\u1163",  // 3
    "\u1164",  // 4
    "\u1165",  // 5
    "\u1166",  // 6
    "\u1167",  // 7
    "\u1168",  // 8
    "\u1169",  // 9
    "\u116A",  // 10
    "\u116B",  // 11
    "\u116C",  // 12
    "\u116D",  // 13
    "\u116E",  // 14
    "\u116F",  // 15
    "\u1170",  // 16
    "\u1171",  // 17
    "\u1172",  // 18
    "\u1173",  // 19
    "\u1174",  // 20
    "\u1175",  // 21
};

const char* const KoreanDataUtils::kCompatVowelJamos[22] = {
    "",
    "\u314F",  // 1
    "\u3150",  // 2
    "\u3151",  // 3
    "\u3152",  // 4
    "\u3153",  // 5
    "\u3154",  // 6
    "\u3155",  // 7
    "\u3156",  // 8
    "\u3157",  // 9
    "\u3157\u314F",  // 10
    "\u3157\u3150",  // 11
    "\u3157\u3163",  // 12
    "\u315B",  // 13
    "\u315C",  // 14
    "\u315C\u3153",  // 15
    "\u315C\u3154",  // 16
    "\u315C\u3163",  // 17
    "\u3160",  // 18
    "\u3161",  // 19
    "\u3161\u3163",  // 20
    "\u3163",  // 21
};

const char* const KoreanDataUtils::kCompatCombinedVowelJamos[22] = {
    "",
    "\u314F",  // 1
    "\u3150",  // 2
    "\u3151",  // 3
    "\u3152",  // 4
    "\u3153",  // 5
    "\u3154",  // 6
    "\u3155",  // 7
    "\u3156",  // 8
    "\u3157",  // 9
    "\u3158",  // 10
    "\u3159",  // 11
    "\u315A",  // 12
    "\u315B",  // 13
    "\u315C",  // 14
    "\u315D",  // 15
    "\u315E",  // 16
    "\u315F",  // 17
    "\u3160",  // 18
    "\u3161",  // 19
    "\u3162",  // 20
    "\u3163",  // 21
};

// Splits both doubled finals and clusters: index 2 is U+11A8 twice, and index 3 is U+11A8 U+11BA.
const char* const KoreanDataUtils::kTailJamos[28] = {
    "",
    "\u11A8",  // 1
    "\u11A8\u11A8",  // 2
    "\u11A8\u11BA",  // 3
    "\u11AB",  // 4
    "\u11AB\u11BD",  // 5
    "\u11AB\u11C2",  // 6
    "\u11AE",  // 7
    "\u11AF",  // 8
    "\u11AF\u11A8",  // 9
    "\u11AF\u11B7",  // 10
    "\u11AF\u11B8",  // 11
    "\u11AF\u11BA",  // 12
    "\u11AF\u11C0",  // 13
    "\u11AF\u11C1",  // 14
    "\u11AF\u11C2",  // 15
    "\u11B7",  // 16
    "\u11B8",  // 17
    "\u11B8\u11BA",  // 18
    "\u11BA",  // 19
    "\u11BA\u11BA",  // 20
    "\u11BC",  // 21
    "\u11BD",  // 22
    "\u11BE",  // 23
    "\u11BF",  // 24
    "\u11C0",  // 25
    "\u11C1",  // 26
    "\u11C2",  // 27
};

const char* const KoreanDataUtils::kCombinedTailJamos[28] = {
    "",
    "\u11A8",  // 1
    "\u11A9",  // 2
    "\u11AA",  // 3
    "\u11AB",  // 4
    "\u11AC",  // 5
    "\u11AD",  // 6
    "\u11AE",  // 7
    "\u11AF",  // 8
    "\u11B0",  // 9
    "\u11B1",  // 10
    "\u11B2",  // 11
    "\u11B3",  // 12
    "\u11B4",  // 13
    "\u11B5",  // 14
    "\u11B6",  // 15
    "\u11B7",  // 16
    "\u11B8",  // 17
    "\u11B9",  // 18
    "\u11BA",  // 19
    "\u11BB",  // 20
    "\u11BC",  // 21
    "\u11BD",  // 22
    "\u11BE",  // 23
    "\u11BF",  // 24
    "\u11C0",  // 25
    "\u11C1",  // 26
    "\u11C2",  // 27
};

// Clusters are split but the doubled finals 2 and 20 stay single letters, so this table does not
// mirror kTailJamos entry for entry.
const char* const KoreanDataUtils::kCompatTailJamos[28] = {
    "",
    "\u3131",  // 1
    "\u3132",  // 2
    "\u3131\u3145",  // 3
    "\u3134",  // 4
    "\u3134\u3148",  // 5
    "\u3134\u314E",  // 6
    "\u3137",  // 7
    "\u3139",  // 8
    "\u3139\u3131",  // 9
    "\u3139\u3141",  // 10
    "\u3139\u3142",  // 11
    "\u3139\u3145",  // 12
    "\u3139\u314C",  // 13
    "\u3139\u314D",  // 14
    "\u3139\u314E",  // 15
    "\u3141",  // 16
    "\u3142",  // 17
    "\u3142\u3145",  // 18
    "\u3145",  // 19
    "\u3146",  // 20
    "\u3147",  // 21
    "\u3148",  // 22
    "\u314A",  // 23
    "\u314B",  // 24
    "\u314C",  // 25
    "\u314D",  // 26
    "\u314E",  // 27
};

// One letter per final. The letters skip U+3138, U+3143 and U+3149, which are not finals, so an
// index cannot be turned into a letter by adding a constant.
const char* const KoreanDataUtils::kCompatCombinedTailJamos[28] = {
    "",
    "\u3131",  // 1
    "\u3132",  // 2
    "\u3133",  // 3
    "\u3134",  // 4
    "\u3135",  // 5
    "\u3136",  // 6
    "\u3137",  // 7
    "\u3139",  // 8
    "\u313A",  // 9
    "\u313B",  // 10
    "\u313C",  // 11
    "\u313D",  // 12
    "\u313E",  // 13
    "\u313F",  // 14
    "\u3140",  // 15
    "\u3141",  // 16
    "\u3142",  // 17
    "\u3144",  // 18
    "\u3145",  // 19
    "\u3146",  // 20
    "\u3147",  // 21
    "\u3148",  // 22
    "\u314A",  // 23
    "\u314B",  // 24
    "\u314C",  // 25
    "\u314D",  // 26
    "\u314E",  // 27
};

// Inverse of kCompatLeadJamos. U+3133 is at offset 2 and holds 0, because that cluster cannot
// begin a syllable.
const int32_t KoreanDataUtils::kLetterToLeadConsonant[kConsonantNum] = {
    1, 2, 0, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Inverse of kCompatCombinedTailJamos. U+3138 is at offset 7 and holds 0 here, although it is lead
// 5 in the table above.
const int32_t KoreanDataUtils::kLetterToTailConsonant[kConsonantNum] = {
    1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 18, 19, 20, 21, 22, 0, 23, 24, 25, 26, 27};

// The pairs are not sorted by jamo, so lookup is a linear scan over the even positions. Different
// jamo can share a letter (U+1140 and U+11EB both show U+317F), so the mapping cannot be reversed.
const int32_t KoreanDataUtils::kSingleJamo[kSingleJamoSize] = {
    0x111A, 0x3140, 0x113C, 0x113C, 0x113E, 0x113E, 0x1140, 0x317F, 0x114C, 0x3181, 0x114E, 0x114E,
    0x1150, 0x1150, 0x1154, 0x1154, 0x1155, 0x1155, 0x1159, 0x3186, 0x115D, 0x3136, 0x1183, 0x1183,
    0x1194, 0x318C, 0x119E, 0x318D, 0x11EB, 0x317F, 0x11F0, 0x3181, 0x11F9, 0x3186, 0x11CE, 0x316A};

// The size counts code points, not bytes, so a three-byte syllable passes while a syllable spelled
// as two conjoining jamo fails. `code_point` may be null when just the test is wanted, and it is
// left unwritten on failure.
bool KoreanDataUtils::GetUnicodeValue(absl::string_view text, int* code_point) {
  const UnicodeText unicode = View(text);
  if (unicode.size() != 1) return false;
  if (code_point != nullptr) *code_point = static_cast<int>(*unicode.begin());
  return true;
}

bool KoreanDataUtils::IsHangul(absl::string_view text) {
  int code_point;
  // The short circuit matters: code_point is uninitialized unless the first call succeeds.
  return GetUnicodeValue(text, &code_point) && IsSyllable(code_point);
}

KoreanDataUtils::JamoType KoreanDataUtils::GetHangulJamoType(absl::string_view text,
                                                             bool tail_position) {
  int c;
  if (!GetUnicodeValue(text, &c)) return kNotJamo;
  // Characters outside the conjoining block can be nothing but compatibility letters here, so the
  // checks below may assume U+1100 to U+11FF.
  if (c < kFirstHangulJamo || c > kLastHangulJamo) {
    if (c >= kFirstCompatConsonant && c <= kLastCompatConsonant) return kCompatConsonant;
    if (c >= kFirstCompatVowel && c <= kLastCompatVowel) return kCompatVowel;
    return kNotJamo;
  }
  // Leads and vowels, with their fillers, are recognized before tail_position is looked at, so
  // they keep their type even in final position.
  if (c <= kLastLeadJamo || c == kLeadFiller) return kLead;
  if (c == kVowelFiller || (c >= kFirstVowelJamo && c <= kLastVowelJamo)) return kVowel;
  // In final position a modern final is reported as kAnyTail too: U+11A8 gives kAnyTail here but
  // kTail when tail_position is false.
  if (tail_position) return kAnyTail;
  return c >= kFirstTailJamo && c <= kLastTailJamo ? kTail : kSingle;
}

// The caller chooses how the character is read, and the ranges are checked against that choice.
// The fillers are classified as kLead and kVowel but have no index, so they fail here.
// kCompatConsonant, kCompatVowel and kNotJamo also have none and fall to the default.
bool KoreanDataUtils::GetJamoIndex(absl::string_view text, JamoType type, uint16_t* index) {
  int c;
  if (index == nullptr || !GetUnicodeValue(text, &c)) return false;
  switch (type) {
    case kCompatLeadConsonant:
    case kCompatTailConsonant: {
      if (c < kFirstCompatConsonant || c > kLastCompatConsonant) return false;
      const int32_t* table =
          type == kCompatLeadConsonant ? kLetterToLeadConsonant : kLetterToTailConsonant;
      *index = static_cast<uint16_t>(table[c - kFirstCompatConsonant]);
      // U+3133 read as a lead writes 0 and returns false; read as a tail it writes 3 and returns
      // true.
      return *index != kInvalidIndex;
    }
    case kLead:
      if (c < kFirstLeadJamo || c > kLastLeadJamo) return false;
      *index = static_cast<uint16_t>(c - kLeadBase);
      return true;
    case kTail:
      if (c < kFirstTailJamo || c > kLastTailJamo) return false;
      *index = static_cast<uint16_t>(c - kTailBase);
      return true;
    case kVowel:
      if (c < kFirstVowelJamo || c > kLastVowelJamo) return false;
      *index = static_cast<uint16_t>(c - kVowelBase);
      return true;
    case kSingle:
      // The type is checked again because the lead, vowel and tail ranges lie inside the same
      // block. U+111A passes and gives 0x111A - 0x10FF = 27.
      if (GetHangulJamoType(text, false) != kSingle) return false;
      *index = static_cast<uint16_t>(c - kLeadBase);
      return true;
    case kAnyTail:
      // Old-Hangul characters below the finals wrap around in 16 bits; such
      // an index names no final and combines with nothing.
      if (GetHangulJamoType(text, true) != kAnyTail) return false;
      *index = static_cast<uint16_t>(c - kTailBase);
      return true;
    default:
      return false;
  }
}

std::string KoreanDataUtils::GetJamoString(uint16_t index, JamoType type, bool combined) {
  switch (type) {
    case kLead:
      return combined ? TableString(kCombinedLeadJamos, index) : TableString(kLeadJamos, index);
    case kTail:
      return combined ? TableString(kCombinedTailJamos, index) : TableString(kTailJamos, index);
    case kVowel:
      return combined ? TableString(kCombinedVowelJamos, index) : TableString(kVowelJamos, index);
    case kSingle:
      // Reverses the kSingle subtraction in GetJamoIndex: index 27 gives U+111A again. No table is
      // involved, so the index is not range checked.
      return string_utils::Char32ToUtf8String(kLeadBase + index);
    case kAnyTail:
      return string_utils::Char32ToUtf8String(kTailBase + index);
    default:
      return std::string();
  }
}

std::string KoreanDataUtils::GetCompatJamoString(uint16_t index, JamoType type) {
  switch (type) {
    case kLead:
      return TableString(kCompatLeadJamos, index);
    case kTail:
      return TableString(kCompatCombinedTailJamos, index);
    case kVowel:
      return TableString(kCompatCombinedVowelJamos, index);
    case kSingle:
      // Adds the base back to compare full code points: index 27 becomes U+111A, matches the first
      // pair and yields U+3140. A jamo that is not listed gives an empty string.
      for (int i = 0; i + 1 < kSingleJamoSize; i += 2) {
        if (kSingleJamo[i] == kLeadBase + index) {
          return string_utils::Char32ToUtf8String(kSingleJamo[i + 1]);
        }
      }
      return std::string();
    default:
      return std::string();
  }
}

bool KoreanDataUtils::GetJamoIndexOfHangul(absl::string_view text, uint16_t* lead,
                                           uint16_t* vowel, uint16_t* tail) {
  int c;
  return GetUnicodeValue(text, &c) && GetJamoIndexOfHangul(c, lead, vowel, tail);
}

// Reads the offset as a mixed-radix number. For U+D55C the offset is 10588: 10588 / 588 = 18 gives
// lead 19, (10588 / 28) % 21 = 0 gives vowel 1, and 10588 % 28 = 4 is the tail. The tail gets no +
// 1 because remainder 0 already means no final. On failure the outputs are not written.
bool KoreanDataUtils::GetJamoIndexOfHangul(int code_point, uint16_t* lead, uint16_t* vowel,
                                           uint16_t* tail) {
  const int s = code_point - kHangulMinUnicodeValue;
  if (s < 0 || s >= kSyllableCount) return false;
  *lead = static_cast<uint16_t>(s / kLeadStride + 1);
  *vowel = static_cast<uint16_t>((s / kVowelStride) % 21 + 1);
  *tail = static_cast<uint16_t>(s % kVowelStride);
  return true;
}

bool KoreanDataUtils::GetHangulToken(int code_point, bool compat, std::string* out) {
  uint16_t lead, vowel, tail;
  if (!GetJamoIndexOfHangul(code_point, &lead, &vowel, &tail)) return false;
  // The tables are indexed directly, without Entry, because the decomposition above yields only
  // leads 1-19, vowels 1-21 and tails 0-27. For U+AE4C (lead 2, vowel 1, no tail) the compat form
  // is U+3132 U+314F and the other is U+1100 U+1100 U+1161.
  if (compat) {
    out->append(kCompatLeadJamos[lead]).append(kCompatVowelJamos[vowel]);
    out->append(kCompatTailJamos[tail]);
  } else {
    out->append(kLeadJamos[lead]).append(kVowelJamos[vowel]).append(kTailJamos[tail]);
  }
  return true;
}

std::string KoreanDataUtils::GetHangulString(uint16_t lead, uint16_t vowel, uint16_t tail) {
  // Out-of-range indexes must be refused, since the sum would silently name another syllable: lead
  // 1, vowel 1, tail 28 would give U+AC1C, which is really lead 1, vowel 2 with no tail.
  if (lead < 1 || lead > 19 || vowel < 1 || vowel > 21 || tail > kMaxTailIndex) {
    return std::string();
  }
  return string_utils::Char32ToUtf8String(kHangulMinUnicodeValue + (lead - 1) * kLeadStride +
                                          (vowel - 1) * kVowelStride + tail);
}

void KoreanDataUtils::PushToken(std::vector<std::string>* tokens,
                                const std::vector<std::string>& alternatives) {
  if (tokens->empty()) {
    tokens->insert(tokens->end(), alternatives.begin(), alternatives.end());
    return;
  }
  // The old size is fixed before the vector grows, because it is the block length used by both
  // loops.
  const size_t n = tokens->size();
  // Starts at 1 since the existing strings serve as the first block. {"a", "b"} with {"x", "y"}
  // grows to {"a", "b", "a", "b"} and then becomes {"a x", "b x", "a y", "b y"}.
  for (size_t k = 1; k < alternatives.size(); ++k) {
    for (size_t i = 0; i < n; ++i) tokens->push_back((*tokens)[i]);
  }
  for (size_t k = 0; k < alternatives.size(); ++k) {
    for (size_t i = 0; i < n; ++i) (*tokens)[k * n + i].append(" ").append(alternatives[k]);
  }
}

// Appends to `out` without clearing it, so tokens of earlier calls stay, as do those pushed before
// a failing character.
bool KoreanDataUtils::GetHangulWordToken(absl::string_view text, std::vector<std::string>* out,
                                         bool compat) {
  for (const char32 c : View(text)) {
    std::string token;
    if (!GetHangulToken(static_cast<int>(c), compat, &token)) return false;
    out->push_back(std::move(token));
  }
  return true;
}

bool KoreanDataUtils::GetHangulWordToken(absl::string_view text, absl::string_view separator,
                                         std::string* out, bool compat) {
  // Collecting into local variables keeps `*out` untouched on failure, and lets `separator` refer
  // to the bytes of `*out`, which is replaced last.
  std::vector<std::string> tokens;
  if (!GetHangulWordToken(text, &tokens, compat)) return false;
  std::string joined;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) joined.append(separator.data(), separator.size());
    joined += tokens[i];
  }
  *out = std::move(joined);
  return true;
}

// The number of strings is the product of the alternatives per character. Without `compat`, U+3131
// has both a lead and a tail reading, so three of them in a row give 2 * 2 * 2 = 8 strings. Empty
// text gives true and an empty list.
bool KoreanDataUtils::GetTokens(bool compat, absl::string_view text,
                                std::vector<std::string>* out) {
  out->clear();
  const UnicodeText unicode = View(text);
  for (auto it = unicode.begin(); it != unicode.end(); ++it) {
    const int c = static_cast<int>(*it);
    std::vector<std::string> alternatives;
    if (IsSyllable(c)) {
      alternatives.emplace_back();
      // The result can be ignored because IsSyllable has already established the range that
      // GetHangulToken accepts.
      GetHangulToken(c, compat, &alternatives.back());
    } else if (c < 0x80 && IsAsciiAlphaNum(c)) {
      alternatives.emplace_back(1, static_cast<char>(c));
    } else if (c >= kJamoMinUnicodeValue && c <= kJamoMaxUnicodeValue) {
      // Cuts out the UTF-8 bytes of this one character, since the jamo lookup takes text and not a
      // code point.
      const std::string letter = UnicodeText::UTF8Substring(it, std::next(it));
      if (compat) {
        alternatives.push_back(letter);
      } else {
        GetConsonantJamoFromCompatConsonantJamo(letter, &alternatives);
      }
    } else {
      return false;
    }
    PushToken(out, alternatives);
  }
  return true;
}

// Asks GetJamoIndex for each reading in turn. Its false result also covers index 0, so the empty
// table entry is never pushed. U+3131 gives U+1100 and U+11A8; U+3138 gives just the lead, U+1103
// twice; U+3133 gives just the tail, U+11A8 U+11BA.
bool KoreanDataUtils::GetConsonantJamoFromCompatConsonantJamo(absl::string_view letter,
                                                              std::vector<std::string>* out) {
  out->clear();
  uint16_t index;
  if (GetJamoIndex(letter, kCompatLeadConsonant, &index)) out->push_back(kLeadJamos[index]);
  if (GetJamoIndex(letter, kCompatTailConsonant, &index)) out->push_back(kTailJamos[index]);
  return !out->empty();
}

bool KoreanDataUtils::StartWithHangul(absl::string_view text) {
  const UnicodeText unicode = View(text);
  // The emptiness test has to come first, because begin() of an empty text must not be
  // dereferenced.
  return !unicode.empty() && IsSyllable(static_cast<int>(*unicode.begin()));
}

// Counts precomposed syllables alone: text made up of separate jamo, conjoining or compatibility,
// gives false.
bool KoreanDataUtils::ContainHangul(absl::string_view text) {
  for (const char32 c : View(text)) {
    if (IsSyllable(static_cast<int>(c))) return true;
  }
  return false;
}

// Works by one subtraction because both blocks list the 21 vowels in the same order: U+314F -
// 0x1FEE = U+1161 and U+3163 - 0x1FEE = U+1175. Any other text is left unchanged and gives false.
bool KoreanDataUtils::ConvertCompatVowelJamoToVowelJamo(std::string* text) {
  int c;
  if (!GetUnicodeValue(*text, &c) || c < kFirstCompatVowel || c > kLastCompatVowel) return false;
  *text = string_utils::Char32ToUtf8String(c - kCompatToConjoiningVowel);
  return true;
}

}  // namespace i18n_input::engine::hmm
