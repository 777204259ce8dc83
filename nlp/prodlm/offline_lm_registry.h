// The registry of loaded language models: how the decoder's feature
// settings, which are messages, name a shared model without carrying its
// address.
//
// Whoever builds such settings registers the model and writes the handle
// into them; the feature that reads the settings looks the handle up and
// keeps its own reference to the model:
//
//   absl::StatusOr<OfflineLMRegistration> registration =
//       OfflineLMRegistry::Global().Register(lm);      // shared_ptr
//   spec.set_lm_handle(registration->handle());
//   ...
//   absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> found =
//       OfflineLMRegistry::Global().Find(spec.lm_handle());
//
// A handle names a model registered in this process whose registration is
// still alive; any other number is refused, so settings can never make the
// decoder read memory that holds no loaded model. Handles are never reused
// and 0 is never one. The registry is guarded by a mutex and may be used
// from any thread.
#ifndef NLP_PRODLM_OFFLINE_LM_REGISTRY_H_
#define NLP_PRODLM_OFFLINE_LM_REGISTRY_H_

#include <cstdint>
#include <memory>

#include "absl/status/statusor.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "util/registry/shared_handle_registry.h"

// Keeps a model registered while it lives; movable.
using OfflineLMRegistration = util::SharedHandleRegistry<OfflineLMApproxMap>::Registration;

class OfflineLMRegistry {
 public:
  // The process-wide registry, never destroyed.
  static OfflineLMRegistry& Global();

  OfflineLMRegistry() = default;
  OfflineLMRegistry(const OfflineLMRegistry&) = delete;
  OfflineLMRegistry& operator=(const OfflineLMRegistry&) = delete;

  // Registers the model until the registration is destroyed.
  // InvalidArgument for a null model and for one whose image did not load.
  absl::StatusOr<OfflineLMRegistration> Register(std::shared_ptr<const OfflineLMApproxMap> lm);

  // The model a handle names; NotFound for a number that names no
  // registered model.
  absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> Find(uint64_t handle) const;

 private:
  util::SharedHandleRegistry<OfflineLMApproxMap> models_;
};

#endif  // NLP_PRODLM_OFFLINE_LM_REGISTRY_H_
