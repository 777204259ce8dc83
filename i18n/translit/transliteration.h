// A text-to-text transliteration. Implementations are immutable once built,
// so one object may serve several threads unless it says otherwise.
#ifndef I18N_TRANSLIT_TRANSLITERATION_H_
#define I18N_TRANSLIT_TRANSLITERATION_H_

#include <string>

#include "absl/strings/string_view.h"

namespace i18n_translit {

class Transliteration {
 public:
  virtual ~Transliteration() = default;
  // The transliteration of UTF-8 `text`, as UTF-8.
  virtual std::string Transliterate(absl::string_view text) const = 0;
};

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_TRANSLITERATION_H_
