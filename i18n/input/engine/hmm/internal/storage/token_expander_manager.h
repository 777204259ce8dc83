// TokenExpanderManager: the token expanders that the token-expander data
// setting (type 21) names for one engine and one user, grouped by expansion
// type, and an iterator that applies the expanders of the requested types
// one after the other to a token value, keeping for every value reached the
// best sum of step scores.
//
// Lifetime: the manager and every iterator it hands out hold a reference to
// each expander they use, so an iterator stays valid after the manager has
// reloaded. Iterators are released with Destroy.
//
// Threads: no lock; the owner serialises its calls.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_MANAGER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenExpanderManager : public SettingDelegate {
 public:
  // Subscribes to setting type 21; loads nothing until RefreshData or
  // ResetUserId.
  TokenExpanderManager(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                       absl::string_view engine_id, absl::string_view user_id);
  ~TokenExpanderManager() override;
  TokenExpanderManager(const TokenExpanderManager&) = delete;
  TokenExpanderManager& operator=(const TokenExpanderManager&) = delete;

  // Reloads from `setting`, whatever `type`.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;

  // Refreshes the setting (a change reloads), then the obsolete check.
  void RefreshData();
  // Refetches the setting under `user_id`, then the obsolete check.
  void ResetUserId(absl::string_view user_id);
  // Reloads from the current setting when a held expander is obsolete; a
  // missing setting leaves them.
  void RefreshTokenExpansionDataIfObsoleted();
  // Drops every expander.
  void Reset();

  // An iterator over the expanders of `types`, applied in that order (a type
  // named twice applies twice). Never null; Done until its first Reset.
  TokenExpanderInterface::Iterator* GetIterator(
      absl::Span<const proto::TokenExpansionType> types) const;
  bool IsExpanderSupported(proto::TokenExpansionType type) const;

 private:
  class ManagerIterator;
  using ExpanderRef = std::shared_ptr<const TypedDataModel<TokenExpanderInterface>>;

  void Reload(const std::string& setting);

  std::map<proto::TokenExpansionType, std::vector<ExpanderRef>> expanders_;
  DataManagerInterface* const data_manager_;
  SettingClient setting_client_;
  const std::string engine_id_;
  const std::string user_id_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_MANAGER_H_
