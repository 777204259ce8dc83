// Greedy decoding with the first-generation model: each step takes the
// single best target word of every sentence. A predicted unknown-class word
// is replaced by the source token the model attended to most.
//
// Sentences are texts of subword tokens separated by spaces. ToWords turns
// one into the model's source order: the tokens reversed, then "</s>". The
// record of a sentence (DecodeOut) holds the emitted target tokens ("<s>"
// and "</s>" never among them) and one alignment row per source token in
// reading order, the end marker last, with one attention weight per emitted
// token. A search takes at most trunc(max_length_factor x the longest
// source) steps (at least 10, at most kMaxSteps, and no more than
// DecodeStepBound of tolvane/device/mt/embedded/decode_limits.h allows); a
// sentence that has not emitted "</s>" by then is marked unfinished.
//
// The decoder is immutable after Create; every search keeps its state to
// itself, so searches may run on several threads at once.
#ifndef NLP_TAVIK_NMT_DECODER_OFFLINE_GREEDY_DECODER_EIGEN_H_
#define NLP_TAVIK_NMT_DECODER_OFFLINE_GREEDY_DECODER_EIGEN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/tavik/nmt_decoder/decode_out.h"
#include "nlp/tavik/nmt_decoder/nmt_decoder_options.pb.h"
#include "nlp/tavik/nmt_decoder/offline_graph_decoder_eigen.h"
#include "nlp/tavik/nmt_decoder/vocab.h"

namespace vesk_nmt {

using DecodeOuts = std::vector<std::unique_ptr<translating::offline::DecodeOut>>;

struct OfflineGreedyDecoderSpec {
  OfflineGreedyDecoderSpec() = default;
  // Copies fields 4-8; the graph data and vocabularies stay empty.
  explicit OfflineGreedyDecoderSpec(const nlp::NMTDecoderOptions& options);

  OfflineGraphDecoderSpec decoder_spec;
  // Vocabulary file bytes (not owned). Without target data the source
  // vocabulary serves both sides.
  const char* src_vocab_data = nullptr;
  uint64_t src_vocab_size = 0;
  const char* trg_vocab_data = nullptr;
  uint64_t trg_vocab_size = 0;
  float max_length_factor = 0;
};

class OfflineGreedyDecoderEigen {
 public:
  // The most steps one search takes, whatever the length factor asks.
  static constexpr int32_t kMaxSteps = 1024;

  struct Sentence {
    std::vector<std::string> src_words;
    std::vector<int32_t> src_ids;
    std::vector<int32_t> trg_ids;
    bool done = false;
  };

  // InvalidArgument for a model the graph decoder refuses, missing or
  // broken vocabulary data, a vocabulary larger than the model's
  // embeddings, or a length factor that is not a positive number.
  static absl::StatusOr<std::unique_ptr<OfflineGreedyDecoderEigen>> Create(
      const OfflineGreedyDecoderSpec& spec);

  static std::vector<std::string> ToWords(absl::string_view text);

  // One record per input, in order; records already in `decode_outs` are
  // released.
  void Search(const std::vector<std::string>& texts, DecodeOuts* decode_outs) const;
  void Search(const std::vector<std::vector<std::string>>& words, DecodeOuts* decode_outs) const;
  // The decoding loop over prepared sentences; `max_src_len` is the largest
  // number of source ids among them.
  void Search(std::vector<Sentence>* sentences, int32_t max_src_len, DecodeOuts* decode_outs) const;

  const Vocab& src_vocab() const { return *src_vocab_; }
  const Vocab& trg_vocab() const { return *trg_vocab_; }

 private:
  OfflineGreedyDecoderEigen() = default;

  std::shared_ptr<const Vocab> src_vocab_;
  std::shared_ptr<const Vocab> trg_vocab_;
  std::unique_ptr<OfflineGraphDecoderEigen> decoder_;
  float max_length_factor_ = 0;
};

}  // namespace vesk_nmt

#endif  // NLP_TAVIK_NMT_DECODER_OFFLINE_GREEDY_DECODER_EIGEN_H_
