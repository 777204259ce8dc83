// The compiled-in tables of the Chinese script converter: four sorted
// tables (see sorted_array_bt.h) listed in a table of contents whose last
// entry has a null name.
//
// The table rows are kept as text in data/ (generated from Debian's
// Chinese conversion dictionaries by tools/c2c/generate_c2c_tables.py) and
// turned into the tables at build time (tools/c2c/c2c_table_writer_main.cc).
#ifndef I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_DICTIONARY_H_
#define I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_DICTIONARY_H_

#include <cstddef>
#include <cstdint>

namespace c2c_021606_production {

// One embedded file. The digest is the MD5 of the data, for checking the
// embedded bytes; the converter does not read it.
struct FileToc {
  const char* name;
  const char* data;
  uint64_t size;
  unsigned char md5digest[16];
};

// Table names, in the converter's slot order.
inline constexpr const char* kSc2tcUnigramName = "N_C2C.dic.sc2tc_unigram";
inline constexpr const char* kSc2tcBigramName = "N_C2C.dic.sc2tc_bigram";
inline constexpr const char* kTc2scUnigramName = "N_C2C.dic.tc2sc_unigram";
inline constexpr const char* kTc2scBigramName = "N_C2C.dic.tc2sc_bigram";

// The table of contents of the compiled-in tables, and its entry count (4,
// the terminating entry not counted).
const FileToc* c2c_dictionary_create();
size_t c2c_dictionary_size();

}  // namespace c2c_021606_production

#endif  // I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_DICTIONARY_H_
