/*
 * Wraps one ICU transliterator, made either from rule text or from a chain of transform IDs. Text
 * is converted from UTF-8 to ICU's UTF-16 string, changed in place and converted back. Chains that
 * name the program's own rule sets need Init() to have run first, since ICU finds those sets in
 * its registry. Rule text needs no registration: it is compiled straight into the object.
 */
#include "i18n/translit/icu_transliteration.h"

#include <glog/logging.h>
#include <unicode/parseerr.h>

#include <cinttypes>
#include <utility>

#include "absl/base/call_once.h"
#include "absl/strings/str_cat.h"
#include "i18n/translit/icu_translit_rule_loader.h"
#include "i18n/utils/icu_error_space.h"
#include "i18n/utils/icu_string_conversions.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_translit {

ICUTransliteration::ICUTransliteration(std::unique_ptr<icu::Transliterator> delegate)
    : delegate_(std::move(delegate)) {}

ICUTransliteration::ICUTransliteration(absl::string_view rules, absl::Status* status) {
  CHECK(status != nullptr);
  // The ID derives from the rule text, so equal rules give equal IDs in id() and in error
  // messages.
  const std::string id = absl::StrCat(kRuleTextIdPrefix, "#", Fingerprint2011(rules));
  icu::ErrorCode error;
  UParseError parse_error{};
  delegate_.reset(icu::Transliterator::createFromRules(
      icu::UnicodeString::fromUTF8(id), i18n_utils::UnicodeStringFromStringPiece(rules),
      UTRANS_FORWARD, parse_error, error));
  if (error.isFailure() || delegate_ == nullptr) {
    // Dropping whatever ICU returned keeps the rule that a failed object is empty, on which ok()
    // and Transliterate() rely.
    delegate_.reset();
    if (error.isSuccess()) error.set(U_MEMORY_ALLOCATION_ERROR);
    absl::Status failure =
        i18n_utils::MoveIcuErrorIntoStatus(&error, "Error parsing rule", parse_error);
    // An error already in `*status` is kept, so one status can serve several constructions and
    // hold the first failure. The caller then has to ask ok() about each object.
    if (status->ok()) *status = std::move(failure);
  }
}

ICUTransliteration::~ICUTransliteration() = default;

std::string ICUTransliteration::Transliterate(absl::string_view text) const {
  if (delegate_ == nullptr) return std::string(text);
  icu::UnicodeString string = i18n_utils::UnicodeStringFromStringPiece(text);
  // ICU rewrites the string in place; it is a local copy, so the caller's text stays as it was.
  delegate_->transliterate(string);
  return i18n_utils::StringFromUnicodeString(string);
}

std::string ICUTransliteration::id() const {
  std::string id;
  if (delegate_ != nullptr) delegate_->getID().toUTF8String(id);
  return id;
}

const std::vector<std::string>& ICUTransliteration::RegisteredRuleSetIds() {
  // Allocated once and not freed, so the returned reference stays valid through process exit.
  static const std::vector<std::string>* const ids = new std::vector<std::string>{
      "Belarusian-Latin",
      "PolyphoneHan-Latin",
      "PreprocessHan",
      "PostprocessHan",
      "Hanja-Hangul",
      "VietnameseUnaccent",
      "Han-JyutpingBase",
      "Italian-Katakana",
      "Arabic_Latin_UNGEGN",
      "Russian-Latin_BGNqorvixfix",
      "Khmer-Latin_zelunor",
      "Lao-Latin",
      "Kyrgyz-Latin",
      "Kazakh-Latin",
      "Uzbek-Latin",
      "Mongolian-Latin",
      "Tajik-Latin",
      "Sinhalese-Latin",
      "Malayalam-Latin_additional",
      "Tibetan-Latin",
      "Tifinagh-Latin",
      "PostprocessArabic",
      "PreprocessArabic",
      "PostprocessHindi",
      "PreprocessHindi",
      "Persian-Latin",
      "Uyghur-UyghurPhonemic",
  };
  return *ids;
}

absl::Status ICUTransliteration::Init() {
  static absl::once_flag once;
  // A pointer, so that the stored status has no destructor to run at exit while other threads may
  // still read it.
  static absl::Status* result = nullptr;
  absl::call_once(once, [] {
    MountBuiltinRuleFiles();
    absl::Status first_failure;
    for (const std::string& id : RegisteredRuleSetIds()) {
      absl::Status status = ICUTranslitRuleLoader::load(id);
      if (!status.ok()) {
        LOG(ERROR) << "Cannot register the built-in rule set " << id << ": " << status;
        // Update() keeps an error that is already there, so later failures are logged but do not
        // replace the first.
        first_failure.Update(status);
      }
    }
    // Set inside the once-block: call_once returns to each caller after the block has finished, so
    // the pointer is not null below.
    result = new absl::Status(std::move(first_failure));
  });
  return *result;
}

absl::StatusOr<std::unique_ptr<ICUTransliteration>> CreateICUInstance(absl::string_view ids) {
  icu::ErrorCode error;
  UParseError parse_error{};
  std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8(icu::StringPiece(ids.data(), static_cast<int32_t>(ids.size()))),
      UTRANS_FORWARD, parse_error, error));
  // A null result with a success code becomes an allocation error, so the status check below also
  // protects the new object from an empty delegate.
  if (error.isSuccess() && transliterator == nullptr) error.set(U_MEMORY_ALLOCATION_ERROR);
  absl::Status status = i18n_utils::MoveIcuErrorIntoStatus(
      &error, absl::StrCat("Creating transliterator ", ids), parse_error);
  if (!status.ok()) return status;
  // The constructor is private and open to this function as a friend; std::make_unique could not
  // call it.
  return std::unique_ptr<ICUTransliteration>(new ICUTransliteration(std::move(transliterator)));
}

}  // namespace i18n_translit
