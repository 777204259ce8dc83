// Token values to key strings and back: the key of a token sequence is the
// concatenation of its tokens' encoded strings, in the encoding of the token
// dictionary that made them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CODING_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CODING_UTILS_H_

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "util/utf8/unicode_text.h"

namespace i18n_input::engine::hmm::token_coding_utils {

// Clears `key`, then appends the encoded string of every value, first to
// last when `in_order`, else last to first.
void EncodeReversedTokenValuesToKeyString(absl::Span<const TokenValue> values, bool in_order,
                                          std::string* key);

// Decodes the texts and languages of the tokens of `key`, appending to
// `texts` and `languages`. When the dictionary keeps its texts reversed,
// every string of `texts` (also those that were there before) is reversed
// by code points; with `reverse_order` both lists are then reversed. False,
// keeping what was appended, when the dictionary cannot decode the whole key
// (or an argument is null).
bool DecodeTokensFromKeyString(const TokenDictionaryInterface* dictionary, const std::string& key,
                               bool reverse_order, std::vector<std::string>* texts,
                               std::vector<int32_t>* languages);

// Looks each of `tokens` up as a source token of its language (`languages`
// is parallel to `tokens`) and fills `values` last token first. Stops at the
// first token that is not found (false; the values after it in `values` are
// already filled). False when `languages` is shorter than `tokens`, or when
// the dictionary has no iterator of either kind (logged as a warning).
bool GetReversedTokenValuesFromSourceTokens(const TokenDictionaryInterface* dictionary,
                                            bool reverse_text, absl::Span<const std::string> tokens,
                                            absl::Span<const int32_t> languages,
                                            std::vector<TokenValue>* values);

// Looks each character of `target` up as a target token of any language and
// fills `values` last character first; false at the first failure or when
// the dictionary has no iterator.
bool GetReversedTokenValuesFromTargetString(const TokenDictionaryInterface* dictionary,
                                            absl::string_view target,
                                            std::vector<TokenValue>* values);

// ResetFrom(0).
void ResetTokenDictIterator(TokenDictionaryBFSIterator* iterator);

// Helpers of the token dictionaries that encode token codes as varints.

// A token that is not one character gets a generated code, taken in turn
// from 0xF0000 through 0x1FFFFF: the code of the `n`th such token.
inline constexpr uint32_t kFirstGeneratedCode = 0xF0000;
inline uint32_t GeneratedCode(uint32_t n) { return n % 0x110000 + kFirstGeneratedCode; }

// Appends the base-128 varint of `value` (coding_utils.h decodes it).
void AppendVarint32(uint32_t value, std::string* out);
// Appends the varint of a token id's encoded value: (id & 0x1FFFFF) * 2 +
// bit 24 of id.
void AppendTokenCodeVarint(uint64_t token_id, std::string* out);
// The token id that an encoded value stands for in a dictionary of
// `category`: (value >> 1) | (value & 1) << 24 | category << 29, computed in
// 32 bits.
uint64_t TokenIdFromCodeVarint(uint32_t value, int32_t category);
// Decodes the varint items of `encoded` from `*position` on, spelling each
// with `text_of(value, &text)` and appending the text and `language`. Stops
// at the first item that does not decode or spell, with the position at its
// start; true when the position reached the end of `encoded`.
template <typename TextOf>
bool DecodeVarintTokens(const std::string& encoded, int32_t* position, int32_t language,
                        const TextOf& text_of, std::vector<std::string>* texts,
                        std::vector<int32_t>* languages) {
  while (true) {
    const int32_t start = *position;
    uint32_t value;
    if (!coding_utils::DecodeUint32FromString(encoded, position, &value)) break;
    std::string text;
    if (!text_of(value, &text)) {
      *position = start;
      break;
    }
    texts->push_back(std::move(text));
    languages->push_back(language);
  }
  return *position == static_cast<int32_t>(encoded.size());
}

// The first index of the ascending `table` whose entry is not below `key`
// (the table's size when there is none).
template <int W>
uint64_t LowerBound(const FlatVector<W>& table, typename FlatVector<W>::Word key) {
  uint64_t low = 0;
  uint64_t high = table.size();
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (table.at(middle) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The code points of `text` as UnicodeText reads it (each invalid byte or
// character becomes a space).
std::vector<char32_t> TextCodePoints(absl::string_view text);

// The same code points, handed to `visit` one by one (without a vector)
// until it returns false; the number handed over.
template <typename Visit>
size_t VisitTextCodePoints(absl::string_view text, Visit&& visit) {
  UnicodeText unicode;
  unicode.PointToUTF8(text.data(), static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)));
  size_t count = 0;
  for (auto it = unicode.begin(); it != unicode.end(); ++it) {
    ++count;
    if (!visit(static_cast<char32_t>(*it))) break;
  }
  return count;
}

}  // namespace i18n_input::engine::hmm::token_coding_utils

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CODING_UTILS_H_
