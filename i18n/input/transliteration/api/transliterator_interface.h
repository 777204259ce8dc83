// A transliterator: turns text of one language pair into the best text of
// its decoder, or into its best few. Made by a TransliteratorFactory (which
// it must not outlive) and owned by the caller; it keeps decoding state
// between the steps of one call, so one caller at a time.
#ifndef I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_INTERFACE_H_
#define I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_INTERFACE_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace transliteration {

// One transliteration of a text and its score.
struct Result {
  std::string text;
  float score = 0.0f;
};

class TransliteratorInterface {
 public:
  virtual ~TransliteratorInterface() = default;
  // The best transliteration of `text`; "" when the decoder has none.
  virtual std::string Transliterate(absl::string_view text) = 0;
  // The best `k` transliterations in rank order; none when k <= 0.
  virtual std::vector<Result> Transliterate(absl::string_view text, int k) = 0;
  // Whether the decoder takes `text` whole: a text over its input limit is
  // refused and gives "" (and no results). Callers cut longer text into
  // pieces that fit. Decoders without a limit take everything.
  virtual bool FitsInput(absl::string_view text) {
    static_cast<void>(text);
    return true;
  }
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_INTERFACE_H_
