/*
 * Puts a load check in front of a shared handle table, so that a model gets a handle only once its
 * image has loaded. A lookup that finds nothing becomes an error status instead of a null pointer.
 */
#include "nlp/prodlm/offline_lm_registry.h"

#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

OfflineLMRegistry& OfflineLMRegistry::Global() {
  // Allocated and never deleted, so no destructor runs at exit while other threads may still look
  // up models.
  static OfflineLMRegistry* const registry = new OfflineLMRegistry;
  return *registry;
}

absl::StatusOr<OfflineLMRegistration> OfflineLMRegistry::Register(
    std::shared_ptr<const OfflineLMApproxMap> lm) {
  if (lm == nullptr) return absl::InvalidArgumentError("No language model to register.");
  if (!lm->is_loaded()) {
    return absl::InvalidArgumentError(
        absl::StrCat("The language model did not load: ", lm->load_error()));
  }
  return models_.Register(std::move(lm));
}

absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> OfflineLMRegistry::Find(
    uint64_t handle) const {
  std::shared_ptr<const OfflineLMApproxMap> found = models_.Find(handle);
  if (found == nullptr) {
    return absl::NotFoundError(absl::StrCat("No language model is registered as ", handle, "."));
  }
  return found;
}
