/*
 * Keeps segmentation providers in one mutex-guarded map from name to shared pointer, and parses
 * the vocabularies that providers hand out. Registration moves a provider into the map, and
 * look-ups copy the shared pointer under the same lock, so a caller's provider outlives removal of
 * its name. The cached and scoped forms are built on that map: one remembers a factory's outcome
 * per name, the other ties an entry to an object's lifetime.
 */
#include "nlp/brell/components/segmentation/mobile/model_provider.h"

#include <map>
#include <utility>

#include "absl/random/random.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {
namespace segmenter {
namespace {

struct ProviderRegistry {
  absl::Mutex mutex;
  std::map<std::string, std::shared_ptr<const ModelProvider>> providers
      ABSL_GUARDED_BY(mutex);
};

ProviderRegistry& Registry() {
  // Never deleted, so destructors that run at process exit can still reach the registry.
  static ProviderRegistry* const registry = new ProviderRegistry;
  return *registry;
}

}  // namespace

VocabularyMap::VocabularyMap(absl::string_view merged_tokens) {
  size_t position = 0;
  int32_t index = 0;
  // For "ab\0c\0\0", "ab" gets 0, "c" gets 1, and the zero found at position 5 itself makes an
  // empty entry that ends the list. An empty input never enters the loop and stays unterminated.
  while (position < merged_tokens.size()) {
    const size_t zero = merged_tokens.find('\0', position);
    if (zero == absl::string_view::npos) break;  // not terminated
    const absl::string_view entry =
        merged_tokens.substr(position, zero - position);
    if (entry.empty()) {
      terminated_ = true;
      return;
    }
    if (!map_.emplace(entry, index).second) {
      BRELL_LOG(FATAL) << "duplicate key: " << entry;
    }
    ++index;
    position = zero + 1;
  }
}

bool ModelProvider::Init(absl::string_view spec) {
  (void)spec;
  return false;
}

const std::string& ModelProvider::GetTaskContextParameterName() {
  static const std::string* const name =
      new std::string("segmentation-model-provider-#%12");
  return *name;
}

bool RegisterModelProvider(const std::string& name,
                           std::unique_ptr<ModelProvider> provider) {
  ProviderRegistry& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  return registry.providers.emplace(name, std::move(provider)).second;
}

std::shared_ptr<const ModelProvider> GetModelProvider(
    const std::string& name) {
  ProviderRegistry& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  auto it = registry.providers.find(name);
  return it == registry.providers.end() ? nullptr : it->second;
}

std::shared_ptr<const ModelProvider> GetModelProvider(
    const TaskContext* context) {
  if (context == nullptr) {
    BRELL_LOG(ERROR) << "context is nullptr";
    return nullptr;
  }
  return GetModelProvider(
      context->Get(ModelProvider::GetTaskContextParameterName(), ""));
}

void UnregisterModelProvider(const std::string& name) {
  // Declared before the lock because locals are destroyed in reverse order: the provider's
  // destructor then runs with the registry's non-reentrant mutex free.
  std::shared_ptr<const ModelProvider> removed;  // released after unlocking
  ProviderRegistry& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  auto it = registry.providers.find(name);
  if (it == registry.providers.end()) return;
  removed = std::move(it->second);
  registry.providers.erase(it);
}

std::string RegisterModelProviderCached(const std::string& name,
                                        const ModelProviderFactory& factory) {
  // Separate from the registry's mutex and held while the factory runs, so a factory may call
  // RegisterModelProvider, but calling this function again from inside it would deadlock.
  static absl::Mutex* const mutex = new absl::Mutex;
  static auto* const outcomes = new std::map<std::string, bool>;
  absl::MutexLock lock(mutex);
  auto it = outcomes->find(name);
  if (it == outcomes->end()) {
    std::unique_ptr<ModelProvider> provider;
    bool outcome = factory(&provider);
    if (outcome) outcome = RegisterModelProvider(name, std::move(provider));
    it = outcomes->emplace(name, outcome).first;
  }
  return it->second ? name : std::string();
}

ScopedModelProviderRegistrar::ScopedModelProviderRegistrar(
    std::unique_ptr<ModelProvider> provider) {
  absl::BitGen random;
  ProviderRegistry& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  // The lock spans both the test for a free key and the insertion, so no other thread can take the
  // key in between. After eight taken keys name_ stays empty and the destructor removes nothing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string key = "scoped-provider";
    for (int i = 0; i < 16; ++i) {
      absl::StrAppend(&key, absl::Hex(absl::Uniform(random, 0, 256)));
    }
    if (registry.providers.count(key) == 0) {
      registry.providers.emplace(key, std::move(provider));
      name_ = key;
      return;
    }
  }
}

ScopedModelProviderRegistrar::~ScopedModelProviderRegistrar() {
  if (!name_.empty()) UnregisterModelProvider(name_);
}

}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_brell
