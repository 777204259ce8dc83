/*
 * Splits component specs, matches type names against the registry and keeps reference-counted
 * instances shared across the process. Two maps hold the shared state: one finds an instance by
 * its full name, the other holds its count, and an instance enters and leaves both under
 * create_shared_lock(). Creation expects the caller to hold that lock already, whereas release
 * takes it itself.
 */
#include "nlp/common/public/nlp_component_factory.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace nlp {

// Both outputs are written even when the result is false: ":a=1" gives an empty type and the
// options "a=1". Later colons stay in the options, so "Type/s:a=1:b" gives "a=1:b".
bool NLPComponentFactoryImpl::ParseSpec(absl::string_view spec,
                                        std::string* type,
                                        std::string* options) {
  CHECK(type != nullptr) << "type != nullptr";
  CHECK(options != nullptr) << "options != nullptr";
  const size_t colon = spec.find(':');
  if (colon == absl::string_view::npos) {
    *type = std::string(spec);
    options->clear();
  } else {
    *type = std::string(spec.substr(0, colon));
    *options = std::string(spec.substr(colon + 1));
  }
  return !type->empty();
}

// With the suffix "Impl", "gear" is tried as "gear", "gearImpl", "GearImpl" and "GEARImpl". The
// first hit wins, so an exact name beats a derived one. On failure `resolved` is left untouched.
bool NLPComponentFactoryImpl::FindValidTypeImpl(absl::string_view group,
                                                absl::string_view type,
                                                absl::string_view suffix,
                                                std::string* resolved) {
  std::string with_suffix = absl::StrCat(type, suffix);
  std::string capitalized = with_suffix;
  // Type and suffix may both be empty, leaving no first letter to change.
  if (!capitalized.empty()) {
    capitalized[0] = absl::ascii_toupper(capitalized[0]);
  }
  const std::string candidates[] = {
      std::string(type), with_suffix, capitalized,
      absl::StrCat(absl::AsciiStrToUpper(type), suffix)};
  for (const std::string& candidate : candidates) {
    if (NLPComponentRegistrarImpl::IsValidName(group, candidate)) {
      if (resolved != nullptr) *resolved = candidate;
      return true;
    }
  }
  // Listing the registered names helps to spot a component the linker dropped because nothing
  // refers to its object file.
  LOG(WARNING) << "Couldn't match type " << type << " in group " << group
               << " (should compile components with 'alwayslink = 1')."
               << " Available types: "
               << absl::StrJoin(
                      NLPComponentRegistrarImpl::ListComponents(group), ",");
  return false;
}

// The options go in verbatim, so two texts that differ only in the order of their options name two
// separate instances.
std::string NLPComponentFactoryImpl::FullName(absl::string_view group,
                                              absl::string_view name,
                                              absl::string_view options) {
  return absl::StrCat(group, "::", name, ":", options);
}

// Allocated on first use and never deleted, so the lock stays usable while static objects are
// destroyed at exit. The two maps below are kept the same way.
absl::Mutex& NLPComponentFactoryImpl::create_shared_lock() {
  static absl::Mutex* const kLock = new absl::Mutex;
  return *kLock;
}

std::map<std::string, RegistrableNLPComponent*>&
NLPComponentFactoryImpl::spec_to_pointer_map() {
  static auto* const kMap = new std::map<std::string, RegistrableNLPComponent*>;
  return *kMap;
}

std::map<RegistrableNLPComponent*, int>&
NLPComponentFactoryImpl::pointer_to_count_map() {
  static auto* const kMap = new std::map<RegistrableNLPComponent*, int>;
  return *kMap;
}

RegistrableNLPComponent* NLPComponentFactoryImpl::CreateSharedNoInitializeImpl(
    absl::string_view group, absl::string_view name,
    absl::string_view options, bool* is_new) {
  CHECK(is_new != nullptr) << "is_new != nullptr";
  // The lock has to cover initialisation too: a second caller gets is_new false and would
  // otherwise use an instance that is not ready.
  create_shared_lock().AssertHeld();
  *is_new = false;
  const std::string key = FullName(group, name, options);
  auto it = spec_to_pointer_map().find(key);
  RegistrableNLPComponent* instance = nullptr;
  if (it != spec_to_pointer_map().end()) {
    instance = it->second;
  } else {
    // The map takes over ownership as a raw pointer, which ReleaseSharedImpl later deletes.
    instance = NLPComponentRegistrarImpl::TryCreateByName(group, name).release();
    // Leaving before either map is touched means a failed request leaves no entry behind.
    if (instance == nullptr) return nullptr;
    spec_to_pointer_map()[key] = instance;
    *is_new = true;
  }
  // A new instance has no entry yet; operator[] starts it at 0, so its first count is 1.
  ++pointer_to_count_map()[instance];
  return instance;
}

// Must not be called with create_shared_lock() held, since the mutex is not reentrant.
bool NLPComponentFactoryImpl::ReleaseSharedImpl(
    RegistrableNLPComponent* component) {
  absl::MutexLock lock(&create_shared_lock());
  // The pointer is only compared, not dereferenced, until it is known to be shared.
  auto iter = pointer_to_count_map().find(component);
  if (iter == pointer_to_count_map().end()) {
    LOG(ERROR) << "Trying to delete non-shared component";
    return false;
  }
  CHECK(iter->second > 0)
      << "iter->second > 0 Shared component should have been deleted in a "
         "previous call";
  if (--iter->second > 0) return true;
  // The map is keyed by full name, so finding the entry by instance takes a linear scan.
  auto spec_it = spec_to_pointer_map().begin();
  while (spec_it != spec_to_pointer_map().end() &&
         spec_it->second != component) {
    ++spec_it;
  }
  CHECK(spec_it != spec_to_pointer_map().end())
      << "Component in PointerToCountMap but not in SpecToPointerMap";
  LOG(INFO) << "Delete shared component " << spec_it->first;
  spec_to_pointer_map().erase(spec_it);
  pointer_to_count_map().erase(iter);
  // The destructor runs with the lock still held, so it must not release another shared component.
  delete component;
  return true;
}

}  // namespace nlp
