/*
 * Maps Korean text to token ids and ids back to text, on top of a trie and two parallel tables. A
 * query passes through QueryKey, which spells it in jamo and reverses it if the keys are reversed,
 * and then goes to a trie iterator; ReadTrieEntry turns each match into a TokenValue. Two iterator
 * classes wrap the trie's own iterators and add single-character targets, which get computed ids
 * and never touch the trie. In the other direction an id is found by binary search in the id
 * table, and the node id at the same position yields the key. All of this depends on valid_, set
 * by the constructor or by a successful load; iterators keep a raw pointer to the dictionary, so
 * it must outlive them.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"

#include <cstring>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/hmm/internal/storage/korean_target_inputs.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

// Registration lets a factory create an unloaded dictionary from its type name; the image is then
// read in with LoadFromMemoryChunk.
REGISTER_DATA_MODEL(KoreanTokenDictionary, "KoreanTokenDictionary", "KoreanTokenDictionary");

// Shared by both iterator classes, which differ in type but offer the same GetValue and GetKey.
// The output is not touched until id and key have both been read, so a false return leaves it as
// it was.
template <typename TrieIterator>
bool KoreanTokenDictionary::ReadTrieEntry(const TrieIterator& iterator, TokenValue* value) const {
  MemoryChunk chunk;
  uint64_t id = 0;
  if (!iterator.GetValue(&chunk) || chunk.GetSize() < sizeof(id)) return false;
  // The id is copied out because the chunk's bytes need not be aligned for a uint64_t. Bytes after
  // the first eight are ignored.
  std::memcpy(&id, chunk.GetConstBasePointer(), sizeof(id));
  std::string key;
  // An id of 0 is treated as no token, which matches empty_token_id_ using 0 for "none".
  if (id == 0 || !iterator.GetKey(&key)) return false;
  value->token_id = id;
  value->language_id = static_cast<int16_t>(GetLanguage());
  // Must come after token_id is set: the call reads its character bit to decide whether the string
  // starts with the separator.
  UpdateEncodedStringFromToken(ReadingOrder(std::move(key)), value);
  return true;
}

// Depth-first lookup in one of two modes. In source mode every call goes to the trie iterator; in
// target mode the single pushed character is the whole query and the trie iterator stays without
// segments.
class KoreanTokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  Iterator(const KoreanTokenDictionary* dictionary, TrieInterface::Iterator* trie_iterator)
      : trie_iterator_(trie_iterator), dictionary_(dictionary) {}

  bool PushSource(int32_t category, int32_t language, absl::string_view text) override {
    if (!Accepts(category, language)) return false;
    // Each segment is converted on its own, so a syllable becomes jamo before it extends the trie
    // path.
    return trie_iterator_->Push(dictionary_->QueryKey(text));
  }

  bool PushTarget(int32_t category, int32_t language, absl::string_view text) override {
    // A target cannot follow source segments, and Accepts refuses it after another target, so a
    // target is always the sole segment.
    if (!Accepts(category, language) || trie_iterator_->GetNumQuerySegments() != 0) return false;
    const std::vector<char32_t> code_points = token_coding_utils::TextCodePoints(text);
    if (code_points.size() != 1) return false;
    target_mode_ = true;
    // The code point doubles as the "entry still pending" mark: Next sets it to 0 and Done tests
    // for 0.
    code_point_ = code_points[0];
    language_ = language;
    return true;
  }

  bool PushSeparator() override { return false; }

  bool Pop() override {
    // Tests the mode and not the code point, so a target can still be popped after Next has used
    // up its entry.
    if (target_mode_) {
      target_mode_ = false;
      code_point_ = 0;
      return true;
    }
    return trie_iterator_->Pop();
  }

  int GetNumQuerySegments() const override {
    return target_mode_ ? 1 : static_cast<int>(trie_iterator_->GetNumQuerySegments());
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (Done() || value == nullptr) return false;
    if (target_mode_) {
      value->token_id = token_utils::MakeCharacterTokenId(code_point_, dictionary_->GetCategory());
      // A target reports the language it was pushed with, whereas a trie entry reports the
      // dictionary's.
      value->language_id = static_cast<int16_t>(language_);
      return dictionary_->UpdateEncodedString(value);
    }
    return dictionary_->ReadTrieEntry(*trie_iterator_, value);
  }

  float GetScore() const override { return 0.0f; }

  bool Done() const override { return target_mode_ ? code_point_ == 0 : trie_iterator_->Done(); }

  void Next() override {
    if (target_mode_) {
      code_point_ = 0;
    } else {
      trie_iterator_->Next();
    }
  }

  void Reset() override {
    trie_iterator_->Reset();
    target_mode_ = false;
    code_point_ = 0;
  }

  // Deletes the object itself, so instances must come from new, as in GetIterator; the trie
  // iterator goes with it through its scoped pointer.
  void Destroy() override { delete this; }

 private:
  bool Accepts(int32_t category, int32_t language) const {
    // Refusing everything in target mode is what keeps sources from being pushed after a target;
    // Pop or Reset ends that state.
    return !target_mode_ && IsCompatibleCategoryAndLanguage(dictionary_->category_,
                                                            dictionary_->language_, category,
                                                            language);
  }

  scoped_destroyable_ptr<TrieInterface::Iterator> trie_iterator_;
  const KoreanTokenDictionary* dictionary_;
  bool target_mode_ = false;
  char32_t code_point_ = 0;
  int32_t language_ = kWildcardLanguage;
};

// Breadth-first lookup over two sources: the trie iterator and a list of target characters.
// Entries at a position come out targets first, then trie matches, and status ids carry bit 32 to
// tell which side must answer a later path, range or weight query.
class KoreanTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  BFSIterator(const KoreanTokenDictionary* dictionary, TrieInterface::BFSIterator* trie_iterator)
      : trie_iterator_(trie_iterator), dictionary_(dictionary) {}

  void Add(const TokenDictBFSIteratorInput& input) override {
    if (!IsCompatibleCategoryAndLanguage(dictionary_->category_, dictionary_->language_,
                                         input.category, input.language)) {
      return;
    }
    // Targets skip QueryKey, so their text is neither split into jamo nor reversed.
    if (input.input_type == kTargetInputType) {
      targets_.Add(input);
      return;
    }
    BFSIteratorInput query = input;
    // The query keeps the input's vertices, edge and weight; just its key is rewritten to the
    // trie's spelling.
    const std::string key = dictionary_->QueryKey(input.key);
    query.key = key;
    trie_iterator_->Add(query);
  }

  void PrepareEntries(int32_t position) override {
    // Both sides must be prepared for the same position, since Done, Next and GetStatusId treat
    // them as one sequence.
    trie_iterator_->PrepareEntries(position);
    targets_.Prepare(position);
  }

  void ResetFrom(int32_t position) override {
    trie_iterator_->ResetFrom(position);
    targets_.ResetFrom(position);
  }

  bool GetStatusId(uint64_t* status_id) const override {
    if (Done() || status_id == nullptr) return false;
    // Same order as in GetTokenValue and Next; the three must agree, or a status id would be
    // paired with another entry's token.
    if (!targets_.Done()) {
      *status_id = targets_.CurrentStatusId();
      return true;
    }
    uint32_t trie_status;
    if (!trie_iterator_->GetStatusId(&trie_status)) return false;
    *status_id = trie_status;
    return true;
  }

  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    // Routed by the id alone and not by the current entry, so a caller may keep a status id and
    // ask for its path after moving on.
    if (IsTarget(status_id)) return targets_.GetReversedLatticeEdgePath(status_id, path);
    return path != nullptr &&
           trie_iterator_->GetReversedLatticeEdgePath(static_cast<uint32_t>(status_id), path);
  }

  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const override {
    if (IsTarget(status_id)) return targets_.GetPathRange(status_id, range);
    return range != nullptr &&
           trie_iterator_->GetPathRange(static_cast<uint32_t>(status_id), range);
  }

  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    if (IsTarget(status_id)) return targets_.GetPathWeight(status_id, weight);
    return weight != nullptr &&
           trie_iterator_->GetPathWeight(static_cast<uint32_t>(status_id), weight);
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (Done() || value == nullptr) return false;
    // The target's token is worked out from its text each time it is read; no token id is stored
    // with the input.
    if (!targets_.Done()) return GetTargetTokenValue(targets_.Current().key, value);
    return dictionary_->ReadTrieEntry(*trie_iterator_, value);
  }

  float GetScore() const override { return 0.0f; }

  void Next() override {
    if (!targets_.Done()) {
      targets_.Next();
    } else {
      trie_iterator_->Next();
    }
  }

  bool Done() const override { return targets_.Done() && trie_iterator_->Done(); }

  // The pruner is handed to the trie side alone; the target list does not receive it.
  void SetPruner(BFSPrunerInterface* pruner) override { trie_iterator_->SetPruner(pruner); }

  void Destroy() override { delete this; }

 private:
  // Trie status ids have 32 bits: only target status ids have bit 32.
  static bool IsTarget(uint64_t status_id) {
    return (status_id & KoreanTargetInputs::kTargetStatusBit) != 0;
  }

  bool GetTargetTokenValue(absl::string_view text, TokenValue* value) const {
    uint64_t id;
    if (!KoreanTargetInputs::GetTargetTokenId(text, dictionary_->GetCategory(), &id)) {
      return false;
    }
    value->token_id = id;
    value->language_id = static_cast<int16_t>(dictionary_->GetLanguage());
    value->prefix_matched = false;
    return dictionary_->UpdateEncodedString(value);
  }

  scoped_destroyable_ptr<TrieInterface::BFSIterator> trie_iterator_;
  const KoreanTokenDictionary* dictionary_;
  KoreanTargetInputs targets_;
};

KoreanTokenDictionary::KoreanTokenDictionary() = default;

KoreanTokenDictionary::KoreanTokenDictionary(int category, int language, bool reversed_keys,
                                             std::unique_ptr<TrieInterface> trie,
                                             std::unique_ptr<FlatVector<64>> token_ids,
                                             std::unique_ptr<FlatVector<32>> node_ids)
    : category_(category),
      language_(language),
      flags_(reversed_keys ? kReversedKeysFlag : 0),
      trie_(std::move(trie)),
      token_ids_(std::move(token_ids)),
      node_ids_(std::move(node_ids)) {
  // Tests the members, because the parameters have been moved from by now. The null checks come
  // first so that the size comparisons are not reached with a missing table. On a mismatch the
  // object behaves as unloaded: no iterators, size 0, the unloaded category.
  valid_ = trie_ != nullptr && token_ids_ != nullptr && node_ids_ != nullptr &&
           token_ids_->size() == trie_->Size() && node_ids_->size() == trie_->Size();
  InitializeEmptyTokenId();
}

KoreanTokenDictionary::~KoreanTokenDictionary() = default;

absl::StatusOr<uint64_t> KoreanTokenDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  token_dict_utils::TrieTokenTables tables;
  const absl::StatusOr<uint64_t> consumed =
      token_dict_utils::LoadTrieTokenTables(chunk, "KoreanTokenDictionary", "flags", &tables);
  // Everything is read into local tables first, so a failed load returns before any member changes
  // and an earlier state survives.
  if (!consumed.ok()) return consumed;
  category_ = tables.category;
  language_ = tables.language;
  flags_ = tables.third;
  trie_ = std::move(tables.trie);
  token_ids_ = std::move(tables.token_ids);
  node_ids_ = std::move(tables.node_ids);
  // Must precede InitializeEmptyTokenId, whose lookup goes through GetIterator and gets null while
  // valid_ is false.
  valid_ = true;
  InitializeEmptyTokenId();
  return consumed;
}

bool KoreanTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !valid_) return false;
  return token_dict_utils::PersistTrieTokenTables(*trie_, *token_ids_, *node_ids_, category_,
                                                  language_, flags_, persister);
}

uint64_t KoreanTokenDictionary::GetSerializedSizeInBytes() const {
  if (!valid_) return 0;
  return token_dict_utils::TrieTokenTablesSize(*trie_, *token_ids_, *node_ids_);
}

int KoreanTokenDictionary::GetCategory() const {
  return valid_ ? category_ : token_category::kUnloadedCategory;
}

int KoreanTokenDictionary::GetLanguage() const { return valid_ ? language_ : kWildcardLanguage; }

TokenDictionaryIterator* KoreanTokenDictionary::GetIterator() const {
  if (!valid_) return nullptr;
  // Exact match means a query that is merely the beginning of a key finds nothing: U+AC01 spells
  // U+3131 U+314F U+3131, the start of the key for U+AC03, yet does not return that token.
  TrieInterface::Iterator* trie_iterator = trie_->GetKeyIterator(TrieInterface::kExactMatch);
  if (trie_iterator == nullptr) return nullptr;
  return new Iterator(this, trie_iterator);
}

TokenDictionaryBFSIterator* KoreanTokenDictionary::GetBFSIterator() const {
  if (!valid_) return nullptr;
  TrieInterface::BFSIteratorOptions options;
  options.allow_epsilon = true;
  options.allow_duplicate = false;
  options.min_prefix_match_units = 1;
  options.lookup_type = TrieInterface::kExactMatch;
  options.new_paths_only_at_start = false;
  options.wildcard = -1;
  options.wildcard_min_byte = 0;
  options.wildcard_max_byte = 255;
  options.path_arbiter = nullptr;
  TrieInterface::BFSIterator* trie_iterator = trie_->GetBFSIterator(options);
  if (trie_iterator == nullptr) return nullptr;
  return new BFSIterator(this, trie_iterator);
}

bool KoreanTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  // A character token carries its code point in the low 21 bits, so no table is needed: 0x21000041
  // gives "A", without a leading separator.
  if ((value->token_id & token_utils::kCharacterTokenBit) != 0) {
    value->encoded_string = string_utils::Char32ToUtf8String(
        static_cast<int32_t>(value->token_id & token_utils::kCodePointMask));
    return true;
  }
  if (empty_token_id_ != 0 && value->token_id == empty_token_id_) {
    value->encoded_string.clear();
  }
  std::string key;
  if (!GetTokenByTokenId(value->token_id, &key)) return false;
  UpdateEncodedStringFromToken(key, value);
  return true;
}

bool KoreanTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!valid_ || text == nullptr) return false;
  const uint64_t id = value.token_id;
  // Accepts two kinds of ids that hold a code point directly, one more than UpdateEncodedString
  // does. Other ids go through the tables.
  if ((id & (token_utils::kCharacterTokenBit | token_utils::kCodePointTokenBit)) != 0) {
    *text =
        string_utils::Char32ToUtf8String(static_cast<int32_t>(id & token_utils::kCodePointMask));
    return true;
  }
  return GetTokenByTokenId(id, text);
}

bool KoreanTokenDictionary::GetTokenStringsFromEncodedString(
    int32_t /*category*/, const std::string& encoded, int32_t* position,
    std::vector<std::string>* texts, std::vector<int32_t>* languages) const {
  if (position == nullptr || texts == nullptr || languages == nullptr) return false;
  // Skipping empty pieces absorbs the separator in front of each token: " a b" yields "a" and "b",
  // and position becomes 4. Results are appended to what the vectors already hold, one language
  // per text.
  for (absl::string_view piece : absl::StrSplit(encoded, kTokenSeparator, absl::SkipEmpty())) {
    texts->emplace_back(piece);
    languages->push_back(GetLanguage());
  }
  *position = static_cast<int32_t>(encoded.size());
  return true;
}

