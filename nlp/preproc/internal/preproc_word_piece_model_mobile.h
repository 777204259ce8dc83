// "PreprocWordPieceModelMobile": cuts the tokens of a segment into the word
// pieces of a WordPiece model. Each token's text is split at spaces and
// every part encoded (the first piece of a part carries the word-start mark
// U+2581); runs of pieces of characters the model does not know are joined
// again. In tokenize mode each token is replaced by its pieces; in annotate
// mode (the default) tokens stay and each one's surface becomes its pieces
// joined by spaces, which is how the sub-sentence splitter counts a text's
// subwords.
//
// Meta and context tokens, and tokens whose text yields no piece (nothing
// but spaces), are left as they are. A word the model cannot encode fails
// the call with InvalidArgument "Could not encode word with WPM" (the
// tokens changed before it stay changed).
//
// Options (':'-separated):
//   mode                 "annotate" (default) or "tokenize", any case
//   model_pb_base32_str  the serialized WordPiece model as Base32 text
//   model_pb_ref         the name of the serialized model's bytes registered
//                        in this process (nlp/components/shared_model_data.h):
//                        they are read where they are, not copied; the last
//                        of this and model_pb_base32_str counts
// Option errors, undecodable Base32 and a model that does not load are
// InvalidArgument statuses of Initialize. Without a model the component
// passes segments through.
//
// Read-only after Initialize; calls may run concurrently.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_WORD_PIECE_MODEL_MOBILE_H_
#define NLP_PREPROC_INTERNAL_PREPROC_WORD_PIECE_MODEL_MOBILE_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

namespace nlp {

class PreprocWordPieceModelMobile : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

 private:
  // The pieces of a token's text, part by part.
  absl::StatusOr<std::vector<std::string>> Pieces(absl::string_view text) const;

  std::unique_ptr<WordPiecePreprocessor> wpm_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_WORD_PIECE_MODEL_MOBILE_H_
