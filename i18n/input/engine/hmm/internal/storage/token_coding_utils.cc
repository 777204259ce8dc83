/*
 * Turns tokens or text into TokenValues through a dictionary's iterators, joins their encoded
 * strings into a key, and decodes a key back into texts and languages. The two lookups run on
 * templates that serve both iterator kinds, and the depth-first kind is taken when the dictionary
 * has it. Both fill their list from the last token to the first; the encoder can keep that order
 * or undo it. The varint helpers pack a token id without its category, which has to be supplied
 * again on the way back.
 */
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"

#include <glog/logging.h>

#include <algorithm>
#include <climits>

#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/utf8/unicode_text.h"

namespace i18n_input::engine::hmm::token_coding_utils {
namespace {

// These overloads give the lookup templates one name for both iterator kinds; a breadth-first
// iterator starts over from position 0.
void ResetIterator(TokenDictionaryIterator* iterator) { iterator->Reset(); }
void ResetIterator(TokenDictionaryBFSIterator* iterator) { iterator->ResetFrom(0); }

// Fills `values` last token first with the lookups of `tokens`.
template <typename Iterator>
bool LookUpSourceTokens(Iterator* iterator, bool reverse_text, absl::Span<const std::string> tokens,
                        absl::Span<const int32_t> languages, std::vector<TokenValue>* values) {
  if (iterator == nullptr || values == nullptr) return false;
  ResetIterator(iterator);
  const size_t n = tokens.size();
  // resize keeps elements the caller already had, so after a failed lookup the slots not yet
  // reached can still hold old values.
  values->resize(n);
  for (size_t i = n; i-- > 0;) {
    if (!token_dict_utils::GetTokenValue(iterator, tokens[i], reverse_text, languages[i],
                                         /*is_source=*/true, &(*values)[n - 1 - i])) {
      return false;
    }
  }
  return true;
}

// Splits by UTF-8 character, not by byte, so "x\xC3\xA9" gives two values; an empty target
// succeeds with an empty list.
template <typename Iterator>
bool LookUpTargetChars(Iterator* iterator, absl::string_view target,
                       std::vector<TokenValue>* values) {
  if (iterator == nullptr || values == nullptr) return false;
  ResetIterator(iterator);
  std::vector<absl::string_view> chars;
  string_utils::SplitToUTF8Chars(target, &chars);
  const size_t n = chars.size();
  values->resize(n);
  for (size_t i = n; i-- > 0;) {
    if (!token_dict_utils::GetTokenValue(iterator, chars[i], /*reverse_text=*/false,
                                         kWildcardLanguage, /*is_source=*/false,
                                         &(*values)[n - 1 - i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void EncodeReversedTokenValuesToKeyString(absl::Span<const TokenValue> values, bool in_order,
                                          std::string* key) {
  key->clear();
  if (in_order) {
    for (const TokenValue& value : values) key->append(value.encoded_string);
  } else {
    // For a list made last token first, walking it backwards restores text order: values for c, b,
    // a give the key of a, b, c.
    for (auto it = values.rbegin(); it != values.rend(); ++it) key->append(it->encoded_string);
  }
}

bool DecodeTokensFromKeyString(const TokenDictionaryInterface* dictionary, const std::string& key,
                               bool reverse_order, std::vector<std::string>* texts,
                               std::vector<int32_t>* languages) {
  if (dictionary == nullptr || texts == nullptr || languages == nullptr) return false;
  int32_t position = 0;
  if (!dictionary->GetTokenStringsFromEncodedString(dictionary->GetCategory(), key, &position,
                                                    texts, languages)) {
    return false;
  }
  // Reached only after a full decode, so a failed call leaves its partial texts in the
  // dictionary's own spelling.
  if (dictionary->IsTokenStringReversed()) {
    for (std::string& text : *texts) text = string_utils::ReverseUTF8String(text);
  }
  if (reverse_order) {
    std::reverse(texts->begin(), texts->end());
    std::reverse(languages->begin(), languages->end());
  }
  return true;
}

bool GetReversedTokenValuesFromSourceTokens(const TokenDictionaryInterface* dictionary,
                                            bool reverse_text, absl::Span<const std::string> tokens,
                                            absl::Span<const int32_t> languages,
                                            std::vector<TokenValue>* values) {
  if (dictionary == nullptr || languages.size() < tokens.size()) return false;
  scoped_destroyable_ptr<TokenDictionaryIterator> iterator(dictionary->GetIterator());
  if (iterator != nullptr) {
    return LookUpSourceTokens(iterator.get(), reverse_text, tokens, languages, values);
  }
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> bfs_iterator(dictionary->GetBFSIterator());
  if (bfs_iterator == nullptr) {
    LOG(WARNING) << " Both DFS and BFS iterator are NULL.";
    return false;
  }
  return LookUpSourceTokens(bfs_iterator.get(), reverse_text, tokens, languages, values);
}

bool GetReversedTokenValuesFromTargetString(const TokenDictionaryInterface* dictionary,
                                            absl::string_view target,
                                            std::vector<TokenValue>* values) {
  if (dictionary == nullptr) return false;
  scoped_destroyable_ptr<TokenDictionaryIterator> iterator(dictionary->GetIterator());
  if (iterator != nullptr) return LookUpTargetChars(iterator.get(), target, values);
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> bfs_iterator(dictionary->GetBFSIterator());
  // Unlike the source lookup, this one fails without a log line.
  if (bfs_iterator == nullptr) return false;
  return LookUpTargetChars(bfs_iterator.get(), target, values);
}

void ResetTokenDictIterator(TokenDictionaryBFSIterator* iterator) { iterator->ResetFrom(0); }

// Writes the low seven bits first and sets the top bit of each byte that has a successor: 300
// becomes AC 02, and 0 still takes one byte.
void AppendVarint32(uint32_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// For id 0x21000061 the code is 0x61 and bit 24 is set, so the value is 0x61 * 2 + 1 = 195,
// written as C3 01.
void AppendTokenCodeVarint(uint64_t token_id, std::string* out) {
  const uint32_t code = static_cast<uint32_t>(token_id & token_utils::kCodePointMask);
  const uint32_t target = (token_id & token_utils::kCharacterTokenBit) != 0 ? 1 : 0;
  AppendVarint32(code * 2 + target, out);
}

// 195 in category 1 gives 0x61 | 1 << 24 | 1 << 29 = 0x21000061. The category is made unsigned
// before the shift, so -1 becomes 0xE0000000 and the upper half of the 64-bit result stays zero.
uint64_t TokenIdFromCodeVarint(uint32_t value, int32_t category) {
  const uint32_t id = (value >> 1) | ((value & 1u) << 24) |
                      (static_cast<uint32_t>(category) << token_utils::kCategoryShift);
  return id;
}

std::vector<char32_t> TextCodePoints(absl::string_view text) {
  UnicodeText unicode;
  // PointToUTF8 takes an int length, so text past INT32_MAX bytes is left out rather than passed
  // with a size that does not fit.
  unicode.PointToUTF8(text.data(), static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)));
  std::vector<char32_t> code_points;
  for (auto it = unicode.begin(); it != unicode.end(); ++it) code_points.push_back(*it);
  return code_points;
}

}  // namespace i18n_input::engine::hmm::token_coding_utils
