// TokenDictionaryManager: the token dictionaries that one token-dictionary
// data setting names (setting type 20, or 32 for the forward-order
// dictionaries), for one engine and one user, presented as one token
// dictionary.
//
// The manager fetches the dictionaries by data id from a data manager and
// keeps them ordered by (category, language), one per pair (the first listed
// wins). A token value is routed to the dictionary of its category and
// language; iterators merge the iterators of every dictionary.
//
// Lifetime: the manager and every iterator it hands out hold a reference to
// each dictionary they use, so an iterator stays valid (and keeps reading the
// dictionaries it was made from) after the manager has reloaded; it must not
// outlive the manager's data manager. Iterators are released with Destroy.
//
// Threads: no lock; the owner serialises its calls.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_MANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// One counted reference to a fetched token dictionary, shared by the
// manager and its iterators.
using TokenDictionaryRef = std::shared_ptr<const TypedDataModel<TokenDictionaryInterface>>;

class TokenDictionaryManager : public SettingDelegate, public TokenDictionaryInterface {
 public:
  // Subscribes to setting type 32 when `forward_order`, else 20; loads
  // nothing until RefreshData or ResetUserId.
  TokenDictionaryManager(DataManagerInterface* data_manager,
                         SettingManagerInterface* setting_manager, absl::string_view engine_id,
                         absl::string_view user_id, bool forward_order);
  ~TokenDictionaryManager() override;
  TokenDictionaryManager(const TokenDictionaryManager&) = delete;
  TokenDictionaryManager& operator=(const TokenDictionaryManager&) = delete;

  // Reloads from `setting`, whatever `type`.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;

  // Refreshes the setting (a change reloads); otherwise reloads when a held
  // dictionary is obsolete. Whether it reloaded.
  bool RefreshData();
  // Refetches the setting under `user_id`, then the obsolete check.
  bool ResetUserId(absl::string_view user_id);
  // Reloads from the current setting when a held dictionary is obsolete;
  // false when none is, or when the setting is missing.
  bool RefreshTokenDictionaryDataIfObsoleted();
  // Drops every dictionary (category, language and the reversed flag stay).
  void ReleaseTokenDictionaries();
  // The dictionaries' metadata, in map order; owned by the dictionaries.
  std::vector<const proto::TokenDictionaryMetaData*> GetTokenDictionaryMetaDatas() const;

  // "TokenDictionaryManager".
  std::string GetClassName() const override;
  // A manager is not stored: false.
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  // -2 before a load found a dictionary, -1 when they differ.
  int GetCategory() const override;
  // 26 before a load found a dictionary or when they differ.
  int GetLanguage() const override;
  // Merged depth-first iterator; null when no dictionary yields one.
  TokenDictionaryIterator* GetIterator() const override;
  // Merged breadth-first iterator; null when no dictionary yields one.
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // Dictionaries of `category` take turns decoding consecutive stretches.
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;
  bool IsTokenStringReversed() const override;

 private:
  template <typename Iterator>
  class MergedIteratorBase;
  class ManagerIterator;
  class BFSMergedIterator;
  struct Entry {
    std::string data_id;
    TokenDictionaryRef dictionary;
  };

  proto::SettingType setting_type() const;
  void Reload(const std::string& setting);
  // The dictionary that serves `value`, or null.
  const TokenDictionaryInterface* FindDictionary(const TokenValue& value) const;

  const std::string engine_id_;
  const std::string user_id_;
  const bool forward_order_;
  DataManagerInterface* const data_manager_;
  SettingClient setting_client_;
  int32_t category_ = token_category::kUnloadedCategory;
  int32_t language_ = kWildcardLanguage;
  bool token_string_reversed_ = true;
  std::map<std::pair<int32_t, int32_t>, Entry> dictionaries_;
  // Breadth-first iterator options by data id.
  absl::flat_hash_map<std::string, DictionaryIteratorOptions> iterator_options_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_MANAGER_H_
