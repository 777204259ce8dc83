/*
 * Opens the sections of a system dictionary image and looks up keys in it, handing the results to
 * a callback. Init opens the key trie, value trie, token array and frequent-POS table in turn and
 * sets codec_ last, so a null codec_ marks a dictionary that is not ready and both lookups return
 * at once. A lookup encodes its text, finds key ids in the key trie, and lets VisitTokens decode
 * the tokens of each id. The callback's result steers the walk at every key and token.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dictionary.h"

#include <glog/logging.h>

#include <string>

#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/token_decode_iterator.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

const uint8_t* Bytes(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

}  // namespace

// Members are constructed in declaration order, so file_codec_ must stay declared before
// dictionary_file_, which receives its address here.
Dictionary::Dictionary() : dictionary_file_(&file_codec_) {}

bool Dictionary::Init(const dictionary::SystemDictionaryCodecInterface* codec, const char* image,
                      int32_t length) {
  codec_ = nullptr;  // set once every section has opened
  if (codec == nullptr) {
    LOG(ERROR) << "codec must not be nullptr";
    return false;
  }
  if (!dictionary_file_.OpenFromImage(image, length)) {
    LOG(ERROR) << "Failed to open a dictionary file from image";
    return false;
  }
  int size = 0;
  const char* section = dictionary_file_.GetSection(codec->GetSectionNameForKey(), &size);
  if (section == nullptr || !key_trie_.Open(Bytes(section), size)) {
    LOG(ERROR) << "Failed to open key trie image.";
    return false;
  }
  section = dictionary_file_.GetSection(codec->GetSectionNameForValue(), &size);
  if (section == nullptr || !value_trie_.Open(Bytes(section), size)) {
    LOG(ERROR) << "Failed to open value trie image.";
    return false;
  }
  section = dictionary_file_.GetSection(codec->GetSectionNameForTokens(), &size);
  if (section == nullptr || !token_array_.Open(Bytes(section), size)) {
    LOG(ERROR) << "Failed to open token array image.";
    return false;
  }
  section = dictionary_file_.GetSection(codec->GetSectionNameForPos(), &size);
  if (section == nullptr) {
    LOG(ERROR) << "Failed to get frequent pos section.";
    return false;
  }
  frequent_pos_ = Bytes(section);
  // An entry takes 4 bytes and the division drops an incomplete one: 10 bytes give 2 entries.
  frequent_pos_size_ = static_cast<size_t>(size) / 4;
  codec_ = codec;
  return true;
}

// LOOKUP_NEXT_KEY drops the remaining tokens in either mode. With stop_on_next_key false it
// returns true, so the prefix lookup goes on to longer keys.
bool Dictionary::VisitTokens(int key_id, absl::string_view key, Callback* callback,
                             bool stop_on_next_key) const {
  int length = 0;
  const char* tokens = token_array_.Get(key_id, &length);
  if (tokens == nullptr) return true;  // a key without a token run
  dictionary::TokenDecodeIterator iter(codec_, &value_trie_, frequent_pos_, frequent_pos_size_, key,
                                       Bytes(tokens), length);
  for (; !iter.Done(); iter.Next()) {
    const Callback::ResultType result = callback->OnToken(key, iter.Get());
    if (result == Callback::LOOKUP_STOP) return false;
    if (result == Callback::LOOKUP_NEXT_KEY) return !stop_on_next_key;
  }
  return true;
}

void Dictionary::LookupPrefix(absl::string_view text, Callback* callback) const {
  if (codec_ == nullptr) return;
  std::string encoded;
  codec_->EncodeKey(text, &encoded);
  storage::louds::Louds::Node node;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // Keys are matched one encoded byte at a time. Once a byte has no child, no longer key can
    // match either, so the walk ends.
    if (!key_trie_.MoveToChildByLabel(static_cast<uint8_t>(encoded[i]), &node)) return;
    if (!key_trie_.IsTerminalNode(node)) continue;
    // The encoded length can differ from the length in text, so the codec converts the i + 1
    // encoded bytes back before the key is cut from the caller's text.
    const size_t n = codec_->GetDecodedKeyLength(absl::string_view(encoded.data(), i + 1));
    // A key that stops inside a character's code (a damaged trie) covers no
    // text: a word of no text would begin and end at one place.
    if (n == 0) continue;
    const absl::string_view key = text.substr(0, n);
    const Callback::ResultType result = callback->OnKey(key);
    if (result == Callback::LOOKUP_STOP) return;
    // Skips the tokens of this key but keeps the node, from which longer keys are still reached.
    if (result == Callback::LOOKUP_NEXT_KEY) continue;
    if (!VisitTokens(key_trie_.GetKeyIdOfTerminalNode(node), key, callback, false)) return;
  }
}

void Dictionary::LookupExact(absl::string_view key, Callback* callback) const {
  if (codec_ == nullptr) return;
  std::string encoded;
  codec_->EncodeKey(key, &encoded);
  const int key_id = key_trie_.ExactSearch(encoded);
  if (key_id < 0) return;
  // There is a single key here, so LOOKUP_NEXT_KEY ends the lookup just as LOOKUP_STOP does.
  if (callback->OnKey(key) != Callback::LOOKUP_CONTINUE) return;
  VisitTokens(key_id, key, callback, true);
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
