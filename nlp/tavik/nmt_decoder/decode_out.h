// What a first-generation neural decoder returns for one sentence: the
// decoded target tokens and their alignment to the source tokens.
#ifndef NLP_TAVIK_NMT_DECODER_DECODE_OUT_H_
#define NLP_TAVIK_NMT_DECODER_DECODE_OUT_H_

#include <string>
#include <vector>

namespace translating {
namespace offline {

struct DecodeOut {
  // The decoded target tokens, in order.
  std::vector<std::string> output_tokens;
  // One row per source token, one entry per target token: how strongly
  // the pair is aligned.
  std::vector<std::vector<float>> alignment_prob;
  // The decoder reached its step bound before it emitted its end token:
  // the tokens are no whole translation.
  bool unfinished = false;
};

}  // namespace offline
}  // namespace translating

#endif  // NLP_TAVIK_NMT_DECODER_DECODE_OUT_H_
