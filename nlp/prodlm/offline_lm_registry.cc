#include "nlp/prodlm/offline_lm_registry.h"

#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

OfflineLMRegistration::OfflineLMRegistration(OfflineLMRegistration&& other) noexcept
    : registry_(other.registry_), handle_(other.handle_) {
  other.registry_ = nullptr;
}

OfflineLMRegistration& OfflineLMRegistration::operator=(OfflineLMRegistration&& other) noexcept {
  if (this != &other) {
    if (registry_ != nullptr) registry_->Unregister(handle_);
    registry_ = other.registry_;
    handle_ = other.handle_;
    other.registry_ = nullptr;
  }
  return *this;
}

OfflineLMRegistration::~OfflineLMRegistration() {
  if (registry_ != nullptr) registry_->Unregister(handle_);
}

OfflineLMRegistry& OfflineLMRegistry::Global() {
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
  absl::MutexLock lock(&mutex_);
  const uint64_t handle = next_handle_++;
  models_.emplace(handle, std::move(lm));
  return OfflineLMRegistration(this, handle);
}

absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> OfflineLMRegistry::Find(
    uint64_t handle) const {
  absl::MutexLock lock(&mutex_);
  const auto it = models_.find(handle);
  if (it == models_.end()) {
    return absl::NotFoundError(absl::StrCat("No language model is registered as ", handle, "."));
  }
  return it->second;
}

void OfflineLMRegistry::Unregister(uint64_t handle) {
  std::shared_ptr<const OfflineLMApproxMap> released;
  absl::MutexLock lock(&mutex_);
  const auto it = models_.find(handle);
  if (it == models_.end()) return;
  released = std::move(it->second);
  models_.erase(it);
}
