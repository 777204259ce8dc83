// "PreprocSentencePieceModel": cuts the tokens of a segment into the pieces
// of a SentencePiece model. In tokenize mode each token is replaced by its
// pieces; in annotate mode (the default) tokens stay and each one's surface
// becomes its pieces joined by spaces, which is how the sub-sentence
// splitter counts a text's subwords.
//
// The tokens are encoded together, joined by single spaces, so that pieces
// follow the model's view of the whole text; a piece belongs to the token
// in which it ends, and a token in which no piece ends gets none (deleted
// in tokenize mode, its surface removed in annotate mode). In tokenize mode
// each resulting token's BEGIN_AND_END_BYTES holds its piece's offsets in
// that joined text. In annotate mode meta tokens stay as they are and
// separate the runs of tokens encoded together.
//
// Options (':'-separated):
//   mode                  tokenize, annotate (default) or arbitrary
//   model                 path of a model file
//   serialized_model      the model's bytes as Base32 text (RFC 4648)
//   serialized_model_ref  the name of the model's bytes registered in this
//                         process (nlp/components/shared_model_data.h):
//                         they are read where they are, not copied; the
//                         last of this and serialized_model counts
//   bpe_dropout           in [0, 1]: a BPE model samples with it as
//                         regularization_alpha (and l 1)
//   regularization_alpha  in [0, 1]: sampling smoothing (unigram models)
//   regularization_l      sampling size: at least 1, or negative for all
//   strict                a missing or unloadable model is an error
// Outside inference mode, a positive alpha or an l other than 1 samples a
// segmentation per call (unigram models; BPE models with their dropout
// only; other settings are dropped with a warning). Option errors are InvalidArgument statuses
// naming the key or value. Without a model (or, when not strict, with one that does not load) the
// component passes segments through; the per-call option `strict` then makes calls fail.
//
// Read-only after Initialize; calls may run concurrently.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_SENTENCE_PIECE_MODEL_H_
#define NLP_PREPROC_INTERNAL_PREPROC_SENTENCE_PIECE_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/optional.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace nlp {

class PreprocSentencePieceModel : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

  // The pieces of each string when the strings are encoded joined by single
  // spaces; each piece goes to the string in which it ends. With `alpha` 0
  // and `l` 1 the best segmentation, otherwise a sampled one.
  static absl::StatusOr<std::vector<std::vector<util::SentencePieceModel::Piece>>>
  GenerateAlignedSPM(const std::vector<std::string>& strings,
                     const util::SentencePieceModel& processor, float alpha, int32_t l);

 private:
  struct Sampling {
    float alpha;
    int32_t l;
  };
  // The sampling parameters of a call; none when it passes segments through
  // (no model), an error when it may not (the options' `strict`).
  absl::StatusOr<absl::optional<Sampling>> SamplingOf(const ExtendedPreprocOptions& options) const;
  // The model named in messages: its path (empty without a model), or the
  // size of serialized bytes.
  std::string ModelName() const;

  std::unique_ptr<util::SentencePieceModel> processor_;
  float bpe_dropout_ = 0;
  float regularization_alpha_ = 0;
  int32_t regularization_l_ = 1;
  bool strict_ = false;
  std::string model_;
  bool serialized_ = false;
  size_t serialized_size_ = 0;  // of the model's bytes, when serialized
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_SENTENCE_PIECE_MODEL_H_
