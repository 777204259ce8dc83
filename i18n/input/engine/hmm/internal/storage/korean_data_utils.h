// KoreanDataUtils: classification of Korean input characters and the
// conversions between precomposed Hangul syllables, conjoining jamo (the
// U+1100 block) and compatibility jamo (the letters U+3131 to U+3163 that
// keyboards produce).
//
// Jamo indexes are 1-based in every table and 0 means absent: lead index L
// (1-19) is U+10FF + L, vowel index V (1-21) is U+1160 + V, tail index T
// (1-27) is U+11A7 + T, and a syllable is U+AC00 + (L - 1) * 588 +
// (V - 1) * 28 + T. The "combined" tables hold one jamo per index; the plain
// ones split every double initial, compound vowel and compound final into
// its parts. An index outside a table (a final above 27 made by a combiner,
// a damaged id) gives the empty string, never a read past the table.
//
// Everything is pure computation on constant tables, safe from any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_DATA_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_DATA_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input::engine::hmm {

class KoreanDataUtils {
 public:
  enum JamoType : int32_t {
    // A compatibility consonant U+3131 to U+314E.
    kCompatConsonant = 0,
    // A compatibility consonant read as an initial or as a final.
    kCompatLeadConsonant = 1,
    kCompatTailConsonant = 2,
    // A compatibility vowel U+314F to U+3163.
    kCompatVowel = 3,
    // A modern conjoining initial U+1100 to U+1112, or the initial filler.
    kLead = 4,
    // A modern conjoining final U+11A8 to U+11C2.
    kTail = 5,
    // A modern conjoining medial U+1161 to U+1175, or the medial filler.
    kVowel = 6,
    // Any other character of U+1113 to U+11FF (old-Hangul jamo); its index
    // is code point - U+10FF.
    kSingle = 7,
    // In final position: any character of U+1113 to U+11FF that is no
    // initial, medial or filler; its index is code point - U+11A7.
    kAnyTail = 8,
    // Anything else, or a text that is not exactly one character.
    kNotJamo = 9,
  };

  static constexpr int32_t kHangulMinUnicodeValue = 0xAC00;
  static constexpr int32_t kHangulMaxUnicodeValue = 0xD7A3;
  static constexpr int32_t kFirstLeadJamo = 0x1100;
  static constexpr int32_t kLastLeadJamo = 0x1112;
  static constexpr int32_t kFirstVowelJamo = 0x1161;
  static constexpr int32_t kLastVowelJamo = 0x1175;
  static constexpr int32_t kFirstTailJamo = 0x11A8;
  static constexpr int32_t kLastTailJamo = 0x11C2;
  static constexpr int32_t kFirstHangulJamo = 0x1100;
  static constexpr int32_t kLastHangulJamo = 0x11FF;
  static constexpr int32_t kFirstCompatConsonant = 0x3131;
  static constexpr int32_t kLastCompatConsonant = 0x314E;
  static constexpr int32_t kConsonantNum = 30;
  static constexpr int32_t kFirstCompatVowel = 0x314F;
  static constexpr int32_t kLastCompatVowel = 0x3163;
  static constexpr int32_t kJamoMinUnicodeValue = 0x3131;
  static constexpr int32_t kJamoMaxUnicodeValue = 0x3163;
  static constexpr char kLeadJamoFiller[] = "\u115F";
  static constexpr char kVowelJamoFiller[] = "\u1160";
  static constexpr int32_t kInvalidIndex = 0;
  static constexpr int32_t kMaxTailIndex = 27;
  static constexpr int32_t kCompatLeadJamosSize = 20;
  static constexpr int32_t kCompatVowelJamosSize = 22;
  static constexpr int32_t kCompatTailJamosSize = 28;
  static constexpr int32_t kSingleJamoSize = 36;

