// A romanizer: writes text of one language in Latin script. The engine builds
// the romanizers of a package's two languages when the package loads, holds
// them read-only while it stays loaded, and applies one to a request's text,
// word by word, only when the request asks for transliteration.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace translit {
namespace api {

class TranslitModel {
 public:
  virtual ~TranslitModel() = default;
  // Reads the model's files; a model handed out is loaded already.
  virtual absl::Status Load() = 0;
  // The romanization of the text.
  virtual std::string GetTransliteration(absl::string_view text) const = 0;
  // The best romanizations with their scores, best first.
  virtual std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const = 0;
  // A description of the model for diagnostics.
  virtual std::string Info() const = 0;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_H_