int32_t KoreanTokenDictionary::GetPosByTokenId(uint64_t id) const {
  if (!valid_ || token_ids_->size() == 0) return -1;
  // Category and flag bits above the low 21 are dropped, so 0x20800002 and 2 find the same row.
  const uint64_t key = id & token_utils::kCodePointMask;
  // The binary search needs the table in ascending order. It gives the first position not below
  // the key, possibly the table's size, hence the bounds test before the comparison.
  const uint64_t low = token_coding_utils::LowerBound(*token_ids_, key);
  if (low < token_ids_->size() && token_ids_->at(low) == key) return static_cast<int32_t>(low);
  return -1;
}

bool KoreanTokenDictionary::GetNodeIdByTokenId(uint64_t id, uint32_t* node_id) const {
  const int32_t pos = GetPosByTokenId(id);
  // The position is valid in the node-id table too because a loaded dictionary has tables of equal
  // length.
  return pos >= 0 && node_ids_->at(static_cast<uint64_t>(pos), node_id);
}

bool KoreanTokenDictionary::GetTokenByTokenId(uint64_t id, std::string* key) const {
  uint32_t node_id;
  if (!GetNodeIdByTokenId(id, &node_id) || !trie_->GetKey(node_id, key)) return false;
  *key = ReadingOrder(std::move(*key));
  return true;
}

