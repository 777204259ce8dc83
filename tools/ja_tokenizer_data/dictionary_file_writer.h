// Writes dictionary file images
// (i18n/cjk/ja/i18n_ikuro/dictionary/file/dictionary_file.h) through the
// file codec, with zero padding: the same sections give the same bytes.
#ifndef TOOLS_JA_TOKENIZER_DATA_DICTIONARY_FILE_WRITER_H_
#define TOOLS_JA_TOKENIZER_DATA_DICTIONARY_FILE_WRITER_H_

#include <string>
#include <utility>
#include <vector>

namespace tools {
namespace ja_tokenizer_data {

class DictionaryFileWriter {
 public:
  // Sections are written in the order they are added; data must not be
  // empty (a length of 0 ends the file).
  void AddSection(std::string name, std::string data) {
    sections_.emplace_back(std::move(name), std::move(data));
  }
  std::string Write() const;

 private:
  std::vector<std::pair<std::string, std::string>> sections_;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_DICTIONARY_FILE_WRITER_H_
