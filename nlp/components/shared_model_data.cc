/*
 * Keeps a process-wide table from generated names to model bytes and their owner. Register adds an
 * entry and hands back a handle, Find copies the entry out, and destroying the handle erases it.
 * All three take the same mutex.
 */
#include "nlp/components/shared_model_data.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/random/random.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"

namespace nlp {
namespace {

// A standard mutex, which ThreadSanitizer follows (Debian's abseil is not
// instrumented); every member is used under it.
struct Registry {
  std::mutex mutex;
  uint64_t next = 1;
  absl::BitGen random;
  absl::flat_hash_map<std::string, SharedModelData::Bytes> entries;
};

// The registry is deliberately not destroyed, so a handle released during static destruction still
// finds a live mutex and map.
Registry& GetRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

}  // namespace

SharedModelData::Registration::~Registration() {
  Registry& registry = GetRegistry();
  // Declared outside the locked block so that it is destroyed after the unlock; an owner whose
  // deleter came back to this non-recursive mutex would otherwise deadlock.
  SharedModelData::Bytes released;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.entries.find(name_);
    if (it == registry.entries.end()) return;
    released = std::move(it->second);
    registry.entries.erase(it);
  }
  // The bytes' owner (possibly the last reference to a mapping) is let go
  // outside the lock.
}

std::unique_ptr<SharedModelData::Registration> SharedModelData::Register(
    std::shared_ptr<const void> owner, absl::string_view data) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // The counter alone makes names distinct; the random part is padded to 16 hex digits, so the
  // first name is model-1- followed by those.
  std::string name = absl::StrFormat("model-%d-%016x", registry.next++,
                                     absl::Uniform<uint64_t>(registry.random));
  registry.entries[name] = Bytes{std::move(owner), data};
  return std::unique_ptr<Registration>(new Registration(std::move(name)));
}

absl::StatusOr<SharedModelData::Bytes> SharedModelData::Find(absl::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.entries.find(name);
  if (it == registry.entries.end()) {
    return absl::NotFoundError(absl::StrCat("No model data registered as '", name, "'"));
  }
  // The copy is made before the lock is released, so a concurrent erase cannot drop the owner in
  // between.
  return it->second;
}

}  // namespace nlp
