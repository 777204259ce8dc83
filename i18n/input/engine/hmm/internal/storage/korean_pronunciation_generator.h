// KoreanPronunciationGenerator (input normalizer "KoreanPronunciationGenerator"):
// rewrites a Korean word into space-separated romanized sound pieces, one per
// initial, vowel and final of each syllable, each ending in "_". A final is
// written with its syllable-final sound, except that before a syllable that
// starts with the silent initial U+110B it carries over as that syllable's
// initial sound, marked with kCarriedOverMark so that it is told from that
// syllable's own initial (앞일 "a_ -p_ i_ l_" against 하필 "h_ a_ p_ i_ l_",
// 헛일 against 허실), ㄷ and ㅌ before the vowel ㅣ palatalized (맏이 "m_ a_
// -j_ i_", 같이 "g_ a_ -ch_ i_", 밭일 against 바칠). A character that is no
// syllable is one piece of its own, without "_". A word with a compound
// final that has no piece of its own (U+11AA, U+11AC, U+11AD, U+11B0 to
// U+11B6, U+11B9) cannot be rewritten.
//
// Stateless; safe from any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_PRONUNCIATION_GENERATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_PRONUNCIATION_GENERATOR_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/input_normalizer_interface.h"

namespace i18n_input::engine::hmm {

class KoreanPronunciationGenerator : public InputNormalizerInterface {
 public:
  static constexpr int kFirstJamoUnicode = 44032;
  static constexpr int kLastJamoUnicode = 55203;
  // Begins the piece of a final carried over to the next syllable; the
  // piece is written as it would be without it.
  static constexpr char kCarriedOverMark = '-';

  // The pieces joined by single spaces; empty when the word cannot be
  // rewritten (and for the empty word).
  std::string NormalizeInput(const std::string& word) const override;

  // Clears `pieces` and appends the word's pieces; false at a final without
  // a piece, keeping the pieces before it.
  bool GetKoreanPronunciation(absl::string_view text, std::vector<std::string>* pieces) const;

  // A syllable whose initial is the silent U+110B (U+C544 to U+C78F).
  static bool IsStartedWithNoSoundJamo(int code_point);
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_PRONUNCIATION_GENERATOR_H_
