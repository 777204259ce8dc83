// Segmentation model providers: everything that makes up one segmentation
// model (task context, network parameters, character and character-bigram
// vocabularies), kept in a process-wide registry under a name. The
// segmenter is built over a provider name and passes it to its character
// features through the task-context parameter
// "segmentation-model-provider-#%12".
//
// Providers are shared: a look-up hands out shared ownership, so a provider
// stays alive while a segmenter or feature function built over it lives,
// even after its name has been removed from the registry.

#ifndef NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_H_
#define NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/task_context.h"

namespace nlp_brell {
namespace mobile {
namespace segmenter {

// A vocabulary: entry k of a list of UTF-8 entries, each followed by one
// zero byte and the list ending with an empty entry, gets the index k. The
// map views the list, which must outlive it.
class VocabularyMap {
 public:
  // A repeated entry is fatal ("duplicate key: "): vocabularies are
  // compiled into the program. A list without its closing empty entry keeps
  // the entries read up to the end and reports !terminated().
  explicit VocabularyMap(absl::string_view merged_tokens);

  // The index of `key`, or -1.
  int Lookup(absl::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? -1 : it->second;
  }
  int size() const { return static_cast<int>(map_.size()); }
  bool terminated() const { return terminated_; }

 private:
  absl::flat_hash_map<absl::string_view, int32_t> map_;
  bool terminated_ = false;
};

// The character vocabulary of a segmentation model.
class CJKTCharacterMap : public VocabularyMap {
 public:
  // The compiled-in vocabulary.
  CJKTCharacterMap();
  explicit CJKTCharacterMap(absl::string_view merged_tokens)
      : VocabularyMap(merged_tokens) {}
};

// The character-bigram vocabulary of a segmentation model.
class CJKTCharBigramMap : public VocabularyMap {
 public:
  // The compiled-in vocabulary.
  CJKTCharBigramMap();
  explicit CJKTCharBigramMap(absl::string_view merged_tokens)
      : VocabularyMap(merged_tokens) {}
};

class ModelProvider {
 public:
  virtual ~ModelProvider() = default;

  // The base returns false.
  virtual bool Init(absl::string_view spec);
  // May be null.
  virtual const TaskContext* GetTaskContext() const = 0;
  // May be null.
  virtual const EmbeddingNetworkParams* GetNnParams() const = 0;
  virtual const CJKTCharacterMap& GetCharMap() const = 0;
  virtual const CJKTCharBigramMap& GetCharBigramMap() const = 0;

  // "segmentation-model-provider-#%12".
  static const std::string& GetTaskContextParameterName();
};

// Adds `provider` under `name` when the name is free; otherwise destroys it
// and returns false (the registered one stays).
bool RegisterModelProvider(const std::string& name,
                           std::unique_ptr<ModelProvider> provider);

// The provider registered under `name`, or null.
std::shared_ptr<const ModelProvider> GetModelProvider(const std::string& name);

// The provider named by the context's parameter
// "segmentation-model-provider-#%12", or null ("context is nullptr" is
// logged for a null context).
std::shared_ptr<const ModelProvider> GetModelProvider(
    const TaskContext* context);

// Removes `name` from the registry; the provider lives on while shared.
void UnregisterModelProvider(const std::string& name);

// Registers the provider that `factory` makes, at most once per name: the
// outcome of the first call for a name is remembered and returned by later
// calls without calling the factory again. Returns the name on success, the
// empty text on failure.
using ModelProviderFactory =
    std::function<bool(std::unique_ptr<ModelProvider>* provider)>;
std::string RegisterModelProviderCached(const std::string& name,
                                        const ModelProviderFactory& factory);

// Registers a provider under a generated name ("scoped-provider" followed
// by random hexadecimal numbers) for the registrar's lifetime.
class ScopedModelProviderRegistrar {
 public:
  explicit ScopedModelProviderRegistrar(
      std::unique_ptr<ModelProvider> provider);
  ~ScopedModelProviderRegistrar();

  ScopedModelProviderRegistrar(const ScopedModelProviderRegistrar&) = delete;
  ScopedModelProviderRegistrar& operator=(const ScopedModelProviderRegistrar&) =
      delete;

  // The generated name, or empty when no free name was found.
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_H_
