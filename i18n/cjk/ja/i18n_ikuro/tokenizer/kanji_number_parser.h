// Recognises a number written in kanji at the start of a text and splits it
// into digits, units and a following suffix, each with its reading, by the
// kanji-number model of the tokenizer data set; and two functions on
// dictionary readings.
//
// A number below ten thousand is an optional digit, then units in the order
// of the small-unit array, each optionally preceded by a digit, and a final
// optional digit. Big units follow a non-empty group below ten thousand, in
// the order of their array. Euphonic rules then rewrite the readings of
// adjacent pieces, from the left.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_KANJI_NUMBER_PARSER_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_KANJI_NUMBER_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/embedded_data_set.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/node.h"

namespace i18n_ikuro {
namespace tokenizer {

class KanjiNumberParser {
 public:
  // One recognised digit, unit or suffix.
  struct Item {
    uint64_t length;  // bytes
    uint16_t reading_id;
  };

  KanjiNumberParser() = default;
  // Views the six kanji-number members of `data_set`, which must outlive
  // the parser.
  explicit KanjiNumberParser(const EmbeddedDataSet& data_set);

  // True when a number starts `text`; `output` then holds its pieces with
  // their readings (views into the text and the data set) and `has_suffix`
  // tells whether the last piece is a suffix.
  bool Parse(absl::string_view text,
             std::vector<std::pair<absl::string_view, absl::string_view>>* output,
             bool* has_suffix) const;

  size_t PrefixMatchKanjiNumber(absl::string_view text, std::vector<Item>* items) const {
    return PrefixMatchKanjiNumberInternal(text, items, 0);
  }
  size_t PrefixMatchKanjiNumberInternal(absl::string_view text, std::vector<Item>* items,
                                        size_t first_big_unit) const;
  size_t PrefixMatchKanjiNumberLessThan10000(absl::string_view text,
                                             std::vector<Item>* items) const {
    return PrefixMatchKanjiNumberLessThan10000Internal(text, items, 0);
  }
  size_t PrefixMatchKanjiNumberLessThan10000Internal(absl::string_view text,
                                                     std::vector<Item>* items,
                                                     size_t first_small_unit) const;
  void ApplyKanjiNumberEuphonicRule(std::vector<Item>* items) const;

 private:
  using Units = ArraySlice<KeyAndValue<absl::string_view, uint16_t>>;
  // The first unit from `first` whose word is empty or prefixes `text`.
  static size_t FindUnit(const Units& units, size_t first, absl::string_view text);
  // The unit index after unit k (skipping a following unit of the same
  // reading).
  static size_t NextUnit(const Units& units, size_t k);
  // The reading of an id; empty for an id outside the readings.
  absl::string_view Reading(uint16_t id) const;

  ArraySlice<const char*> readings_;
  Units big_units_;
  Units small_units_;
  EmbeddedMap<uint32_t, uint32_t> euphonic_rules_;
  EmbeddedMap<absl::string_view, uint16_t> digits_;
  EmbeddedMap<absl::string_view, uint16_t> suffixes_;
};

// The reading without segment separators ("|") and accent suffixes (from
// the last "_" of each segment): はし_1|わたる_0 gives はしわたる.
void RemoveAccentInfo(absl::string_view reading, std::string* output);

// Splits each node whose reading has several "|"-separated segments into one
// node per segment (surface "*" after the first, left POS text for all but
// the last, right POS text for the last, ids 0).
void SplitNodes(const std::vector<Node>& nodes, std::vector<Node>* output);

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_KANJI_NUMBER_PARSER_H_
