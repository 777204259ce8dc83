// A dictionary file: a magic number followed by named sections, read in
// place from an image or a read-only mapping of a file.
//
// Image (32-bit signed little-endian integers): the magic 20110701; per
// section its data length S (not 0), its name with a NUL, padding that
// brings name and NUL to a multiple of 4 bytes, S bytes of data and padding
// to a multiple of 4; then a length of 0. Section data therefore starts at
// a multiple of 4 from the start of the image. Reading never goes past the
// image: a header, name or section that does not lie wholly inside it
// fails the open.
#ifndef I18N_CJK_JA_I18N_IKURO_DICTIONARY_FILE_DICTIONARY_FILE_H_
#define I18N_CJK_JA_I18N_IKURO_DICTIONARY_FILE_DICTIONARY_FILE_H_

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/base/mmap.h"

namespace i18n_ikuro {
namespace dictionary {

struct DictionaryFileSection {
  DictionaryFileSection() = default;
  DictionaryFileSection(const char* ptr, int len, std::string name)
      : ptr(ptr), len(len), name(std::move(name)) {}
  const char* ptr = nullptr;  // the data, inside the image
  int len = 0;
  std::string name;
};

class DictionaryFileCodecInterface {
 public:
  virtual void WriteSections(const std::vector<DictionaryFileSection>& sections,
                             std::ostream* ofs) const = 0;
  // Appends the sections of the image; false for a broken image.
  virtual bool ReadSections(const char* image, int length,
                            std::vector<DictionaryFileSection>* sections) const = 0;
  // The name a section is stored under.
  virtual std::string GetSectionName(const std::string& name) const = 0;
  virtual ~DictionaryFileCodecInterface() = default;
};

class DictionaryFile {
 public:
  // The codec is not owned and must outlive the file.
  explicit DictionaryFile(const DictionaryFileCodecInterface* file_codec);
  DictionaryFile(const DictionaryFile&) = delete;
  DictionaryFile& operator=(const DictionaryFile&) = delete;

  // Reads the sections of the image, which must outlive the file.
  bool OpenFromImage(const char* image, int length);
  // Maps the file read-only (replacing an earlier mapping) and reads it.
  bool OpenFromFile(const std::string& path);

  // The data of the first section stored under GetSectionName(name), with
  // its length; null (`length` untouched) when there is none.
  const char* GetSection(const std::string& name, int* length) const;

 private:
  const DictionaryFileCodecInterface* file_codec_;
  std::unique_ptr<Mmap> mapping_;
  std::vector<DictionaryFileSection> sections_;
};

}  // namespace dictionary
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_DICTIONARY_FILE_DICTIONARY_FILE_H_
