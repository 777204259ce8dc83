// One-token lookups through the iterators of a token dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm::token_dict_utils {

// The engine keeps token texts with their characters reversed: one-token
// lookups without an explicit choice reverse the text before pushing it.
inline constexpr bool kUsesReverseTokenDict = true;

// Looks `text` (reversed by code points when `reverse_text`) up as one
// source (`is_source`) or target segment of category -1 and `language`, and
// writes the first match to `value` when it is not null. A text the
// dictionary lacks is logged as a warning (the text itself only at
// verbosity 5) and answers false; the iterator is left with no segments
// either way.
bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, bool reverse_text,
                   int32_t language, bool is_source, TokenValue* value);
// The same through a breadth-first iterator: the text's characters are fed
// as a chain of edges from position 0, and only a token spanning the whole
// text is found. The iterator is reset from 0 afterwards.
bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, bool reverse_text,
                   int32_t language, bool is_source, TokenValue* value);
// The same with reverse_text = kUsesReverseTokenDict.
bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value);
bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value);

// The token id of the source token `text` of any language. The text must be
// a token of the dictionary: anything else is a programming error (a fatal
// check, "res").
uint64_t GetTokenIdOrDie(TokenDictionaryIterator* iterator, absl::string_view text);

}  // namespace i18n_input::engine::hmm::token_dict_utils

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_
