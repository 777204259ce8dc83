// One word of the tokenizer's output.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_NODE_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_NODE_H_

#include <cstdint>
#include <string>

namespace i18n_ikuro {
namespace tokenizer {

struct Node {
  std::string surface;    // the word's text in the input
  std::string reading;    // its reading
  std::string left_pos;   // part-of-speech text of its left id
  std::string right_pos;  // and of its right id
  uint16_t lid = 0;
  uint16_t rid = 0;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_NODE_H_
