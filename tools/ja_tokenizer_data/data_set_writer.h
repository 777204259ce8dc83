// Writes tokenizer data set images
// (i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h).
//
// The maps (counter suffixes, euphonic rules, digits, suffixes) are written
// sorted by key, bytewise, as the reader's searches need; the unit arrays
// keep their order, which is their match order. Padding is zeros.
#ifndef TOOLS_JA_TOKENIZER_DATA_DATA_SET_WRITER_H_
#define TOOLS_JA_TOKENIZER_DATA_DATA_SET_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"

namespace tools {
namespace ja_tokenizer_data {

class DataSetWriter {
 public:
  using Range = std::pair<uint16_t, uint16_t>;  // lower, upper
  using Words = std::vector<std::pair<std::string, uint16_t>>;

  std::string dictionary;  // a dictionary file image
  std::string connection;  // a connection-cost matrix image
  std::vector<std::string> pos_strings;
  std::vector<uint16_t> rule_ids;
  std::vector<std::vector<Range>> range_tables;
  std::vector<std::pair<std::string, std::string>> counter_suffixes;
  std::vector<std::string> kanji_number_readings;
  Words kanji_number_big_units;
  Words kanji_number_small_units;
  std::vector<std::pair<uint32_t, uint32_t>> kanji_number_euphonic_rules;
  Words kanji_number_digits;
  Words kanji_number_suffixes;

  // The image; fails for a string holding a NUL, a rule id or range bound
  // of 0xFFFF (the reader's terminator), or a duplicate map key.
  absl::StatusOr<std::string> Write() const;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_DATA_SET_WRITER_H_
