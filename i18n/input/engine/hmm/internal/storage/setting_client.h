// How an engine component reads its settings: a SettingClient subscribes to
// a list of setting types under one (versioned engine id, user id), holds the
// current bytes of each, and tells its SettingDelegate which types changed
// whenever it refreshes.
//
// Nothing refreshes on its own: the component refreshes when it refreshes its
// data. A refresh fetches the settings the client does not hold yet and those
// the manager has since tagged obsolete. A client takes no lock: its owner
// serialises the calls on it, and the delegate is called on the refreshing
// thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_CLIENT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_CLIENT_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The base of the components that own a setting client.
class SettingDelegate {
 public:
  virtual ~SettingDelegate() = default;
  // `setting` is the new serialized setting of `type`; empty when the
  // manager has none.
  virtual void OnSettingChanged(proto::SettingType type, const std::string& setting) = 0;
  // Once after a refresh that changed any setting.
  virtual void AfterSettingsChanged() {}
};

class SettingClient {
 public:
  // Subscribes to `setting_types[0 .. count)` under (engine id, user id);
  // fetches nothing yet. The manager and the delegate are not owned and must
  // outlive the client.
  SettingClient(SettingManagerInterface* manager, absl::string_view engine_id,
                absl::string_view user_id, const proto::SettingType* setting_types, int count,
                SettingDelegate* delegate);
  // The same under the versioned engine id of `version`.
  SettingClient(SettingManagerInterface* manager, absl::string_view engine_id,
                absl::string_view user_id, absl::string_view version,
                const proto::SettingType* setting_types, int count, SettingDelegate* delegate);
  virtual ~SettingClient();
  SettingClient(const SettingClient&) = delete;
  SettingClient& operator=(const SettingClient&) = delete;

  // Switches to `user_id` and fetches every subscribed setting again;
  // whether any changed.
  virtual bool ResetUserId(absl::string_view user_id);
  // Fetches what is missing or obsolete; whether any setting changed.
  virtual bool RefreshSetting();

  // The bytes held for `type`; null when it is not subscribed or nothing is
  // held.
  const std::string* GetSetting(proto::SettingType type) const;
  // The holder held for `type`, or null.
  SettingHolder* FindSettingPtr(proto::SettingType type) const;

 private:
  struct Setting {
    proto::SettingType type;
    SettingHolder* holder;  // one reference, owned; null until fetched
  };

  bool InternalRefreshSetting(bool force);

  SettingManagerInterface* const manager_;
  const std::string versioned_engine_id_;
  std::string user_id_;
  SettingDelegate* const delegate_;
  std::vector<Setting> settings_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_CLIENT_H_
