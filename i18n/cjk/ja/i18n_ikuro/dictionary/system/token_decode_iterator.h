// Decodes the tokens of one dictionary key into Token records, one at a time
// into a single reused Token.
//
// The token run, the value ids and the frequent-POS indexes come from a
// downloaded image, so every reference is checked: a token that would run
// past its run, a value id outside the value trie or an index outside the
// frequent-POS table ends the iteration without delivering that token.
#ifndef I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_TOKEN_DECODE_ITERATOR_H_
#define I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_TOKEN_DECODE_ITERATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/louds_trie.h"

namespace i18n_ikuro {
namespace dictionary {

class TokenDecodeIterator {
 public:
  // The frequent-POS table holds `frequent_pos_size` little-endian 32-bit
  // entries (left id << 16 | right id); the run is the `size` bytes at `ptr`.
  TokenDecodeIterator(const SystemDictionaryCodecInterface* codec,
                      const storage::louds::LoudsTrie* value_trie, const uint8_t* frequent_pos,
                      size_t frequent_pos_size, absl::string_view key, const uint8_t* ptr,
                      size_t size);
  TokenDecodeIterator(const TokenDecodeIterator&) = delete;
  TokenDecodeIterator& operator=(const TokenDecodeIterator&) = delete;

  bool Done() const { return state_ == ITERATOR_DONE; }
  const Token& Get() const { return token_; }
  const TokenInfo& GetTokenInfo() const { return token_info_; }
  void Next() {
    if (state_ == ITERATOR_LAST_TOKEN) {
      state_ = ITERATOR_DONE;
    } else {
      NextInternal();
    }
  }

 private:
  enum State { ITERATOR_MORE = 0, ITERATOR_LAST_TOKEN = 1, ITERATOR_DONE = 2 };

  // Decodes the next token into token_.
  void NextInternal();
  void Broken();

  const SystemDictionaryCodecInterface* codec_;
  const storage::louds::LoudsTrie* value_trie_;
  const uint8_t* frequent_pos_;
  size_t frequent_pos_size_;
  absl::string_view key_;
  std::string key_katakana_;
  State state_ = ITERATOR_MORE;
  const uint8_t* ptr_;
  const uint8_t* end_;
  TokenInfo token_info_;
  Token token_;
};

}  // namespace dictionary
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_TOKEN_DECODE_ITERATOR_H_
