/*
 * Scores a segmenter against labelled lines in two ways: by single boundary decisions and by whole
 * words. Evaluate joins each line's characters into one text, has the segmenter tokenize it, maps
 * the tokens' byte positions back to character indices and adds the line's counts to one
 * BoundaryScores. The ratios are computed from those totals on demand, so long lines weigh more
 * than short ones.
 */
#include "tools/segmenter_model/segmenter_evaluation.h"

#include <memory>
#include <set>
#include <utility>

#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"

namespace segmenter_model {
namespace {

// With 3 true positives, 1 false positive and 2 false negatives this gives 6 / 9, about 0.67. When
// there was nothing to find and nothing was found the score is 1, not a division by zero.
double F1(int64_t tp, int64_t fp, int64_t fn) {
  const int64_t denominator = 2 * tp + fp + fn;
  return denominator == 0 ? 1.0 : 2.0 * tp / denominator;
}

}  // namespace

// A segmenter that predicts no boundary at all gets precision 1; its misses show up in the recall.
double BoundaryScores::Precision() const {
  const int64_t predicted = true_positives + false_positives;
  return predicted == 0 ? 1.0 : static_cast<double>(true_positives) / predicted;
}

double BoundaryScores::Recall() const {
  const int64_t expected = true_positives + false_negatives;
  return expected == 0 ? 1.0 : static_cast<double>(true_positives) / expected;
}

double BoundaryScores::BoundaryF1() const {
  return F1(true_positives, false_positives, false_negatives);
}

// Unmatched predicted words act as false positives and unmatched expected words as false
// negatives, so the denominator is simply predicted plus expected words.
double BoundaryScores::WordF1() const {
  return F1(words_matched, words_predicted - words_matched,
            words_expected - words_matched);
}

BoundaryScores Evaluate(const nlp_brell::mobile::SegmenterInterface& segmenter,
                        const std::vector<LabelledLine>& lines) {
  using nlp_brell::mobile::SegmenterUtils;
  BoundaryScores scores;
  for (const LabelledLine& line : lines) {
    const int n = static_cast<int>(line.chars.size());
    std::string text;
    std::vector<int> char_at_byte;
    std::vector<bool> is_break(n);
    for (int i = 0; i < n; ++i) {
      // resize fills just the new bytes with i, so an ASCII letter followed by a three-byte
      // character gives 0, 1, 1, 1.
      char_at_byte.resize(text.size() + line.chars[i].size(), i);
      text += line.chars[i];
      is_break[i] = SegmenterUtils::IsBreakChar(line.chars[i]);
    }
    std::vector<std::unique_ptr<nlp_brell::mobile::Token>> tokens;
    segmenter.Tokenize(text, &tokens);
    std::vector<bool> predicted(n, false);
    std::set<std::pair<int, int>> predicted_words;
    for (const auto& token : tokens) {
      const int first = char_at_byte[token->start()];
      // end() is used as the index of the token's last byte, inclusive, so both ends of the span
      // are characters of the word.
      const int last = char_at_byte[token->end()];
      predicted[first] = true;
      predicted_words.insert({first, last});
    }
    // ICU's words without break characters, as spans of characters.
    std::set<std::pair<int, int>> expected_words;
    int start = -1;
    // Running to n inclusive closes a word that reaches the end of the line. Starts {1, 0, 1}
    // without break characters give the spans (0, 1) and (2, 2).
    for (int i = 0; i <= n; ++i) {
      const bool boundary = i == n || line.word_start[i] || is_break[i];
      if (boundary && start >= 0) {
        expected_words.insert({start, i - 1});
        start = -1;
      }
      if (i < n && !is_break[i] && start < 0) start = i;
    }
    for (int i = 1; i < n; ++i) {
      if (is_break[i] || is_break[i - 1]) continue;
      const bool gold = line.word_start[i];
      if (gold && predicted[i]) ++scores.true_positives;
      if (!gold && predicted[i]) ++scores.false_positives;
      if (gold && !predicted[i]) ++scores.false_negatives;
    }
    // A word matches only if both its ends agree, so one misplaced boundary can cost two words.
    for (const auto& word : predicted_words) {
      if (expected_words.count(word)) ++scores.words_matched;
    }
    scores.words_predicted += static_cast<int64_t>(predicted_words.size());
    scores.words_expected += static_cast<int64_t>(expected_words.size());
    scores.characters += n;
  }
  return scores;
}

}  // namespace segmenter_model
