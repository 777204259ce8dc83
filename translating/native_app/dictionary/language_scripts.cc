#include "translating/native_app/dictionary/language_scripts.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"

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
  static absl::Mutex mutex(absl::kConstInit);
  static auto* const made = new std::map<std::string, std::vector<UScriptCode>>();
  absl::MutexLock lock(&mutex);
  const auto [found, inserted] = made->try_emplace(std::string(language));
  if (!inserted || language.empty()) return found->second;
  AddScripts(found->first.c_str(), &found->second);
  if (found->second.empty()) return found->second;
  const auto row = std::lower_bound(
      std::begin(kLocaleScripts), std::end(kLocaleScripts), language,
      [](const auto& entry, absl::string_view code) { return absl::string_view(entry.language) < code; });
  if (row != std::end(kLocaleScripts) && absl::string_view(row->language) == language) {
    for (absl::string_view script : absl::StrSplit(row->scripts, ' ')) {
      AddScripts(std::string(script).c_str(), &found->second);
    }
  }
  return found->second;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
