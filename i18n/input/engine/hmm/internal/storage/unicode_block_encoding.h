// UnicodeBlockEncoding (registered token encoding "UnicodeBlockEncoding"):
// the 128 code points of a language's block become the bytes 128-255 (byte
// b stands for block base + b), ASCII stays as it is, and a few characters
// outside the block (joiners, tone marks) have bytes of their own below 128.
// A separated encoding joins the characters of one token with a tab, so
// that concatenated tokens can be told apart.
//
// Image: u32 language, 4 zero bytes; the separator byte, 7 zero bytes; the
// separated flag byte, 7 zero bytes (24 bytes). Loading sets the stored
// language again, which brings back the block and the individual bytes.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_ENCODING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_ENCODING_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"

namespace i18n_input::engine::hmm {

class UnicodeBlockEncoding : public TokenEncodingInterface {
 public:
  // Separated; language UNKNOWN_LANGUAGE (26), no block.
  UnicodeBlockEncoding() : UnicodeBlockEncoding(true) {}
  explicit UnicodeBlockEncoding(bool separated);

  // One of the 15 languages with a block: KOREAN, HINDI, BENGALI, MALAYALAM,
  // NEPALI, TELUGU, TAMIL, GUJARATI, KANNADA, PUNJABI, MARATHI, CHINESE_T,
  // ORIYA, ASSAMESE, SANSKRIT. Replaces the individual bytes with the
  // language's own.
  bool SetLanguage(int32_t language) override;
  // False for a character outside the block without a byte of its own, an
  // invalid sequence, the separator in separated text, or an ASCII byte
  // that is some character's individual byte.
  bool Encode(absl::string_view text, std::string* output) const override;
  bool Decode(absl::string_view bytes, std::string* output) const override;
  // Only for separated encodings: each token is a byte, then separator and
  // byte pairs.
  bool DecodeToTokens(absl::string_view bytes, std::vector<std::string>* tokens) const override;
  std::string GetClassName() const override { return "UnicodeBlockEncoding"; }
  uint64_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override { return 24; }

  void ClearIndividualUnicodeEncoding();
  void AddIndividualUnicodeEncoding(int32_t code_point, uint8_t byte);

  int32_t language() const { return language_; }
  int32_t block_base() const { return block_base_; }
  bool separated() const { return separated_; }

 private:
  // Appends the text of one byte.
  void DecodeByte(uint8_t byte, std::string* output) const;

  int32_t language_ = 26;
  int32_t block_base_ = 0;
  uint8_t separator_ = '\t';
  bool separated_ = true;
  absl::flat_hash_map<int32_t, uint8_t> individual_map_;
  std::array<std::string, 128> individual_strings_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_ENCODING_H_
