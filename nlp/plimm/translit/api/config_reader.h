// The romanizer configuration of a service: which method transliterates a
// transliteration tag (see locale_tag_info.h), and from which model store
// its models come.
//
// The configuration is compiled into the program as serialized Config
// messages at "/memfile/nlp/plimm/translit/api/config/<name>.binarypb": a
// base named "default" and one file per service. Load reads the base, merges
// the service's file over it (its entries after the base's, its non-empty
// default store over the base's) and indexes the entries by tag, a later
// entry replacing an earlier one of the same tag; so a service entry
// overrides the base entry of its tag. A service without a file is not an
// error: the base applies alone.
//
// The compiled-in files never change once registered, so what Load builds
// from them is kept for the process and shared by the readers of the same
// service; a service whose file is missing or damaged is looked up again at
// each Load, as its file may be registered later.
//
// Each configured model owns its reader: Load once, then query. Not
// thread-safe while loading; the queries are const.
#ifndef NLP_PLIMM_TRANSLIT_API_CONFIG_READER_H_
#define NLP_PLIMM_TRANSLIT_API_CONFIG_READER_H_

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/config.pb.h"

namespace translit {
namespace api {

inline constexpr char kConfigPath[] = "/memfile/nlp/plimm/translit/api/config";
inline constexpr char kDefaultModelStore[] = "full";
inline constexpr char kDefaultConfigName[] = "default";

// A configuration with its entries indexed by tag.
struct IndexedConfig;

class ConfigReader {
 public:
  ConfigReader() = default;
  ConfigReader(const ConfigReader&) = delete;
  ConfigReader& operator=(const ConfigReader&) = delete;

  // Reads "default" and merges `service` over it. Fails only when "default"
  // cannot be read or parsed.
  absl::Status Load(absl::string_view service);

  // The method of the tag: the configured one (METHOD_UNSPECIFIED reads as
  // METHOD_FST; other values, even out of range, as stored), else
  // METHOD_ICU for a romanization, else InvalidArgument "Translit tag '<tag>'
  // is not configured.".
  absl::StatusOr<MethodType> GetMethodType(absl::string_view language,
                                           absl::string_view src_script,
                                           absl::string_view tgt_script) const;

  // The store of the tag's entry, else the configuration's default store,
  // else kDefaultModelStore. Never fails.
  absl::StatusOr<std::string> GetModelStore(absl::string_view language,
                                            absl::string_view src_script,
                                            absl::string_view tgt_script) const;

 private:
  const IndexedConfig& loaded() const;

  std::shared_ptr<const IndexedConfig> loaded_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_CONFIG_READER_H_
