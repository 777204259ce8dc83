/*
 * Builds engines and user-dictionary accessors over one shared data manager and one shared setting
 * manager, and copies a user dictionary from one version to another. The two getters hand out the
 * same manager instances, so what a caller enrolls through them is what engines and accessors
 * created here work with. Engine creation initializes the new engine and turns the load errors
 * gathered meanwhile into one status. The version in VERSION_SETTING drives migration: one method
 * compares it with the source dictionary's version, the other uses it to choose the target. The
 * check and the copy are separate calls, and the copy does not repeat the check.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include <glog/logging.h>

namespace i18n_input::engine::hmm {

// Lives on the heap behind impl_, so the manager addresses given to engines and accessors stay
// fixed for the factory's lifetime.
struct HmmEngineFactory::Impl {
  DataManager data_manager;
  SettingManager setting_manager;
};

HmmEngineFactory::HmmEngineFactory() : impl_(std::make_unique<Impl>()) {}

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Impl type.
HmmEngineFactory::~HmmEngineFactory() = default;

std::unique_ptr<HmmEngine> HmmEngineFactory::CreateEngine(absl::string_view engine_id,
                                                          absl::string_view user_id) {
  absl::StatusOr<std::unique_ptr<HmmEngine>> engine = CreateEngineOrError(engine_id, user_id);
  if (!engine.ok()) return nullptr;
  return std::move(*engine);
}

absl::StatusOr<std::unique_ptr<HmmEngine>> HmmEngineFactory::CreateEngineOrError(
    absl::string_view engine_id, absl::string_view user_id) {
  auto engine = std::make_unique<HmmEngine>(engine_id, user_id, &impl_->data_manager,
                                            &impl_->setting_manager);
  // Must be in scope before Initialize, which is where the models are fetched; the constructor
  // loads nothing. On failure the engine is destroyed when this function returns.
  DataManager::LoadErrorCollector load_errors;
  engine->Initialize();
  if (load_errors.errors().empty()) return engine;
  std::vector<std::string> messages;
  for (const absl::Status& error : load_errors.errors()) {
    const std::string message(error.message());
    // Keeps the first occurrence of each message in order: errors A, B, A are reported as "A; B".
    if (std::find(messages.begin(), messages.end(), message) == messages.end()) {
      messages.push_back(message);
    }
  }
  return absl::FailedPreconditionError(absl::StrCat("The engine ", engine_id, " cannot be created: ",
                                   absl::StrJoin(messages, "; ")));
}

std::unique_ptr<MutableDictionaryAccessor> HmmEngineFactory::CreateDictionaryAccessor(
    absl::string_view engine_id, absl::string_view user_id, absl::string_view version) {
  return std::make_unique<MutableDictionaryAccessor>(
      engine_id, user_id, &impl_->data_manager, &impl_->setting_manager, version);
}

std::unique_ptr<MutableDictionaryAccessor> HmmEngineFactory::CreateDictionaryAccessor(
    absl::string_view engine_id, absl::string_view user_id) {
  // This call is virtual, so a subclass that overrides the three-argument form changes this one
  // too.
  return CreateDictionaryAccessor(engine_id, user_id, absl::string_view());
}

DataManager* HmmEngineFactory::GetDataManager() { return &impl_->data_manager; }

SettingManager* HmmEngineFactory::GetSettingManager() { return &impl_->setting_manager; }

std::string HmmEngineFactory::GetDefaultAccessorVersion(absl::string_view engine_id,
                                                        absl::string_view user_id) {
  ScopedTaggedRefcountedPtr<std::string> setting(
      impl_->setting_manager.RefAndGetSetting(engine_id, user_id, proto::VERSION_SETTING));
  // Both the holder and the string pointer inside it are checked before the bytes are parsed. An
  // empty result can mean no setting, an unparsable one or an empty version field; callers cannot
  // tell these apart.
  if (setting == nullptr || setting->get() == nullptr) return "";
  proto::VersionSetting parsed;
  if (!parsed.ParseFromString(*setting->get())) {
    LOG(ERROR) << "Failed to parse version setting for accessor: " << engine_id;
    return "";
  }
  return parsed.version();
}

bool HmmEngineFactory::ShouldMigrateUserDictionary(absl::string_view engine_id,
                                                   absl::string_view user_id,
                                                   absl::string_view source) {
  // Without a version setting there is nothing to compare with, so the answer comes before the
  // source dictionary is requested.
  if (!impl_->setting_manager.IsSettingEnrolled(engine_id, user_id, proto::VERSION_SETTING)) {
    return false;
  }
  TypedDataModel<UserDictionary> dictionary(&impl_->data_manager, source, "user dictionary");
  if (!dictionary) return false;
  const std::string source_version = dictionary.get()->GetVersion();
  if (source_version.empty()) return false;
  const std::string version = GetDefaultAccessorVersion(engine_id, user_id);
  if (version.empty()) return false;
  // Tests for difference, not order: source "5" with default "3" gives true just as "3" with "5"
  // does.
  return source_version != version;
}

bool HmmEngineFactory::MigrateUserDictionary(absl::string_view engine_id,
                                             absl::string_view user_id, absl::string_view source,
                                             StoragePersisterInterface* persister) {
  // Keeps the source dictionary alive for the whole migration.
  ScopedTaggedRefcountedPtr<DataModelInterface> held(impl_->data_manager.RefAndGetDataModel(source));
  // The source is the dictionary enrolled under `source`; an accessor made
  // for a version would start a new empty dictionary and export nothing.
  auto from = std::make_unique<MutableDictionaryAccessor>(
      engine_id, user_id, source, &impl_->data_manager, &impl_->setting_manager);
  // The target takes the default version, while the source accessor above is bound to a data id
  // through a different constructor.
  auto to = CreateDictionaryAccessor(engine_id, user_id,
                                     GetDefaultAccessorVersion(engine_id, user_id));
  std::vector<MutableDictionaryEntry> entries;
  entries.reserve(from->GetDictionarySize());
  // A failed export returns before the target receives an entry or the persister is used.
  if (!from->Export(MutableDictionaryAccessor::kExportCompleteKeyOnly, &entries)) {
    LOG(ERROR) << "Failed to export entries from source dictionary.";
    return false;
  }
  for (const MutableDictionaryEntry& entry : entries) {
    // Count and modification time travel with the entry, so usage data is passed on rather than
    // started afresh.
    to->InsertOrUpdate(entry.keys, entry.language_ids, entry.value, entry.count, entry.modified,
                       true);
  }
  // Persisting runs once, after the last insert, and its result becomes the result of the
  // migration.
  return to->Persist(persister);
}

}  // namespace i18n_input::engine::hmm
