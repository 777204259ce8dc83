// Small hand-made Japanese tokenizer data sets for tests and fuzz seeds: a
// fixed list of part-of-speech ids with the rule ids and range tables the
// tokenizer reads, a kanji-number model of a few digits and units, and the
// words and connection costs a test gives.
#ifndef TOOLS_JA_TOKENIZER_DATA_TINY_DATA_SET_H_
#define TOOLS_JA_TOKENIZER_DATA_TINY_DATA_SET_H_

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tools/ja_tokenizer_data/system_dictionary_builder.h"

namespace tools {
namespace ja_tokenizer_data {

struct TinyDataSet {
  // The part-of-speech ids.
  enum Pos : uint16_t {
    kBosEos = 0,
    kNoun = 1,
    kParticle = 2,  // pays the penalty right after the sentence start
    kNumber = 3,
    kKanjiNumber = 4,  // every kanji-number piece, units included
    kCounter = 5,      // counter suffixes
    kUnknown = 6,      // katakana runs and whole reading spans
    kVerb = 7,
    kPosCount = 8,
  };

  std::vector<DictionaryEntry> words;
  // Connection costs by (rid, lid); 0 for pairs not listed.
  std::map<std::pair<int, int>, uint16_t> costs;
  // Costs are stored values times this (1 stores two bytes per value).
  int resolution = 1;

  // The data set image: the words in a dictionary read by written form,
  // the matrix, the POS strings, rules and ranges, the counter suffix 本
  // (ほん, type H) and a kanji-number model of the digits 一 二 三, the units
  // 千 百 万 億, the suffix 本 and the rule さん ひゃく -> さん びゃく.
  absl::StatusOr<std::string> Build() const;
};

// A copy of bytes at a 4-aligned address, as the tokenizer reads data sets.
class AlignedBytes {
 public:
  explicit AlignedBytes(absl::string_view bytes)
      : words_(new uint32_t[bytes.size() / 4 + 1]()), size_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(words_.get(), bytes.data(), bytes.size());
  }
  const char* data() const { return reinterpret_cast<const char*>(words_.get()); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint32_t[]> words_;
  size_t size_;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_TINY_DATA_SET_H_
