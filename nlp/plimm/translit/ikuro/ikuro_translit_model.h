// The romanizer engine of Japanese, registered as "IkuroTranslitModel": the
// reverse converter reads a piece of text as hiragana (words found by the
// tokenizer over the package's "model.data" data set), and
// HiraganaToRomajiTranslitModel writes the reading in romaji.
//
// The model comes from a model directory (the file is read into a buffer
// the engine owns) or from the package's file handles (the mapped bytes are
// read in place while the engine keeps the handle; a handle whose bytes do
// not start at a 4-aligned address is copied into an aligned buffer first,
// since the data set is read as 32-bit words).
//
// After Load, ApplyModel is const and keeps no state between calls, so one
// engine serves several threads at once.
#ifndef NLP_PLIMM_TRANSLIT_IKURO_IKURO_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_IKURO_IKURO_TRANSLIT_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/reverse_converter/japanese_reverse_converter.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/ikuro/hiragana_to_romaji_translit_model.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

class IkuroTranslitModel : public TranslitModelInterface {
 public:
  static constexpr char kIkuroModelFileName[] = "model.data";

  IkuroTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                     absl::string_view rapid_response, int top_k, absl::string_view service);
  ~IkuroTranslitModel() override;

  // The rapid-response rules, then the model from the directory when a
  // path is configured, else from the file handles. A data set that does
  // not read fails the load with an internal error.
  absl::Status Load() override;
  absl::Status InitFromFileHandle(const tolvane::device::mt::embedded::ResourceMap& handles);
  absl::Status InitFromModelDir(absl::string_view model_dir);

  // The romaji of the piece's reading; the piece itself when it has none
  // (empty, or longer than the tokenizer takes).
  std::string ApplyModel(absl::string_view text) const override;

 private:
  // Builds the converter over `size` bytes at `data` (4-aligned, kept alive
  // by this engine).
  absl::Status InitConverter(const char* data, size_t size, absl::string_view source);

  std::unique_ptr<uint32_t[]> model_bytes_;  // the model when the engine holds a copy
  std::unique_ptr<i18n_ikuro::JapaneseReverseConverterInterface> reverse_converter_;
  std::unique_ptr<HiraganaToRomajiTranslitModel> hiragana_converter_;
  tolvane::device::mt::embedded::ResourceMap file_handles_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_IKURO_IKURO_TRANSLIT_MODEL_H_
