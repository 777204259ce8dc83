/*
 * Chooses, creates and loads the transliteration engine for a language and a pair of scripts, then
 * passes text on to it. ModelBuilder collects the settings, normalizes the language and scripts
 * and loads the configuration; UniformModel::Load then resolves the engine name and the model
 * path, has the registry make the engine and loads it. Settings made explicitly win over the
 * configuration. Until an engine exists, transliterations come back empty.
 */
#include "nlp/plimm/translit/api/uniform_model.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "nlp/plimm/translit/api/locale_tag_info.h"
#include "nlp/plimm/translit/api/translit_util.h"

namespace translit {
namespace api {

const std::map<MethodType, std::string>& MethodTypeToEngineName() {
  // Never freed, so references to the map stay valid even during shutdown. A method without an
  // entry here is reported by GetEngineName as an error.
  static const auto* const names = new std::map<MethodType, std::string>{
      {METHOD_FST, "FSTTranslitModel"},
      {METHOD_ICU, "ICUTranslitModel"},
      {METHOD_HMM, "HMMTranslitModel"},
      {METHOD_IKURO, "IkuroTranslitModel"},
      {METHOD_CACHE, "CacheTranslitModel"},
      {METHOD_DELEGATE, "DelegateTranslitModel"},
  };
  return *names;
}

const std::string& IcuEngineName() {
  // at() throws for a missing key, so METHOD_ICU must keep its entry in the map.
  static const std::string* const name = new std::string(MethodTypeToEngineName().at(METHOD_ICU));
  return *name;
}

// Only stores the settings. config_reader_ is still unloaded afterwards; ModelBuilder::Instance
// loads it before the getters below may fall back on it.
UniformModel::UniformModel(
    absl::string_view language, absl::string_view src_script, absl::string_view tgt_script,
    int top_k, absl::string_view model_store, absl::string_view version,
    const MethodType& method_type, absl::string_view model_path, absl::string_view service,
    const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle,
    absl::string_view rapid_response)
    : language_(language),
      src_script_(src_script),
      tgt_script_(tgt_script),
      top_k_(top_k),
      model_store_(model_store),
      version_(version),
      method_type_(method_type),
      model_path_(model_path),
      service_(service),
      resource_to_file_handle_(resource_to_file_handle),
      rapid_response_(rapid_response) {}

absl::StatusOr<MethodType> UniformModel::GetMethodType() const {
  // METHOD_UNSPECIFIED means that the caller left the choice to the configuration.
  if (method_type_ != METHOD_UNSPECIFIED) return method_type_;
  return config_reader_.GetMethodType(language_, src_script_, tgt_script_);
}

absl::StatusOr<std::string> UniformModel::GetModelStore() const {
  if (!model_store_.empty()) return model_store_;
  return config_reader_.GetModelStore(language_, src_script_, tgt_script_);
}

absl::StatusOr<std::string> UniformModel::GetModelPath() const {
  if (!model_path_.empty()) return model_path_;
  // An empty path is a valid result here, not an error: the resources come as file handles, or the
  // method was set to one that gets no path. The test is on the method the caller set, not on one
  // resolved from the configuration.
  if (!resource_to_file_handle_.empty() || method_type_ == METHOD_ICU ||
      method_type_ == METHOD_DELEGATE) {
    return std::string();
  }
  absl::StatusOr<std::string> store = GetModelStore();
  if (!store.ok()) return store.status();
  LOG(INFO) << "Resolved Model Store: " << *store;
  // The path is the root, the store, the source language and script, and the target script in
  // lower case, so "Latn" ends it as "latn".
  std::string path = JoinPath({kBuiltinModelRoot, *store,
                               LocaleTagInfo::SrcLangScript(language_, src_script_),
                               absl::AsciiStrToLower(tgt_script_)});
  // A version "3" adds "/version_3". It applies only to a path built here; an explicit model path
  // is returned earlier, without it.
  if (!version_.empty()) absl::StrAppend(&path, "/version_", version_);
  return path;
}

absl::StatusOr<std::string> UniformModel::GetEngineName() const {
  absl::StatusOr<MethodType> method = GetMethodType();
  if (!method.ok()) return method.status();
  LOG(INFO) << "Resolved Method Type: " << MethodType_Name(*method);
  const auto it = MethodTypeToEngineName().find(*method);
  if (it == MethodTypeToEngineName().end()) {
    // The number is printed because a value outside the map need not have a name.
    return absl::InvalidArgumentError(
        absl::StrCat("Engine name not found for: ", static_cast<int>(*method)));
  }
  // Checking here gives an unlinked engine an error that says what to do, before any model path is
  // resolved.
  if (!TranslitModelInterfaceRegisterer::IsRegistered(it->second)) {
    return absl::InvalidArgumentError(absl::StrCat("Transliteration model: '", it->second,
                                                   "' is not supported. Check if the library "
                                                   "is linked in."));
  }
  return it->second;
}

absl::Status UniformModel::Load() {
  absl::StatusOr<std::string> engine_name = GetEngineName();
  if (!engine_name.ok()) return engine_name.status();
  absl::StatusOr<std::string> model_path = GetModelPath();
  if (!model_path.ok()) return model_path.status();
  LOG(INFO) << "Resolved Model Path: " << *model_path;
  const TranslitModelConfig config{*model_path, resource_to_file_handle_};
  std::unique_ptr<TranslitModelInterface> engine = TranslitModelInterfaceRegisterer::CreateByName(
      *engine_name, language_, config, rapid_response_, top_k_, service_);
  // GetEngineName has already found the name registered, so null here points to a creator that
  // returned nothing.
  if (engine == nullptr) {
    return RetCheckFailure(__FILE__, __LINE__, "engine",
                           absl::StrFormat("CreateByNameOrDie(%s, %s, %s, %d, %s) failed.",
                                           language_, src_script_, tgt_script_, top_k_, service_));
  }
  // The engine is kept even if its Load fails, and transliterations would then reach it. Callers
  // who use Instance must therefore check the status themselves; Build discards the model on
  // failure.
  engine_ = std::move(engine);
  return AnnotateStatus(engine_->Load(), absl::StrCat("Load() failed for <", language_, ", ",
                                                      src_script_, ", ", tgt_script_, ">."));
}

std::string UniformModel::GetTransliteration(absl::string_view text) const {
  return engine_ == nullptr ? std::string() : engine_->GetTransliteration(text);
}

std::vector<std::pair<std::string, float>> UniformModel::GetTopKTransliterations(
    absl::string_view text) const {
  if (engine_ == nullptr) return {};
  return engine_->GetTopKTransliterations(text);
}

// Shows the settings as given, not as resolved: after a successful Load the method can still read
// as unspecified and the path as empty.
std::string UniformModel::Info() const {
  return absl::StrFormat(
      "method='%s' lang='%s' src_script='%s' tgt_script='%s' service='%s' model_path='%s'",
      MethodType_Name(method_type_), language_, src_script_, tgt_script_, service_, model_path_);
}

namespace {

// The engine of the romanizer of `language`, resolved without loading.
absl::StatusOr<std::string> RomanizerEngineName(absl::string_view language,
                                                absl::string_view service) {
  // The scripts are left unset, so Instance derives them from the language. GetEngineName consults
  // only the settings, the configuration and the registry, so no engine is made and no model file
  // opened.
  ModelBuilder builder;
  builder.SetLanguage(language)->SetService(service);
  return builder.Instance()->GetEngineName();
}

}  // namespace

// True only if a method is found for the language and its engine is registered in this program.
bool UniformModel::IsRomanizerSupported(absl::string_view language, absl::string_view service) {
  return RomanizerEngineName(language, service).ok();
}

bool UniformModel::RomanizerNeedsModelFiles(absl::string_view language,
                                            absl::string_view service) {
  absl::StatusOr<std::string> engine_name = RomanizerEngineName(language, service);
  // False has two meanings: the ICU engine serves the language, or nothing does.
  // IsRomanizerSupported tells them apart.
  return engine_name.ok() && *engine_name != IcuEngineName();
}

// Like the other setters, it stores the value unchecked and returns the builder for chaining;
// normalizing waits until Instance, so the order of the calls does not matter.
ModelBuilder* ModelBuilder::SetLanguage(absl::string_view language) {
  language_ = std::string(language);
  return this;
}

ModelBuilder* ModelBuilder::SetSrcScript(absl::string_view src_script) {
  src_script_ = std::string(src_script);
  return this;
}

ModelBuilder* ModelBuilder::SetTgtScript(absl::string_view tgt_script) {
  tgt_script_ = std::string(tgt_script);
  return this;
}

ModelBuilder* ModelBuilder::SetTopK(int top_k) {
  top_k_ = top_k;
  return this;
}

ModelBuilder* ModelBuilder::SetMethodType(const MethodType& method_type) {
  method_type_ = method_type;
  return this;
}

ModelBuilder* ModelBuilder::SetModelStore(absl::string_view model_store) {
  model_store_ = std::string(model_store);
  return this;
}

ModelBuilder* ModelBuilder::SetVersion(absl::string_view version) {
  version_ = std::string(version);
  return this;
}

ModelBuilder* ModelBuilder::SetModelPath(absl::string_view model_path) {
  model_path_ = std::string(model_path);
  return this;
}

ModelBuilder* ModelBuilder::SetService(absl::string_view service) {
  service_ = std::string(service);
  return this;
}

ModelBuilder* ModelBuilder::SetResourceToFileHandle(
    const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle) {
  resource_to_file_handle_ = resource_to_file_handle;
  return this;
}

ModelBuilder* ModelBuilder::SetRapidResponse(absl::string_view rapid_response) {
  rapid_response_ = std::string(rapid_response);
  return this;
}

// Each call makes a separate model and leaves the builder unchanged, so one builder can serve
// several times. The model has no engine until its Load is called.
std::unique_ptr<UniformModel> ModelBuilder::Instance() const {
  const std::string language = LocaleTagInfo::LanguageOnly(language_);
  // The script lookups get the language tag as it was set, not the shortened `language`, so
  // whatever LanguageOnly drops can still affect them.
  const std::string src_script = LocaleTagInfo::MinSrcScript(language_, src_script_);
  const std::string tgt_script = LocaleTagInfo::MinTgtScript(language_, src_script_, tgt_script_);
  // The rapid-response rules are package bytes: only their size is logged.
  LOG(INFO) << absl::StrFormat(
      "Instantiating UniformModel for language=%s src_script=%s tgt_script=%s top_k=%d "
      "model_store=%s version=%s, method_type=%s service=%s model_path=%s "
      "resource_to_file_handle_map.size=%d rapid_response.size=%d",
      language, src_script, tgt_script, top_k_, model_store_, version_,
      MethodType_Name(method_type_), service_, model_path_, resource_to_file_handle_.size(),
      rapid_response_.size());
  auto model = std::make_unique<UniformModel>(
      language, src_script, tgt_script, top_k_, model_store_, version_, method_type_,
      model_path_, service_, resource_to_file_handle_, rapid_response_);
  // Only the built-in base configuration can fail to load.
  const absl::Status loaded = model->config_reader_.Load(model->service_);
  // A failure here ends the process instead of returning a status.
  CHECK(loaded.ok()) << "model->config_reader_.Load(service_) is OK: " << loaded;
  return model;
}

// Instance followed by Load: the caller gets a model with a loaded engine, const from then on, or
// the error of the step that failed.
absl::StatusOr<std::unique_ptr<const UniformModel>> ModelBuilder::Build() const {
  std::unique_ptr<UniformModel> model = Instance();
  if (absl::Status status = model->Load(); !status.ok()) return status;
  return std::unique_ptr<const UniformModel>(std::move(model));
}

}  // namespace api
}  // namespace translit
