// One rewrite step over an ICU transliteration, loaded from a language (its
// chain in the language table), an ID chain, rule text or a rule file.
//
// A load that fails keeps what was held before; Rewrite before any
// successful load is a FailedPrecondition error. Not thread-safe while
// loading; Rewrite alone may run on several threads.
#ifndef NLP_PLIMM_TRANSLIT_ICU_ICU_REWRITE_H_
#define NLP_PLIMM_TRANSLIT_ICU_ICU_REWRITE_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/translit/transliteration.h"

namespace translit {
namespace api {

// Language code (exact, case-sensitive) to ICU transform-ID chain.
const absl::flat_hash_map<std::string, std::string>& LangIdToICUId();

// The chain used for languages without a row.
inline constexpr char kGenericIcuChain[] = "Any-Latin";

class IcuRewrite {
 public:
  IcuRewrite();
  ~IcuRewrite();
  IcuRewrite(IcuRewrite&&);
  IcuRewrite& operator=(IcuRewrite&&);

  // The language's chain (kGenericIcuChain, with an info log, when it has
  // none), after registering the built-in rule sets. When the chain cannot
  // be built and a built-in set failed to register, the error names both.
  absl::Status LoadLanguage(absl::string_view language);
  // A compound ID chain; ICU's error when it cannot be built.
  absl::Status LoadIds(absl::string_view ids);
  // Rule text; a compile error is logged and returned as "Error: " + its
  // text, with its code.
  absl::Status LoadRules(absl::string_view rules);
  // The rule text of a file; the read error as it is.
  absl::Status LoadFile(absl::string_view path);

  absl::StatusOr<std::string> Rewrite(absl::string_view text) const;

 private:
  std::unique_ptr<i18n_translit::Transliteration> transliteration_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_ICU_ICU_REWRITE_H_
