// TokenValue: the value that names one token wherever tokens travel between
// the layers of the input engine (token dictionaries and their iterators,
// token edges and tokens, decoders, the auto-corrector, key generation).
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_TOKEN_VALUE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_TOKEN_VALUE_H_

#include <cstdint>
#include <string>

namespace i18n_input::engine::hmm {

// The bits of a token id. Token dictionaries build their ids as the category
// shifted left by 29 OR their own low bits; bit 27 and bits 37 to 63 carry no
// meaning for the engine.
namespace token_utils {

// Bits 0-20: the code point of a character token (kCharacterTokenBit) or of
// an unknown token (kUnknownTokenBit). Korean syllable tokens keep their jamo
// indices in bits 0-16 instead.
inline constexpr uint64_t kCodePointMask = 0x1FFFFF;
// An abbreviated key such as a syllable initial.
inline constexpr uint64_t kInitialTokenBit = uint64_t{1} << 21;
// A token kind carried by token dictionary data.
inline constexpr uint64_t kTokenKindBit = uint64_t{1} << 22;
// A token the correction models may offer.
inline constexpr uint64_t kCorrectableTokenBit = uint64_t{1} << 23;
// The id encodes one character (bits 0-20) instead of a dictionary entry.
inline constexpr uint64_t kCharacterTokenBit = uint64_t{1} << 24;
// Token expansion drops an expanded value that has it.
inline constexpr uint64_t kDropExpansionBit = uint64_t{1} << 25;
// The token may not be joined with its neighbours into a dictionary word.
inline constexpr uint64_t kNotJoinableBit = uint64_t{1} << 26;
// A token made for input that no dictionary covers.
inline constexpr uint64_t kUnknownTokenBit = uint64_t{1} << 28;
// Bits 29-31: the token category.
inline constexpr int kCategoryShift = 29;
inline constexpr uint64_t kCategoryMask = 0x7;
// Corrections of the auto-corrector.
inline constexpr uint64_t kMisorderCorrectionBit = uint64_t{1} << 32;
inline constexpr uint64_t kMissingCorrectionBit = uint64_t{1} << 33;
inline constexpr uint64_t kRedundantCorrectionBit = uint64_t{1} << 34;
inline constexpr uint64_t kReplacementCorrectionBit = uint64_t{1} << 35;
inline constexpr uint64_t kFuzzyCorrectionBit = uint64_t{1} << 36;

// The category of unknown tokens, and the code point an unknown token of
// empty input stands for.
inline constexpr int kUnknownTokenCategory = 7;
inline constexpr char32_t kEmptyInputCodePoint = 0xF8FF;

// Filters are given these as functions of the low 32 bits of an id.
inline bool IsInitial(uint32_t id) { return (id & kInitialTokenBit) != 0; }
inline bool IsUnknown(uint32_t id) { return (id & kUnknownTokenBit) != 0; }

inline int GetCategory(uint64_t id) {
  return static_cast<int>((id >> kCategoryShift) & kCategoryMask);
}

// The id of the character token of `code_point` in a dictionary of
// `category` (its low 3 bits).
inline uint64_t MakeCharacterTokenId(char32_t code_point, int category) {
  return (uint64_t{code_point} & ~kNotJoinableBit) | kCharacterTokenBit |
         (static_cast<uint64_t>(static_cast<uint32_t>(category) & kCategoryMask) << kCategoryShift);
}

// The id of the unknown token of `code_point`: not joinable, category 7.
inline uint64_t MakeUnknownTokenId(char32_t code_point) {
  return uint64_t{code_point} | kNotJoinableBit | kUnknownTokenBit |
         (uint64_t{kUnknownTokenCategory} << kCategoryShift);
}

}  // namespace token_utils

// A plain copyable value. Identity and order are given by the language, the
// token id and the prefix-matched flag; the encoded string never takes part.
struct TokenValue {
  // The token in the encoding of the token dictionary that owns its id (its
  // lookup key); filled on demand by that dictionary.
  std::string encoded_string;
  // 0 stands for no token; bits in token_utils.
  uint64_t token_id = 0;
  // A language enum value; 26 (UNKNOWN_LANGUAGE) also matches any language.
  int16_t language_id = 26;
  // The token was reached through only a prefix of its dictionary key.
  bool prefix_matched = false;

  // By language (signed), then token id (unsigned), then a full match before
  // a prefix match of the same token.
  bool LessThan(const TokenValue& other) const {
    if (language_id != other.language_id) return language_id < other.language_id;
    if (token_id != other.token_id) return token_id < other.token_id;
    return !prefix_matched && other.prefix_matched;
  }

  // "Token id: 0x%x, language id: %d, category: %d."
  std::string DebugString() const;
};

// The same token: language, id and prefix-matched flag all equal.
inline bool operator==(const TokenValue& a, const TokenValue& b) {
  return a.language_id == b.language_id && a.token_id == b.token_id &&
         a.prefix_matched == b.prefix_matched;
}
inline bool operator!=(const TokenValue& a, const TokenValue& b) { return !(a == b); }

// Orders the maps keyed by token value.
struct TokenValueComparator {
  bool operator()(const TokenValue& a, const TokenValue& b) const { return a.LessThan(b); }
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_TOKEN_VALUE_H_
