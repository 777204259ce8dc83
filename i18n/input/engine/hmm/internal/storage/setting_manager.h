// The setting manager of an engine factory: the settings of its engines, one
// serialized message per setting type, keyed by (versioned engine id, user
// id, setting type) and shared by reference count. It does not read the
// settings, except to split a setting scheme into them.
//
// A versioned engine id is the engine id, or the engine id, "#" and a
// version. A setting that is enrolled again or withdrawn is tagged obsolete
// in the holder handed out before; clients notice the tag when they refresh.
//
// Threads: one mutex, held by every operation for its whole length (a scheme
// is enrolled under one hold, so nobody sees it half enrolled). Holders may
// be released on any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_H_

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "absl/container/node_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using SettingHolder = TaggedRefcountedPtr<std::string>;

// The user whose settings stand in for a user that has none of a type.
inline constexpr char kDefaultUserId[] = "default_user";

class SettingManagerInterface {
 public:
  // The engine id when `version` is empty, else engine id + "#" + version.
  static std::string GetVersionedEngineID(absl::string_view engine_id, absl::string_view version);

  virtual ~SettingManagerInterface() = default;

  // Stores `setting` under the key; false for type 0.
  virtual bool EnrollSetting(absl::string_view engine_id, absl::string_view user_id,
                             int setting_type, absl::string_view setting) = 0;
  // Replaces the settings of (engine id, user id) by those of a serialized
  // SettingScheme; false, with nothing changed, when it does not parse.
  virtual bool EnrollSettingScheme(absl::string_view engine_id, absl::string_view user_id,
                                   absl::string_view setting_scheme) = 0;
  // Whether the exact key is stored (no fallback user); false for type 0.
  virtual bool IsSettingEnrolled(absl::string_view engine_id, absl::string_view user_id,
                                 int setting_type) = 0;
  virtual bool IsSettingVersionEnrolled(absl::string_view engine_id, absl::string_view user_id,
                                        absl::string_view version, int setting_type);
  // Drops the key; true also when it was not stored, false for type 0.
  virtual bool WithdrawSetting(absl::string_view engine_id, absl::string_view user_id,
                               int setting_type) = 0;
  virtual bool WithdrawSettingVersion(absl::string_view engine_id, absl::string_view user_id,
                                      absl::string_view version, int setting_type);
  // The holder of the setting with one reference added for the caller, or,
  // when the user has none of that type, the default user's; null when
  // neither has one.
  virtual SettingHolder* RefAndGetSetting(absl::string_view engine_id, absl::string_view user_id,
                                          int setting_type) = 0;
  virtual SettingHolder* RefAndGetSettingVersion(absl::string_view engine_id,
                                                 absl::string_view user_id,
                                                 absl::string_view version, int setting_type);
  // The distinct versioned engine ids that have a setting, in byte order.
  virtual std::set<std::string> GetEnrolledEngineIds() const = 0;
};

class SettingManager : public SettingManagerInterface {
 public:
  SettingManager() = default;
  // Releases the manager's references; clients keep theirs.
  ~SettingManager() override;
  SettingManager(const SettingManager&) = delete;
  SettingManager& operator=(const SettingManager&) = delete;

  bool EnrollSetting(absl::string_view engine_id, absl::string_view user_id, int setting_type,
                     absl::string_view setting) override;
  // The scheme's settings go under the engine id, under the versioned engine
  // id of its version setting, or under both (see VersionSetting); a setting
  // the scheme lacks is withdrawn from each.
  bool EnrollSettingScheme(absl::string_view engine_id, absl::string_view user_id,
                           absl::string_view setting_scheme) override;
  bool IsSettingEnrolled(absl::string_view engine_id, absl::string_view user_id,
                         int setting_type) override;
  bool WithdrawSetting(absl::string_view engine_id, absl::string_view user_id,
                       int setting_type) override;
  SettingHolder* RefAndGetSetting(absl::string_view engine_id, absl::string_view user_id,
                                  int setting_type) override;
  std::set<std::string> GetEnrolledEngineIds() const override;

 private:
  using SettingKey = std::pair<std::pair<std::string, std::string>, int>;

  static SettingKey GetSettingKey(absl::string_view engine_id, absl::string_view user_id,
                                  int setting_type);
  // These run with mu_ held.
  void InternalEnrollSetting(const SettingKey& key, absl::string_view setting);
  void InternalWithdrawSetting(const SettingKey& key);
  SettingHolder* InternalRefAndGetSetting(absl::string_view engine_id, absl::string_view user_id,
                                          int setting_type);

  // A standard mutex, which ThreadSanitizer follows (see data_manager.h).
  mutable std::mutex mu_;
  // Guarded by mu_.
  absl::node_hash_map<SettingKey, SettingHolder*> settings_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_H_
