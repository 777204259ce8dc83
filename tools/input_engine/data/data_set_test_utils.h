// What the tests of the data sets share: where this build put them, and
// pinyin compared without its tones.
#ifndef TOOLS_INPUT_ENGINE_DATA_DATA_SET_TEST_UTILS_H_
#define TOOLS_INPUT_ENGINE_DATA_DATA_SET_TEST_UTILS_H_

#include <string>

#include "absl/strings/str_replace.h"

namespace i18n_input::engine::hmm::data_sets {

// The folder of one engine's data set (INPUT_ENGINE_DATA_DIR/<engine>).
inline std::string EngineDir(const std::string& engine) {
  return std::string(INPUT_ENGINE_DATA_DIR) + "/" + engine;
}

// The pinyin without its tone marks (ü kept).
inline std::string Toneless(const std::string& pinyin) {
  return absl::StrReplaceAll(
      pinyin, {{"ā", "a"}, {"á", "a"}, {"ǎ", "a"}, {"à", "a"}, {"ē", "e"}, {"é", "e"},
               {"ě", "e"}, {"è", "e"}, {"ī", "i"}, {"í", "i"}, {"ǐ", "i"}, {"ì", "i"},
               {"ō", "o"}, {"ó", "o"}, {"ǒ", "o"}, {"ò", "o"}, {"ū", "u"}, {"ú", "u"},
               {"ǔ", "u"}, {"ù", "u"}, {"ǖ", "ü"}, {"ǘ", "ü"}, {"ǚ", "ü"}, {"ǜ", "ü"}});
}

}  // namespace i18n_input::engine::hmm::data_sets

#endif  // TOOLS_INPUT_ENGINE_DATA_DATA_SET_TEST_UTILS_H_
