/*
 * Looks up single tokens through dictionary iterators, and loads, writes and sizes the stored
 * image of a trie token dictionary. A lookup passes the text through QueryText, feeds it to the
 * iterator, judges the outcome by Done() and then clears the query, so one iterator can serve many
 * lookups in turn. The load, persist and size functions share one layout, so a change to its order
 * or alignment has to be made in all three.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"

#include <glog/logging.h>

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/logging/user_text.h"

namespace i18n_input::engine::hmm::token_dict_utils {
namespace {

// The warning of a lookup that found nothing. The text is the user's: it
// shows only at the user-text verbosity, else its size does.
void WarnLookupFailed(absl::string_view text, int32_t language, bool is_source) {
  LOG(WARNING) << "Failed to look up token: "
               << (VLOG_USER_TEXT_IS_ON ? std::string(text)
                                        : "(" + std::to_string(text.size()) + " bytes)")
               << ", language: " << language << ", is_source: " << std::boolalpha << is_source;
}

// With reverse_text, "abc" is looked up as "cba". The reversal works on UTF-8 characters, not
// bytes, so a multi-byte character stays intact.
std::string QueryText(absl::string_view text, bool reverse_text) {
  return reverse_text ? string_utils::ReverseUTF8String(text) : std::string(text);
}

}  // namespace

bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, bool reverse_text,
                   int32_t language, bool is_source, TokenValue* value) {
  // A null iterator answers false without a warning, so the result of
  // TokenDictionary::GetIterator(), null while unloaded, can be passed straight in.
  if (iterator == nullptr) return false;
  const std::string query = QueryText(text, reverse_text);
  if (is_source) {
    iterator->PushSource(token_category::kWildcardCategory, language, query);
  } else {
    iterator->PushTarget(token_category::kWildcardCategory, language, query);
  }
  // The results of the pushes are not looked at; Done() alone decides whether there is a match.
  // TokenDictionary's iterator, for one, answers false here and keeps its query unchanged.
  iterator->PushSeparator();
  if (iterator->Done()) {
    WarnLookupFailed(text, language, is_source);
    // Reset drops every segment, while the success path pops just one. The iterator should
    // therefore come in with no segments, or the two paths leave different queries behind.
    iterator->Reset();
    return false;
  }
  // The value has to be read before the Pop below removes the segment it belongs to. A null value
  // turns the call into a plain test for presence.
  if (value != nullptr) iterator->GetTokenValue(value);
  CHECK(iterator->Pop()) << "token_iter->Pop()";
  return true;
}

bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, bool reverse_text,
                   int32_t language, bool is_source, TokenValue* value) {
  if (iterator == nullptr) return false;
  const std::string query = QueryText(text, reverse_text);
  std::vector<absl::string_view> chars;
  // The pieces are views, so query has to stay alive while the edges made from them are in use.
  string_utils::SplitToUTF8Chars(query, &chars);
  const int32_t n = static_cast<int32_t>(chars.size());
  // Each character becomes one edge from i to i + 1: "abc", reversed to "cba", gives c on 0-1, b
  // on 1-2 and a on 2-3. Only the first edge may start a token, which rules out matches that begin
  // inside the text.
  for (int32_t i = 0; i < n; ++i) {
    TokenDictBFSIteratorInput input;
    input.start = i;
    input.end = i + 1;
    input.weight = 0.0f;
    input.key = chars[static_cast<size_t>(i)];
    input.unit_count = 1;
    input.edge_index = 0;
    input.can_start = i == 0;
    input.can_extend = true;
    input.extendable = true;
    input.property_bits = 0;
    input.input_type = is_source ? 0 : kTargetInputType;
    input.category = token_category::kWildcardCategory;
    input.language = language;
    iterator->Add(input);
  }
  // Asks for the entries that end at n, the end of the last edge.
  iterator->PrepareEntries(n);
  const bool found = !iterator->Done();
  if (!found) {
    WarnLookupFailed(text, language, is_source);
  } else if (value != nullptr) {
    iterator->GetTokenValue(value);
  }
  // Comes last because it discards the entries; found and the value have been taken by then.
  iterator->ResetFrom(0);
  return found;
}

bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value) {
  return GetTokenValue(iterator, text, kUsesReverseTokenDict, language, is_source, value);
}

bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value) {
  return GetTokenValue(iterator, text, kUsesReverseTokenDict, language, is_source, value);
}

uint64_t GetTokenIdOrDie(TokenDictionaryIterator* iterator, absl::string_view text) {
  TokenValue value;
  value.language_id = kWildcardLanguage;
  // A null iterator also ends in the fatal check below, since the lookup answers false for it.
  const bool res = GetTokenValue(iterator, text, kUsesReverseTokenDict, kWildcardLanguage,
                                 /*is_source=*/true, &value);
  CHECK(res) << "res";
  return value.token_id;
}

