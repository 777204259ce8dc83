/*
 * Holds up to two dictionaries in slots and sends a request through slot 0 alone or, when bridged,
 * through slot 0 and then slot 1. A load fills the slots and sets two marks, one for the mode and
 * one for readiness, which translations, queries and rule reloads consult before they use a slot.
 * The public methods take one recursive mutex for their whole run, and the methods ending in
 * Unsafe count on their caller holding it.
 */
#include "translating/native_app/dictionary/dictionary_manager.h"

#include <glog/logging.h>

#include <utility>

#include "translating/offline/service/dict_spec_util.h"

namespace translating {
namespace native_app {
namespace mergeddict {

using offline::service::DictSpec;
using offline::service::DictSpecEquivalent;
using offline::service::TranslateRequest;
using offline::service::TranslateResponse;

DictionaryManager::DictionaryManager()
    : DictionaryManager([](const DictSpec& spec) -> std::shared_ptr<MergedDictionaryInterface> {
        return std::make_shared<MergedDictionary>(spec);
      }) {}

DictionaryManager::DictionaryManager(DictionaryFactory factory) : factory_(std::move(factory)) {
  CHECK(factory_ != nullptr);
}

DictionaryManager::~DictionaryManager() = default;

int DictionaryManager::LoadDictionary(const DictSpec& spec) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const int result = LoadDictionaryUnsafe(spec, 0);
  // Direct mode is set even when the load failed; slot 0 is then empty, and the readiness mark
  // below keeps it from being used.
  bridged_ = false;
  fully_loaded_ = result == 0;
  return result;
}

int DictionaryManager::LoadDictionaryBridged(const DictSpec& to_english,
                                             const DictSpec& from_english) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  int result = LoadDictionaryUnsafe(to_english, 0);
  if (result == 0) result = LoadDictionaryUnsafe(from_english, 1);
  // Only success changes the mode. After a failure `bridged_` still has its earlier value, so the
  // readiness check looks at the slots that mode needs: a direct pair kept in slot 0 survives a
  // failed second leg.
  if (result == 0) {
    bridged_ = true;
    fully_loaded_ = true;
  } else if (fully_loaded_ && !SlotsReadyUnsafe()) {
    // The failed load emptied a slot the earlier pair translated with.
    fully_loaded_ = false;
  }
  return result;
}

int DictionaryManager::LoadDictionaryUnsafe(const DictSpec& spec, int slot) {
  CHECK(slot >= 0 && slot < kNumSlots) << "slot " << slot;
  std::shared_ptr<MergedDictionaryInterface>& current = slots_[slot];
  // A failed load leaves null here, so a retry with the same spec does not stop at this line but
  // builds again.
  if (current != nullptr && DictSpecEquivalent(current->spec(), spec)) return 0;
  // The new dictionary is built completely before the slot lets go of the
  // old one, so that nothing the old one holds is dropped while a load that
  // may fail is still running.
  std::shared_ptr<MergedDictionaryInterface> loaded = factory_(spec);
  CHECK(loaded != nullptr) << "the dictionary factory returned null";
  const int result = loaded->Load();
  // Both outcomes drop the slot's reference to the old dictionary; a new one that failed is
  // released when `loaded` goes out of scope.
  current = result == 0 ? std::move(loaded) : nullptr;
  return result;
}

bool DictionaryManager::ReloadRapidResponseRules(const DictSpec& spec) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return fully_loaded_ && !bridged_ && ReloadRapidResponseRulesUnsafe(spec, 0);
}

bool DictionaryManager::ReloadRapidResponseRulesBridged(const DictSpec& to_english,
                                                        const DictSpec& from_english) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!fully_loaded_ || !bridged_) return false;
  // Stored first, so that the second leg is reloaded even when the first leg's reload failed.
  const bool first = ReloadRapidResponseRulesUnsafe(to_english, 0);
  return ReloadRapidResponseRulesUnsafe(from_english, 1) && first;
}

bool DictionaryManager::ReloadRapidResponseRulesUnsafe(const DictSpec& spec, int slot) {
  const std::shared_ptr<MergedDictionaryInterface>& current = slots_[slot];
  return current != nullptr && DictSpecEquivalent(current->spec(), spec) &&
         current->ReloadRapidResponseRules(spec);
}

