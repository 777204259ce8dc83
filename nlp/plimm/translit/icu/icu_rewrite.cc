/*
 * Holds one ICU transliterator and replaces it through four kinds of load. LoadLanguage turns a
 * language code into an ID chain and ends in LoadIds; LoadFile reads rule text and ends in
 * LoadRules. Those two do the assigning to transliteration_, and only after a successful build, so
 * an error return leaves the former one in use. Rewrite runs text through whatever is held at the
 * time.
 */
#include "nlp/plimm/translit/icu/icu_rewrite.h"

#include <glog/logging.h>

#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/translit/icu_translit_rule_loader.h"
#include "i18n/translit/icu_transliteration.h"
#include "tolvane/device/mt/embedded/file_utils.h"

namespace translit {
namespace api {

// The table is built on the first call and never freed, so references to it stay valid through
// program exit. The transforms of a chain run from left to right: "el" is romanized first and
// loses its separate nonspacing marks last.
const absl::flat_hash_map<std::string, std::string>& LangIdToICUId() {
  static const auto* const table = new absl::flat_hash_map<std::string, std::string>{
      {"am", "Amharic-Latin/BGN; Any-Latin"},
      {"az", "Azerbaijani-Latin/BGN; Any-Latin"},
      {"be", "Belarusian-Latin; Any-Latin"},
      {"bg", "Bulgarian-Latin/BGN; Any-Latin"},
      {"bn", "Bengali-Latin; Any-Latin; PostprocessHan"},
      {"dv", "Maldivian-Latin/BGN; Any-Latin"},
      {"el", "Greek-Latin/UNGEGN; Any-Latin; [:Nonspacing Mark:]Remove"},
      {"fa", "Persian-Latin/BGN; Any-Latin"},
      {"gu", "Gujarati-Latin; Any-Latin; PostprocessHan"},
      {"hi", "PreprocessHindi; Any-Latin; PostprocessHindi"},
      {"hy", "Armenian-Latin/BGN; Any-Latin"},
      {"iw", "Hebrew-Latin/BGN;Any-Latin"},
      {"ka", "Georgian-Latin/BGN; Any-Latin"},
      {"kk", "Kazakh-Latin; Any-Latin"},
      {"kn", "Kannada-Latin; Any-Latin; PostprocessHan"},
      {"ko", "Hanja-Hangul; Any-Latin"},
      {"ky", "Kyrgyz-Latin; Any-Latin"},
      {"mk", "Macedonian-Latin/BGN; Any-Latin"},
      {"ml", "Malayalam-Latin_additional; Any-Latin"},
      {"mn", "Mongolian-Latin; Any-Latin"},
      {"mr", "Devanagari-Latin; Any-Latin; PostprocessHan"},
      {"ne", "Devanagari-Latin; Any-Latin; PostprocessHan"},
      {"or", "Oriya-Latin; Any-Latin; PostprocessHan"},
      {"pa", "Gurmukhi-Latin; Any-Latin; PostprocessHan"},
      {"ps", "Pashto-Latin/BGN; Any-Latin"},
      {"ru", "Russian-Latin_BGNqorvixfix; Any-Latin"},
      {"si", "Sinhalese-Latin; Any-Latin"},
      {"sr", "Serbian-Latin/BGN; Any-Latin"},
      {"ta", "Tamil-Latin; Any-Latin; PostprocessHan"},
      {"te", "Telugu-Latin; Any-Latin; PostprocessHan"},
      {"tg", "Tajik-Latin; Any-Latin"},
      {"th", "Thai-Latin; Any-Latin; PostprocessHan"},
      {"tk", "Turkmen-Latin/BGN; Any-Latin"},
      {"ug", "Uyghur-UyghurPhonemic; Any-Latin"},
      {"uk", "Ukrainian-Latin/BGN; Any-Latin"},
      {"uz", "Uzbek-Latin; Any-Latin"},
      {"yue", "Han-JyutpingBase; Any-Latin"},
      {"zh", "PolyphoneHan-Latin; Any-Latin"},
  };
  return *table;
}

IcuRewrite::IcuRewrite() = default;
IcuRewrite::~IcuRewrite() = default;
// The source of a move is left with a null transliterator, so its Rewrite then gives
// FailedPrecondition until something is loaded again.
IcuRewrite::IcuRewrite(IcuRewrite&&) = default;
IcuRewrite& IcuRewrite::operator=(IcuRewrite&&) = default;

absl::Status IcuRewrite::LoadLanguage(absl::string_view language) {
  const auto& table = LangIdToICUId();
  const auto it = table.find(std::string(language));
  std::string chain = kGenericIcuChain;
  if (it == table.end()) {
    LOG(INFO) << "No ICU translit ID available for language: '" << language
              << "'. Using the generic rule 'Any-Latin' for romanization.";
  } else {
    chain = it->second;
  }
  // Registration comes before LoadIds because a chain may name a built-in set. Its failure is held
  // back: a chain that builds all the same still loads, and the failure is told only in the
  // message of a chain that does not.
  const absl::Status registered = i18n_translit::ICUTransliteration::Init();
  absl::Status status = LoadIds(chain);
  if (!status.ok() && !registered.ok()) {
    // Most likely the chain names the rule set that failed to register.
    return absl::Status(
        status.code(),
        absl::StrCat(status.message(), "; built-in rule sets: ", registered.message()));
  }
  return status;
}

absl::Status IcuRewrite::LoadIds(absl::string_view ids) {
  // Callers may come here directly, without the Init of LoadLanguage, so the rule files are
  // mounted before the chain is created.
  i18n_translit::MountBuiltinRuleFiles();
  absl::StatusOr<std::unique_ptr<i18n_translit::ICUTransliteration>> created =
      i18n_translit::CreateICUInstance(ids);
  if (!created.ok()) return created.status();
  transliteration_ = *std::move(created);
  return absl::OkStatus();
}

absl::Status IcuRewrite::LoadRules(absl::string_view rules) {
  // Rules may name the built-in sets; one that failed to register makes
  // such rules fail to compile, which is reported below.
  i18n_translit::ICUTransliteration::Init().IgnoreError();
  absl::Status status;
  // The constructor reports through status, so the new object stays in a local until that is known
  // to be OK.
  auto transliteration = std::make_unique<i18n_translit::ICUTransliteration>(rules, &status);
  if (status.ok()) {
    transliteration_ = std::move(transliteration);
    return absl::OkStatus();
  }
  LOG(ERROR) << status;
  // ToString puts the name of the code before the text, so an invalid-argument error reads "Error:
  // INVALID_ARGUMENT: ..." in the message.
  return absl::Status(status.code(), absl::StrCat("Error: ", status.ToString()));
}

absl::Status IcuRewrite::LoadFile(absl::string_view path) {
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::vaultra::FileUtils::GetInstance().Read(path);
  if (!bytes.ok()) return bytes.status();
  // The view takes pointer and size from the buffer, which outlives the call, so the file needs no
  // terminating zero.
  return LoadRules(absl::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

absl::StatusOr<std::string> IcuRewrite::Rewrite(absl::string_view text) const {
  if (transliteration_ == nullptr) {
    return absl::FailedPreconditionError("No transliteration is loaded");
  }
  return transliteration_->Transliterate(text);
}

}  // namespace api
}  // namespace translit
