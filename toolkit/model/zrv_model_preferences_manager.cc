/*
 * Remembers in user defaults which model package proved incompatible and under which app version.
 * Saving reads the current app version, writes a record with hash, name and version, and then
 * stores the version once more under a key of its own. The readers fetch the hash from the record
 * and the version from that separate key. Readers and writers build their keys with
 * userDefaultsKeyForModelInfo, so they meet only if context name and model name agree.
 */
#include "toolkit/model/zrv_model_preferences_manager.h"

#include <nlohmann/json.hpp>

#include "absl/strings/str_cat.h"
#include "platform/foundation/bundle.h"
#include "toolkit/common/zrv_logger.h"

namespace {

// These strings are part of the stored data: the first two end the defaults keys, the others name
// entries inside the record. After a change, records saved earlier are no longer found.
constexpr char kIncompatibleModelRecord[] = "incompatible_model";
constexpr char kPreviousAppVersionRecord[] = "previous_app_version";
constexpr char kHashEntry[] = "hash";
constexpr char kNameEntry[] = "name";
constexpr char kAppVersionEntry[] = "app_version";

// A version value of the info dictionary as text: strings as they stand,
// whole numbers in decimal.
std::optional<std::string> VersionText(const std::optional<nlohmann::json>& value) {
  if (!value.has_value()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // Must come before the signed test, which in nlohmann::json also accepts unsigned numbers. Read
  // as int64_t, a value such as 9223372036854775808 would not fit.
  if (value->is_number_unsigned()) return absl::StrCat(value->get<uint64_t>());
  if (value->is_number_integer()) return absl::StrCat(value->get<int64_t>());
  // Other kinds, such as 1.5 or true, count as no version, so appVersion moves on to its next
  // source.
  return std::nullopt;
}

std::string OrNull(const std::optional<std::string>& value) {
  return value.has_value() ? *value : "(null)";
}

}  // namespace

std::string ZRVModelDownloadUtilities::appVersion() {
  std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::mainBundle();
  std::optional<std::string> version =
      VersionText(bundle->objectForInfoDictionaryKey("CFBundleVersion"));
  // An empty string counts as missing. With "" as bundle version and "2.1" as short version the
  // result is "2.1", and with neither it is "0", so the result is never empty.
  if (version.has_value() && !version->empty()) return *version;
  version = VersionText(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"));
  if (version.has_value() && !version->empty()) return *version;
  // The numeric version derives from the bundle version, which is missing.
  return absl::StrCat(0u);
}

std::shared_ptr<ZRVModelPreferencesManager> ZRVModelPreferencesManager::sharedManager() {
  // The pointer is never deleted, so the manager remains available during static destruction. The
  // static's initialization runs once even if several threads arrive together.
  static const std::shared_ptr<ZRVModelPreferencesManager>* shared =
      new std::shared_ptr<ZRVModelPreferencesManager>(
          std::make_shared<ZRVModelPreferencesManager>(
              platform::UserDefaults::standardUserDefaults()));
  return *shared;
}

ZRVModelPreferencesManager::ZRVModelPreferencesManager(
    std::shared_ptr<platform::UserDefaults> userDefaults)
    : user_defaults_(std::move(userDefaults)) {}

std::string ZRVModelPreferencesManager::userDefaultsKeyForModelInfo(
    const ZRVRemoteModelInfo& info, const std::shared_ptr<ZRVContext>& context,
    const std::string& name) const {
  // An absent context or name becomes the text "(null)", so a key is still formed. For context
  // "app", name "m" and the incompatible-model record, the key ends in
  // ".app.m.incompatible_model".
  const std::string context_name = context == nullptr ? "(null)" : context->name();
  return absl::StrCat("com.norvale.ostrand.ml.cloud.", context_name, ".", OrNull(info.name()),
                      ".", name);
}

std::optional<std::string> ZRVModelPreferencesManager::modelHashForIncompatibleModelInfo(
    const ZRVRemoteModelInfo& info, const std::shared_ptr<ZRVContext>& context) const {
  std::optional<nlohmann::json> record = user_defaults_->objectForKey(
      userDefaultsKeyForModelInfo(info, context, kIncompatibleModelRecord));
  // Stored data may have any shape. Checking the types here and below turns a malformed record
  // into "no hash", where get<std::string>() would throw on a value that is not a string.
  if (!record.has_value() || !record->is_object()) return std::nullopt;
  auto hash = record->find(kHashEntry);
  if (hash == record->end() || !hash->is_string()) return std::nullopt;
  return hash->get<std::string>();
}

std::optional<std::string> ZRVModelPreferencesManager::appVersionForIncompatibleModelInfo(
    const ZRVRemoteModelInfo& info, const std::shared_ptr<ZRVContext>& context) const {
  // Reads the separate version key and not the "app_version" entry of the record, so a later
  // saveAppVersion changes this answer while the record keeps its own version.
  return user_defaults_->stringForKey(
      userDefaultsKeyForModelInfo(info, context, kPreviousAppVersionRecord));
}

void ZRVModelPreferencesManager::saveIncompatibleModelInfo(
    const ZRVRemoteModelInfo& info, const std::shared_ptr<ZRVContext>& context) {
  // Folds absent into empty, so one test covers both cases. The warning below prints the original
  // optionals, which keeps "(null)" for an absent value apart from an empty one.
  const std::string hash = info.sha256Hash().value_or("");
  const std::string name = info.name().value_or("");
  const std::string app_version = ZRVModelDownloadUtilities::appVersion();
  if (hash.empty() || name.empty() || app_version.empty()) {
    ZRVLog(ZRVLogLevelWarning, ZRVLogCodeModelPreferences,
           "Invalid model info: (ModelHash: %s, ModelName: %s, AppVersion: %s).",
           OrNull(info.sha256Hash()), OrNull(info.name()), app_version);
    return;
  }
  ZRVLog(ZRVLogLevelWarning, ZRVLogCodeModelPreferences + 1,
         "Saving an incompatible model with hash: %s, name: %s, app version: %s.", hash, name,
         app_version);
  // A braced list of pairs that each start with a string becomes a JSON object, the shape
  // modelHashForIncompatibleModelInfo requires.
  nlohmann::json record = {{kHashEntry, hash}, {kNameEntry, name}, {kAppVersionEntry, app_version}};
  user_defaults_->setObject(record,
                            userDefaultsKeyForModelInfo(info, context, kIncompatibleModelRecord));
  saveAppVersion(app_version, info, context);
}

void ZRVModelPreferencesManager::saveAppVersion(const std::string& version,
                                                const ZRVRemoteModelInfo& info,
                                                const std::shared_ptr<ZRVContext>& context) {
  // Replaces the earlier value without checking for an empty version; only
  // saveIncompatibleModelInfo checks before it calls.
  user_defaults_->setString(version,
                            userDefaultsKeyForModelInfo(info, context, kPreviousAppVersionRecord));
}
