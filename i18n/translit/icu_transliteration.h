// A transliteration backed by one ICU transliterator, built from a compound
// transform-ID chain ("Greek-Latin/UNGEGN; Any-Latin") or from rule text.
//
// Init() registers the program's own rule sets with ICU (through
// ICUTranslitRuleLoader) so that chains can name them; it runs its work once
// per process and is safe to call from any thread.
//
// Nothing here ends the process on bad input: a chain ICU cannot build and
// rules ICU cannot compile come back as statuses, and a transliteration
// whose rules failed to compile returns its input unchanged.
#ifndef I18N_TRANSLIT_ICU_TRANSLITERATION_H_
#define I18N_TRANSLIT_ICU_TRANSLITERATION_H_

#include <unicode/translit.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/translit/transliteration.h"

namespace i18n_translit {

// The prefix of the ID given to transliterators built from rule text; the
// rest is "#" and the decimal fingerprint of the rules. Such IDs are never
// registered with ICU.
inline constexpr char kRuleTextIdPrefix[] = "i18n_translit-rules";

class ICUTransliteration : public Transliteration {
 public:
  // Compiles `rules` (forward direction). On failure the object is empty
  // (Transliterate returns its input) and, when `*status` is still OK, it
  // receives "Error parsing rule" with ICU's parse-error detail. `status`
  // must not be null.
  ICUTransliteration(absl::string_view rules, absl::Status* status);
  ~ICUTransliteration() override;

  ICUTransliteration(const ICUTransliteration&) = delete;
  ICUTransliteration& operator=(const ICUTransliteration&) = delete;

  std::string Transliterate(absl::string_view text) const override;

  // Whether a transliterator was built.
  bool ok() const { return delegate_ != nullptr; }
  // The ICU ID of the transliterator ("" when empty).
  std::string id() const;

  // Registers the program's own rule sets (RegisteredRuleSetIds(), in that
  // order) with ICU, once per process; later calls wait for the first and
  // return its result. A set that fails is logged and skipped (chains that
  // name it fail to build; the others work); the result is the first
  // failure.
  static absl::Status Init();
  // The 27 rule-set IDs Init registers, in order.
  static const std::vector<std::string>& RegisteredRuleSetIds();

 private:
  friend absl::StatusOr<std::unique_ptr<ICUTransliteration>> CreateICUInstance(
      absl::string_view ids);
  explicit ICUTransliteration(std::unique_ptr<icu::Transliterator> delegate);

  std::unique_ptr<icu::Transliterator> delegate_;
};

// A transliteration for the compound ID chain `ids` (ASCII), forward. A
// chain ICU cannot build gives its error with the message "Creating
// transliterator " + ids and the parse-error detail.
absl::StatusOr<std::unique_ptr<ICUTransliteration>> CreateICUInstance(absl::string_view ids);

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_ICU_TRANSLITERATION_H_
