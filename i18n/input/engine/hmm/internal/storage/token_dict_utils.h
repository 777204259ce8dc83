// One-token lookups through the iterators of a token dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_

#include <cstdint>
#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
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

// The image of a trie token dictionary: a marisa trie, then the token-id and
// node-id tables (one entry per key, each aligned to 8), then three int32
// (category, language and a per-class field: case sensitivity or flags).
struct TrieTokenTables {
  std::unique_ptr<TrieInterface> trie;
  std::unique_ptr<FlatVector<64>> token_ids;
  std::unique_ptr<FlatVector<32>> node_ids;
  int32_t category = 0;
  int32_t language = 0;
  int32_t third = 0;
};

// Reads the image from the start of `chunk`; the bytes consumed, or an error
// whose message begins with "[`class_name`]" and names `third_name` when the
// third int32 is missing. `tables` is set only on success.
absl::StatusOr<uint64_t> LoadTrieTokenTables(const MemoryChunk& chunk, absl::string_view class_name,
                                             absl::string_view third_name,
                                             TrieTokenTables* tables);
bool PersistTrieTokenTables(const TrieInterface& trie, const FlatVector<64>& token_ids,
                            const FlatVector<32>& node_ids, int32_t category, int32_t language,
                            int32_t third, StoragePersisterInterface* persister);
uint64_t TrieTokenTablesSize(const TrieInterface& trie, const FlatVector<64>& token_ids,
                             const FlatVector<32>& node_ids);

}  // namespace i18n_input::engine::hmm::token_dict_utils

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_
