// Character-level helpers of the word segmenter: splitting text into UTF-8
// characters, break characters, and checking word spans.

#ifndef NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_UTILS_H_
#define NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"
#include "nlp/brell/components/common/mobile/sentence.pb.h"

namespace nlp_brell {
namespace mobile {

class SegmenterUtils {
 public:
  enum SEGMENT_PROPERTY {
    NO_SEGMENT_PROPERTY = 0,
    // A Thai vowel or tone mark that never begins a syllable.
    NOT_SYLLABLE_START = 1,
  };

  // The UTF-8 encodings of U+2028, U+2029, U+0020, U+00A0, U+1680, U+180E,
  // U+202F, U+205F, U+3000, U+E5E5 and U+2000..U+200A. Built once.
  static const absl::flat_hash_set<std::string>& GetBreakCharSet();

  // Inserts the UTF-8 encoding of `code_point`.
  static void AddChar(int code_point, absl::flat_hash_set<std::string>* set);

  // Whether one character's bytes are a tab, a line feed or in the break set.
  static bool IsBreakChar(StringPiece character);

  // LINE_BREAK for a line feed and U+2028, SENTENCE_BREAK for U+2029,
  // SPACE_BREAK for a tab and the other break characters, else NO_BREAK.
  static Token::BreakLevel BreakLevel(StringPiece character);

  // Appends one view per character; the length comes from the lead byte's
  // high four bits (0x0..0xB: 1, 0xC/0xD: 2, 0xE: 3, 0xF: 4) without looking
  // at continuation bytes. A NUL lead byte or a character cut off by the end
  // empties `chars` (also of what it held before) and logs an error, at most
  // once a minute.
  static void GetUTF8Chars(StringPiece text, std::vector<StringPiece>* chars);

  // Makes `sentence` the text with one token per character view.
  static void SetCharsAsTokens(StringPiece text,
                               const std::vector<StringPiece>& chars,
                               Sentence* sentence);

  // Whether the token is a non-empty span of the sentence text that starts
  // and ends at character boundaries.
  static bool IsValidSegment(const Sentence& sentence, const Token& token);
  // The same for the bytes [start, end] of `text` (a non-empty word).
  static bool IsValidSpan(StringPiece text, int64_t start, int64_t end);

  // 17 Thai vowel and tone marks, each NOT_SYLLABLE_START. Built once.
  static const absl::flat_hash_map<std::string, SEGMENT_PROPERTY>&
  GetSegmentProperties();
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_UTILS_H_
