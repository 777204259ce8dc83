// The dictionary file codec: writes and reads the sections of a dictionary
// file (i18n/cjk/ja/i18n_ikuro/dictionary/file/dictionary_file.h).
//
// Padding bytes carry no meaning; this writer fills them with zeros, so the
// same sections always give the same bytes.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_CODEC_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_CODEC_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/dictionary/file/dictionary_file.h"

namespace i18n_ikuro {
namespace tokenizer {

namespace filecodec_util {

// Writes 4 bytes, little-endian.
void WriteInt(int value, std::ostream* ofs);
// The little-endian 32-bit value at `ptr`.
int ReadInt(const char* ptr);
// The padding that brings n to a multiple of 4.
inline int Rup4(int n) { return (4 - (n & 3)) & 3; }

}  // namespace filecodec_util

class DictionaryFileCodec : public dictionary::DictionaryFileCodecInterface {
 public:
  static constexpr int kDictionaryFileMagic = 20110701;

  DictionaryFileCodec() = default;

  void WriteHeader(std::ostream* ofs) const;
  void WriteSections(const std::vector<dictionary::DictionaryFileSection>& sections,
                     std::ostream* ofs) const override;
  bool ReadSections(const char* image, int length,
                    std::vector<dictionary::DictionaryFileSection>* sections) const override;
  std::string GetSectionName(const std::string& name) const override { return name; }

 private:
  void WriteSection(const dictionary::DictionaryFileSection& section, std::ostream* ofs) const;
  // Zero bytes until n is a multiple of 4.
  void Pad4(int n, std::ostream* ofs) const;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_CODEC_H_
