// Rewrites a hiragana reading in romaji by longest match over a fixed key
// table (hiragana_to_romaji_keys.inc), held as a double array: a child of
// the node with base b for byte c sits in cell b + c + 1 when that cell's
// check is b, and the node ends a key when cell b has check b and a
// negative base n, whose complement is the offset of the key's output in
// the output table (a NUL-terminated string and then a rewind byte).
// Characters without a key are copied as they are.
//
// Stateless; the tables are built once per process and then only read, so
// any number of threads may convert at once.
#ifndef NLP_PLIMM_TRANSLIT_IKURO_HIRAGANA_TO_ROMAJI_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_IKURO_HIRAGANA_TO_ROMAJI_TRANSLIT_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace translit {
namespace api {

class HiraganaToRomajiTranslitModel {
 public:
  struct Cell {
    int32_t base;
    uint32_t check;
  };

  HiraganaToRomajiTranslitModel() = default;

  // Clears `output` and fills it with the romaji of `input`.
  void GetTransliteration(absl::string_view input, std::string* output) const;
  // The byte length of the longest key that prefixes the first `length`
  // bytes of `key` (0 when none), with its output offset (-1 when none).
  int LookupDoubleArray(const char* key, uint32_t length, int* result) const;
  // The byte length a UTF-8 lead byte announces (1 to 4; 1 for a
  // continuation byte).
  int OneCharLen(const char* src) const;

  // The tables, for tests.
  static const std::vector<Cell>& DoubleArray();
  static const std::string& OutputTable();
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_IKURO_HIRAGANA_TO_ROMAJI_TRANSLIT_MODEL_H_
