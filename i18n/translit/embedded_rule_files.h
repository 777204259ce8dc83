// The built-in ICU rule files, compiled into the program from rules/*.txt
// by embed_rule_files.cmake. Each entry is named
// "norvaledata/i18n/translit/<file name>"; the table ends with an entry
// whose name is null.
#ifndef I18N_TRANSLIT_EMBEDDED_RULE_FILES_H_
#define I18N_TRANSLIT_EMBEDDED_RULE_FILES_H_

#include <cstddef>

#include "util/memfile/memfile.h"

const memfile::FileToc* embedded_transliteration_data_create();
size_t embedded_transliteration_data_size();

#endif  // I18N_TRANSLIT_EMBEDDED_RULE_FILES_H_