  // Split and combined conjoining tables, and the compatibility tables.
  static const char* const kLeadJamos[20];
  static const char* const kCombinedLeadJamos[20];
  static const char* const kCompatLeadJamos[20];
  static const char* const kVowelJamos[22];
  static const char* const kCombinedVowelJamos[22];
  static const char* const kCompatVowelJamos[22];
  static const char* const kCompatCombinedVowelJamos[22];
  static const char* const kTailJamos[28];
  static const char* const kCombinedTailJamos[28];
  static const char* const kCompatTailJamos[28];
  static const char* const kCompatCombinedTailJamos[28];
  // Compatibility consonant U+3131 + k -> lead or tail index; 0 where the
  // letter cannot stand there.
  static const int32_t kLetterToLeadConsonant[kConsonantNum];
  static const int32_t kLetterToTailConsonant[kConsonantNum];
  // Pairs (old-Hangul conjoining jamo, its display letter), flattened.
  static const int32_t kSingleJamo[kSingleJamoSize];

  // True, with the code point, when `text` is exactly one character.
  static bool GetUnicodeValue(absl::string_view text, int* code_point);
  // Exactly one character, a precomposed syllable.
  static bool IsHangul(absl::string_view text);
  static JamoType GetHangulJamoType(absl::string_view text, bool tail_position);
  // The index of the one-character `text` read as `type`. For a
  // compatibility consonant read as an initial or final the index is written
  // even when it is 0 (the letter cannot stand there), and the result is
  // then false.
  static bool GetJamoIndex(absl::string_view text, JamoType type, uint16_t* index);
  // The conjoining string of an index: for kLead, kTail and kVowel from the
  // combined or the split table; for kSingle U+10FF + index, for kAnyTail
  // U+11A7 + index; empty for other types and indexes outside the tables.
  static std::string GetJamoString(uint16_t index, JamoType type, bool combined);
  // The display letter of an index: compatibility initial (kLead), combined
  // final (kTail), combined vowel (kVowel), or the letter paired with an
  // old-Hangul jamo in kSingleJamo (kSingle); empty otherwise.
  static std::string GetCompatJamoString(uint16_t index, JamoType type);
  // The indexes of a syllable; false for anything else.
  static bool GetJamoIndexOfHangul(absl::string_view text, uint16_t* lead, uint16_t* vowel,
                                   uint16_t* tail);
  static bool GetJamoIndexOfHangul(int code_point, uint16_t* lead, uint16_t* vowel,
                                   uint16_t* tail);
  // Appends the split strings of the syllable's lead, vowel and tail
  // (compatibility letters when `compat`); false for a non-syllable.
  static bool GetHangulToken(int code_point, bool compat, std::string* out);
  // The syllable of the three indexes (lead and vowel 1-based, tail 0 for
  // none); empty when an index is outside its range.
  static std::string GetHangulString(uint16_t lead, uint16_t vowel, uint16_t tail);
  // Every combination of the strings in `tokens` with one alternative each,
  // joined by a space, block by block in the order of the alternatives; the
  // alternatives themselves when `tokens` is empty.
  static void PushToken(std::vector<std::string>* tokens,
                        const std::vector<std::string>& alternatives);
  // One GetHangulToken string per syllable; false at the first character
  // that is no syllable (true for ""). The string form joins them with
  // `separator` and assigns `out` only on success.
  static bool GetHangulWordToken(absl::string_view text, std::vector<std::string>* out,
                                 bool compat);
  static bool GetHangulWordToken(absl::string_view text, absl::string_view separator,
                                 std::string* out, bool compat);
  // The token strings of `text`, one alternative per syllable, ASCII letter
  // or digit, compatibility jamo (itself when `compat`, else its conjoining
  // initial and final readings); false, keeping what was built, at any other
  // character.
  static bool GetTokens(bool compat, absl::string_view text, std::vector<std::string>* out);
  // The split conjoining initial and then final readings of a compatibility
  // consonant; true when there is one.
  static bool GetConsonantJamoFromCompatConsonantJamo(absl::string_view letter,
                                                      std::vector<std::string>* out);
  static bool StartWithHangul(absl::string_view text);
  static bool ContainHangul(absl::string_view text);
  // Replaces one compatibility vowel by its conjoining vowel.
  static bool ConvertCompatVowelJamoToVowelJamo(std::string* text);
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_DATA_UTILS_H_
