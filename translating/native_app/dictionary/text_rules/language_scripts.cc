#include "translating/native_app/dictionary/text_rules/language_scripts.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "absl/strings/str_split.h"
#include "util/thread/made_once_per_key.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The languages of ICU's locales that name a script (sr_Latn, zh_Hant), in
// the order of the codes, with the scripts those locales name. The locale
// list is ICU's data; a walk over it costs some millions of instructions,
// at the first sentence of each language.
constexpr struct {
  const char* language;
  const char* scripts;
} kLocaleScripts[] = {
    {"az", "Cyrl Latn"}, {"bs", "Cyrl Latn"}, {"ff", "Adlm Latn"}, {"hi", "Latn"},
    {"ks", "Arab Deva"}, {"mni", "Beng"},     {"pa", "Arab Guru"}, {"sat", "Olck"},
    {"sd", "Arab Deva"}, {"shi", "Latn Tfng"}, {"sr", "Cyrl Latn"}, {"su", "Latn"},
    {"uz", "Arab Cyrl Latn"}, {"vai", "Latn Vaii"}, {"yue", "Hans Hant"}, {"zh", "Hans Hant"},
};

// Adds the scripts ICU gives for `name` (a language or a script code) to
// `scripts`, each once.
void AddScripts(const char* name, std::vector<UScriptCode>* scripts) {
  UScriptCode codes[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t count = uscript_getCode(name, codes, 8, &status);
  if (U_FAILURE(status)) return;
  for (int32_t i = 0; i < count; ++i) {
    if (std::find(scripts->begin(), scripts->end(), codes[i]) == scripts->end()) {
      scripts->push_back(codes[i]);
    }
  }
}

}  // namespace

const std::vector<UScriptCode>& ScriptsOf(absl::string_view language) {
  static auto* const made = new ::util::MadeOncePerKey<std::vector<UScriptCode>>();
  return made->Get(language, [](const std::string& language) {
    std::vector<UScriptCode> scripts;
    if (language.empty()) return scripts;
    AddScripts(language.c_str(), &scripts);
    if (scripts.empty()) return scripts;
    const auto row = std::lower_bound(
        std::begin(kLocaleScripts), std::end(kLocaleScripts), language,
        [](const auto& entry, const std::string& code) { return entry.language < code; });
    if (row != std::end(kLocaleScripts) && row->language == language) {
      for (absl::string_view script : absl::StrSplit(row->scripts, ' ')) {
        AddScripts(std::string(script).c_str(), &scripts);
      }
    }
    return scripts;
  });
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
