/*
 * Turns a package's settings into a preprocessor and a lookup table of configurations, then uses
 * them to cut and prepare source text and to finish translations. Create does all the building
 * through Init, which indexes the configurations by label, checks the component options, creates
 * the preprocessor and validates each to-do against it. Preprocess picks a configuration by
 * normalized codes and runs its to-do. Postprocess uses no configuration: it works from the target
 * code, the period flag that Preprocess reported and a process-wide postprocessor selector.
 */
#include "translating/offline/prepostprocessor/prepostprocessor.h"

#include <glog/logging.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_enum_language_code_converter.h"
#include "i18n/utf8/utf8_string_utils.h"
#include "nlp/components/component_utilities.h"
#include "nlp/nmt/data/language_util.h"
#include "nlp/postproc/legacy/postprocessor_selector.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

// Cannot collide with a pair's label, because Label puts a dot between the two codes.
constexpr char kDefaultLabel[] = "default";

// Sentence-end marks, each sorted by bytes.
constexpr absl::string_view kGeneralSet[] = {
    ".",                         // U+002E
    "\xDB\x94",                  // U+06D4
    "\xE0\xA5\xA4",              // U+0964
    "\xE0\xBC\x8D",              // U+0F0D
    "\xE1\x81\x8B",              // U+104B
    "\xE1\x8D\xA1\xE1\x8D\xA1",  // U+1361 U+1361
    "\xE1\x8D\xA2",              // U+1362
    "\xE1\x9F\x94",              // U+17D4
    "\xE3\x80\x82",              // U+3002
};
// Differs from the general set in taking ":" as a sentence end: "Barev:" loses its colon for "hy",
// while "Hallo:" keeps it for "de". A new entry must keep the byte order, since the lookup is a
// binary search.
constexpr absl::string_view kArmenianSet[] = {
    ".",             // U+002E
    ":",             // U+003A
    "\xD6\x89",      // U+0589
    "\xE3\x80\x82",  // U+3002
};

// Component options a package may not use: those whose value names a file,
// and the variables of a splitter's inner component options, which would rewrite them
// after they were checked.
constexpr absl::string_view kRefusedOptions[] = {"model", "spm_model", "wpm_model", "model_file",
                                                 "varnel_map"};
// The option of a sub-sentence splitter that holds an inner spec list.
constexpr absl::string_view kInnerSpecsOption = "epp_components";

// Compares whole symbols, so a multi-byte mark matches only when all its bytes are given. The
// search is correct only on a sorted array.
template <size_t N>
bool Contains(const absl::string_view (&set)[N], absl::string_view symbol) {
  return std::binary_search(std::begin(set), std::end(set), symbol);
}

bool IsSentenceEndSymbol(absl::string_view target_language, absl::string_view symbol) {
  return target_language == "hy" ? Contains(kArmenianSet, symbol) : Contains(kGeneralSet, symbol);
}

// The bytes of the text's last character (from its last byte that is not
// a UTF-8 continuation byte).
absl::string_view LastCharacter(absl::string_view text) {
  // The text must not be empty, or the subtraction would wrap around; Postprocess returns early on
  // an empty translation.
  size_t start = text.size() - 1;
  // Steps back over continuation bytes, but never takes more than four bytes, the longest UTF-8
  // character. For a text ending in E3 80 82, start moves from 82 to 80 to E3 and stops there,
  // giving the three bytes of U+3002.
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return text.substr(start);
}

// Both storing and looking up go through this normalization, so a configuration written as "EN"
// and "de-DE" is found under "en.de".
std::string Label(absl::string_view source_language, absl::string_view target_language) {
  return absl::StrCat(nlp::nmt::data::NormalizeLanguageCode(source_language), ".",
                      nlp::nmt::data::NormalizeLanguageCode(target_language));
}

// Only a configuration with both codes empty is the default; with one code empty it still gets a
// dotted label.
std::string ConfigLabel(const PrePostProcessorSpec::Config& config) {
  if (config.source_language().empty() && config.target_language().empty()) return kDefaultLabel;
  return Label(config.source_language(), config.target_language());
}

}  // namespace

