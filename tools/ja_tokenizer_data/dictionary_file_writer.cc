/*
 * Hands the collected sections to the tokenizer's file codec and returns what it writes as a
 * string. Sections are passed as a pointer and a length, so data may hold NUL bytes.
 */
#include "tools/ja_tokenizer_data/dictionary_file_writer.h"

#include <sstream>

#include "i18n/cjk/ja/i18n_ikuro/tokenizer/codec.h"

namespace tools {
namespace ja_tokenizer_data {

std::string DictionaryFileWriter::Write() const {
  std::vector<i18n_ikuro::dictionary::DictionaryFileSection> sections;
  for (const auto& [name, data] : sections_) {
    sections.emplace_back(data.data(), static_cast<int>(data.size()), name);
  }
  std::ostringstream out;
  i18n_ikuro::tokenizer::DictionaryFileCodec().WriteSections(sections, &out);
  return out.str();
}

}  // namespace ja_tokenizer_data
}  // namespace tools