int DictionaryManager::UnloadDictionary() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  UnloadDictionaryUnsafe(0);
  // In direct mode slot 1 may still hold a leg of an earlier bridged load; it stays there for a
  // later bridged load to reuse.
  if (bridged_) UnloadDictionaryUnsafe(1);
  fully_loaded_ = false;
  return 0;
}

int DictionaryManager::UnloadDictionaryUnsafe(int slot) {
  CHECK(slot >= 0 && slot < kNumSlots) << "slot " << slot;
  slots_[slot].reset();
  return 0;
}

bool DictionaryManager::SlotsReadyUnsafe() const {
  auto ready = [](const std::shared_ptr<MergedDictionaryInterface>& slot) {
    return slot != nullptr && slot->IsFullyLoaded();
  };
  return ready(slots_[0]) && (!bridged_ || ready(slots_[1]));
}

bool DictionaryManager::FullyLoaded() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return fully_loaded_;
}

bool DictionaryManager::FullyLoaded(absl::string_view source, absl::string_view target) const {
  // The slots are read under the lock, so a load running beside this call
  // cannot release a dictionary while it is asked.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!fully_loaded_ || !SlotsReadyUnsafe()) return false;
  if (!bridged_) return slots_[0]->IsFullyLoaded(source, target);
  // Each leg is asked only about its outer language, since the text passed between them is
  // English.
  return slots_[0]->IsFullyLoaded(source, "") && slots_[1]->IsFullyLoaded("", target);
}

TranslateResponse DictionaryManager::DoTranslate(const TranslateRequest& request) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  TranslateResponse response;
  if (!fully_loaded_ || !SlotsReadyUnsafe()) {
    response.set_result(offline::service::RESULT_ERROR_NOT_READY);
    return response;
  }
  if (!bridged_) return slots_[0]->DoTranslate(request);

  TranslateRequest first_request(request);
  first_request.set_with_lexicon(false);
  // RESULT_SUCCESS and RESULT_DEFAULT both let the second leg run; any other result ends the
  // request here.
  const TranslateResponse first = slots_[0]->DoTranslate(first_request);
  // A first leg that failed has no text for the second: its error is the
  // answer, not an empty translation of the second leg.
  if (first.result() != offline::service::RESULT_SUCCESS &&
      first.result() != offline::service::RESULT_DEFAULT) {
    return first;
  }

  TranslateRequest second_request(request);
  second_request.set_with_lexicon(false);
  second_request.set_text(first.translation());
  response = slots_[1]->DoTranslate(second_request);
  if (request.with_transliteration()) {
    response.set_source_transliteration(first.source_transliteration());
    // The first leg's romanizers come first, as its language does.
    google::protobuf::RepeatedPtrField<std::string> errors = first.transliteration_errors();
    // Appending to a copy of the first leg's list gives the order: [a] and [b] become [a, b],
    // which then replaces the response's own list.
    errors.MergeFrom(response.transliteration_errors());
    *response.mutable_transliteration_errors() = std::move(errors);
  }
  return response;
}

bool DictionaryManager::DoTranslate(const std::vector<absl::string_view>& inputs,
                                    ::util::ThreadPool* thread_pool, int num_workers,
                                    std::vector<std::string>* outputs) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Comes before the other checks, so an empty list succeeds with nothing loaded and with null
  // `outputs`.
  if (inputs.empty()) return true;
  CHECK(outputs != nullptr) << "outputs";
  if (!fully_loaded_ || !SlotsReadyUnsafe()) return false;
  const DecoderWorkerOption option(thread_pool, num_workers);
  if (!slots_[0]->DoTranslate(inputs, option, outputs)) return false;
  if (!bridged_) return true;
  // These views point into the strings of `outputs`, so the second leg writes to a separate
  // vector; changing `outputs` while it reads could leave the views dangling. If that leg fails,
  // `outputs` keeps the first leg's text.
  const std::vector<absl::string_view> first_leg(outputs->begin(), outputs->end());
  std::vector<std::string> second_leg;
  if (!slots_[1]->DoTranslate(first_leg, option, &second_leg)) return false;
  *outputs = std::move(second_leg);
  return true;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
