/*
 * Keeps the process's one phrase-based backend behind a mutex and builds decoders for the default
 * one. The setter swaps the shared pointer and the getter copies it, both under the lock, while
 * decoder creation runs outside it.
 */
#include "translating/native_app/dictionary/phrase_based_backend.h"

#include <utility>

#include "absl/synchronization/mutex.h"
#include "nlp/tavik/decoder/offline_decoder_base.h"
#include "nlp/tavik/decoder/tavik_decoder.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

struct Installed {
  absl::Mutex mu;
  std::shared_ptr<const PhraseBasedBackend> backend ABSL_GUARDED_BY(mu) =
      std::make_shared<TavikPhraseBasedBackend>();
};

// Built on first use, which the language makes thread-safe, and never deleted, so it stays usable
// during process exit.
Installed& GetInstalled() {
  static Installed* const installed = new Installed;
  return *installed;
}

}  // namespace

TavikPhraseBasedBackend::TavikPhraseBasedBackend()
    : text_processing_(std::make_shared<OfflineDecoderTextProcessing>()) {}

absl::StatusOr<std::unique_ptr<PhraseBasedDecoder>> TavikPhraseBasedBackend::CreateDecoder(
    const DecoderOptions& options) const {
  absl::StatusOr<std::unique_ptr<TavikDecoder>> decoder = TavikDecoder::Create(options);
  // The error status passes through unchanged; the decoder is moved out only after this check.
  if (!decoder.ok()) return decoder.status();
  return std::unique_ptr<PhraseBasedDecoder>(*std::move(decoder));
}

void SetPhraseBasedBackend(std::shared_ptr<const PhraseBasedBackend> backend) {
  Installed& installed = GetInstalled();
  absl::MutexLock lock(&installed.mu);
  installed.backend = std::move(backend);
}

std::shared_ptr<const PhraseBasedBackend> GetPhraseBasedBackend() {
  Installed& installed = GetInstalled();
  absl::MutexLock lock(&installed.mu);
  // The returned copy shares ownership, so a caller's backend outlives a later replacement.
  return installed.backend;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
