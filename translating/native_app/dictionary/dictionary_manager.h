// The engine's entry for the translator: loads one language pair, or two
// bridged through English, and translates requests against them.
//
//   DictionaryManager manager;
//   if (manager.LoadDictionary(spec) == 0) {
//     TranslateResponse response = manager.DoTranslate(request);
//   }
//
// Load codes: 0 loaded; 1 a required package file is missing or unreadable;
// 2 a package file is empty, fails its checksum, or the loaded data fails its
// initialisation or cross-checks.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_MANAGER_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_MANAGER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/offline/service/dict_spec.pb.h"
#include "translating/offline/service/translate.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {

class DictionaryManager {
 public:
  // Creates the dictionary of a slot from its DictSpec; must not return null.
  using DictionaryFactory = std::function<std::shared_ptr<MergedDictionaryInterface>(
      const offline::service::DictSpec&)>;

  // Slots hold MergedDictionary objects.
  DictionaryManager();
  // Slots hold what `factory` creates.
  explicit DictionaryManager(DictionaryFactory factory);
  ~DictionaryManager();

  DictionaryManager(const DictionaryManager&) = delete;
  DictionaryManager& operator=(const DictionaryManager&) = delete;

  // Loads a direct pair into slot 0. Afterwards the manager is not bridged,
  // and fully loaded exactly when the result is 0. Slot 1 keeps what it held.
  int LoadDictionary(const offline::service::DictSpec& spec);

  // Loads source-to-English into slot 0 and, only when that succeeded,
  // English-to-target into slot 1. Both succeeding makes the manager bridged
  // and fully loaded. Returns the first non-zero code, else 0. On failure the
  // bridged and fully-loaded marks keep their values (except that the
  // manager never stays fully loaded over a slot that lost its dictionary),
  // and a leg that loaded stays loaded, so a retry with equivalent specs
  // reloads only the failed leg.
  int LoadDictionaryBridged(const offline::service::DictSpec& to_english,
                            const offline::service::DictSpec& from_english);

  // Reads the rapid-response rule files named by `spec` (direct) or by the
  // two legs' specs (bridged) into the loaded dictionaries, keeping
  // everything else loaded. False when the manager is not fully loaded in
  // that mode, when a loaded leg was not built from an equivalent spec, or
  // when a rule file could not be read (its rules are then left out).
  bool ReloadRapidResponseRules(const offline::service::DictSpec& spec);
  bool ReloadRapidResponseRulesBridged(const offline::service::DictSpec& to_english,
                                       const offline::service::DictSpec& from_english);

  // Empties slot 0 and, when bridged, slot 1; not fully loaded afterwards.
  int UnloadDictionary();

  // Both read under the lock, so they wait for a load that is running.
  bool FullyLoaded() const;
  // Whether the loaded pair (direct) or the two legs (bridged) translate
  // between the two service codes.
  bool FullyLoaded(absl::string_view source, absl::string_view target) const;

  // Not fully loaded: a response with only `result` RESULT_ERROR_NOT_READY.
  // Bridged: the first leg's translation is translated by the second leg,
  // neither with a lexicon; the response is the second leg's, with the
  // first leg's source transliteration, and the first leg's transliteration
  // errors before the second's, when transliteration was asked for.
  // A first leg that answers with an error result is the response.
  offline::service::TranslateResponse DoTranslate(
      const offline::service::TranslateRequest& request);

  // One translation per input into `outputs` (not null unless `inputs` is
  // empty), sentences split, the phrase-based path spread over up to
  // `num_workers` decoders of `thread_pool` (null: the caller's thread).
  // Bridged: the first leg's translations are translated by the second.
  // False when not fully loaded or a leg fails (an input that is not
  // UTF-8); no inputs: true.
  bool DoTranslate(const std::vector<absl::string_view>& inputs, util::ThreadPool* thread_pool,
                   int num_workers, std::vector<std::string>* outputs);

 private:
  static constexpr int kNumSlots = 2;

  // The caller holds `mu_`. Keeps a slot whose dictionary was built from an
  // equivalent DictSpec (returning 0); otherwise releases it, builds and
  // loads a new one, and leaves the slot empty when that load fails.
  int LoadDictionaryUnsafe(const offline::service::DictSpec& spec, int slot);
  int UnloadDictionaryUnsafe(int slot);
  bool ReloadRapidResponseRulesUnsafe(const offline::service::DictSpec& spec, int slot);
  // Whether the slots that the current mode translates with hold loaded
  // dictionaries. The caller holds `mu_`.
  bool SlotsReadyUnsafe() const;

  DictionaryFactory factory_;
  // Held for the whole of every load, unload and translation.
  mutable std::recursive_mutex mu_;
  // Slot 0: the direct pair, or source to English. Slot 1: English to target.
  std::shared_ptr<MergedDictionaryInterface> slots_[kNumSlots];
  std::atomic<bool> bridged_{false};
  std::atomic<bool> fully_loaded_{false};
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_MANAGER_H_