// The token id must already be set, and the key must not point into value->encoded_string, which
// is cleared before the key is appended.
void KoreanTokenDictionary::UpdateEncodedStringFromToken(absl::string_view key,
                                                         TokenValue* value) {
  value->encoded_string.clear();
  if ((value->token_id & token_utils::kCharacterTokenBit) == 0) {
    value->encoded_string = kTokenSeparator;
  }
  value->encoded_string.append(key.data(), key.size());
}

// U+D55C has lead 18, vowel 0 and tail 4, giving U+314E U+314F U+3134. One table entry may hold
// two jamo: tail 3 of U+AC03 appends U+3131 U+3145.
bool KoreanTokenDictionary::GetJamoFromHangul(absl::string_view text, std::string* out) {
  out->clear();
  std::vector<int> code_points;
  string_utils::SplitToUnicodePoints(text, &code_points);
  for (int c : code_points) {
    uint16_t lead, vowel, tail;
    if (!KoreanDataUtils::GetJamoIndexOfHangul(c, &lead, &vowel, &tail)) return false;
    out->append(KoreanDataUtils::kCompatLeadJamos[lead])
        .append(KoreanDataUtils::kCompatVowelJamos[vowel])
        .append(KoreanDataUtils::kCompatTailJamos[tail]);
  }
  return true;
}

