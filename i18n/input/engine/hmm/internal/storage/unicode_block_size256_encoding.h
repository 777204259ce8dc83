// UnicodeBlock256Encoding (registered token encoding
// "UnicodeBlock256Encoding"): the 256 code points of a language's block
// become single bytes (byte b stands for block base + b), told apart from
// ASCII bytes by indicator bytes. Only URDU (U+0600-U+06FF) has a block.
//
// One token is a run of groups: an indicator byte, then up to 8 payload
// bytes; bit k of the indicator is 1 when payload byte k is ASCII (or the
// end marker) and 0 when it is a block character. Every group but the
// token's last holds 8 payload bytes. The token ends with the end marker
// (255) as an ASCII-flagged payload byte, in its last group when that has
// room, else in a group of its own (1, 255). Tokens are concatenated.
//
// Image: u32 language, 4 zero bytes; the end marker, 7 zero bytes (16
// bytes). Loading sets the stored language again.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_SIZE256_ENCODING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_SIZE256_ENCODING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"

namespace i18n_input::engine::hmm {

class UnicodeBlock256Encoding : public TokenEncodingInterface {
 public:
  // Language UNKNOWN_LANGUAGE (26), no block, end marker 255.
  UnicodeBlock256Encoding() = default;

  bool SetLanguage(int32_t language) override;
  // False for empty text, an invalid sequence or a character outside the
  // block that is not ASCII (logged).
  bool Encode(absl::string_view text, std::string* output) const override;
  // False (logged) for a non-ASCII byte flagged as ASCII; bytes cut off
  // without an end marker decode as far as they go.
  bool Decode(absl::string_view bytes, std::string* output) const override;
  bool DecodeToTokens(absl::string_view bytes, std::vector<std::string>* tokens) const override;
  std::string GetClassName() const override { return "UnicodeBlock256Encoding"; }
  uint64_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override { return 16; }

  // Bit k set when entry k is true; at most 8 entries (a programming error
  // otherwise).
  static uint8_t BuildASCIIIndicator(const std::vector<bool>& is_asciis);

  int32_t language() const { return language_; }
  int32_t block_base() const { return block_base_; }

 private:
  // Walks the bytes; `token_end` runs after each end marker that more bytes
  // follow, every character goes to `out()`.
  template <typename Out, typename TokenEnd>
  bool Walk(absl::string_view bytes, Out out, TokenEnd token_end) const;

  int32_t language_ = 26;
  int32_t block_base_ = 0;
  uint8_t end_marker_ = 255;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_SIZE256_ENCODING_H_
