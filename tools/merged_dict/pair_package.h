// A small English-X merged-dictionary package made with the writers, as a
// package of the pair is made: word pairs translated both ways, each
// direction with decoder options of the current segment version and the
// source language's preprocessing (tools/decoder_options). The fixture of
// tests and benchmarks that need a working package of a pair whose other
// language sorts after "en" (Korean, Chinese).
//
//   for (const auto& [name, bytes] :
//        tools::EnglishPairPackage("ko", i18n::languages::KOREAN, {{"seoul", "서울"}})) {
//     tools::WriteFile(dir / name, bytes);
//   }
#ifndef TOOLS_MERGED_DICT_PAIR_PACKAGE_H_
#define TOOLS_MERGED_DICT_PAIR_PACKAGE_H_

#include <map>
#include <string>
#include <vector>

#include "i18n/languages/language.pb.h"

namespace tools {

struct WordPair {
  std::string english;
  std::string word;  // in the other language
};

// The package's files by name ("merged_dict_en_ko_25_both.bin", ...):
// the encoding and words of both languages, the translations and decoder
// options of each direction, and an empty update file. `language` is the
// other language's code, `language_enum` its value of the language enum.
std::map<std::string, std::string> EnglishPairPackage(const std::string& language,
                                                      i18n::languages::Language language_enum,
                                                      const std::vector<WordPair>& words);

}  // namespace tools

#endif  // TOOLS_MERGED_DICT_PAIR_PACKAGE_H_
