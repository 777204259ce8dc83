// A light preprocessing configuration: one extended preprocessor built from
// the component specs of a vesk_nn::VarnelPB (after variable substitution)
// and a table of to-dos keyed by normalised language-pair labels (see
// varnel_light_utilities.h). The sub-sentence splitter keeps one as the
// owner of its inner preprocessor and preprocesses through it with a to-do
// of its own.
//
// Create refuses, as statuses, what would make the configuration unusable:
// a component spec that cannot be created, a label that is not two
// ','-separated fields, and two labels that name the same pair.
//
// Read-only after Create; preprocessing calls may run concurrently (they
// are const calls of the preprocessor).
#ifndef NLP_PREPROC_VARNEL_LIGHT_VARNEL_LIGHT_H_
#define NLP_PREPROC_VARNEL_LIGHT_VARNEL_LIGHT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/varnel_light/varnel.pb.h"

namespace nlp {

class VarnelLight {
 public:
  struct ToDo {
    // The configuration's source_todos and target_todos joined by ":".
    std::string source_todo;
    std::string target_todo;
    // By "input_label:output_label" of the multi-source entries (the first
    // entry of a key wins; empty to-dos are left out).
    std::map<std::string, std::string> multisource_source_todos;
    std::map<std::string, std::string> multisource_target_todos;
  };

  // Builds the preprocessor from the substituted component specs
  // (extended_preproc_components_src, _trg and extended_preproc_components,
  // joined in that order; the first two are logged as deprecated) and the
  // to-do table. With a live `factory` the preprocessor uses it as it is
  // and the configuration may list no components. `copy_out`, when given,
  // receives the substituted configuration.
  static absl::StatusOr<std::unique_ptr<VarnelLight>> Create(
      const vesk_nn::VarnelPB& config, const std::map<std::string, std::string>& variables,
      bool use_shared_factory, vesk_nn::VarnelPB* copy_out,
      std::weak_ptr<PreprocComponentFactory> factory);

  // The to-do of the pair's normalised label, or the default one (empty
  // unless the configuration has the default label).
  const ToDo& GetToDo(i18n::languages::Language source, i18n::languages::Language target) const;
  const ToDo& GetToDo(absl::string_view source, absl::string_view target) const;
  const ToDo& GetToDo(
      const std::pair<i18n::languages::Language, i18n::languages::Language>& languages) const;
  const ToDo& GetToDo(const std::pair<std::string, std::string>& codes) const;

  // Runs the to-do over the text into `segments`, which must be given and
  // empty (InvalidArgument "segments cannot be null and must be empty").
  absl::Status Preprocess(const ExtendedPreprocOptions& options, absl::string_view todo,
                          absl::string_view text, std::vector<Segment>* segments) const;
  // The surface text of the resulting segments.
  absl::StatusOr<std::string> Preprocess(const ExtendedPreprocOptions& options,
                                         absl::string_view todo, absl::string_view text) const;
  // Runs the to-do over given segments (InvalidArgument "segments cannot be
  // null" without them).
  absl::Status Preprocess(const ExtendedPreprocOptions& options, absl::string_view todo,
                          std::vector<Segment>* segments) const;

  std::string GetVersion() const { return version_; }
  // The components' counters, which are cleared.
  absl::flat_hash_map<std::string, int64_t> ExtractAndClearCounters() const;

 private:
  VarnelLight() = default;
  const ToDo& Find(const std::string& label) const;

  absl::flat_hash_map<std::string, ToDo> todos_;
  std::unique_ptr<ExtendedPreprocessor> preprocessor_;
  ToDo default_todo_;
  std::string version_ = "0.0";
};

}  // namespace nlp

#endif  // NLP_PREPROC_VARNEL_LIGHT_VARNEL_LIGHT_H_
