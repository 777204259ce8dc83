// The system dictionary of the Japanese tokenizer, read in place from a
// dictionary file image with four sections named by its codec: the key
// trie, the value trie, the token array (element k holds the tokens of key
// id k) and the frequent-POS table.
//
// Every section is checked against the image when the dictionary opens, and
// every reference a token makes is checked when it is decoded (see
// TokenDecodeIterator), so a broken image gives fewer results, never a read
// outside it.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_DICTIONARY_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_DICTIONARY_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/file/dictionary_file.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/bit_vector_based_array.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/louds_trie.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/codec.h"

namespace i18n_ikuro {
namespace dictionary {
class TokenDecodeIterator;
}  // namespace dictionary

namespace tokenizer {

class Dictionary {
 public:
  class Callback {
   public:
    enum ResultType {
      LOOKUP_STOP = 0,      // end the whole lookup
      LOOKUP_NEXT_KEY = 1,  // skip the rest of this key
      LOOKUP_CONTINUE = 2,
    };
    virtual ~Callback() = default;
    // `key` is a prefix of the looked-up text, as a view into it.
    virtual ResultType OnKey(absl::string_view /*key*/) { return LOOKUP_CONTINUE; }
    virtual ResultType OnToken(absl::string_view /*key*/, const dictionary::Token& /*token*/) {
      return LOOKUP_CONTINUE;
    }
  };

  Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // Opens the image with `codec` (not owned); both must outlive the
  // dictionary. False, with the reason logged, for a broken image.
  bool Init(const dictionary::SystemDictionaryCodecInterface* codec, const char* image,
            int32_t length);

  // Calls OnKey for every key that is a prefix of `text`, shortest first,
  // each followed by OnToken for its tokens.
  void LookupPrefix(absl::string_view text, Callback* callback) const;
  // OnKey and OnToken for `key` itself, when it is in the dictionary.
  void LookupExact(absl::string_view key, Callback* callback) const;

 private:
  // Delivers the tokens of key id `key_id`; false when the lookup must end.
  bool VisitTokens(int key_id, absl::string_view key, Callback* callback,
                   bool stop_on_next_key) const;

  storage::louds::LoudsTrie key_trie_;
  storage::louds::LoudsTrie value_trie_;
  storage::louds::BitVectorBasedArray token_array_;
  const uint8_t* frequent_pos_ = nullptr;
  size_t frequent_pos_size_ = 0;  // entries
  const dictionary::SystemDictionaryCodecInterface* codec_ = nullptr;
  DictionaryFileCodec file_codec_;
  dictionary::DictionaryFile dictionary_file_;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_DICTIONARY_H_
