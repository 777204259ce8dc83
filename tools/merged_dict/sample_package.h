// A small German-English merged-dictionary package made with the writer,
// holding every segment kind the engine reads, with working models where a
// segment carries one: the fixture of the package tests and the seed of the
// package fuzz target.
#ifndef TOOLS_MERGED_DICT_SAMPLE_PACKAGE_H_
#define TOOLS_MERGED_DICT_SAMPLE_PACKAGE_H_

#include <cstdint>
#include <string>

namespace tools {

struct SamplePackage {
  // merged_dict_de_en_25_both.bin: the encoding, the words of both
  // languages, English phrases and n-grams, a transliteration table and a
  // trigram language model of the English words.
  std::string both;
  // merged_dict_de_en_25_from_de.bin: the German-to-English translations, a
  // word-reordering model that keeps the order, decoder options (version
  // 256, one TEXT mode with the to-do kSampleDecoderTodo) and a compound
  // splitter model.
  std::string from_de;
  // merged_dict_de_en_25_update.bin: a patch of those translations.
  std::string update;
};

// The build date of the package's encoding and the text its probe word
// translates to.
inline constexpr uint32_t kSampleBuildDate = 20240131;
inline constexpr char kSampleBuildText[] = "20240131-0800";
// The preprocessing to-do of the decoder options, as stored.
inline constexpr char kSampleDecoderTodo[] = "upp:b2a";

SamplePackage BuildSamplePackage();
// The same segments in one file.
std::string BuildSampleSingleFile();

}  // namespace tools

#endif  // TOOLS_MERGED_DICT_SAMPLE_PACKAGE_H_
