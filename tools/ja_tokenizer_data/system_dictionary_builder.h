// Builds the dictionary chunk of a tokenizer data set: a dictionary file
// with the key trie, value trie, token array and frequent-POS table of a
// system dictionary codec.
//
// Keys and values are stored in the codec's encodings; the token runs follow
// the key trie's ids and the tokens' value ids the value trie's (both in
// breadth-first order of the tries' terminal nodes). A key's tokens are
// sorted by cost. The 256 most frequent (lid, rid) pairs go to the
// frequent-POS table; a token repeats its predecessor's pair with no bytes,
// refers to the table with one, or stores its ids.
#ifndef TOOLS_JA_TOKENIZER_DATA_SYSTEM_DICTIONARY_BUILDER_H_
#define TOOLS_JA_TOKENIZER_DATA_SYSTEM_DICTIONARY_BUILDER_H_

#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"

namespace tools {
namespace ja_tokenizer_data {

struct DictionaryEntry {
  std::string key;
  std::string value;
  int cost = 0;  // 0 to 32767
  int lid = 0;   // 0 to 4095
  int rid = 0;
};

class SystemDictionaryBuilder {
 public:
  static constexpr size_t kFrequentPosSize = 256;

  // The codec is not owned.
  explicit SystemDictionaryBuilder(
      const i18n_ikuro::dictionary::SystemDictionaryCodecInterface* codec)
      : codec_(codec) {}

  void Add(DictionaryEntry entry) { entries_.push_back(std::move(entry)); }
  // The dictionary file image; fails for an entry the format cannot hold.
  absl::StatusOr<std::string> Build() const;

 private:
  const i18n_ikuro::dictionary::SystemDictionaryCodecInterface* codec_;
  std::vector<DictionaryEntry> entries_;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_SYSTEM_DICTIONARY_BUILDER_H_
