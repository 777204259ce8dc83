// The process-wide registry of postprocessing components: creates a
// component from its spec ("Type/short_name:language=NAME"), initialises
// and keeps it, and finds it again by its spec, its short name and the
// language it reports.
//
// A component is registered completely (spec, short name, language) or not
// at all. Creation is serialised per spec (concurrent requests for one spec
// create one component; different specs proceed in parallel); the maps are
// guarded by a reader-writer mutex, always taken after a spec's creation
// mutex. Components live until Clear or the factory's destruction; the
// singleton is never destroyed.

#ifndef NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_FACTORY_H_
#define NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_FACTORY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/languages/language.pb.h"
#include "nlp/common/public/nlp_component_factory.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {

class PostprocComponentFactory
    : public NLPComponentFactoryWithStatus<PostprocComponent> {
 public:
  PostprocComponentFactory();
  ~PostprocComponentFactory() override;
  PostprocComponentFactory(const PostprocComponentFactory&) = delete;
  PostprocComponentFactory& operator=(const PostprocComponentFactory&) = delete;

  static PostprocComponentFactory* GetSingletonFactory();

  // The component of `spec`, created, initialised and registered on the
  // first request; a spec given as a registered short name finds that
  // component. Null (with an error log) when the spec is malformed, its
  // type is not registered, the component refuses its options or its
  // spec, short name or language is already taken.
  PostprocComponent* CreateComponent(const std::string& spec);

  // By full spec or by short name; null when none.
  PostprocComponent* GetComponent(const std::string& spec) const;
  PostprocComponent* GetComponent(
      const i18n::languages::Language& language) const;
  // As GetComponent; a missing component stops the process.
  PostprocComponent* GetComponentOrDie(
      const i18n::languages::Language& language) const;

  // Keeps the component under its spec, short name and language, or
  // returns AlreadyExists (and destroys the component) when one of them is
  // taken.
  absl::Status RegisterComponent(absl::string_view spec,
                                 std::unique_ptr<PostprocComponent> component);

  // The creation mutex of a spec, made on first request.
  absl::Mutex* GetMutexForSpec(const std::string& spec) const;

  // Every component, in the spec map's order.
  void GetAllComponents(
      std::vector<const PostprocComponent*>* components) const;
  // Adds every component's counters into `counters` and empties them.
  void ExtractAndClearCounters(std::map<std::string, uint64_t>* counters) const;
  // Destroys every component and creation mutex. Must not run while a
  // creation is under way.
  void Clear();

 private:
  PostprocComponent* FindLocked(const std::string& spec) const
      ABSL_SHARED_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  absl::flat_hash_map<std::string, std::unique_ptr<PostprocComponent>>
      components_by_spec_ ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<i18n::languages::Language, PostprocComponent*>
      components_by_language_ ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<std::string, std::string> specs_by_short_name_
      ABSL_GUARDED_BY(mutex_);
  mutable absl::flat_hash_map<std::string, std::unique_ptr<absl::Mutex>>
      spec_mutexes_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_FACTORY_H_
