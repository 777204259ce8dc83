/*
 * Writes named blocks of data behind a magic number and splits such an image into its sections
 * again. A section is its length, its name with a closing NUL and its data, with name and data
 * each padded to 4 bytes. A length of 0 closes the list, and the reader fails if the image ends
 * before it.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/codec.h"

#include <glog/logging.h>

#include <cstring>

#include "i18n/cjk/ja/i18n_ikuro/storage/louds/little_endian.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace filecodec_util {

void WriteInt(int value, std::ostream* ofs) {
  // Shifting the unsigned value gives the same bytes for negative numbers on every platform.
  const uint32_t v = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  ofs->write(bytes, 4);
}

int ReadInt(const char* ptr) {
  return storage::louds::ReadInt32(reinterpret_cast<const uint8_t*>(ptr));
}

}  // namespace filecodec_util

void DictionaryFileCodec::WriteHeader(std::ostream* ofs) const {
  filecodec_util::WriteInt(kDictionaryFileMagic, ofs);
}

void DictionaryFileCodec::WriteSections(
    const std::vector<dictionary::DictionaryFileSection>& sections, std::ostream* ofs) const {
  WriteHeader(ofs);
  for (const auto& section : sections) WriteSection(section, ofs);
  // Since 0 is the end mark, each section written needs a length above 0.
  filecodec_util::WriteInt(0, ofs);
}

void DictionaryFileCodec::WriteSection(const dictionary::DictionaryFileSection& section,
                                       std::ostream* ofs) const {
  filecodec_util::WriteInt(section.len, ofs);
  ofs->write(section.name.c_str(), section.name.size() + 1);
  // The count includes the NUL: a 3-letter name fills 4 bytes and needs no padding, a 4-letter
  // name fills 5 and gets 3 more.
  Pad4(static_cast<int>(section.name.size()) + 1, ofs);
  ofs->write(section.ptr, section.len);
  Pad4(section.len, ofs);
}

void DictionaryFileCodec::Pad4(int n, std::ostream* ofs) const {
  for (; n % 4 != 0; ++n) ofs->put('\0');
}

// Sections are appended as they are found, so on false the ones read before the failure remain in
// the vector.
bool DictionaryFileCodec::ReadSections(
    const char* image, int length, std::vector<dictionary::DictionaryFileSection>* sections) const {
  if (image == nullptr || length < 4) return false;
  if (filecodec_util::ReadInt(image) != kDictionaryFileMagic) {
    LOG(ERROR) << "invalid dictionary file magic (recompile dictionary?)";
    return false;
  }
  // Positions are kept as offsets from the image, checked before each read.
  int64_t pos = 4;
  for (;;) {
    if (pos + 4 > length) return false;
    const int size = filecodec_util::ReadInt(image + pos);
    pos += 4;
    if (size == 0) return true;
    if (size < 0) return false;
    const void* nul = std::memchr(image + pos, '\0', length - pos);
    if (nul == nullptr) return false;
    const int name_length = static_cast<int>(static_cast<const char*>(nul) - (image + pos));
    std::string name(image + pos, name_length);
    pos += name_length + 1 + filecodec_util::Rup4(name_length + 1);
    // The name's padding may have carried pos past the end. This check catches that too, as size
    // is above 0 here.
    if (pos + size > length) return false;
    VLOG(1) << "section=" << name << " length=" << size;
    sections->emplace_back(image + pos, size, std::move(name));
    // Padding that runs past the end is caught at the top of the next round.
    pos += size + filecodec_util::Rup4(size);
  }
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
