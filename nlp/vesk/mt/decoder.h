// The stack decoder of the phrase-based path. Built once per language pair
// from a DecoderSpec, it translates one sentence at a time: for every
// sentence call Reset with the sentence's chart, then Decode, then
// Traceback. The search runs in order of cardinality (covered source
// words): the back pointers of the smallest stack are expanded, every later
// stack is re-recombined and pruned, and the stack is dropped; at the end
// the hypotheses covering every word are closed with the sentence-end edge
// and the best one is read back.
//
// When no hypothesis can cover every word (a word without a usable phrase,
// or zone rules that leave no way through), and for a sentence longer than
// kMaxSourceWords words, the search has no translation: Traceback returns
// an empty list. A caller that must translate such input passes its words
// through or decodes it in pieces of at most kMaxSourceWords words.
//
// The chart must outlive Decode and Traceback. A decoder is used by one
// thread at a time; decoders share nothing but what their feature
// functions share.
#ifndef NLP_VESK_MT_DECODER_H_
#define NLP_VESK_MT_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nlp/vesk/mt/dyn_pro.h"

namespace vesk_mt {

class Decoder : public DynPro {
 public:
  // The longest sentence searched: the search's cost grows with the square
  // of the sentence length (every hypothesis carries and hashes its
  // coverage of all words).
  static constexpr int kMaxSourceWords = 512;

  explicit Decoder(const DecoderSpec& spec);

  // Binds the search to the chart (held until the next Reset) and the
  // statistics collector (the decoder's own when null), and seeds stack 0.
  void Reset(const Chart& chart, vesk_nlp::Stavel* stavel);
  // Runs the whole search.
  void Decode();
  // The best translation in target order: ("<S>", 1), then (target words
  // joined by spaces, source word count) per phrase, then ("</S>", 1); an
  // empty list when the search found no translation.
  std::vector<std::pair<std::string, int16_t>> Traceback() const;

  // The search space of the current sentence (for tests).
  const Stacks& stacks() const { return stacks_; }
  const std::shared_ptr<BackPtr>& best() const { return best_; }

 private:
  // Lets every feature function repair the states of the hypotheses that
  // wait in the stacks [first, end).
  void Exception(Stacks::iterator first, Stacks::iterator end);

  Stacks stacks_;
  std::shared_ptr<BackPtr> best_;
  vesk_nlp::Stavel own_stavel_;
  // The sentence is too long to search.
  bool skip_ = false;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_DECODER_H_
