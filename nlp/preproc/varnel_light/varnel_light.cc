/*
 * Builds a usable preprocessing configuration in one step and then serves it read-only. Create
 * substitutes the variables, hands the component specs to an ExtendedPreprocessor, and fills a
 * table from normalised label to to-do. GetToDo turns a language pair into the same normalised
 * label, so lookups meet the entries however the pair was spelled. The Preprocess calls don't
 * consult that table: the caller picks a to-do string and passes it in, and the work goes to the
 * preprocessor.
 */
#include "nlp/preproc/varnel_light/varnel_light.h"

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/varnel_light/varnel_light_utilities.h"

namespace nlp {

absl::StatusOr<std::unique_ptr<VarnelLight>> VarnelLight::Create(
    const vesk_nn::VarnelPB& config, const std::map<std::string, std::string>& variables,
    bool use_shared_factory, vesk_nn::VarnelPB* copy_out,
    std::weak_ptr<PreprocComponentFactory> factory) {
  // Everything below reads this substituted copy, not config. It is handed to copy_out before any
  // check, so the caller receives it even when Create fails later.
  const vesk_nn::VarnelPB rewritten = VarnelLightUtilities::RewriteVarnelProto(config, variables);
  if (copy_out != nullptr) *copy_out = rewritten;

  const std::string source = absl::StrJoin(rewritten.extended_preproc_components_src(), ",");
  const std::string target = absl::StrJoin(rewritten.extended_preproc_components_trg(), ",");
  const std::string current = absl::StrJoin(rewritten.extended_preproc_components(), ",");
  if (!source.empty())
    LOG(WARNING) << "Deprecated use of extended_preproc_components_src: " << source;
  if (!target.empty())
    LOG(WARNING) << "Deprecated use of extended_preproc_components_trg: " << target;
  ExtendedPreprocSpec spec;
  // With no components listed, preproc_spec keeps its initial value, which is the case a given
  // factory needs. Otherwise empty lists still leave their commas: only "A/x" in
  // extended_preproc_components gives ",,A/x".
  if (!source.empty() || !target.empty() || !current.empty()) {
    spec.preproc_spec = absl::StrJoin({source, target, current}, ",");
  }
  spec.prepopulated_factory = std::move(factory);

  // The constructor is private, so std::make_unique could not reach it. Create is thus the way to
  // get an object, and preprocessor_ is set before one is returned, which lets the methods use it
  // unchecked.
  std::unique_ptr<VarnelLight> light(new VarnelLight);
  absl::StatusOr<std::unique_ptr<ExtendedPreprocessor>> preprocessor =
      ExtendedPreprocessor::Create(spec, use_shared_factory);
  if (!preprocessor.ok()) return preprocessor.status();
  light->preprocessor_ = *std::move(preprocessor);

  for (const vesk_nn::VarnelPB::Config& entry : rewritten.configs()) {
    ToDo todo;
    todo.source_todo = absl::StrJoin(entry.source_todos(), ":");
    todo.target_todo = absl::StrJoin(entry.target_todos(), ":");
    for (const vesk_nn::VarnelPB::Config::Multisource& multisource : entry.multisources()) {
      const std::string key =
          absl::StrCat(multisource.input_label(), ":", multisource.output_label());
      const std::string source_todo = absl::StrJoin(multisource.source_todos(), ":");
      const std::string target_todo = absl::StrJoin(multisource.target_todos(), ":");
      // Since an empty to-do does not take the key, a later entry with the same labels can still
      // supply one; a non-empty first entry blocks it.
      if (!source_todo.empty()) todo.multisource_source_todos.emplace(key, source_todo);
      if (!target_todo.empty()) todo.multisource_target_todos.emplace(key, target_todo);
    }
    for (const std::string& label : entry.labels()) {
      // This check is stricter than GetNormalizedConfig, which takes an empty label as the default
      // one. Here "" has no comma and is refused, while "en,de" passes and becomes the default
      // label because its fields have no '='.
      if (std::count(label.begin(), label.end(), ',') != 1) {
        return absl::InvalidArgumentError(
            "Two fields are required. For monolingual text set both languages to the same.");
      }
      absl::StatusOr<std::string> normalized = VarnelLightUtilities::GetNormalizedConfig(label);
      if (!normalized.ok()) return normalized.status();
      // Each label stores its own copy of the to-do. Uniqueness is judged after normalising, so
      // "x=en,y=de" and "a=EN,b=de" collide, within one entry or across two.
      if (!light->todos_.emplace(*normalized, todo).second) {
        return absl::InvalidArgumentError(
            absl::StrCat("Failed to add todo for config: ", label,
                         "Likely that your config contains duplicate/conflicting todos for the "
                         "same language pair."));
      }
    }
  }
  const auto default_todo = light->todos_.find(VarnelLightUtilities::kDefaultLabel);
  // Copied out of the table so that Find can return a reference to it on a miss.
  if (default_todo != light->todos_.end()) light->default_todo_ = default_todo->second;
  // Presence is tested, not content: a version set to "" replaces the initial "0.0".
  if (rewritten.has_version()) light->version_ = rewritten.version();
  return light;
}

// The reference points into this object, so it must not outlive it.
const VarnelLight::ToDo& VarnelLight::Find(const std::string& label) const {
  const auto it = todos_.find(label);
  return it == todos_.end() ? default_todo_ : it->second;
}

const VarnelLight::ToDo& VarnelLight::GetToDo(i18n::languages::Language source,
                                              i18n::languages::Language target) const {
  return Find(VarnelLightUtilities::GetNormalizedConfig(std::make_pair(source, target)));
}

const VarnelLight::ToDo& VarnelLight::GetToDo(absl::string_view source,
                                              absl::string_view target) const {
  return Find(VarnelLightUtilities::GetNormalizedConfig(source, target));
}

const VarnelLight::ToDo& VarnelLight::GetToDo(
    const std::pair<i18n::languages::Language, i18n::languages::Language>& languages) const {
  return GetToDo(languages.first, languages.second);
}

const VarnelLight::ToDo& VarnelLight::GetToDo(
    const std::pair<std::string, std::string>& codes) const {
  return GetToDo(absl::string_view(codes.first), absl::string_view(codes.second));
}

absl::Status VarnelLight::Preprocess(const ExtendedPreprocOptions& options, absl::string_view todo,
                                     absl::string_view text, std::vector<Segment>* segments) const {
  if (segments == nullptr || !segments->empty()) {
    return absl::InvalidArgumentError("segments cannot be null and must be empty");
  }
  return preprocessor_->PreprocessUsingText(options, todo, text, segments);
}

absl::StatusOr<std::string> VarnelLight::Preprocess(const ExtendedPreprocOptions& options,
                                                    absl::string_view todo,
                                                    absl::string_view text) const {
  // A fresh vector meets the empty-output rule of the overload called next.
  std::vector<Segment> segments;
  absl::Status status = Preprocess(options, todo, text, &segments);
  if (!status.ok()) return status;
  return PreprocUtilities::GetSurfaceText(segments);
}

absl::Status VarnelLight::Preprocess(const ExtendedPreprocOptions& options, absl::string_view todo,
                                     std::vector<Segment>* segments) const {
  if (segments == nullptr) return absl::InvalidArgumentError("segments cannot be null");
  return preprocessor_->PreprocessUsingSegments(options, todo, segments);
}

// Although const, this resets the preprocessor's counts, so two calls in a row do not report the
// same events twice.
absl::flat_hash_map<std::string, int64_t> VarnelLight::ExtractAndClearCounters() const {
  std::map<std::string, uint64_t> counters;
  preprocessor_->ExtractAndClearCounters(&counters);
  absl::flat_hash_map<std::string, int64_t> out;
  for (const auto& [name, count] : counters) out[name] = static_cast<int64_t>(count);
  return out;
}

}  // namespace nlp