absl::StatusOr<uint64_t> LoadTrieTokenTables(const MemoryChunk& chunk, absl::string_view class_name,
                                             absl::string_view third_name,
                                             TrieTokenTables* tables) {
  auto error = [&](absl::string_view what) {
    return absl::InternalError(absl::StrCat("[", class_name, "] ", what));
  };
  // All the reads share this cursor, each one starting where the one before stopped, so their
  // order must match PersistTrieTokenTables.
  uint64_t cursor = 0;
  // Everything is gathered here and moved to the caller's tables only after the last check, so an
  // error at any step leaves them untouched.
  TrieTokenTables read;
  auto trie = std::make_unique<MarisaTrie>();
  // A result of 0 bytes consumed is how the loader reports failure.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, trie.get()) == 0) {
    return error("Failed to load the underlying trie.");
  }
  read.token_ids = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, read.token_ids.get()) ==
      0) {
    return error("Failed to load the token IDs table.");
  }
  read.node_ids = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, read.node_ids.get()) ==
      0) {
    return error("Failed to load the token node IDs table.");
  }
  auto read_int32 = [&](int32_t* value) {
    return buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), 4, &cursor,
                                     value);
  };
  if (!read_int32(&read.category)) return error("Failed to read in the category.");
  if (!read_int32(&read.language)) return error("Failed to read in the language id.");
  if (!read_int32(&read.third)) return error(absl::StrCat("Failed to read in the ", third_name, "."));
  // The tables hold one entry per trie key and are used in parallel, so a difference in length
  // would let a position found in one fall outside the other.
  if (read.token_ids->size() != trie->Size() || read.node_ids->size() != trie->Size()) {
    return error("Unmatched trie and tables.");
  }
  read.trie = std::move(trie);
  *tables = std::move(read);
  return cursor;
}

bool PersistTrieTokenTables(const TrieInterface& trie, const FlatVector<64>& token_ids,
                            const FlatVector<32>& node_ids, int32_t category, int32_t language,
                            int32_t third, StoragePersisterInterface* persister) {
  // The chain stops at the first failed write, so after a false result the persister may already
  // hold part of the image.
  return storage_utils::PersistModelAligned(trie, 8, persister) &&
         storage_utils::PersistModelAligned(token_ids, 8, persister) &&
         storage_utils::PersistModelAligned(node_ids, 8, persister) &&
         persister->Append(&category, 4) && persister->Append(&language, 4) &&
         persister->Append(&third, 4);
}

uint64_t TrieTokenTablesSize(const TrieInterface& trie, const FlatVector<64>& token_ids,
                             const FlatVector<32>& node_ids) {
  // The table records carry their own 8-byte headers and are whole
  // multiples of 8; the three int32 follow without fill.
  const uint64_t trie_size = trie.GetSerializedSizeInBytes();
  // With a trie of 20 bytes and tables of 16 and 24, this is 20 + 4 of fill + 16 + 24 + 12 = 76.
  // The 12 is the three int32.
  return trie_size + buffer_utils::FillSize(trie_size, 8) + token_ids.GetSerializedSizeInBytes() +
         node_ids.GetSerializedSizeInBytes() + 12;
}

}  // namespace i18n_input::engine::hmm::token_dict_utils
