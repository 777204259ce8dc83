// FSTTranslitModel: the romanizer engine over a cascade of weighted
// finite-state transducers (see fst_decoder.h).
//
// The model is read from the configured model path or, when that is empty,
// from the package's files:
//  - model path: an FST file (whatever its name); or a directory holding
//    "fst_model_options.pb", which names the cascade's FST files and may ask
//    for a space after digits; or a directory holding "model.fst"; a
//    missing path ending with "model.fst" is tried as it is, any other with
//    "model.fst" appended; options that name a file outside the directory
//    (an empty name or a ".." component) are refused;
//  - file map: the handle of "model.fst" (any options file is ignored); the
//    engine keeps the handle while it lives.
// The stored cascade maps romanized text to native script; the engine
// decodes native text with it inverted.
//
// Registered as "FSTTranslitModel": link this library whole.
#ifndef NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODEL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/fst/fst_decoder.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

class FSTTranslitModel : public TranslitModelInterface {
 public:
  static constexpr char kDefaultModelFileName[] = "model.fst";
  static constexpr char kModelOptionsFileName[] = "fst_model_options.pb";

  FSTTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k, absl::string_view service);
  ~FSTTranslitModel() override;

  // Rapid-response rules first, then the decoder (see the file comment).
  absl::Status Load() override;
  // Up to top_k transliterations of the whole text with their costs; no
  // rapid-response rules and no splitting at spaces apply here.
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  std::string ApplyModel(absl::string_view text) const override;

  absl::Status InitFromModelDir(absl::string_view model_path);
  absl::Status InitFromFileHandle(const tolvane::device::mt::embedded::ResourceMap& map);

  // Null until Load succeeds.
  const FstDecoder* decoder() const { return decoder_.get(); }

 private:
  std::unique_ptr<FstDecoder> decoder_;
  tolvane::device::mt::embedded::ResourceMap file_handles_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODEL_H_
