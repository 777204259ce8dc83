// WordPiece subwords of one side of a translation model: word tokens become
// one id sequence (with the position of each token's first id) closed by
// the end-of-sentence id, and ids become word tokens again.
//
// The WordPiece model and the vocabulary come from the package, by base
// name in the model directory or as file handles by name; a model or a
// vocabulary that does not load fails Load, which then leaves the
// processor as it was (unloaded processors refuse to convert). A loaded
// processor is read-only and may be shared by threads.
#ifndef TRANSLATING_OFFLINE_PREPOSTPROCESSOR_WPM_PROCESSOR_H_
#define TRANSLATING_OFFLINE_PREPOSTPROCESSOR_WPM_PROCESSOR_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/tavik/nmt_decoder/vocab.h"
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/wpm_processor_params.pb.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

class WpmProcessor {
 public:
  WpmProcessor() = default;
  WpmProcessor(const WpmProcessor&) = delete;
  WpmProcessor& operator=(const WpmProcessor&) = delete;

  // Reads the files named by params fields 1 (WordPiece model) and 2
  // (vocabulary), plain base names, from `model_dir`. A model that does not
  // load: InvalidArgument "Failed to initialize WPM from file: " + path.
  absl::Status Load(const tolvane::device::ops::WpmProcessorParams& params,
                    absl::string_view model_dir);
  // Takes them from the handles of those names. A missing handle: NotFound
  // "Failed to find file handle for the file: " + name; a model that does
  // not load: InvalidArgument "Failed to initialize WPM from memory region.".
  absl::Status Load(const tolvane::device::ops::WpmProcessorParams& params,
                    const tolvane::device::mt::embedded::ResourceMap& file_handles);

  // The ids of the tokens, each cleaned ("<s>" and "</s>" around it and
  // surrounding ASCII whitespace dropped, inner runs of it cut to their last
  // character), normalized as the params say and cut into word pieces; the
  // end-of-sentence id closes the sequence. `offsets` (optional) receives
  // each token's first position in `ids`. InvalidArgument "Could not encode
  // word with WPM" stops at a word the model cannot encode, `ids` then
  // holding the ids of the tokens before it.
  absl::Status ConvertTokensToSequence(absl::Span<const std::string> tokens, std::vector<int>* ids,
                                       std::vector<int>* offsets) const;
  // The words of the ids: a piece with the word-start mark starts a word
  // (without the mark), any other continues the word before it (or starts
  // the first one); "</s>" is dropped and ids outside the vocabulary add
  // nothing. `offsets` (optional) receives each word's first position in
  // `ids`.
  absl::Status ConvertSequenceToTokens(absl::Span<const int> ids, std::vector<std::string>* tokens,
                                       std::vector<int>* offsets) const;

  // Null until a Load succeeds.
  const vesk_nmt::Vocab* vocab() const { return vocab_.get(); }
  const tolvane::device::ops::WpmProcessorParams& params() const { return params_; }

 private:
  absl::Status Install(const tolvane::device::ops::WpmProcessorParams& params,
                       std::unique_ptr<nlp::WordPiecePreprocessor> model,
                       absl::string_view vocab_bytes, absl::string_view vocab_name);

  tolvane::device::ops::WpmProcessorParams params_;
  std::unique_ptr<nlp::WordPiecePreprocessor> model_;
  std::unique_ptr<vesk_nmt::Vocab> vocab_;
};

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PREPOSTPROCESSOR_WPM_PROCESSOR_H_
