// Serves the files of a romanizer package by name when they do not lie in a
// directory (for example when the package arrives as open file handles).
// The decoder wrappers read the scheme files and the data files the data
// scheme names through it; data files are used in place, so the bytes behind
// a view must stay valid and unchanged while the provider lives.
#ifndef I18N_INPUT_TRANSLITERATION_API_CONTENT_PROVIDER_INTERFACE_H_
#define I18N_INPUT_TRANSLITERATION_API_CONTENT_PROVIDER_INTERFACE_H_

#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/proto/transliterator_config.pb.h"

namespace i18n_input {
namespace transliteration {

class ContentProviderInterface {
 public:
  virtual ~ContentProviderInterface() = default;

  // The bytes of the file `name`; an empty view (null data) when the
  // provider does not hold it.
  virtual absl::string_view GetContent(absl::string_view name) const = 0;

  // Stores `contents` under `name`. A provider that can be filled overrides
  // this; the default stores nothing, logs "SetContent is not implemented
  // yet" and answers false.
  virtual bool SetContent(absl::string_view name, std::string contents);

  // Fills the provider through SetContent from the files of `options`: the
  // data scheme (model_dir/data_scheme_file), each data file it names
  // (model_dir/<its location>) and the setting scheme
  // (model_dir/setting_scheme_file), each stored under its name without the
  // directory. False at the first file that cannot be read or stored, or
  // when the data scheme does not parse, or names a file outside model_dir.
  virtual bool SetHmmDecoderData(const proto::HmmDecoderOptions& options);
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_API_CONTENT_PROVIDER_INTERFACE_H_
