// Writes the source text of the "n4m" match normalization for ICU's
// gennorm2, from the Unicode data of the ICU the program is built with.
//
// n4m maps every code point by the rules below, applied again to their
// results until nothing changes, and then composes canonically as NFC does:
//   1. a fixed set of format and variation characters is removed;
//   2. simple (one-to-one) case folding, and U+0130 becomes "i";
//   3. canonical decompositions, except U+226E and U+226F;
//   4. compatibility decompositions of the types wide, initial, medial and
//      final; narrow, isolated and font with exceptions; two squared
//      characters; 41 listed compatibility characters;
//   5. fixed mappings (Hebrew ligatures, Malayalam chillus, kana voicing
//      marks, squared words).
// The first rule that applies to a code point gives its mapping; a code
// point no rule maps stays.
//
// Output (gennorm2 syntax): "* Unicode x.y.z", then per code point its
// canonical combining class ("cp:ccc") and its mapping: "cp=a b" for a
// round-trip pair that composes back ("a" and "b" composable under n4m
// too), "cp>..." for every other mapping, fully expanded (empty when
// removed). Hangul syllables are left to gennorm2's built-in handling.
//
// Usage: gen_n4m_rules OUTPUT_FILE
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using CodePoints = std::vector<UChar32>;

bool InRange(UChar32 c, UChar32 first, UChar32 last) {
  return c >= first && c <= last;
}

// Rule 1.
bool IsRemoved(UChar32 c) {
  return c == 0x0640 || InRange(c, 0x180B, 0x180D) || c == 0x180F ||
         InRange(c, 0x200C, 0x200F) || InRange(c, 0x202A, 0x202E) ||
         InRange(c, 0x2065, 0x206F) || InRange(c, 0xFE00, 0xFE0F) ||
         c == 0xFE73 || InRange(c, 0xFFF0, 0xFFF8) || c == 0xE0000 ||
         InRange(c, 0xE0002, 0xE001F) || InRange(c, 0xE0080, 0xE0FFF);
}

// Rule 5.
const std::map<UChar32, std::u32string>& FixedMappings() {
  static const auto* const kMappings = new std::map<UChar32, std::u32string>{
      {0x05F0, U"\u05D5\u05D5"},
      {0x05F1, U"\u05D5\u05D9"},
      {0x05F2, U"\u05D9\u05D9"},
      {0xFB1F, U"\u05D9\u05D9\u05B7"},
      {0x0D7A, U"\u0D23\u0D4D"},
      {0x0D7B, U"\u0D28\u0D4D"},
      {0x0D7C, U"\u0D30\u0D4D"},
      {0x0D7D, U"\u0D32\u0D4D"},
      {0x0D7E, U"\u0D33\u0D4D"},
      {0x0D7F, U"\u0D15\u0D4D"},
      {0x309B, U"\u3099"},
      {0x309C, U"\u309A"},
      {0x1F19B, U"3d"},
      {0x1F19C, U"2nd scr"},
      {0x1F19D, U" 2k"},
      {0x1F19E, U"4k"},
      {0x1F19F, U"8k"},
      {0x1F1A0, U" 5.1 "},
      {0x1F1A1, U" 7.1 "},
      {0x1F1A2, U" 22.2 "},
      {0x1F1A3, U" 60p "},
      {0x1F1A4, U" 120p "},
      {0x1F1A5, U"d"},
      {0x1F1A6, U" hc "},
      {0x1F1A7, U" hdr "},
      {0x1F1A8, U" hi-res "},
      {0x1F1A9, U" lossless "},
      {0x1F1AA, U" shv "},
      {0x1F1AB, U" uhd "},
      {0x1F1AC, U" vod "},
  };
  return *kMappings;
}

// The 41 compatibility characters of rule 4.
bool IsListedCompat(UChar32 c) {
  static const std::set<UChar32>* const kListed = [] {
    auto* set = new std::set<UChar32>{
        0x0133, 0x0140, 0x0149, 0x01C6, 0x01C9, 0x01CC, 0x01F3, 0x03D2,
        0x03F2, 0x0587, 0x0EB3, 0x0EDC, 0x0EDD, 0x0F77, 0x0F79, 0x1E9A,
        0x2107, 0xFB4F};
    for (UChar32 c = 0x0675; c <= 0x0678; ++c) set->insert(c);
    for (UChar32 c = 0x2135; c <= 0x2138; ++c) set->insert(c);
    for (UChar32 c = 0x3038; c <= 0x303A; ++c) set->insert(c);
    for (UChar32 c = 0xFB00; c <= 0xFB06; ++c) set->insert(c);
    for (UChar32 c = 0xFB13; c <= 0xFB17; ++c) set->insert(c);
    return set;
  }();
  return kListed->count(c) != 0;
}

bool IsFontException(UChar32 c) {
  switch (c) {
    case 0x2140: case 0xFB29: case 0x1D6C1: case 0x1D6DB: case 0x1D6FB:
    case 0x1D715: case 0x1D735: case 0x1D74F: case 0x1D76F: case 0x1D789:
    case 0x1D7A9: case 0x1D7C3:
      return true;
    default:
      return InRange(c, 0x1EE00, 0x1EEFF);
  }
}

// Isolated Arabic mark forms whose decomposition is a space and marks: they
// map to the marks alone.
bool IsSpacedArabicMark(UChar32 c) {
  return InRange(c, 0xFC5E, 0xFC63) || c == 0xFE70 || c == 0xFE72 ||
         c == 0xFE74 || c == 0xFE76 || c == 0xFE78 || c == 0xFE7A ||
         c == 0xFE7C || c == 0xFE7E;
}

CodePoints ToCodePoints(const icu::UnicodeString& text) {
  CodePoints out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    out.push_back(c);
    i += U16_LENGTH(c);
  }
  return out;
}

