/*
 * Maps token texts to 64-bit ids through a trie, and ids back to texts through two parallel
 * tables. Forward lookups go through Iterator, which either walks the trie or stands for one
 * character whose id is computed, not stored. Reverse lookups mask the id, search the token-id
 * table and use the position found to get the trie key from the node-id table. Loading and the
 * table-taking constructor set the tables and loaded_ before InitializeEmptyTokenId, because that
 * call runs a lookup of its own.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"

#include <cstring>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_DATA_MODEL(TokenDictionary, "TokenDictionary", "TrieTokenDictionary");

// Works in one of two modes: trie mode, where source segments go to the trie iterator, and
// character mode, entered by PushTarget and left by Pop or Reset. The modes never mix, since each
// push checks that the other is not in use.
class TokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  Iterator(const TokenDictionary* dictionary, TrieInterface::Iterator* trie_iterator)
      : trie_iterator_(trie_iterator),
        dictionary_(dictionary),
        case_sensitive_(dictionary->case_sensitive_ != 0) {}

  bool PushSource(int32_t category, int32_t language, absl::string_view text) override {
    if (!Accepts(category, language)) return false;
    if (case_sensitive_) return trie_iterator_->Push(text);
    // Lowers ASCII letters only; the bytes of other UTF-8 characters pass unchanged. The trie is
    // matched exactly, so keys of a case-insensitive dictionary need lowercase ASCII letters to be
    // found.
    return trie_iterator_->Push(absl::AsciiStrToLower(text));
  }

  bool PushTarget(int32_t category, int32_t language, absl::string_view text) override {
    // A character can only be the first and sole segment, so Pop can leave character mode without
    // having to restore a trie query.
    if (!Accepts(category, language) || trie_iterator_->GetNumQuerySegments() != 0) return false;
    const std::vector<char32_t> code_points = token_coding_utils::TextCodePoints(text);
    // Counts code points, not visible characters: a letter followed by a separate combining mark
    // makes two and is refused, as is an empty text.
    if (code_points.size() != 1) return false;
    single_character_ = true;
    code_point_ = code_points[0];
    language_ = language;
    return true;
  }

  bool PushSeparator() override { return false; }

  bool Pop() override {
    if (single_character_) {
      single_character_ = false;
      code_point_ = 0;
      return true;
    }
    return trie_iterator_->Pop();
  }

  int GetNumQuerySegments() const override {
    return single_character_ ? 1 : static_cast<int>(trie_iterator_->GetNumQuerySegments());
  }

  bool GetTokenValue(TokenValue* out) const override {
    if (Done() || out == nullptr) return false;
    uint64_t id = 0;
    if (single_character_) {
      out->language_id = static_cast<int16_t>(language_);
      // In category 2 the letter a (0x61) gets 0x61 | 0x1000000 | 0x40000000 = 0x41000061. The
      // cast to uint32_t keeps a negative category from spreading its sign over the upper bits.
      id = uint64_t{code_point_} | token_utils::kCharacterTokenBit |
           (uint64_t{static_cast<uint32_t>(dictionary_->GetCategory())}
            << token_utils::kCategoryShift);
    } else {
      MemoryChunk value;
      if (!trie_iterator_->GetValue(&value) || value.GetSize() < sizeof(id)) return false;
      // Copied byte by byte because the stored value need not be aligned for a uint64_t.
      std::memcpy(&id, value.GetConstBasePointer(), sizeof(id));
      out->language_id = static_cast<int16_t>(dictionary_->GetLanguage());
      // An id of 0 counts as no token; empty_token_id_ likewise uses 0 for none.
      if (id == 0) return false;
    }
    out->token_id = id;
    // The encoded string is derived from token_id, so the id must be set first.
    return dictionary_->UpdateEncodedString(out);
  }

  float GetScore() const override { return 0.0f; }

  bool Done() const override {
    // In character mode a zero code point marks the end. Next sets it, so there is exactly one
    // match, yet the segment still counts until Pop.
    return single_character_ ? code_point_ == 0 : trie_iterator_->Done();
  }

  void Next() override {
    if (single_character_) {
      code_point_ = 0;
    } else {
      trie_iterator_->Next();
    }
  }

  void Reset() override {
    trie_iterator_->Reset();
    single_character_ = false;
    code_point_ = 0;
  }

  // Deletes the object itself, so an Iterator must be created with new, as GetIterator does.
  void Destroy() override { delete this; }

 private:
  bool Accepts(int32_t category, int32_t language) const {
    return !single_character_ &&
           IsCompatibleCategoryAndLanguage(dictionary_->category_, dictionary_->language_, category,
                                           language);
  }

  scoped_destroyable_ptr<TrieInterface::Iterator> trie_iterator_;
  // Not owned: the dictionary must outlive the iterator.
  const TokenDictionary* dictionary_;
  bool single_character_ = false;
  char32_t code_point_ = 0;
  // The language given to PushTarget; read only in character mode, so Reset and Pop need not clear
  // it.
  int32_t language_ = kWildcardLanguage;
  bool case_sensitive_;
};

TokenDictionary::TokenDictionary() { InitializeEmptyTokenId(); }

TokenDictionary::TokenDictionary(int category, bool case_sensitive, int language,
                                 std::unique_ptr<TrieInterface> trie,
                                 std::unique_ptr<FlatVector<64>> token_ids,
                                 std::unique_ptr<FlatVector<32>> node_ids)
    : category_(category),
      case_sensitive_(case_sensitive ? 1 : 0),
      language_(language),
      trie_(std::move(trie)),
      token_ids_(std::move(token_ids)),
      node_ids_(std::move(node_ids)) {
  // If a table is null or the lengths differ, the object stays unloaded: GetIterator gives null,
  // and Persist and GetToken answer false.
  loaded_ = trie_ != nullptr && token_ids_ != nullptr && node_ids_ != nullptr &&
            token_ids_->size() == node_ids_->size() && node_ids_->size() == trie_->Size();
  InitializeEmptyTokenId();
}

TokenDictionary::~TokenDictionary() = default;

absl::StatusOr<uint64_t> TokenDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                              const std::string& /*load_option*/) {
  token_dict_utils::TrieTokenTables tables;
  const absl::StatusOr<uint64_t> consumed =
      token_dict_utils::LoadTrieTokenTables(chunk, "TokenDictionary", "case_sensitive", &tables);
  // Returns before any member is written, so a failed load keeps the state from before.
  if (!consumed.ok()) return consumed;
  category_ = tables.category;
  language_ = tables.language;
  case_sensitive_ = tables.third;
  trie_ = std::move(tables.trie);
  token_ids_ = std::move(tables.token_ids);
  node_ids_ = std::move(tables.node_ids);
  loaded_ = true;
  InitializeEmptyTokenId();
  return consumed;
}

