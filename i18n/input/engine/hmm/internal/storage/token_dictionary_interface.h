// TokenDictionaryInterface: maps token texts to token values (TokenValue) and
// back, for the decoders that read typed input as tokens and produce text as
// tokens.
//
// Two ways of looking tokens up:
// - TokenDictionaryIterator, depth-first: the caller pushes query segments
//   (source text, or a target character to produce) and reads the tokens
//   that match them.
// - TokenDictionaryBFSIterator, breadth-first: the caller feeds the edges of
//   its input lattice, position by position, and reads at each position the
//   tokens that end there, each with the lattice path (status id) it covers.
//
// Token ids share one layout (token_utils in token_value.h and the
// constants below): bits 0-20 the token's code (a code point for a
// single-character token, else a number private to the dictionary), bit 21
// the token ends no term, bit 23 a source token made from a string by a
// dictionary without a token list, bit 24 a target token, bit 26 not
// joinable, bit 28 a code-point token, bits 29-31 the category, bits 32-36
// correction marks. Id 0 is no token.
//
// Each dictionary turns a token value into its encoded string
// (UpdateEncodedString): a short byte string, unique within the dictionary
// and self-delimiting, from which GetTokenStringsFromEncodedString recovers
// the token texts. The key of a token sequence is the concatenation of its
// tokens' encoded strings (token_coding_utils.h).
//
// Categories and languages: a dictionary of category c and language l
// accepts a request of category q and language m when (c == -1 or q == -1 or
// c == q) and (l == 26 or m == 26 or l == m): IsCompatibleCategoryAndLanguage.
//
// Ownership: iterators refer to the dictionary without owning it and must
// not outlive it; the caller releases each with its Destroy (use
// scoped_destroyable_ptr). A lexicon view is deleted normally.
//
// A dictionary is unloaded after construction and answers -2 (category), 26
// (language), null or false until a load succeeds; a failed load leaves its
// previous state. A loaded dictionary is read-only and may be shared between
// threads; each iterator belongs to one caller.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.pb.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace keyboard::decoder {
class LexiconInterface;
}  // namespace keyboard::decoder

namespace i18n_input::engine::hmm {

namespace token_category {
// Matches any category, on either side of a request.
inline constexpr int kWildcardCategory = -1;
// The category of a dictionary that is not loaded.
inline constexpr int kUnloadedCategory = -2;
}  // namespace token_category

// The language that matches any language (UNKNOWN_LANGUAGE).
inline constexpr int kWildcardLanguage = 26;

// Token id bits beside those of token_utils.
namespace token_utils {
// The token ends no term: a lexicon walk gives no term probability at it.
inline constexpr uint64_t kNotTermEndTokenBit = uint64_t{1} << 21;
// A source token made from a string by a dictionary without a token list.
inline constexpr uint64_t kSourceStringTokenBit = uint64_t{1} << 23;
// The code of a code-point token is a code point.
inline constexpr uint64_t kCodePointTokenBit = uint64_t{1} << 28;
}  // namespace token_utils

// Whether a dictionary of `dict_category` and `dict_language` serves a
// request of `category` and `language`.
inline bool IsCompatibleCategoryAndLanguage(int dict_category, int dict_language, int category,
                                            int language) {
  return (dict_category == token_category::kWildcardCategory ||
          category == token_category::kWildcardCategory || dict_category == category) &&
         (dict_language == kWildcardLanguage || language == kWildcardLanguage ||
          dict_language == language);
}

// The input type of a target-side lattice edge: its text is one character to
// produce, looked up exactly as a target token. Every other value is source
// text.
inline constexpr int32_t kTargetInputType = 2;

// Depth-first lookup.
class TokenDictionaryIterator {
 public:
  // Appends a source query segment; false when the dictionary does not
  // serve the category or language, or the segment cannot be pushed.
  virtual bool PushSource(int32_t category, int32_t language, absl::string_view text) = 0;
  // Appends a target query segment (a character to produce).
  virtual bool PushTarget(int32_t category, int32_t language, absl::string_view text) = 0;
  // Closes the pushed segments into one query; iterators that collect
  // segments search now, the others answer false.
  virtual bool PushSeparator() = 0;
  // Removes the last query segment; false when there is none.
  virtual bool Pop() = 0;
  virtual int GetNumQuerySegments() const = 0;
  // The current entry; false when Done.
  virtual bool GetTokenValue(TokenValue* value) const = 0;
  // The current entry's natural-log probability; 0 where there is none.
  virtual float GetScore() const = 0;
  virtual bool Done() const = 0;
  virtual void Next() = 0;
  // Drops all segments.
  virtual void Reset() = 0;
  virtual void Destroy() = 0;

