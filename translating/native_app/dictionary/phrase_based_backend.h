// Where the engine's phrase-based decoders come from: one backend for the
// process, which builds a decoder from a package's checked decoder options
// and supplies the pre- and postprocessing around the decoders.
//
// The engine's own backend (TavikPhraseBasedBackend) is installed from the
// start; tests put a stand-in in its place for a while:
//
//   SetPhraseBasedBackend(std::make_shared<MyBackend>());
//   ...  // every package loaded from now on builds its decoders with it
//
// A package with decoder options fails to load while no backend is
// installed (after SetPhraseBasedBackend(nullptr)). Loads read the backend
// once; replacing it does not touch the decoders of packages already
// loaded. The setter and getter may be called from any thread.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_PHRASE_BASED_BACKEND_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_PHRASE_BASED_BACKEND_H_

#include <memory>

#include "absl/status/statusor.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"

namespace translating {
namespace native_app {
namespace mergeddict {

class PhraseBasedBackend {
 public:
  virtual ~PhraseBasedBackend() = default;

  // A decoder over `options`, which passed CheckDecoderOptions with their
  // language model (options.lm, null for none, shared with the engine
  // state). An error fails the package's load.
  virtual absl::StatusOr<std::unique_ptr<PhraseBasedDecoder>> CreateDecoder(
      const DecoderOptions& options) const = 0;

  // The pre- and postprocessing of the phrase-based path and of the rule
  // answers; null for none (text passes through unchanged).
  virtual std::shared_ptr<const DecoderTextProcessing> GetTextProcessing() const = 0;
};

// The real thing: TavikDecoders over the options and their language model,
// and the decoders' own pre- and postprocessing (OfflineDecoderTextProcessing,
// one object shared by every load).
class TavikPhraseBasedBackend : public PhraseBasedBackend {
 public:
  TavikPhraseBasedBackend();

  absl::StatusOr<std::unique_ptr<PhraseBasedDecoder>> CreateDecoder(
      const DecoderOptions& options) const override;
  std::shared_ptr<const DecoderTextProcessing> GetTextProcessing() const override {
    return text_processing_;
  }

 private:
  const std::shared_ptr<const DecoderTextProcessing> text_processing_;
};

// Installs the backend for loads to come; null removes it.
void SetPhraseBasedBackend(std::shared_ptr<const PhraseBasedBackend> backend);
// The installed backend (at first a TavikPhraseBasedBackend), or null.
std::shared_ptr<const PhraseBasedBackend> GetPhraseBasedBackend();

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_PHRASE_BASED_BACKEND_H_
