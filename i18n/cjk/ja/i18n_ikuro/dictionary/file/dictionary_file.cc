/*
 * Opens a dictionary image through the codec and looks up its sections by name; the section
 * pointers lead into the image or mapping, so nothing is copied.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/file/dictionary_file.h"

#include <limits>

namespace i18n_ikuro {
namespace dictionary {

DictionaryFile::DictionaryFile(const DictionaryFileCodecInterface* file_codec)
    : file_codec_(file_codec) {}

bool DictionaryFile::OpenFromImage(const char* image, int length) {
  sections_.clear();
  if (file_codec_->ReadSections(image, length, &sections_)) return true;
  // The codec appends as it reads, so a broken image may leave some sections behind.
  sections_.clear();
  return false;
}

bool DictionaryFile::OpenFromFile(const std::string& path) {
  mapping_ = std::make_unique<Mmap>();
  sections_.clear();
  if (!mapping_->Open(path, "r")) return false;
  // Image lengths are int, so a larger file is refused before the cast could overflow.
  if (mapping_->size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return OpenFromImage(mapping_->begin(), static_cast<int>(mapping_->size()));
}

const char* DictionaryFile::GetSection(const std::string& name, int* length) const {
  const std::string stored = file_codec_->GetSectionName(name);
  for (const DictionaryFileSection& section : sections_) {
    if (section.name == stored) {
      *length = section.len;
      return section.ptr;
    }
  }
  return nullptr;
}

}  // namespace dictionary
}  // namespace i18n_ikuro
