// The text steps around the offline decoders: preprocessing a source
// sentence into the tokens a decoder consumes, joining word pieces back
// into words (with their alignment matrix), and postprocessing a
// translation for its target language. The steps are static and keep no
// state; a decoder's own initialization makes sure the process-wide
// postprocessor selector exists before its first translation.
//
// User text can make preprocessing or postprocessing fail; the steps then
// return the failure, and the caller keeps the text it had (the sentence
// falls back to its source, the translation to its unprocessed form).
#ifndef NLP_TAVIK_DECODER_OFFLINE_DECODER_BASE_H_
#define NLP_TAVIK_DECODER_OFFLINE_DECODER_BASE_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/languages/language.pb.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"
#include "nlp/tavik/nmt_decoder/decode_out.h"

class OfflineDecoderBase {
 public:
  virtual ~OfflineDecoderBase() = default;

  // Creates the postprocessor selector if it does not exist yet. Derived
  // decoders call it first from their own InitDecoder.
  virtual void InitDecoder();

  // The surface text of `text` preprocessed by `preprocessor` with the
  // to-do for `language`: tokens separated by spaces, segments by tabs. A
  // run of spaces and tabs that holds a tab cuts one segment: the blank
  // segments between its tabs, which hold no token, are left out, so that
  // the memory taken stays proportional to the text's words.
  // FailedPrecondition without a preprocessor; otherwise the
  // preprocessor's failure.
  static absl::StatusOr<std::string> Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                                i18n::languages::Language language,
                                                absl::string_view todo, absl::string_view text);

  // Word pieces (separated by single spaces, or as a list) joined into
  // words separated by single spaces.
  static std::string UndoWPMSegment(absl::string_view text);
  static std::string UndoWPMSegment(absl::Span<const std::string> pieces);

  // Joins the source pieces into `source_after` and the decoder output's
  // pieces into `target_after`'s tokens, and folds the piece alignment
  // into a word alignment: entry (i, j) is the sum of the piece weights
  // over the pieces of source word i and target word j, divided by the
  // number of pieces of target word j. InvalidArgument (outputs undefined)
  // when the alignment has fewer rows than there are source pieces, or a
  // row needed has fewer entries than there are target pieces. Both
  // outputs are required.
  static absl::Status UndoWPMSegmentWithAlign(absl::Span<const std::string> source_before,
                                              const translating::offline::DecodeOut& target_before,
                                              std::vector<std::string>* source_after,
                                              translating::offline::DecodeOut* target_after);

  // `target_text` postprocessed for `target_language` with its source as
  // context; unchanged for UNKNOWN_LANGUAGE. The postprocessor's failure
  // otherwise.
  static absl::StatusOr<std::string> Postprocess(i18n::languages::Language target_language,
                                                 absl::string_view source_text,
                                                 absl::string_view target_text);
};

// The steps above as the merged dictionary's sentence paths reach them.
class OfflineDecoderTextProcessing
    : public translating::native_app::mergeddict::DecoderTextProcessing {
 public:
  // Creates the postprocessor selector.
  OfflineDecoderTextProcessing();

  absl::StatusOr<std::string> Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                         i18n::languages::Language language,
                                         absl::string_view todo,
                                         absl::string_view text) const override;
  absl::StatusOr<std::string> Postprocess(i18n::languages::Language target_language,
                                          absl::string_view source,
                                          absl::string_view translation) const override;
};

#endif  // NLP_TAVIK_DECODER_OFFLINE_DECODER_BASE_H_
