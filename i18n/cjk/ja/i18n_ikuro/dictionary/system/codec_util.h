// The byte encodings that the system dictionary codecs share.
//
// Written forms (surfaces, mostly kanji and kana) take one byte per kana
// and two per common kanji; readings (hiragana) take one byte per character
// through a swap between kana and ASCII code points, which is its own
// inverse. Every encoder works on code points and stops at the first
// invalid UTF-8 sequence; every decoder stops where its input ends, also
// inside a cut sequence, and never reads past it.
#ifndef I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_UTIL_H_
#define I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_UTIL_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"

namespace i18n_ikuro {
namespace dictionary {
namespace codec_util {

// The two layouts of the written-form encoding: the reverse codec's keys
// (and the internal forward codec's values), and the forward codec's values.
enum class WrittenForm { kReverseKey, kForwardValue };

void EncodeWrittenForm(WrittenForm form, absl::string_view src, std::string* dst);
void DecodeWrittenForm(WrittenForm form, absl::string_view src, std::string* dst);
size_t WrittenFormEncodedLength(WrittenForm form, absl::string_view src);
size_t WrittenFormDecodedLength(WrittenForm form, absl::string_view src);

// The reverse codec's value swap (hiragana readings <-> ASCII bytes).
void SwapReadingForValue(absl::string_view src, std::string* dst);
// The forward codecs' key swap.
void SwapReadingForKey(absl::string_view src, std::string* dst);
// Byte length of SwapReadingForKey's output (either direction).
size_t SwappedKeyLength(absl::string_view src);

}  // namespace codec_util
}  // namespace dictionary
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_UTIL_H_
