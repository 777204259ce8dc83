/*
 * Keeps one process-wide ordered map from group and name to creator function, behind a single
 * mutex. Registration normally runs during static initialization, whose order across source files
 * is not fixed, so the mutex and the map are made on first use. Lookups copy the function pointer
 * under the lock and call it after release, which lets a creator use the registry itself.
 * CreateByName builds on TryCreateByName and turns a null result into a fatal error.
 */
#include "nlp/common/internal/nlp_component_registrar.h"

#include <map>

#include "absl/base/call_once.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"

RegistrableNLPComponent::~RegistrableNLPComponent() = default;

namespace nlp {
namespace {

using CreatorMap = std::map<std::string, NLPComponentCreator>;

// Both variables are constant-initialized, so they are ready before any registration made by
// another file's static initializer.
absl::once_flag module_init;
absl::Mutex* creators_lock = nullptr;

void InitModule() { creators_lock = new absl::Mutex; }

absl::Mutex& Lock() {
  absl::call_once(module_init, InitModule);
  return *creators_lock;
}

// Guarded by Lock().
CreatorMap* creators() {
  static CreatorMap* const kCreators = new CreatorMap;
  return kCreators;
}

std::string Key(absl::string_view group, absl::string_view name) {
  return absl::StrCat(group, NLPComponentRegistrarImpl::kGroupSeparator,
                      name);
}

// The creator of a key, or null. Checks that something was registered.
NLPComponentCreator FindCreator(const std::string& key) {
  absl::MutexLock lock(&Lock());
  CHECK(!creators()->empty())
      << "No NLP components ever registered when asking for " << key;
  auto it = creators()->find(key);
  return it == creators()->end() ? nullptr : it->second;
}

}  // namespace

constexpr char NLPComponentRegistrarImpl::kGroupSeparator[];

void NLPComponentRegistrarImpl::RegisterComponent(
    absl::string_view group, absl::string_view name,
    NLPComponentCreator creator) {
  VLOG(1) << "Registering NLPComponent '" << name << "' with group name '"
          << group << "'";
  absl::MutexLock lock(&Lock());
  auto inserted = creators()->emplace(Key(group, name), creator);
  if (!inserted.second) {
    LOG(ERROR) << "Duplicate NLPComponent '" << name << "' with group name '"
               << group << "'.";
    // emplace leaves an existing entry untouched, so the later creator has to be stored
    // explicitly.
    inserted.first->second = creator;
  }
}

bool NLPComponentRegistrarImpl::IsValidName(absl::string_view group,
                                            absl::string_view name) {
  return FindCreator(Key(group, name)) != nullptr;
}

std::unique_ptr<RegistrableNLPComponent>
NLPComponentRegistrarImpl::TryCreateByName(absl::string_view group,
                                           absl::string_view name) {
  NLPComponentCreator creator = FindCreator(Key(group, name));
  if (creator == nullptr) return nullptr;
  return std::unique_ptr<RegistrableNLPComponent>(creator());
}

std::unique_ptr<RegistrableNLPComponent>
NLPComponentRegistrarImpl::CreateByName(absl::string_view group,
                                        absl::string_view name) {
  std::unique_ptr<RegistrableNLPComponent> instance =
      TryCreateByName(group, name);
  if (instance == nullptr) {
    // ListComponents takes the lock itself. That works because FindCreator has already released
    // it; absl::Mutex is not reentrant.
    LOG(FATAL) << "Failed to create " << group << " of type " << name
               << "; registered " << group << " members are: "
               << absl::StrJoin(ListComponents(group), ", ");
  }
  return instance;
}

std::vector<std::string> NLPComponentRegistrarImpl::ListComponents(
    absl::string_view group) {
  const std::string prefix = absl::StrCat(group, kGroupSeparator);
  std::vector<std::string> keys;
  absl::MutexLock lock(&Lock());
  // In the ordered map keys with a common prefix are adjacent, so the scan starts at the first key
  // not below the prefix and stops at the first mismatch.
  for (auto it = creators()->lower_bound(prefix);
       it != creators()->end() && absl::StartsWith(it->first, prefix); ++it) {
    keys.push_back(it->first);
  }
  return keys;
}

}  // namespace nlp
