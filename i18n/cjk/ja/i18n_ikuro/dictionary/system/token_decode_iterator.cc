/*
 * Walks the token run of one key, with the codec parsing the bytes and this code resolving what
 * they refer to: value ids through the trie, frequent-POS indexes through the table, and kana
 * values from the key itself. One Token is reused for the whole run, so fields that a token marks
 * as unchanged simply keep what the previous token left there. A reference that fails its check
 * ends the iteration.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/token_decode_iterator.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_ikuro/base/util.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/little_endian.h"

namespace i18n_ikuro {
namespace dictionary {

// Decodes the first token at once, so Done() has to be asked before the first Get(). The key's
// bytes must outlive the iterator, as key_ is a view that is read again when a katakana value
// turns up.
TokenDecodeIterator::TokenDecodeIterator(const SystemDictionaryCodecInterface* codec,
                                         const storage::louds::LoudsTrie* value_trie,
                                         const uint8_t* frequent_pos, size_t frequent_pos_size,
                                         absl::string_view key, const uint8_t* ptr, size_t size)
    : codec_(codec),
      value_trie_(value_trie),
      frequent_pos_(frequent_pos),
      frequent_pos_size_(frequent_pos_size),
      key_(key),
      ptr_(ptr),
      end_(ptr + size),
      token_info_(&token_) {
  token_.key = std::string(key);
  NextInternal();
}

void TokenDecodeIterator::Broken() {
  LOG_EVERY_T(ERROR, 600) << "A token of the system dictionary refers outside its data";
  state_ = ITERATOR_DONE;
}

void TokenDecodeIterator::NextInternal() {
  // Saved first because Clear() resets the id to -1, while the Token behind it keeps its value and
  // ids.
  const int32_t previous_value_id = token_info_.value_id;
  token_info_.Clear();
  token_.attributes = 0;

  // A token near the end of its run is decoded from a zero-filled copy, so
  // that the codec never reads past the run.
  const size_t left = end_ - ptr_;
  if (left == 0) return Broken();
  uint8_t buffer[kMaxTokenLength] = {};
  const uint8_t* source = ptr_;
  if (left < sizeof(buffer)) {
    std::memcpy(buffer, ptr_, left);
    source = buffer;
  }
  int read_bytes = 0;
  const bool more = codec_->DecodeToken(source, &token_info_, &read_bytes);
  // Reading more than `left` means the codec used zero filling as data: with 4 bytes left, a token
  // of 6 is refused. A length of zero would never advance.
  if (read_bytes <= 0 || static_cast<size_t>(read_bytes) > left) return Broken();
  ptr_ += read_bytes;
  // Set before the references are checked; Broken() below still overrides it.
  if (!more) state_ = ITERATOR_LAST_TOKEN;

  switch (token_info_.value_type) {
    case TokenInfo::VALUE_IN_TRIE: {
      if (token_info_.value_id < 0 || token_info_.value_id >= value_trie_->num_keys()) {
        return Broken();
      }
      // DecodeValue appends, so the previous token's value has to go first.
      token_.value.clear();
      char key_buffer[storage::louds::LoudsTrie::kMaxDepth + 1];
      codec_->DecodeValue(value_trie_->RestoreKeyString(token_info_.value_id, key_buffer),
                          &token_.value);
      break;
    }
    case TokenInfo::VALUE_SAME_AS_PREVIOUS:
      // The text is still in token_.value. Restoring the id lets a further token of this type
      // repeat it too.
      token_info_.value_id = previous_value_id;
      break;
    case TokenInfo::VALUE_AS_IS_HIRAGANA:
      token_.value = token_.key;
      break;
    case TokenInfo::VALUE_AS_IS_KATAKANA:
      // Converted on first use and kept for later tokens of the key.
      if (key_katakana_.empty() && !key_.empty()) Util::HiraganaToKatakana(key_, &key_katakana_);
      token_.value = key_katakana_;
      break;
    default:
      LOG(ERROR) << "unknown value_type: " << token_info_.value_type;
      break;
  }
  if (token_info_.accent_encoding == TokenInfo::ACCENT_IN_TOKEN) {
    absl::StrAppend(&token_.value, "_", token_info_.accent_type);
  }
  if (token_info_.pos_type == TokenInfo::POS_FREQUENT) {
    if (token_info_.frequent_pos_index < 0 ||
        static_cast<size_t>(token_info_.frequent_pos_index) >= frequent_pos_size_) {
      return Broken();
    }
    const uint8_t* entry = frequent_pos_ + 4 * static_cast<size_t>(token_info_.frequent_pos_index);
    // Unsigned, so that the shift brings in zeros: an entry of 0x01230456 gives lid 0x123 and rid
    // 0x456.
    const uint32_t pos = static_cast<uint32_t>(storage::louds::ReadInt32(entry));
    token_.lid = pos >> 16;
    token_.rid = pos & 0xFFFF;
  }
}

}  // namespace dictionary
}  // namespace i18n_ikuro
