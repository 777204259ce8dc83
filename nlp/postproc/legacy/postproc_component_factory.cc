/*
 * Creates components from spec strings, keeps them for reuse and finds them by spec, short name or
 * language. Creation holds a mutex belonging to the spec, while a second mutex guards the maps and
 * is taken just for short lookups and updates, so slow initialisation does not block readers. The
 * map keyed by spec owns the components; the one keyed by language borrows pointers from it.
 */
#include "nlp/postproc/legacy/postproc_component_factory.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "glog/logging.h"
#include "i18n/languages/language_util.h"
#include "nlp/components/component_spec.h"

namespace nlp {

PostprocComponentFactory::PostprocComponentFactory() = default;

PostprocComponentFactory::~PostprocComponentFactory() { Clear(); }

PostprocComponentFactory* PostprocComponentFactory::GetSingletonFactory() {
  // Held by a pointer that is never deleted, so the factory is not destroyed at process exit.
  static PostprocComponentFactory* const factory = new PostprocComponentFactory;
  return factory;
}

PostprocComponent* PostprocComponentFactory::CreateComponent(
    const std::string& spec) {
  // Held until the function returns. A second caller with the same spec waits here and then finds
  // the finished component on the next line, while other specs can be created in parallel.
  absl::MutexLock creation_lock(GetMutexForSpec(spec));
  if (PostprocComponent* existing = GetComponent(spec)) return existing;
  VLOG(1) << "Create component with spec: " << spec;

  // A malformed spec is refused here: parsing it would stop the process.
  std::unique_ptr<ComponentWorkerSpec> parsed;
  std::unique_ptr<PostprocComponent> component;
  if (ComponentWorkerSpec::Validate(spec).ok()) {
    parsed = std::make_unique<ComponentWorkerSpec>(spec);
    component = CreateNoInitialize(parsed->GetName());
  }
  // Covers both a refused spec and a null result from creation by name.
  if (component == nullptr) {
    LOG(ERROR) << "Failed to create PostprocComponent with spec '" << spec
               << "'";
    return nullptr;
  }
  // Copied out before the parsed spec is moved into the component. The spec goes in before
  // Initialize, so the component already has its name while it initialises.
  const std::string options = parsed->GetOptions();
  component->SetSpec(std::move(parsed));
  absl::Status status = component->Initialize(options);
  if (!status.ok()) {
    LOG(ERROR) << "Failed to initialize PostprocComponent with spec '" << spec
               << "'; " << status;
    return nullptr;
  }
  // Taken before the move below, which leaves the unique pointer empty.
  PostprocComponent* const created = component.get();
  // Must follow Initialize, because registration files the component under the language that
  // Initialize parsed.
  status = RegisterComponent(spec, std::move(component));
  if (!status.ok()) {
    LOG(ERROR) << "Failed to register PostprocComponent with spec '" << spec
               << "'; " << status;
    return nullptr;
  }
  return created;
}

// The caller must hold the map mutex. A short name is translated to its full spec first; text that
// is no known short name is looked up as a spec itself.
PostprocComponent* PostprocComponentFactory::FindLocked(
    const std::string& spec) const {
  auto short_name = specs_by_short_name_.find(spec);
  auto it = components_by_spec_.find(
      short_name != specs_by_short_name_.end() ? short_name->second : spec);
  return it == components_by_spec_.end() ? nullptr : it->second.get();
}

PostprocComponent* PostprocComponentFactory::GetComponent(
    const std::string& spec) const {
  absl::ReaderMutexLock lock(&mutex_);
  return FindLocked(spec);
}

PostprocComponent* PostprocComponentFactory::GetComponent(
    const i18n::languages::Language& language) const {
  absl::ReaderMutexLock lock(&mutex_);
  auto it = components_by_language_.find(language);
  return it == components_by_language_.end() ? nullptr : it->second;
}

PostprocComponent* PostprocComponentFactory::GetComponentOrDie(
    const i18n::languages::Language& language) const {
  PostprocComponent* component = GetComponent(language);
  CHECK(component != nullptr) << "Unable to get component for language: "
                              << i18n::languages::LanguageName(language);
  return component;
}

absl::Status PostprocComponentFactory::RegisterComponent(
    absl::string_view spec, std::unique_ptr<PostprocComponent> component) {
  const std::string spec_text(spec);
  // Short name and language are read before the lock is taken, while the component still belongs
  // to this call alone.
  const std::string short_name = component->GetShortName();
  const i18n::languages::Language language = component->Language();
  absl::MutexLock lock(&mutex_);
  // All three keys are checked before anything is written, so a refused component leaves the maps
  // unchanged and is destroyed with its unique pointer.
  if (components_by_spec_.contains(spec_text)) {
    return absl::AlreadyExistsError(
        absl::StrCat("Double insertion of component: ", spec_text, ". "));
  }
  if (specs_by_short_name_.contains(short_name)) {
    return absl::AlreadyExistsError(
        absl::StrCat("Double insertion of component: ", spec_text,
                     " and shortname: ", short_name, ". "));
  }
  // One component per language: a second spec for the same language is refused even if its text
  // and short name are new. UNKNOWN_LANGUAGE counts as a language here too.
  if (components_by_language_.contains(language)) {
    return absl::AlreadyExistsError(
        absl::StrCat("Double insertion of component for language: ",
                     i18n::languages::LanguageName(language), ". "));
  }
  components_by_language_[language] = component.get();
  specs_by_short_name_[short_name] = spec_text;
  // The owning entry comes last because the move empties the pointer that the language entry is
  // taken from.
  components_by_spec_[spec_text] = std::move(component);
  return absl::OkStatus();
}

absl::Mutex* PostprocComponentFactory::GetMutexForSpec(
    const std::string& spec) const {
  absl::MutexLock lock(&mutex_);
  // The mutex lives behind a unique pointer, so its address stays the same when the map grows and
  // can be used after the map lock is released. An entry is made even for a spec whose creation
  // later fails.
  std::unique_ptr<absl::Mutex>& mutex = spec_mutexes_[spec];
  if (mutex == nullptr) mutex = std::make_unique<absl::Mutex>();
  return mutex.get();
}

void PostprocComponentFactory::GetAllComponents(
    std::vector<const PostprocComponent*>* components) const {
  absl::ReaderMutexLock lock(&mutex_);
  // Replaces the previous content of the vector. The pointers are borrowed and last until Clear.
  components->clear();
  components->reserve(components_by_spec_.size());
  for (const auto& entry : components_by_spec_) {
    components->push_back(entry.second.get());
  }
}

void PostprocComponentFactory::ExtractAndClearCounters(
    std::map<std::string, uint64_t>* counters) const {
  // A reader lock is enough because the map itself does not change; each component locks its own
  // counters.
  absl::ReaderMutexLock lock(&mutex_);
  for (const auto& entry : components_by_spec_) {
    entry.second->ClearCounters(counters);
  }
}

// Destroys the components, so pointers handed out earlier become invalid. No creation may be in
// progress, since the spec mutexes go as well.
void PostprocComponentFactory::Clear() {
  absl::MutexLock lock(&mutex_);
  components_by_language_.clear();
  specs_by_short_name_.clear();
  components_by_spec_.clear();
  spec_mutexes_.clear();
}

}  // namespace nlp