const icu::Normalizer2& Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) {
    std::cerr << "no NFC instance: " << u_errorName(status) << "\n";
    std::exit(1);
  }
  return *nfc;
}

const icu::Normalizer2& Nfkc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) {
    std::cerr << "no NFKC instance: " << u_errorName(status) << "\n";
    std::exit(1);
  }
  return *nfkc;
}

// One-level canonical decomposition, empty when there is none.
CodePoints Canonical(UChar32 c) {
  icu::UnicodeString raw;
  if (!Nfc().getRawDecomposition(c, raw)) return {};
  return ToCodePoints(raw);
}

enum class Rule { kNone, kRemoved, kFixed, kFold, kCanonical, kCompat };

struct Step {
  Rule rule = Rule::kNone;
  CodePoints mapping;
};

Step CompatStep(UChar32 c) {
  icu::UnicodeString raw;
  if (!Nfkc().getRawDecomposition(c, raw)) return {};
  CodePoints mapping = ToCodePoints(raw);
  const auto type = static_cast<UDecompositionType>(
      u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
  bool applies = false;
  switch (type) {
    case U_DT_WIDE:
    case U_DT_INITIAL:
    case U_DT_MEDIAL:
    case U_DT_FINAL:
      applies = true;
      break;
    case U_DT_NARROW:
      applies = !InRange(c, 0xFF61, 0xFF65) && !InRange(c, 0xFFE8, 0xFFEE);
      break;
    case U_DT_ISOLATED:
      applies = !InRange(c, 0xFDFA, 0xFDFC);
      if (applies && IsSpacedArabicMark(c)) {
        if (mapping.empty() || mapping[0] != 0x20) {
          std::cerr << "unexpected decomposition of U+" << std::hex << c
                    << "\n";
          std::exit(1);
        }
        mapping.erase(mapping.begin());
      }
      break;
    case U_DT_FONT:
      applies = !IsFontException(c);
      break;
    case U_DT_SQUARE:
      applies = c == 0x32FF || c == 0x1F23B;
      break;
    case U_DT_COMPAT:
      applies = IsListedCompat(c);
      break;
    default:
      break;
  }
  if (!applies) return {};
  return {Rule::kCompat, mapping};
}

Step StepOf(UChar32 c) {
  if (IsRemoved(c)) return {Rule::kRemoved, {}};
  auto fixed = FixedMappings().find(c);
  if (fixed != FixedMappings().end()) {
    return {Rule::kFixed, CodePoints(fixed->second.begin(),
                                     fixed->second.end())};
  }
  if (c == 0x0130) return {Rule::kFold, {0x0069}};
  const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
  if (folded != c) return {Rule::kFold, {folded}};
  if (c != 0x226E && c != 0x226F) {
    CodePoints canonical = Canonical(c);
    if (!canonical.empty()) return {Rule::kCanonical, canonical};
  }
  return CompatStep(c);
}

class Closure {
 public:
  const CodePoints& Full(UChar32 c) {
    auto it = full_.find(c);
    if (it != full_.end()) return it->second;
    if (!in_progress_.insert(c).second) {
      std::cerr << "mapping cycle at U+" << std::hex << c << "\n";
      std::exit(1);
    }
    const Step step = StepOf(c);
    CodePoints result;
    if (step.rule == Rule::kNone) {
      result.push_back(c);
    } else {
      for (UChar32 x : step.mapping) {
        const CodePoints& sub = Full(x);
        result.insert(result.end(), sub.begin(), sub.end());
      }
    }
    in_progress_.erase(c);
    return full_[c] = result;
  }

  // Whether c decomposes canonically into a pair that n4m composes back.
  bool IsRoundTrip(UChar32 c) {
    auto it = round_trip_.find(c);
    if (it != round_trip_.end()) return it->second;
    bool result = false;
    const Step step = StepOf(c);
    if (step.rule == Rule::kCanonical && step.mapping.size() == 2 &&
        Nfc().composePair(step.mapping[0], step.mapping[1]) == c) {
      result = Composable(step.mapping[0]) &&
               StepOf(step.mapping[1]).rule == Rule::kNone;
    }
    return round_trip_[c] = result;
  }

 private:
  bool Composable(UChar32 c) {
    return StepOf(c).rule == Rule::kNone || IsRoundTrip(c);
  }

  std::map<UChar32, CodePoints> full_;
  std::map<UChar32, bool> round_trip_;
  std::set<UChar32> in_progress_;
};

std::string Hex(const CodePoints& cps) {
  std::string out;
  char buffer[16];
  for (UChar32 c : cps) {
    std::snprintf(buffer, sizeof(buffer), "%04X", static_cast<unsigned>(c));
    if (!out.empty()) out.push_back(' ');
    out.append(buffer);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_n4m_rules OUTPUT_FILE\n";
    return 2;
  }
  UVersionInfo version;
  u_getUnicodeVersion(version);
  std::ofstream out(argv[1]);
  out << "# n4m match normalization, generated by tools/n4m/gen_n4m_rules."
         "\n# Do not edit.\n";
  out << "* Unicode " << int{version[0]} << "." << int{version[1]} << "."
      << int{version[2]} << "\n";
  Closure closure;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c) || InRange(c, 0xAC00, 0xD7A3)) continue;
    const uint8_t ccc = u_getCombiningClass(c);
    if (ccc != 0) out << Hex({c}) << ":" << int{ccc} << "\n";
    const Step step = StepOf(c);
    if (step.rule == Rule::kNone) continue;
    if (closure.IsRoundTrip(c)) {
      out << Hex({c}) << "=" << Hex(step.mapping) << "\n";
    } else {
      out << Hex({c}) << ">" << Hex(closure.Full(c)) << "\n";
    }
  }
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
