/*
 * Hands out the two generated tables and mounts only the configuration one in the built-in file
 * store, during start-up or at the first explicit call, whichever comes first.
 */
#include "nlp/plimm/translit/api/builtin_files.h"

#include "absl/base/call_once.h"

namespace translit {
namespace api {
namespace {

#include "nlp/plimm/translit/api/builtin_data.inc"

// Mounted while the program starts.
[[maybe_unused]] const bool kConfigFilesRegistered = (RegisterBuiltinConfigFiles(), true);

}  // namespace

const memfile::FileToc* ConfigFileToc() { return kConfigToc; }

const memfile::FileToc* LocaleTagsFileToc() { return kLocaleTagsToc; }

void RegisterBuiltinConfigFiles() {
  // call_once also makes a concurrent caller wait until the mount is finished.
  static absl::once_flag once;
  absl::call_once(once, [] { memfile::RegisterFileToc("/", kConfigToc); });
}

}  // namespace api
}  // namespace translit
