/*
 * Reduces the various spellings of a language pair to one canonical label and fills variables into
 * component specs. The label routines differ only in how they pull two codes out of their input;
 * they then meet in Label, which normalises each code through GetNormalizedBcp47Code. That shared
 * end is what makes their results comparable as table keys. The functions keep no state.
 */
#include "nlp/preproc/varnel_light/varnel_light_utilities.h"

#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "i18n/languages/language_util.h"
#include "nlp/common/language_names.h"
#include "nlp/components/component_utilities.h"
#include "nlp/nmt/data/language_util.h"

namespace nlp {
namespace {

constexpr char kSourcePrefix[] = "mttrain_srclang=";
constexpr char kTargetPrefix[] = "mttrain_trglang=";

// The order of the tests matters: "ga" is settled before the name lookup, and a text is tried as a
// language name before it is treated as a code. "German" therefore takes the name branch.
std::string GetNormalizedBcp47Code(absl::string_view code) {
  if (code.empty()) return "und";
  if (absl::EqualsIgnoreCase(code, "ga")) return "ga";
  i18n::languages::Language language;
  if (i18n::languages::LanguageFromName(code, &language)) {
    return nmt::data::NormalizeLanguageCode(language);
  }
  return nmt::data::NormalizeLanguageCode(code);
}

std::string Label(absl::string_view source, absl::string_view target) {
  return absl::StrCat(kSourcePrefix, GetNormalizedBcp47Code(source), ",", kTargetPrefix,
                      GetNormalizedBcp47Code(target));
}

void RewriteSpecs(google::protobuf::RepeatedPtrField<std::string>* specs,
                  const std::vector<std::pair<std::string, std::string>>& replacements) {
  for (std::string& spec : *specs) spec = absl::StrReplaceAll(spec, replacements);
}

}  // namespace

constexpr char VarnelLightUtilities::kDefaultLabel[];

// For "x=EN-us,y=German" the values are "EN-us" and "German", which normalise to en and de.
// Position alone decides which is the source.
absl::StatusOr<std::string> VarnelLightUtilities::GetNormalizedConfig(absl::string_view label) {
  if (label.empty()) return std::string(kDefaultLabel);
  std::vector<absl::string_view> values;
  for (absl::string_view field : absl::StrSplit(label, ',')) {
    const size_t equals = field.find('=');
    // Only the first '=' separates, so "x=a=b" has the value "a=b". A field without '=' still
    // counts as a field, with an empty value, which is why "en,de" is accepted and gives "und"
    // twice.
    values.push_back(equals == absl::string_view::npos ? absl::string_view()
                                                       : field.substr(equals + 1));
  }
  if (values.size() != 2) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse label '", label, "'"));
  }
  return Label(values[0], values[1]);
}

std::string VarnelLightUtilities::GetNormalizedConfig(absl::string_view source,
                                                      absl::string_view target) {
  return Label(source, target);
}

std::string VarnelLightUtilities::GetNormalizedConfig(
    const std::pair<i18n::languages::Language, i18n::languages::Language>& languages) {
  const auto name = [](i18n::languages::Language language) -> std::string {
    // The name may be null, and building a std::string from a null pointer is undefined, so it is
    // turned into an empty text, which becomes "und".
    const char* text = i18n::languages::LanguageName(language);
    return text == nullptr ? std::string() : std::string(text);
  };
  return Label(name(languages.first), name(languages.second));
}

std::string VarnelLightUtilities::MakeLabel(absl::string_view text) {
  // Splitting yields at least one piece even for an empty text, so parts[0] exists; parts[1] has
  // to be checked.
  const std::vector<absl::string_view> parts = absl::StrSplit(text, absl::MaxSplits(':', 2));
  return Label(parts[0], parts.size() > 1 ? parts[1] : absl::string_view());
}

std::pair<std::string, std::string> VarnelLightUtilities::GetLanguageCodePair(
    absl::string_view label) {
  // The prefixes are removed by their exact text, so other field names, as in "x=en", are not
  // stripped. bare must outlive parts, whose views point into it.
  const std::string bare = absl::StrReplaceAll(label, {{kSourcePrefix, ""}, {kTargetPrefix, ""}});
  const std::vector<absl::string_view> parts = absl::StrSplit(bare, absl::MaxSplits(',', 1));
  const auto code = [](absl::string_view text) {
    return GetNormalizedBcp47Code(GetLanguageCode(text).ToString());
  };
  return {code(parts[0]), code(parts.size() > 1 ? parts[1] : absl::string_view())};
}

vesk_nn::VarnelPB VarnelLightUtilities::RewriteVarnelProto(
    const vesk_nn::VarnelPB& config, const std::map<std::string, std::string>& variables) {
  vesk_nn::VarnelPB rewritten = config;
  std::vector<std::pair<std::string, std::string>> replacements;
  for (const auto& [name, value] : variables) {
    // The braces are part of the searched text, so a variable "a" does not touch "${ab}".
    replacements.emplace_back(absl::StrCat("${", name, "}"), value);
  }
  RewriteSpecs(rewritten.mutable_extended_preproc_components(), replacements);
  RewriteSpecs(rewritten.mutable_extended_preproc_components_src(), replacements);
  RewriteSpecs(rewritten.mutable_extended_preproc_components_trg(), replacements);
  return rewritten;
}

// Names from all the scanned specs gather in one set, so a variable used twice is listed once.
std::set<std::string> VarnelLightUtilities::GetVariables(const vesk_nn::VarnelPB& config) {
  std::set<std::string> names;
  for (const std::string& spec : config.extended_preproc_components()) {
    ComponentUtilities::GetVariables(ComponentUtilities::GetComponentOptions(spec, ':'), &names);
  }
  return names;
}

bool VarnelLightUtilities::HasVariables(const vesk_nn::VarnelPB& config) {
  return !GetVariables(config).empty();
}

}  // namespace nlp
