// Postprocessing packaged as named components. A PostprocComponent is
// created by type name (registry group "nlp::PostprocComponent"), gets its
// parsed spec from the factory, is initialised once with the spec's
// options and from then on only read: Postprocess is const and may run on
// several threads at once, each with its own text.
//
// The registered components each own one rule set (a
// legacy_postproc::BasePostProcessor) for the language of their one option,
// "language" (a table name of the language enum, any case):
//
//   class LatinPostprocessor
//       : public RuleSetComponent<legacy_postproc::LatinPostProcessor> {};
//   REGISTER_NLP_COMPONENT(PostprocComponent, LatinPostprocessor);
//
// (in namespace nlp, in a library linked whole).

#ifndef NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_H_
#define NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "glog/logging.h"
#include "i18n/languages/language.pb.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/postproc/legacy/postprocessing.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {

// The arguments of one postprocessing call.
struct PostprocOptions {
  PostprocOptions() = default;
  explicit PostprocOptions(i18n::languages::Language language)
      : language(language) {}
  PostprocOptions(i18n::languages::Language language,
                  absl::string_view source_text, bool is_partial_sentence,
                  bool is_title_or_headline)
      : language(language),
        source_text(source_text),
        is_partial_sentence(is_partial_sentence),
        is_title_or_headline(is_title_or_headline) {}

  i18n::languages::Language language = i18n::languages::UNKNOWN_LANGUAGE;
  std::string source_text;
  bool is_partial_sentence = false;
  bool is_title_or_headline = false;
};

class PostprocComponent : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "nlp::PostprocComponent";

  PostprocComponent() = default;
  ~PostprocComponent() override;
  PostprocComponent(const PostprocComponent&) = delete;
  PostprocComponent& operator=(const PostprocComponent&) = delete;

  // OK; the options are ignored.
  virtual absl::Status Initialize(const std::string& options);
  // Unimplemented "You need to provide an implementation for component "
  // and the type name.
  virtual absl::Status Postprocess(const PostprocOptions& options,
                                   PreProcText* text) const;
  // The component's language; UNKNOWN_LANGUAGE until Initialize parses one.
  virtual i18n::languages::Language Language() const { return language_; }

  // Type name and short name of the component spec; a component without one
  // stops the process.
  std::string GetName() const;
  std::string GetShortName() const;

  void IncrementCounter(absl::string_view name) const {
    IncrementCounterBy(name, 1);
  }
  void IncrementCounterBy(absl::string_view name, uint64_t n) const;
  // Adds every counter into `counters` (when given) and empties them.
  void ClearCounters(std::map<std::string, uint64_t>* counters) const;

  // Given by the factory before Initialize.
  void SetSpec(std::unique_ptr<ComponentWorkerSpec> spec) {
    spec_ = std::move(spec);
  }

 protected:
  // Reads the option "language" into language_: InvalidArgument "Could not
  // parse language '<value>'" for an unknown name, "Unknown option
  // \"<key>\"" for any other key. The pairs before a bad one stay applied.
  absl::Status ParseLanguageOption(const std::string& options);

  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;

 private:
  std::unique_ptr<ComponentWorkerSpec> spec_;
  mutable absl::Mutex counters_mutex_;
  mutable absl::flat_hash_map<std::string, uint64_t> counters_
      ABSL_GUARDED_BY(counters_mutex_);
};

// A component that owns one rule set of type P, made for its language by
// every successful Initialize (which replaces the rule set of an earlier
// call).
template <typename P>
class RuleSetComponent : public PostprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override {
    absl::Status status = ParseLanguageOption(options);
    if (!status.ok()) return status;
    postprocessor_ = std::make_unique<P>(language_);
    return absl::OkStatus();
  }

  // The rule set's PostProcess. Called before a successful Initialize, it
  // stops the process (a programming error).
  absl::Status Postprocess(const PostprocOptions& options,
                           PreProcText* text) const override {
    CHECK(postprocessor_ != nullptr) << "postprocessor_";
    return postprocessor_->PostProcess(options.language, options.source_text,
                                       options.is_partial_sentence,
                                       options.is_title_or_headline, text);
  }

  const legacy_postproc::BasePostProcessor* postprocessor() const {
    return postprocessor_.get();
  }

 private:
  std::unique_ptr<legacy_postproc::BasePostProcessor> postprocessor_;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_H_
