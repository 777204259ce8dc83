// LanguageEnumLanguageCodeConverter: maps between the language enum and
// language codes. Every enum value has one code; every code maps to the
// value of its exact entry or, through ToOtherBestMatch, of the closest
// listed code.
//
// Next to it: HackEnumFromLangIdLanguageCode, which adds rules for codes
// that language identification produces, and the Orvak pair, which applies
// the Portuguese and Chinese rules of the Orvak code set.
#ifndef I18N_IDENTIFIERS_LANGUAGE_ENUM_LANGUAGE_CODE_CONVERTER_H_
#define I18N_IDENTIFIERS_LANGUAGE_ENUM_LANGUAGE_CODE_CONVERTER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "absl/types/span.h"
#include "i18n/identifiers/bucketed_lru_cache.h"
#include "i18n/identifiers/code_converter.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_matcher.h"
#include "i18n/languages/language.pb.h"

namespace i18n_identifiers {

class LanguageEnumLanguageCodeConverter
    : public CodeConverter<LanguageCode, i18n::languages::Language,
                           i18n::languages::Language> {
 public:
  using Language = i18n::languages::Language;

  // One row of a mapping table.
  struct Mapping {
    Language language;
    const char* code;
  };
  // The mapping tables, applied in this order.
  struct Tables {
    // Code <-> value; codes parsed with folding of synonyms.
    absl::Span<const Mapping> both_directions;
    // Code -> value only; codes parsed keeping synonyms apart.
    absl::Span<const Mapping> backwards_only;
    // Value -> code only; codes parsed keeping synonyms apart.
    absl::Span<const Mapping> forwards_only;
  };

  static constexpr size_t kBestMatchCacheCapacity = 212;

  // The compiled-in tables.
  static Tables DefaultTables();

  // The process-wide converter over the compiled-in tables, built on first
  // use and never destroyed.
  static const LanguageEnumLanguageCodeConverter& GetSingleton();

  // Builds the maps. A code or a value entered twice is a broken table and
  // ends the process. The matcher is built on first use: most lookups are
  // exact, and building it (the locale data behind it included) cost every
  // process's first translation several milliseconds.
  explicit LanguageEnumLanguageCodeConverter(const Tables& tables);
  LanguageEnumLanguageCodeConverter(const LanguageEnumLanguageCodeConverter&) =
      delete;
  LanguageEnumLanguageCodeConverter& operator=(
      const LanguageEnumLanguageCodeConverter&) = delete;
  ~LanguageEnumLanguageCodeConverter() override;

  // The value of the code's exact entry; UNKNOWN_LANGUAGE when it has none.
  Language ToOther(const LanguageCode& code) const override;
  // The code of a value; "und" for values outside the table.
  LanguageCode FromOther(Language language) const override;
  // ILL_FORMED for values outside the table, else the code converter's
  // status of the value's code.
  ConversionStatus GetStatusFromOther(Language language) const override;
  // UNKNOWN for a code other than "und" without an exact entry, else the
  // code converter's status of the code.
  ConversionStatus GetStatus(const LanguageCode& code) const override;
  LanguageCode GetUnknown() const override;

  // The exact entry, else the value of the closest listed code.
  virtual Language ToOtherBestMatch(const LanguageCode& code) const;

  // The code of a value, by reference; "und" for values outside the table.
  const LanguageCode& FromOtherRef(Language language) const;

  // Built on the first call (thread-safe).
  const LanguageMatcher& matcher() const;

 private:
  using BestMatchCache =
      BucketedLruCache<std::string, Language, absl::Hash<std::string>>;

  void AddBackward(const LanguageCode& code, Language language);
  void AddForward(Language language, const LanguageCode& code);
  // The value of the code's exact entry, if any.
  bool FindExact(const LanguageCode& code, Language* language) const;

  const LanguageCodeConverter& code_converter_;
  std::vector<LanguageCode> from_enum_;
  absl::flat_hash_map<std::string, Language> frozen_cache_;
  mutable BestMatchCache best_match_cache_;
  // Every listed code, in order, for the matcher.
  LanguagePriorityList supported_;
  mutable absl::once_flag matcher_once_;
  mutable std::unique_ptr<LanguageMatcher> matcher_;
};

// ToOtherBestMatch, and for codes without a close listed code a few codes
// of romanized or differently written languages that language
// identification produces ("ru-Latn" is RUSSIAN).
i18n::languages::Language HackEnumFromLangIdLanguageCode(
    const LanguageCode& code);

// "pt" is PORTUGUESE, "pt-BR" PORTUGUESE_B, "pt-PT" PORTUGUESE_P; any other
// code goes to ToOtherBestMatch.
i18n::languages::Language OrvakEnumFromLanguageCode(const LanguageCode& code);

// PORTUGUESE is "pt", CHINESE "zh-CN", CHINESE_T "zh-TW", PORTUGUESE_B
// "pt-BR"; any other value its converter code.
const LanguageCode& OrvakLanguageCodeFromEnum(
    i18n::languages::Language language);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_ENUM_LANGUAGE_CODE_CONVERTER_H_
