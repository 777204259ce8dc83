#include "translating/native_app/dictionary/phrase_based_backend.h"

#include <utility>

#include "absl/synchronization/mutex.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

struct Installed {
  absl::Mutex mu;
  std::shared_ptr<const PhraseBasedBackend> backend ABSL_GUARDED_BY(mu);
};

Installed& GetInstalled() {
  static Installed* const installed = new Installed;
  return *installed;
}

}  // namespace

void SetPhraseBasedBackend(std::shared_ptr<const PhraseBasedBackend> backend) {
  Installed& installed = GetInstalled();
  absl::MutexLock lock(&installed.mu);
  installed.backend = std::move(backend);
}

std::shared_ptr<const PhraseBasedBackend> GetPhraseBasedBackend() {
  Installed& installed = GetInstalled();
  absl::MutexLock lock(&installed.mu);
  return installed.backend;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
