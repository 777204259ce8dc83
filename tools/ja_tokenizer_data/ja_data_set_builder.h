// Builds the project's Japanese tokenizer data set from a lexicon with
// connection costs (extracted from Debian's mecab-ipadic by ja_data.py) and
// the project's own tables: the part-of-speech rules (ja_pos_rules.txt) and
// the kanji-number model (ja_kanji_numbers.txt).
//
// The lexicon's costs may be negative, while the formats hold word costs of
// 0 to 32767 and connection costs of 0 to 65535. ShiftCosts moves them into
// range without changing which segmentation is best, as far as that can
// be: every connection cost gets phi(lid) - q(rid) added and every word
// cost loses phi(lid) - q(rid), which adds the same amount to every path
// (paths start at right id 0 and end at left id 0); only a bias K per word
// is added, the least (found by halving) for which such phi and q exist.
// A word that gains when it follows itself would need a bias at least that
// gain; such words are left out of the search and their shifted costs
// raised to 0 (in mecab-ipadic 277 of 392,127 words, while the bias falls
// from 6654 to 3460).
#ifndef TOOLS_JA_TOKENIZER_DATA_JA_DATA_SET_BUILDER_H_
#define TOOLS_JA_TOKENIZER_DATA_JA_DATA_SET_BUILDER_H_

#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tools/ja_tokenizer_data/system_dictionary_builder.h"

namespace tools {
namespace ja_tokenizer_data {

struct JapaneseLexicon {
  std::vector<std::string> pos_strings;  // by POS id
  std::vector<int> matrix;               // connection cost of [rid * size + lid]
  std::vector<DictionaryEntry> words;    // readings in hiragana
};

struct CostShift {
  int word_bias = 0;      // K
  int clamped_words = 0;  // word costs outside 0 to 32767 after the shift
  int clamped_connections = 0;
};

// Rewrites the costs of `lexicon` as above.
absl::StatusOr<CostShift> ShiftCosts(JapaneseLexicon* lexicon);

// The data set image; the lexicon's costs must already be in range.
absl::StatusOr<std::string> BuildJapaneseDataSet(const JapaneseLexicon& lexicon,
                                                 absl::string_view pos_rules,
                                                 absl::string_view kanji_numbers);

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_JA_DATA_SET_BUILDER_H_