absl::StatusOr<PrePostProcessorSpec> ParsePrePostProcessorSpec(absl::string_view bytes) {
  PrePostProcessorSpec spec;
  // The parser takes its length as an int, so a larger size is refused before the cast could
  // change it.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !spec.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return absl::InvalidArgumentError(absl::StrCat("Failed to parse ", kProcessorSpecFileName));
  }
  return spec;
}

// Splits the list at commas and each component's options at colons, then compares every key with
// the refused names. The first refused option or parse error ends the check, and its status is
// returned.
absl::Status CheckPackageComponentSpecs(absl::string_view spec_list) {
  namespace utilities = nlp::ComponentUtilities;
  std::vector<std::string> specs;
  absl::Status status = utilities::SplitArgumentsWithStatus(spec_list, ',', &specs);
  if (!status.ok()) return status;
  for (const std::string& spec : specs) {
    absl::StatusOr<utilities::OptionList> options =
        utilities::ParseOptionsWithStatus(utilities::GetComponentOptions(spec, ':'), ':');
    if (!options.ok()) return options.status();
    for (const auto& [key, value] : *options) {
      if (std::find(std::begin(kRefusedOptions), std::end(kRefusedOptions), key) !=
          std::end(kRefusedOptions)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Component ", utilities::GetComponentId(spec, ':'), ": option '", key,
                         "' is not accepted from a package, which carries its models as bytes"));
      }
      if (key == kInnerSpecsOption) {
        // An inner list has the same syntax as the outer one, so recursion applies the same rules
        // to it, including to a splitter nested within a splitter.
        status = CheckPackageComponentSpecs(value);
        if (!status.ok()) return status;
      }
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<std::unique_ptr<PrePostProcessor>> PrePostProcessor::Create(
    const PrePostProcessorSpec& spec, bool skip_postprocessing) {
  // The constructor is private, which rules out std::make_unique here. Work that can fail is left
  // to Init, because a constructor could not return a status.
  std::unique_ptr<PrePostProcessor> processor(new PrePostProcessor(spec, skip_postprocessing));
  absl::Status status = processor->Init();
  if (!status.ok()) return status;
  return processor;
}

absl::Status PrePostProcessor::Init() {
  for (const PrePostProcessorSpec::Config& config : spec_.configs()) {
    const std::string label = ConfigLabel(config);
    // emplace inserts nothing when the label is already there, so "en" and "EN" with the same
    // target count as duplicates rather than one silently replacing the other.
    if (!lang_pair_to_config_.emplace(label, config).second) {
      return absl::InvalidArgumentError(absl::StrCat("Dupilcate config for label: ", label));
    }
  }
  const auto default_config = lang_pair_to_config_.find(kDefaultLabel);
  if (default_config != lang_pair_to_config_.end()) {
    // A copy of its own, which GetConfigForLangPair can return without a second lookup; it stays
    // null when the package has no default.
    default_config_ = std::make_unique<PrePostProcessorSpec::Config>(default_config->second);
  }
  const std::string components = absl::StrJoin(spec_.preproc_components(), ",");
  // Runs before the preprocessor is created, and on the very string it is created from, so no
  // component is built from a list holding a refused option.
  absl::Status status = CheckPackageComponentSpecs(components);
  if (!status.ok()) return status;
  nlp::ExtendedPreprocSpec preprocessor_spec;
  preprocessor_spec.preproc_spec = components;
  absl::StatusOr<std::unique_ptr<nlp::ExtendedPreprocessor>> preprocessor =
      nlp::ExtendedPreprocessor::Create(preprocessor_spec, /*use_shared_factory=*/false);
  if (!preprocessor.ok()) return preprocessor.status();
  preprocessor_ = *std::move(preprocessor);
  // Needs the finished preprocessor, since to-dos refer to its components. The map has no fixed
  // order, so with several faulty configurations the one reported may vary.
  for (const auto& [label, config] : lang_pair_to_config_) {
    status = preprocessor_->ValidateTodo(absl::StrJoin(config.preproc_source_todos(), ":"));
    if (!status.ok()) {
      // Keeps the original code and puts the label in front, as in "Configuration en.de: Could not
      // find preproc operator 'nosuch'".
      return absl::Status(status.code(),
                          absl::StrCat("Configuration ", label, ": ", status.message()));
    }
  }
  // The returned selector is not kept. Postprocess asks for the same singleton, so any setup tied
  // to its first use happens during Create and not during a translation.
  nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector();
  return absl::OkStatus();
}

const PrePostProcessorSpec::Config* PrePostProcessor::GetConfigForLangPair(
    absl::string_view source_language, absl::string_view target_language) const {
  // An exact pair wins over the default. The returned pointer refers to data owned by this
  // processor and must not outlive it.
  const auto it = lang_pair_to_config_.find(Label(source_language, target_language));
  if (it != lang_pair_to_config_.end()) return &it->second;
  return default_config_.get();
}

absl::StatusOr<std::vector<PreProcessorOutput>> PrePostProcessor::Preprocess(
    absl::string_view source_language, absl::string_view target_language,
    absl::string_view source_text) const {
  const PrePostProcessorSpec::Config* config =
      GetConfigForLangPair(source_language, target_language);
  // The whole text comes back as one output with the period flag false, so a caller passing that
  // flag to Postprocess has no sentence end removed.
  if (config == nullptr) {
    return std::vector<PreProcessorOutput>{
        {false, std::string(source_text), std::string(source_text)}};
  }
  nlp::ExtendedPreprocOptions options(source_language, /*normalize=*/true);
  options.inference_mode = true;
  // The target token is made from this value: a target of "de" leads to "<2de>" at the front of
  // the text.
  options.options[nlp::ExtendedPreprocOptions::k2xx] =
      nlp::nmt::data::NormalizeLanguageCode(target_language);
  std::vector<nlp::Segment> segments;
  // Joins the to-dos with colons exactly as Init did for validation, for example
  // "split:trg:period", so what runs is what was checked.
  absl::Status status = preprocessor_->PreprocessUsingText(
      options, absl::StrJoin(config->preproc_source_todos(), ":"), source_text, &segments);
  if (!status.ok()) return status;
  std::vector<PreProcessorOutput> outputs;
  outputs.reserve(segments.size());
  // Outputs keep the segments' order. Each flag belongs to its own sub-sentence and has to
  // accompany that sub-sentence's translation into Postprocess.
  for (const nlp::Segment& segment : segments) {
    outputs.push_back(
        {nlp::PreprocUtilities::HasAnnotation(segment, nlp::SegmentAnnotation::HAS_PERIOD_TRICK),
         nlp::PreprocUtilities::GetRawText(segment),
         nlp::PreprocUtilities::GetSurfaceText(segment)});
  }
  return outputs;
}

absl::StatusOr<std::string> PrePostProcessor::Postprocess(absl::string_view /*source_language*/,
                                                          absl::string_view target_language,
                                                          absl::string_view source_text,
                                                          absl::string_view translation,
                                                          bool has_period_trick) const {
  if (translation.empty()) return std::string();
  const i18n::languages::Language language =
      i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton().ToOtherBestMatch(
          i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(target_language));
  // Comes before the period step, so for an unknown code even an added period stays in place.
  if (language == i18n::languages::UNKNOWN_LANGUAGE) return std::string(translation);
  std::string text(translation);
  if (has_period_trick) {
    const absl::string_view last = LastCharacter(translation);
    if (IsSentenceEndSymbol(target_language, last)) {
      // Removes one mark and then the space before it: "Hallo , Welt ." has 14 bytes, the first 13
      // are kept, and trimming leaves "Hallo , Welt". A different last character, such as "!",
      // leaves the text as it was.
      text = UTF8StringUtils::TrimUTF8Whitespace(
          translation.substr(0, translation.size() - last.size()));
    }
  }
  // Placed after the period removal, so skipping the language postprocessor does not bring an
  // added mark back.
  if (skip_postprocessing_) return text;
  PreProcText postprocessed;
  absl::Status status =
      nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector()
          ->PostProcessString(language, text, source_text, false, false, &postprocessed);
  if (!status.ok()) return status;
  return postprocessed.GetRawString(" ", "\n");
}

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
