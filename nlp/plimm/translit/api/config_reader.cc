#include "nlp/plimm/translit/api/config_reader.h"

#include <glog/logging.h>

#include <cstdint>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "nlp/plimm/translit/api/builtin_files.h"
#include "nlp/plimm/translit/api/locale_tag_info.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "util/memfile/memfile.h"

namespace translit {
namespace api {
namespace {

absl::StatusOr<Config> ReadConfig(absl::string_view name) {
  RegisterBuiltinConfigFiles();
  const std::string path = absl::StrCat(kConfigPath, "/", name, ".binarypb");
  absl::StatusOr<absl::string_view> bytes = memfile::GetContents(path);
  absl::Status status = bytes.status();
  Config config;
  if (status.ok() && !config.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) {
    status = absl::DataLossError("Config does not parse");
  }
  if (!status.ok()) {
    return AnnotateStatus(status, absl::StrCat("Failed to read config binary proto from ", path));
  }
  LOG(INFO) << "Read the config for " << config.entries_size()
            << " input language-scripts from: " << path;
  return config;
}

}  // namespace

absl::Status ConfigReader::Load(absl::string_view service) {
  absl::StatusOr<Config> config = ReadConfig(kDefaultConfigName);
  if (!config.ok()) return config.status();
  if (!service.empty() && service != kDefaultConfigName) {
    // A service without its own file uses the base alone.
    absl::StatusOr<Config> overrides = ReadConfig(service);
    if (overrides.ok()) config->MergeFrom(*overrides);
  }
  config_ = *std::move(config);
  for (const Entry& entry : config_.entries()) {
    entries_by_tag_[LocaleTagInfo::TranslitTag(entry.src_tag(), "", entry.tgt_tag())] = entry;
  }
  return absl::OkStatus();
}

absl::StatusOr<MethodType> ConfigReader::GetMethodType(absl::string_view language,
                                                       absl::string_view src_script,
                                                       absl::string_view tgt_script) const {
  const std::string tag = LocaleTagInfo::TranslitTag(language, src_script, tgt_script);
  const auto it = entries_by_tag_.find(tag);
  if (it != entries_by_tag_.end()) {
    const MethodType method = it->second.method();
    return static_cast<uint32_t>(method) < METHOD_ICU ? METHOD_FST : method;
  }
  if (LocaleTagInfo::IsRomanize(language, src_script, tgt_script)) return METHOD_ICU;
  return absl::InvalidArgumentError(absl::StrFormat("Translit tag '%s' is not configured.", tag));
}

absl::StatusOr<std::string> ConfigReader::GetModelStore(absl::string_view language,
                                                        absl::string_view src_script,
                                                        absl::string_view tgt_script) const {
  const std::string tag = LocaleTagInfo::TranslitTag(
      LocaleTagInfo::SrcLangScript(language, src_script), "", tgt_script);
  const auto it = entries_by_tag_.find(tag);
  if (it != entries_by_tag_.end() && !it->second.store().empty()) return it->second.store();
  if (!config_.default_store().empty()) return config_.default_store();
  return std::string(kDefaultModelStore);
}

}  // namespace api
}  // namespace translit
