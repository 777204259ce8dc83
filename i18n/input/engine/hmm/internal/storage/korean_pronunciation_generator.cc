#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"

#include <string>

#include "absl/strings/str_join.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_INPUT_NORMALIZER(KoreanPronunciationGenerator, "KoreanPronunciationGenerator");

namespace {

constexpr const char* kInitials[19] = {"g_", "kk_", "n_", "d_",  "tt_", "r_", "m_",
                                       "b_", "pp_", "s_", "ss_", "",    "j_", "jj_",
                                       "ch_", "k_", "t_", "p_",  "h_"};

constexpr const char* kVowels[21] = {"a_",  "ae_", "ya_", "yae_", "eo_", "e_",  "yeo_",
                                     "ye_", "o_",  "wa_", "wae_", "oe_", "yo_", "u_",
                                     "wo_", "we_", "wi_", "yu_",  "eu_", "ui_", "i_"};

// Finals 1 to 27 (index 0 unused): the sound at the end of a syllable, and
// the sound carried over to a following silent initial. Empty: no piece.
constexpr const char* kCodas[28] = {"",   "k_", "k_", "",   "n_", "",   "",   "t_", "l_", "",
                                    "",   "",   "",   "",   "",   "",   "m_", "p_", "",   "t_",
                                    "t_", "ng_", "t_", "t_", "k_", "t_", "p_", "t_"};
constexpr const char* kCarriedOver[28] = {
    "",   "g_", "kk_", "", "n_", "",    "",    "d_", "r_", "",   "",  "",  "",  "",
    "",   "",   "m_",  "b_", "",  "s_", "ss_", "ng_", "j_", "ch_", "k_", "t_", "p_", "h_"};

// The finals ㄷ and ㅌ, and the vowel ㅣ.
constexpr int kFinalD = 7;
constexpr int kFinalT = 25;
constexpr int kVowelI = 20;

constexpr int kSilentInitialFirst = 50500;  // U+C544
constexpr int kSilentInitialLast = 51087;   // U+C78F

}  // namespace

bool KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(int code_point) {
  return code_point >= kSilentInitialFirst && code_point <= kSilentInitialLast;
}

bool KoreanPronunciationGenerator::GetKoreanPronunciation(absl::string_view text,
                                                          std::vector<std::string>* pieces) const {
  pieces->clear();
  std::vector<int> code_points;
  string_utils::SplitToUnicodePoints(text, &code_points);
  for (size_t i = 0; i < code_points.size(); ++i) {
    const int c = code_points[i];
    if (c < kFirstJamoUnicode || c > kLastJamoUnicode) {
      pieces->push_back(string_utils::Char32ToUtf8String(c));
      continue;
    }
    const int s = c - kFirstJamoUnicode;
    const char* initial = kInitials[s / 588];
    if (*initial != '\0') pieces->push_back(initial);
    pieces->push_back(kVowels[(s % 588) / 28]);
    const int final = s % 28;
    if (final == 0) continue;
    if (*kCodas[final] == '\0') return false;
    const bool carries_over =
        i + 1 < code_points.size() && IsStartedWithNoSoundJamo(code_points[i + 1]);
    if (!carries_over) {
      pieces->push_back(kCodas[final]);
    } else if ((final == kFinalD || final == kFinalT) &&
               (code_points[i + 1] - kFirstJamoUnicode) % 588 / 28 == kVowelI) {
      // Palatalized: ㄷ and ㅌ carried over to ㅣ sound as ㅈ and ㅊ (맏이,
      // 같이), which the plain carried-over sound would not tell from 마디,
      // 가티.
      pieces->push_back(std::string(1, kCarriedOverMark) + (final == kFinalD ? "j_" : "ch_"));
    } else {
      pieces->push_back(kCarriedOverMark + std::string(kCarriedOver[final]));
    }
  }
  return true;
}

std::string KoreanPronunciationGenerator::NormalizeInput(const std::string& word) const {
  std::vector<std::string> pieces;
  if (!GetKoreanPronunciation(word, &pieces)) return std::string();
  return absl::StrJoin(pieces, " ");
}

}  // namespace i18n_input::engine::hmm
