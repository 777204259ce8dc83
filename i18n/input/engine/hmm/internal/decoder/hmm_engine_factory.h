// HmmEngineFactory: owns the data shared by a family of engines, one data
// manager (the data models that data schemes enrol) and one setting manager
// (the settings that setting schemes enrol, by engine id and user id), and
// creates engines and user-dictionary accessors bound to both.
//
// Engines and accessors keep plain pointers to the managers and must not
// outlive the factory. The managers lock internally; the factory adds no
// state of its own.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_FACTORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_FACTORY_H_

#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace i18n_input::engine {
class StoragePersisterInterface;
}  // namespace i18n_input::engine

namespace i18n_input::engine::hmm {

class DataManager;
class HmmEngine;
class MutableDictionaryAccessor;
class SettingManager;

class HmmEngineFactory {
 public:
  HmmEngineFactory();
  virtual ~HmmEngineFactory();
  HmmEngineFactory(const HmmEngineFactory&) = delete;
  HmmEngineFactory& operator=(const HmmEngineFactory&) = delete;

  // A new engine, already initialized from the enrolled settings and data
  // (one RefreshData); null when a model that its settings name does not
  // load (a missing, truncated or damaged file) or is not enrolled at all:
  // an engine without it would answer every input unchanged, or only in
  // part. An engine whose settings are incomplete still exists, logs its
  // error and answers nothing.
  virtual std::unique_ptr<HmmEngine> CreateEngine(absl::string_view engine_id,
                                                  absl::string_view user_id);
  // The same, with the reason when there is no engine: the errors of the
  // models that did not load, each once, naming its data id and file and
  // what is wrong with it (or that no data is enrolled under the id).
  absl::StatusOr<std::unique_ptr<HmmEngine>> CreateEngineOrError(absl::string_view engine_id,
                                                                 absl::string_view user_id);

  // An accessor of the user dictionary for the given setting version; an
  // empty version stands for the default one (the VERSION_SETTING's
  // version, or empty without one).
  virtual std::unique_ptr<MutableDictionaryAccessor> CreateDictionaryAccessor(
      absl::string_view engine_id, absl::string_view user_id, absl::string_view version);
  virtual std::unique_ptr<MutableDictionaryAccessor> CreateDictionaryAccessor(
      absl::string_view engine_id, absl::string_view user_id);

  virtual DataManager* GetDataManager();
  virtual SettingManager* GetSettingManager();

  // Whether the user dictionary enrolled under the data id `source` carries a
  // version other than the default accessor version. False when there is no
  // version setting, no such dictionary or either version is empty.
  virtual bool ShouldMigrateUserDictionary(absl::string_view engine_id,
                                           absl::string_view user_id,
                                           absl::string_view source);
  // Copies every entry of the `source` dictionary into the dictionary of the
  // default version and persists that one with `persister`.
  virtual bool MigrateUserDictionary(absl::string_view engine_id, absl::string_view user_id,
                                     absl::string_view source,
                                     StoragePersisterInterface* persister);

 private:
  std::string GetDefaultAccessorVersion(absl::string_view engine_id,
                                        absl::string_view user_id);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_FACTORY_H_
