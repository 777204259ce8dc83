// Stand-ins for tests of the engine: a phrase-based decoder and text
// processing whose results are easy to predict, and a backend that builds
// them from a package's decoder options.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TESTING_ENGINE_FAKES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TESTING_ENGINE_FAKES_H_

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "i18n/languages/language.pb.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"
#include "translating/native_app/dictionary/mergeddictneural.h"
#include "translating/native_app/dictionary/phrase_based_backend.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace fakes {

// A monotone decoder: at each word the longest span the phrase table holds
// and that span's cheapest candidate; a word without one passes through.
// Records what it decoded and on which threads.
class GreedyDecoder : public PhraseBasedDecoder {
 public:
  explicit GreedyDecoder(i18n::languages::Language language = i18n::languages::GERMAN,
                         std::string todo = "upp:b2a")
      : language_(language), todo_(std::move(todo)) {}

  i18n::languages::Language GetSourceLanguage() const override { return language_; }
  std::string GetPreprocTodo() const override { return todo_; }
  std::vector<TranslationEntry> Decode2(const DecoderInput& input, const PhraseTable& phrases,
                                        bool pass_through) const override;

  std::vector<std::string> decoded() const;
  std::set<std::thread::id> threads() const;

 private:
  const i18n::languages::Language language_;
  const std::string todo_;
  // std::mutex: the thread sanitizer sees it without abseil built for it.
  mutable std::mutex mu_;
  mutable std::vector<std::string> decoded_;  // guarded by mu_
  mutable std::set<std::thread::id> threads_;  // guarded by mu_
};

// Preprocessing puts spaces around "." and ","; postprocessing takes the
// space before them away again and capitalizes the first letter. A text
// holding "#" fails either, and so does postprocessing for another target
// language than the one given.
class FakeTextProcessing : public DecoderTextProcessing {
 public:
  explicit FakeTextProcessing(i18n::languages::Language target = i18n::languages::ENGLISH)
      : target_(target) {}

  absl::StatusOr<std::string> Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                         i18n::languages::Language language,
                                         absl::string_view todo,
                                         absl::string_view text) const override;
  absl::StatusOr<std::string> Postprocess(i18n::languages::Language target_language,
                                          absl::string_view source,
                                          absl::string_view translation) const override;

  // "<language>|<to-do>|<text>" per call, in call order.
  std::vector<std::string> preprocessed() const;

 private:
  const i18n::languages::Language target_;
  mutable std::mutex mu_;
  mutable std::vector<std::string> preprocessed_;  // guarded by mu_
};

// Builds GreedyDecoders with the source language and TEXT-mode to-do of the
// options, around one FakeTextProcessing.
class FakePhraseBasedBackend : public PhraseBasedBackend {
 public:
  explicit FakePhraseBasedBackend(
      std::shared_ptr<const DecoderTextProcessing> text_processing =
          std::make_shared<FakeTextProcessing>())
      : text_processing_(std::move(text_processing)) {}

  absl::StatusOr<std::unique_ptr<PhraseBasedDecoder>> CreateDecoder(
      const DecoderOptions& options) const override;
  std::shared_ptr<const DecoderTextProcessing> GetTextProcessing() const override {
    return text_processing_;
  }

  // The options of every decoder built, in order.
  std::vector<DecoderOptions> created() const;

 private:
  std::shared_ptr<const DecoderTextProcessing> text_processing_;
  mutable std::mutex mu_;
  mutable std::vector<DecoderOptions> created_;  // guarded by mu_
};

// Installs a backend while it lives and puts the previous one back after.
class ScopedPhraseBasedBackend {
 public:
  explicit ScopedPhraseBasedBackend(std::shared_ptr<const PhraseBasedBackend> backend)
      : previous_(GetPhraseBasedBackend()) {
    SetPhraseBasedBackend(std::move(backend));
  }
  ~ScopedPhraseBasedBackend() { SetPhraseBasedBackend(std::move(previous_)); }
  ScopedPhraseBasedBackend(const ScopedPhraseBasedBackend&) = delete;
  ScopedPhraseBasedBackend& operator=(const ScopedPhraseBasedBackend&) = delete;

 private:
  std::shared_ptr<const PhraseBasedBackend> previous_;
};

// Installs an offline translator factory (null for none) while it lives
// and puts the previous one back after.
class ScopedOfflineTranslatorFactory {
 public:
  explicit ScopedOfflineTranslatorFactory(std::shared_ptr<const OfflineTranslatorFactory> factory)
      : previous_(GetOfflineTranslatorFactory()) {
    SetOfflineTranslatorFactory(std::move(factory));
  }
  ~ScopedOfflineTranslatorFactory() { SetOfflineTranslatorFactory(std::move(previous_)); }
  ScopedOfflineTranslatorFactory(const ScopedOfflineTranslatorFactory&) = delete;
  ScopedOfflineTranslatorFactory& operator=(const ScopedOfflineTranslatorFactory&) = delete;

 private:
  std::shared_ptr<const OfflineTranslatorFactory> previous_;
};

}  // namespace fakes
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TESTING_ENGINE_FAKES_H_
