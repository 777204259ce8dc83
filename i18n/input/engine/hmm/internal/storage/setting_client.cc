/*
 * Keeps one reference-counted holder per subscribed setting type and reports changes by comparing
 * bytes. Both public refresh calls end in InternalRefreshSetting, which fetches from the manager,
 * swaps holders and calls the delegate. Lookups read whatever the last refresh left, without
 * fetching.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"

namespace i18n_input {
namespace engine {
namespace hmm {

SettingClient::SettingClient(SettingManagerInterface* manager, absl::string_view engine_id,
                             absl::string_view user_id, const proto::SettingType* setting_types,
                             int count, SettingDelegate* delegate)
    : SettingClient(manager, engine_id, user_id, "", setting_types, count, delegate) {}

SettingClient::SettingClient(SettingManagerInterface* manager, absl::string_view engine_id,
                             absl::string_view user_id, absl::string_view version,
                             const proto::SettingType* setting_types, int count,
                             SettingDelegate* delegate)
    : manager_(manager),
      versioned_engine_id_(SettingManagerInterface::GetVersionedEngineID(engine_id, version)),
      user_id_(user_id),
      delegate_(delegate) {
  for (int i = 0; i < count; ++i) settings_.push_back({setting_types[i], nullptr});
}

SettingClient::~SettingClient() {
  for (Setting& setting : settings_) {
    // Gives back the one reference that the client holds on each fetched setting.
    if (setting.holder != nullptr) setting.holder->DecRef();
  }
}

bool SettingClient::ResetUserId(absl::string_view user_id) {
  if (user_id_ != user_id) user_id_ = std::string(user_id);
  // Forced, because holders fetched for the previous user need not be obsolete and would otherwise
  // be kept.
  return InternalRefreshSetting(/*force=*/true);
}

bool SettingClient::RefreshSetting() { return InternalRefreshSetting(/*force=*/false); }

bool SettingClient::InternalRefreshSetting(bool force) {
  // Stands for a setting that is not held, so a missing setting and one with empty bytes compare
  // as equal. It is never destroyed.
  static const std::string* const kNone = new std::string();
  bool changed = false;
  for (Setting& setting : settings_) {
    // A null holder is fetched again on each refresh, so a setting enrolled later is picked up.
    if (!force && setting.holder != nullptr && !setting.holder->IsObsolete()) continue;
    SettingHolder* fresh = manager_->RefAndGetSetting(versioned_engine_id_, user_id_, setting.type);
    const std::string& old_bytes = setting.holder != nullptr ? *setting.holder->get() : *kNone;
    const std::string& new_bytes = fresh != nullptr ? *fresh->get() : *kNone;
    // Compared before the DecRef below, since old_bytes refers into the old holder, which that
    // call may release.
    const bool differs = old_bytes != new_bytes;
    if (setting.holder != nullptr) setting.holder->DecRef();
    setting.holder = fresh;
    if (differs) {
      // The new holder is already stored, so GetSetting gives the new bytes for this type. Types
      // later in the list may still hold old ones; work that needs several settings belongs in
      // AfterSettingsChanged.
      delegate_->OnSettingChanged(setting.type, new_bytes);
      changed = true;
    }
  }
  if (changed) delegate_->AfterSettingsChanged();
  return changed;
}

const std::string* SettingClient::GetSetting(proto::SettingType type) const {
  SettingHolder* holder = FindSettingPtr(type);
  return holder != nullptr ? holder->get() : nullptr;
}

SettingHolder* SettingClient::FindSettingPtr(proto::SettingType type) const {
  for (const Setting& setting : settings_) {
    // The first match wins, and its holder may itself be null.
    if (setting.type == type) return setting.holder;
  }
  return nullptr;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