bool TokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  return token_dict_utils::PersistTrieTokenTables(*trie_, *token_ids_, *node_ids_, category_,
                                                  language_, case_sensitive_, persister);
}

uint64_t TokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  return token_dict_utils::TrieTokenTablesSize(*trie_, *token_ids_, *node_ids_);
}

int TokenDictionary::GetCategory() const {
  return loaded_ ? category_ : token_category::kUnloadedCategory;
}

int TokenDictionary::GetLanguage() const { return loaded_ ? language_ : kWildcardLanguage; }

TokenDictionaryIterator* TokenDictionary::GetIterator() const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* trie_iterator = trie_->GetKeyIterator(TrieInterface::kExactMatch);
  if (trie_iterator == nullptr) return nullptr;
  // The new iterator takes over trie_iterator, and the caller takes over the new iterator, to be
  // released through Destroy().
  return new Iterator(this, trie_iterator);
}

bool TokenDictionary::UpdateEncodedString(TokenValue* value) const {
  value->encoded_string.clear();
  // The test for 0 matters when the trie has no empty token: without it, a value with id 0 would
  // be taken for one and encoded as nothing.
  if (empty_token_id_ != 0 && value->token_id == empty_token_id_) return true;
  // The code leaves out the category: the id 0x41000061 becomes 0x61 * 2 + 1 = 195.
  token_coding_utils::AppendTokenCodeVarint(value->token_id, &value->encoded_string);
  return true;
}

bool TokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!loaded_) return false;
  const uint64_t id = value.token_id;
  // Such ids carry their code point in the low bits, so the text comes from the id alone and no
  // table is searched.
  if ((id & (token_utils::kCharacterTokenBit | token_utils::kCodePointTokenBit)) != 0) {
    *text =
        string_utils::Char32ToUtf8String(static_cast<int32_t>(id & token_utils::kCodePointMask));
    return true;
  }
  uint32_t node_id;
  if (!GetNodeIdByTokenId(id, &node_id)) return false;
  return trie_->GetKey(node_id, text);
}

bool TokenDictionary::GetTokenStringsFromEncodedString(int32_t /*category*/,
                                                       const std::string& encoded,
                                                       int32_t* position,
                                                       std::vector<std::string>* texts,
                                                       std::vector<int32_t>* languages) const {
  return token_coding_utils::DecodeVarintTokens(
      encoded, position, GetLanguage(),
      [this](uint32_t value, std::string* text) {
        TokenValue token;
        // The encoded form holds no category, so this dictionary's own is put back to rebuild the
        // id.
        token.token_id = token_coding_utils::TokenIdFromCodeVarint(value, GetCategory());
        return GetToken(token, text);
      },
      texts, languages);
}

bool TokenDictionary::GetNodeIdByTokenId(uint64_t id, uint32_t* node_id) const {
  const int pos = GetPosByTokenId(id);
  return pos >= 0 && node_ids_->at(static_cast<uint64_t>(pos), node_id);
}

int TokenDictionary::GetPosByTokenId(uint64_t id) const {
  if (!loaded_ || token_ids_->size() == 0) return -1;
  // Only the low bits are compared, so the category in an id is ignored here and an id of another
  // category can find a position too.
  const uint64_t key = id & token_utils::kCodePointMask;
  // Relies on the table being in ascending order. With entries 3, 7, 9, key 7 gives position 1;
  // key 8 gives position 2, where 9 differs, so the answer is -1; key 10 gives 3, the size, which
  // the bounds test catches.
  const uint64_t low = token_coding_utils::LowerBound(*token_ids_, key);
  if (low < token_ids_->size() && token_ids_->at(low) == key) return static_cast<int>(low);
  return -1;
}

void TokenDictionary::InitializeEmptyTokenId() {
  // Cleared first so that a reload with a trie lacking the empty token does not keep the id from
  // the earlier one.
  empty_token_id_ = 0;
  scoped_destroyable_ptr<TokenDictionaryIterator> iterator(GetIterator());
  if (iterator == nullptr) return;
  // Pushes the dictionary's own category and language, so that the iterator's compatibility check
  // is made against matching values.
  if (iterator->PushSource(GetCategory(), GetLanguage(), kEmptyToken) && !iterator->Done()) {
    TokenValue value;
    if (iterator->GetTokenValue(&value)) empty_token_id_ = value.token_id;
  }
}

}  // namespace i18n_input::engine::hmm