std::string KoreanTokenDictionary::QueryKey(absl::string_view text) const {
  std::string key;
  // One character that is no syllable sends the whole text through unchanged; assign overwrites
  // the jamo already collected, so a key is never half converted.
  if (!GetJamoFromHangul(text, &key)) key.assign(text.data(), text.size());
  return reversed_keys() ? string_utils::ReverseUTF8String(key) : key;
}

std::string KoreanTokenDictionary::ReadingOrder(std::string key) const {
  return reversed_keys() ? string_utils::ReverseUTF8String(key) : key;
}

void KoreanTokenDictionary::InitializeEmptyTokenId() {
  // Cleared first so that a reload with a trie lacking the empty token does not keep the previous
  // id.
  empty_token_id_ = 0;
  scoped_destroyable_ptr<TokenDictionaryIterator> iterator(GetIterator());
  if (iterator == nullptr) return;
  // Uses the normal lookup path, so the key is found in reversed tries as well. The id comes from
  // ReadTrieEntry, which does not consult empty_token_id_.
  if (iterator->PushSource(GetCategory(), GetLanguage(), kEmptyToken) && !iterator->Done()) {
    TokenValue value;
    if (iterator->GetTokenValue(&value)) empty_token_id_ = value.token_id;
  }
}

}  // namespace i18n_input::engine::hmm
