// The romanizer data compiled into the program (generated from
// tools/translit/translit_tables.txt): the configuration files, which are
// mounted in the built-in file store, and the locale tags, which are read
// straight from their own table.
#ifndef NLP_PLIMM_TRANSLIT_API_BUILTIN_FILES_H_
#define NLP_PLIMM_TRANSLIT_API_BUILTIN_FILES_H_

#include "util/memfile/memfile.h"

namespace translit {
namespace api {

// "nlp/plimm/translit/api/config/" + default, translate_ondevice and
// translate_server + ".binarypb": serialized Config messages.
const memfile::FileToc* ConfigFileToc();
// One file, "locale_tags_binary_proto.binarypb": a serialized LocaleTags.
const memfile::FileToc* LocaleTagsFileToc();

// Mounts ConfigFileToc() at "/", so that each configuration file is read at
// "/memfile/" + its name. Runs during start-up; later calls do nothing, and
// readers call it first in case they run inside another static initializer.
void RegisterBuiltinConfigFiles();

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_BUILTIN_FILES_H_
