/*
 * Sets up the language fields and handles the named string options that a preprocessing call
 * carries. Two of the constructors derive `language` or `language_code` through the i18n
 * converters, while the two-argument one stores both as given. The named options sit in a public
 * map, which AddOptions fills without overwriting and which callers may also write directly.
 */
#include "nlp/preproc/internal/extended_preproc_options.h"

#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_enum_language_code_converter.h"
#include "nlp/components/component_utilities.h"
#include "nlp/nmt/data/language_util.h"

namespace nlp {

// Before C++17, a static constexpr member that is bound to a reference needs a definition outside
// the class, or the program fails to link.
constexpr char ExtendedPreprocOptions::k2formality[];
constexpr char ExtendedPreprocOptions::k2gender[];
constexpr char ExtendedPreprocOptions::k2xx[];
constexpr char ExtendedPreprocOptions::k4yy[];
constexpr char ExtendedPreprocOptions::kApplyUpp2OnTokenizedText[];
constexpr char ExtendedPreprocOptions::kBudget[];
constexpr char ExtendedPreprocOptions::kConcatContext[];
constexpr char ExtendedPreprocOptions::kDataSources[];
constexpr char ExtendedPreprocOptions::kIsolateIntersegmentWhitespace[];
constexpr char ExtendedPreprocOptions::kSkelvoOffset[];
constexpr char ExtendedPreprocOptions::kPrefixTag[];
constexpr char ExtendedPreprocOptions::kPreprocTodo[];
constexpr char ExtendedPreprocOptions::kRandomSeed[];
constexpr char ExtendedPreprocOptions::kStoreModes[];
constexpr char ExtendedPreprocOptions::kTags[];
constexpr char ExtendedPreprocOptions::kTrainingType[];

ExtendedPreprocOptions::ExtendedPreprocOptions(
    i18n::languages::Language language, absl::string_view language_code)
    : language(language), language_code(language_code) {}

ExtendedPreprocOptions::ExtendedPreprocOptions(
    i18n::languages::Language language)
    : language(language),
      language_code(i18n_identifiers::LanguageEnumLanguageCodeConverter::
                        GetSingleton()
                            .FromOther(language)
                            .ToString()) {}

ExtendedPreprocOptions::ExtendedPreprocOptions(absl::string_view code,
                                               bool normalize)
    : language_code(code) {
  if (normalize) language_code = nlp::nmt::data::NormalizeLanguageCode(code);
  // Parses the code as passed, not the normalised one, so "pt-BR" first matches PORTUGUESE_B even
  // with `normalize` set.
  const i18n_identifiers::LanguageCode parsed =
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(code);
  language = i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()
                 .ToOtherBestMatch(parsed);
  // Brings the enum in line with the stored code: "pt-BR" normalises to "pt" and ends as
  // PORTUGUESE, while "pt-PT" keeps its region and its match.
  if (normalize && language_code == "pt") {
    language = i18n::languages::PORTUGUESE;
  }
}

absl::optional<std::string> ExtendedPreprocOptions::GetOption(
    absl::string_view key) const {
  auto it = options.find(std::string(key));
  if (it == options.end()) return absl::nullopt;
  return it->second;
}

bool ExtendedPreprocOptions::HasOption(absl::string_view key) const {
  return options.count(std::string(key)) != 0;
}

void ExtendedPreprocOptions::AddOptions(absl::string_view text) {
  ComponentUtilities::OptionList pairs;
  ComponentUtilities::ParseOptionsString(text, &pairs);
  // emplace leaves a present key alone: with "2xx" already "de", the text
  // "2xx=fr:budget=10:budget=20" adds only budget, as "10".
  for (auto& pair : pairs) options.emplace(pair.first, std::move(pair.second));
}

void ExtendedPreprocOptions::SetSkelvoOptions() {
  token_separators = " \t";
  // A tab now parts tokens only, and a newline is no separator at all.
  segment_separators.clear();
}

}  // namespace nlp
