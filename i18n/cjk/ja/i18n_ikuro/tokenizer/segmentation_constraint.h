// What a caller of the Japanese tokenizer may impose on the segmentation of
// its text, by byte offset. Constraints are passed in increasing order of
// pos.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_SEGMENTATION_CONSTRAINT_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_SEGMENTATION_CONSTRAINT_H_

#include <cstddef>
#include <string>

namespace i18n_ikuro {
namespace tokenizer {

struct SegmentationConstraint {
  enum Type {
    // A word boundary lies at pos: no word crosses it and the output does
    // not join words across it.
    BOUNDARY = 0,
    // No word begins or ends at pos, except that an unknown word stretches
    // across it.
    NO_BOUNDARY = 1,
    // The `length` bytes from pos read `reading`: they are covered by the
    // cheapest run of dictionary words whose readings spell it.
    READING = 2,
  };

  int type = BOUNDARY;
  size_t pos = 0;
  size_t length = 0;
  std::string reading;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_SEGMENTATION_CONSTRAINT_H_