 protected:
  virtual ~TokenDictionaryIterator() = default;
};

// Breadth-first lookup over the input lattice.
class TokenDictionaryBFSIterator {
 public:
  // One input edge. It begins with the fields of BFSIteratorInput, in the
  // same order and layout, so that a dictionary hands it to its trie's
  // breadth-first iterator unchanged.
  struct TokenDictBFSIteratorInput : BFSIteratorInput {
    // The engine's input type of the edge; kTargetInputType for a
    // character to produce.
    int32_t input_type = 0;
    // The category requested for tokens of this edge (-1 any).
    int32_t category = token_category::kWildcardCategory;
    // The language requested (26 any); a target token takes it.
    int32_t language = kWildcardLanguage;
  };

  // Feeds one edge; the edges ending at a position are added before the
  // position is prepared.
  virtual void Add(const TokenDictBFSIteratorInput& input) = 0;
  // Makes the entries that end at `position` current, from the first.
  virtual void PrepareEntries(int32_t position) = 0;
  // Drops every edge and status at or after `position`.
  virtual void ResetFrom(int32_t position) = 0;
  // The status id of the current entry: a name for the lattice path its
  // token covers, only to be handed back to this iterator.
  virtual bool GetStatusId(uint64_t* status_id) const = 0;
  // The path's lattice edges, last edge first.
  virtual bool GetReversedLatticeEdgePath(uint64_t status_id,
                                          std::vector<lib::lattice::EdgeStub>* path) const = 0;
  virtual bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const = 0;
  // The sum of the path's edge weights.
  virtual bool GetPathWeight(uint64_t status_id, float* weight) const = 0;
  virtual bool GetTokenValue(TokenValue* value) const = 0;
  // The current entry's natural-log probability; 0 where there is none.
  virtual float GetScore() const = 0;
  // Property bits of a status's path; 0 by default.
  virtual uint32_t GetBitwiseProperty(uint64_t status_id) const;
  virtual void Next() = 0;
  virtual bool Done() const = 0;
  // The decoder's pruner; not owned, may be null.
  virtual void SetPruner(BFSPrunerInterface* pruner) = 0;
  virtual void Destroy() = 0;

 protected:
  virtual ~TokenDictionaryBFSIterator() = default;
};

using TokenDictBFSIteratorInput = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;

class TokenDictionaryInterface : public DataModelInterface {
 public:
  ~TokenDictionaryInterface() override;

  // The registered class name.
  virtual std::string GetClassName() const = 0;
  // The model record contract of storage_utils.h.
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;

  // The category of every token; -2 when not loaded.
  virtual int GetCategory() const = 0;
  // The language of the tokens; 26 when not loaded.
  virtual int GetLanguage() const = 0;

  // A new depth-first iterator, or null.
  virtual TokenDictionaryIterator* GetIterator() const = 0;
  // GetBFSIterator(DictionaryIteratorOptions::Defaults()).
  virtual TokenDictionaryBFSIterator* GetBFSIterator() const;
  // A new breadth-first iterator, or null. Base: null.
  virtual TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const;

  // Sets the value's encoded string from its token id.
  virtual bool UpdateEncodedString(TokenValue* value) const = 0;
  // The token's text.
  virtual bool GetToken(const TokenValue& value, std::string* text) const = 0;
  // Decodes tokens from `*position` on, appending one text and one language
  // per token and advancing `*position`; true when the whole string was
  // consumed.
  virtual bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                                int32_t* position, std::vector<std::string>* texts,
                                                std::vector<int32_t>* languages) const = 0;
  // The dictionary keeps its token texts with their characters in reverse
  // order. Base: true.
  virtual bool IsTokenStringReversed() const;
  // Owned by the dictionary. Base: null.
  virtual const proto::TokenDictionaryMetaData* GetTokenDictionaryMetaData() const;
  // A new lexicon view that the caller deletes, or null. Base: null.
  virtual keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string& config) const;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_INTERFACE_H_
