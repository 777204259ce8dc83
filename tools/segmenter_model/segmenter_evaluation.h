// Word-boundary agreement between a segmenter and ICU's word break
// iterator on labelled lines.

#ifndef TOOLS_SEGMENTER_MODEL_SEGMENTER_EVALUATION_H_
#define TOOLS_SEGMENTER_MODEL_SEGMENTER_EVALUATION_H_

#include <string>
#include <vector>

#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"
#include "tools/segmenter_model/segmenter_corpus.h"

namespace segmenter_model {

struct BoundaryScores {
  // Word starts at the characters the network decides (not the first
  // character, not a break character, not right after one).
  int64_t true_positives = 0;
  int64_t false_positives = 0;
  int64_t false_negatives = 0;
  // Whole words (spans without break characters) equal to ICU's.
  int64_t words_matched = 0;
  int64_t words_predicted = 0;
  int64_t words_expected = 0;
  int64_t characters = 0;

  double Precision() const;
  double Recall() const;
  double BoundaryF1() const;
  double WordF1() const;
};

BoundaryScores Evaluate(const nlp_brell::mobile::SegmenterInterface& segmenter,
                        const std::vector<LabelledLine>& lines);

}  // namespace segmenter_model

#endif  // TOOLS_SEGMENTER_MODEL_SEGMENTER_EVALUATION_H_
