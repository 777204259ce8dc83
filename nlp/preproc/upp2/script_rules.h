// The universal tokenizer's classification of code points into scripts.
//
// GetUnicodeScript(c):
//   1. the script back-map (UPP2Utilities::GetScriptBackMap), read on the
//      first call and kept for the process;
//   2. ASCII letters are Latin, other values below 128 (negatives too)
//      Common;
//   3. below U+10000, the block table's script for c's block of 16 code
//      points, unless that entry is Latin (which means "use the exact
//      script");
//   4. otherwise UnicodeProps::GetScriptNum.
//
// Script groups: Hiragana, Katakana and Bopomofo belong to the group Han,
// Greek and Cyrillic to the group Latin, every other script is its own
// group. Segmenting scripts, written without spaces between words: Thai,
// Lao, Tibetan, Myanmar, Hangul, Khmer and Han.
//
// Everything here is read-only after the one-time build of the back-map and
// may run on any thread.
#ifndef NLP_PREPROC_UPP2_SCRIPT_RULES_H_
#define NLP_PREPROC_UPP2_SCRIPT_RULES_H_

#include <array>
#include <cstdint>

#include "util/utf8/unicode_script.h"

namespace LangId {
constexpr int kUnicodeToScriptsSize = 4096;
// One script value per aligned block of 16 code points of the Basic
// Multilingual Plane, indexed by code point / 16.
extern const std::array<uint8_t, kUnicodeToScriptsSize> kUnicodeToScripts;
}  // namespace LangId

namespace nlp {
namespace universal_preprocessor {

UnicodeScript GetUnicodeScript(int32_t c);

// The group of a script (see above).
UnicodeScript GetScriptGroup(UnicodeScript script);
// Whether the script is written without spaces between words.
bool IsSegmentingScript(UnicodeScript script);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_SCRIPT_RULES_H_
