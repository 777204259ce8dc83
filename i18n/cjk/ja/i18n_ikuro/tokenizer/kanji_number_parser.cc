/*
 * Reads a kanji number at the start of a text and gives each piece its reading. Parse drives the
 * work: the prefix matchers collect items of byte length and reading id, a suffix may be added,
 * the euphonic rules rewrite the ids, and only then is the text cut and the ids looked up. Item
 * lengths run on from the start of the text without gaps, so the items must stay in text order.
 * RemoveAccentInfo and SplitNodes work separately, on readings made of segments.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/kanji_number_parser.h"

#include <algorithm>

#include "absl/strings/match.h"
#include "absl/strings/str_split.h"

namespace i18n_ikuro {
namespace tokenizer {

KanjiNumberParser::KanjiNumberParser(const EmbeddedDataSet& data_set)
    : readings_(data_set.kanji_number_readings),
      big_units_(data_set.kanji_number_big_units),
      small_units_(data_set.kanji_number_small_units),
      euphonic_rules_(data_set.kanji_number_euphonic_rules),
      digits_(data_set.kanji_number_digits),
      suffixes_(data_set.kanji_number_suffixes) {}

size_t KanjiNumberParser::FindUnit(const Units& units, size_t first, absl::string_view text) {
  for (size_t k = first; k < units.size; ++k) {
    if (absl::StartsWith(text, units[k].key)) return k;
  }
  // The array size stands for no match; both callers test for it before they index.
  return units.size;
}

size_t KanjiNumberParser::NextUnit(const Units& units, size_t k) {
  // Neighbours with the same reading id are treated as one unit: with ids 10, 10, 11, a match at
  // index 0 continues at 2, so the second spelling cannot follow the first.
  return k + 1 < units.size && units[k + 1].value == units[k].value ? k + 2 : k + 1;
}

absl::string_view KanjiNumberParser::Reading(uint16_t id) const {
  if (id >= readings_.size || readings_[id] == nullptr) return absl::string_view();
  return readings_[id];
}

size_t KanjiNumberParser::PrefixMatchKanjiNumberLessThan10000Internal(absl::string_view text,
                                                                      std::vector<Item>* items,
                                                                      size_t unit) const {
  size_t total = 0;
  // Each pass takes an optional digit and one unit, and `unit` only grows, so the loop ends. For
  // 二千三百四十五 with units 千, 百, 十 the total goes 6, 12, 18; the fourth pass finds 五, has no unit left
  // and returns 18 + 3 = 21.
  for (;;) {
    absl::string_view rest = text.substr(total);
    size_t digit = 0;
    const auto* match = digits_.LongestPrefixMatch(rest);
    if (match != digits_.end) {
      items->push_back({match->key.size(), match->value});
      digit = match->key.size();
      rest.remove_prefix(digit);
    }
    if (unit >= small_units_.size) return total + digit;
    const size_t k = FindUnit(small_units_, unit, rest);
    if (k == small_units_.size) return total + digit;
    items->push_back({small_units_[k].key.size(), small_units_[k].value});
    unit = NextUnit(small_units_, k);
    total += digit + small_units_[k].key.size();
  }
}

size_t KanjiNumberParser::PrefixMatchKanjiNumberInternal(absl::string_view text,
                                                         std::vector<Item>* items,
                                                         size_t unit) const {
  size_t sum = 0;
  size_t group = PrefixMatchKanjiNumberLessThan10000Internal(text, items, 0);
  // An empty group ends the number, so 万 alone gives 0. In 三億五千万, 三 and 億 bring the sum to 6, then
  // 五千 and 万 bring it to 15. Small units restart at 0 for each group, while `unit` moves on
  // through the big ones.
  while (group != 0) {
    if (unit >= big_units_.size) return sum + group;
    const absl::string_view after = text.substr(std::min(sum + group, text.size()));
    const size_t k = FindUnit(big_units_, unit, after);
    if (k == big_units_.size) return sum + group;
    items->push_back({big_units_[k].key.size(), big_units_[k].value});
    unit = NextUnit(big_units_, k);
    sum += group + big_units_[k].key.size();
    group = PrefixMatchKanjiNumberLessThan10000Internal(text.substr(std::min(sum, text.size())),
                                                        items, 0);
  }
  return sum + group;
}

void KanjiNumberParser::ApplyKanjiNumberEuphonicRule(std::vector<Item>* items) const {
  for (size_t j = 1; j < items->size(); ++j) {
    Item& left = (*items)[j - 1];
    Item& right = (*items)[j];
    // The cast must come before the shift: a uint16_t is promoted to int, which an id of 0x8000 or
    // more would overflow. Ids 3 and 11 give 0x0003000B.
    const uint32_t key = static_cast<uint32_t>(left.reading_id) << 16 | right.reading_id;
    const auto* rule = euphonic_rules_.find(key);
    if (rule == euphonic_rules_.end) continue;
    left.reading_id = static_cast<uint16_t>(rule->value >> 16);
    // The new right id is the left id of the next pair, so the result of one rule can decide
    // whether the next applies.
    right.reading_id = static_cast<uint16_t>(rule->value & 0xFFFF);
  }
}

bool KanjiNumberParser::Parse(absl::string_view text,
                              std::vector<std::pair<absl::string_view, absl::string_view>>* output,
                              bool* has_suffix) const {
  std::vector<Item> items;
  const size_t n = PrefixMatchKanjiNumber(text, &items);
  // Without a number, `output` and `has_suffix` keep their old contents.
  if (items.empty()) return false;
  const absl::string_view rest = text.substr(std::min(n, text.size()));
  const auto* suffix = suffixes_.LongestPrefixMatch(rest);
  // 月曜 and 日曜 begin weekday names, so 五月曜日 gives only 五, not the month 五月.
  if (suffix != suffixes_.end && !absl::StartsWith(rest, "月曜") &&
      !absl::StartsWith(rest, "日曜")) {
    items.push_back({suffix->key.size(), suffix->value});
    *has_suffix = true;
  } else {
    *has_suffix = false;
  }
  // Runs after the suffix is added, so that a rule can also change the last number piece together
  // with its suffix.
  ApplyKanjiNumberEuphonicRule(&items);
  output->clear();
  size_t pos = 0;
  for (const Item& item : items) {
    const size_t length = std::min<size_t>(item.length, text.size() - pos);
    output->emplace_back(text.substr(pos, length), Reading(item.reading_id));
    pos += length;
  }
  return true;
}

void RemoveAccentInfo(absl::string_view reading, std::string* output) {
  // Cleared before `reading` is split, so `reading` must not view into `output`.
  output->clear();
  for (absl::string_view piece : absl::StrSplit(reading, '|')) {
    const size_t underscore = piece.rfind('_');
    output->append(piece.data(), underscore == absl::string_view::npos ? piece.size() : underscore);
  }
}

void SplitNodes(const std::vector<Node>& nodes, std::vector<Node>* output) {
  output->clear();
  for (const Node& node : nodes) {
    const std::vector<absl::string_view> pieces = absl::StrSplit(node.reading, '|');
    if (pieces.size() == 1) {
      // A node with one segment is copied whole and keeps its lid and rid.
      output->push_back(node);
      continue;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      Node piece;
      piece.surface = i == 0 ? node.surface : "*";
      piece.reading = std::string(pieces[i]);
      // Both sides of a piece get the same POS text: three segments get left, left, right. Accent
      // suffixes stay in the piece readings.
      const std::string& pos = i + 1 < pieces.size() ? node.left_pos : node.right_pos;
      piece.left_pos = pos;
      piece.right_pos = pos;
      output->push_back(std::move(piece));
    }
  }
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
