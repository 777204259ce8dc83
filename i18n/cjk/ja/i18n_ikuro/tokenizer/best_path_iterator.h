// Lists the paths of a tokenizer lattice best first: an A* search from the
// sentence end towards the start, whose estimate of the remaining cost is
// each node's Viterbi cost (exact), so complete paths come out in order of
// total cost. Each path is handed out as output words, in which adjacent
// unknown words and adjacent numbers are merged.
//
// An iterator owns its lattice and is used by one thread. Every search state
// it makes stays until it is destroyed, so taking many paths grows memory
// with the states expanded.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_BEST_PATH_ITERATOR_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_BEST_PATH_ITERATOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/lattice.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/node.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/segmentation_constraint.h"

namespace i18n_ikuro {
namespace tokenizer {

class BestPathIterator {
 public:
  class Impl;

  // Over `tokenizer`, which must outlive the iterator; Init starts it.
  explicit BestPathIterator(const JapaneseTokenizer::Impl* tokenizer);
  ~BestPathIterator();
  BestPathIterator(const BestPathIterator&) = delete;
  BestPathIterator& operator=(const BestPathIterator&) = delete;

  // Builds the lattice of `text` and moves to the best path. False, with
  // the reason logged, for an empty text or one over kMaxInputByteLength
  // bytes.
  bool Init(absl::string_view text, const std::vector<SegmentationConstraint>& constraints);

  // True when no path is offered: all have been offered.
  bool Done() const;
  // The offered path as output words.
  void Get(std::vector<Node>* nodes) const;
  // The total cost of the offered path.
  int cost() const;
  void Next();

  // The lattice of the text, for tests.
  const Lattice& lattice() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_BEST_PATH_ITERATOR_H_
