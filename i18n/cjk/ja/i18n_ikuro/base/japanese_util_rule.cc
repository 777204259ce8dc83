/*
 * Builds the kana and width rule tables from code point arithmetic and short lists of exceptions,
 * and applies them by longest match. Builder functions produce plain rule vectors, RuleTable
 * indexes them by key, and Convert asks LongestMatch for a rule at each position. The two
 * directions of a width conversion share one builder, with Inverse swapping key and value, so a
 * change to a builder affects both tables.
 */
#include "i18n/cjk/ja/i18n_ikuro/base/japanese_util_rule.h"

#include <algorithm>
#include <utility>

#include "i18n/cjk/ja/i18n_ikuro/base/util.h"

namespace i18n_ikuro {
namespace japanese_util_rule {
namespace {

std::string Utf8(char32 c) {
  std::string s;
  Util::UCS4ToUTF8(c, &s);
  return s;
}

// The rewind count stays 0, so a match from the tables built here consumes its whole key.
Rule MakeRule(std::string key, std::string value) {
  Rule rule;
  rule.key = std::move(key);
  rule.value = std::move(value);
  return rule;
}

// The values become keys, so they should be distinct: RuleTable keeps only the first rule for a
// repeated key.
std::vector<Rule> Inverse(const std::vector<Rule>& rules) {
  std::vector<Rule> inverse;
  inverse.reserve(rules.size());
  for (const Rule& rule : rules) inverse.push_back(MakeRule(rule.value, rule.key));
  return inverse;
}

constexpr char32 kVoicedMark = 0x309B;  // ゛

std::vector<Rule> HiraganaToKatakanaRules() {
  std::vector<Rule> rules;
  // Katakana lies 0x60 above hiragana: あ U+3042 becomes ア U+30A2. The range ends at U+3094, which
  // maps to ヴ U+30F4.
  for (char32 c = 0x3041; c <= 0x3094; ++c) rules.push_back(MakeRule(Utf8(c), Utf8(c + 0x60)));
  // This two-character key is longer than that of う alone, so the pair becomes one ヴ instead of ウ
  // followed by a separate mark.
  rules.push_back(MakeRule(Utf8(0x3046) + Utf8(kVoicedMark), Utf8(0x30F4)));  // う゛ -> ヴ
  return rules;
}

std::vector<Rule> KatakanaToHiraganaRules() {
  std::vector<Rule> rules;
  // The prolonged sound mark U+30FC lies outside this range, so Convert copies it unchanged.
  for (char32 c = 0x30A1; c <= 0x30F4; ++c) rules.push_back(MakeRule(Utf8(c), Utf8(c - 0x60)));
  return rules;
}

std::vector<Rule> HalfWidthToFullWidthAsciiRules() {
  std::vector<Rule> rules;
  for (char32 c = 0x21; c <= 0x7E; ++c) {
    // Full-width ASCII lies at a fixed distance: 'A' 0x41 gives U+FF21. The cases below replace
    // that result for five characters, and the inverse table then has these replacements as its
    // keys.
    char32 full = c + 0xFEE0;
    switch (c) {
      case '"':
        full = 0x201D;
        break;
      case '\'':
        full = 0x2019;
        break;
      case '-':
        full = 0x2212;
        break;
      case '\\':
        full = 0xFFE5;
        break;
      case '~':
        full = 0x301C;
        break;
      default:
        break;
    }
    rules.push_back(MakeRule(Utf8(c), Utf8(full)));
  }
  rules.push_back(MakeRule(" ", Utf8(0x3000)));
  return rules;
}

// Full-width katakana (and punctuation) with their half-width forms.
std::vector<Rule> FullWidthToHalfWidthKatakanaRules() {
  // The half-width forms U+FF61 to U+FF9F in order, each with its full-width
  // counterpart.
  static constexpr char32 kFullOfHalf[] = {
      0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
      0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
      0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
      0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
      0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
      0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
  // The loop below indexes the array by half - 0xFF61, so it needs exactly one entry for each of
  // the 63 half-width code points.
  static_assert(sizeof(kFullOfHalf) / sizeof(kFullOfHalf[0]) == 0xFF9F - 0xFF61 + 1, "");
  const std::string voiced = Utf8(0xFF9E);      // ﾞ
  const std::string semivoiced = Utf8(0xFF9F);  // ﾟ
  std::vector<Rule> rules;
  for (char32 half = 0xFF61; half <= 0xFF9F; ++half) {
    const char32 full = kFullOfHalf[half - 0xFF61];
    rules.push_back(MakeRule(Utf8(full), Utf8(half)));
    // The voiced form follows its base by one code point (カ..ト); in the
    // ha row the semi-voiced form follows the voiced one.
    const bool ka_to_to = full >= 0x30AB && full <= 0x30C8 && full != 0x30C3;
    // The bases of this row are three apart because each is followed by its voiced and semi-voiced
    // forms: ハ U+30CF, バ U+30D0, パ U+30D1.
    const bool ha_row = full >= 0x30CF && full <= 0x30DB && (full - 0x30CF) % 3 == 0;
    if (ka_to_to) {
      // One full-width character becomes two half-width ones, as ガ becomes ｶﾞ. In the inverse
      // table this pair is the longer key, so it wins over ｶ alone.
      rules.push_back(MakeRule(Utf8(full + 1), Utf8(half) + voiced));
    } else if (ha_row) {
      rules.push_back(MakeRule(Utf8(full + 1), Utf8(half) + voiced));
      rules.push_back(MakeRule(Utf8(full + 2), Utf8(half) + semivoiced));
    }
  }
  // These three fall outside the rows handled in the loop. The last two have two-character keys, a
  // base followed by U+309B.
  rules.push_back(MakeRule(Utf8(0x30F4), Utf8(0xFF73) + voiced));                      // ヴ
  rules.push_back(MakeRule(Utf8(0x30EF) + Utf8(kVoicedMark), Utf8(0xFF9C) + voiced));  // ワ゛
  rules.push_back(MakeRule(Utf8(0x30F2) + Utf8(kVoicedMark), Utf8(0xFF66) + voiced));  // ヲ゛
  return rules;
}

}  // namespace

RuleTable::RuleTable(std::vector<Rule> rules) : rules_(std::move(rules)) {
  // The index stores positions in rules_, which must not change afterwards. When a key repeats,
  // emplace keeps the earlier rule.
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i].key.empty()) continue;  // an empty key never matches
    index_.emplace(rules_[i].key, i);
    max_key_length_ = std::max(max_key_length_, rules_[i].key.size());
  }
}

// Lengths are bytes and are tried from the longest down. One that cuts a character in half simply
// finds no key. The result points into rules_ and lives as long as the table.
const Rule* RuleTable::LongestMatch(absl::string_view text) const {
  for (size_t length = std::min(max_key_length_, text.size()); length > 0; --length) {
    auto it = index_.find(std::string(text.substr(0, length)));
    if (it != index_.end()) return &rules_[it->second];
  }
  return nullptr;
}

// The input must not view the output string, which is cleared before anything is read.
void RuleTable::Convert(absl::string_view input, std::string* output) const {
  output->clear();
  size_t pos = 0;
  while (pos < input.size()) {
    const absl::string_view rest = input.substr(pos);
    const Rule* rule = LongestMatch(rest);
    if (rule != nullptr) {
      output->append(rule->value);
      // A rule always consumes at least one byte.
      pos +=
          std::max<size_t>(1, rule->key.size() - std::min<size_t>(rule->rewind, rule->key.size()));
    } else {
      // The clamp keeps a character cut off at the end of the input from being read past the end.
      const size_t length = std::min(Util::OneCharLen(rest.data()), rest.size());
      output->append(rest.data(), length);
      pos += length;
    }
  }
}

const RuleTable& hiragana_to_katakana() {
  // Initialization of a function-local static is thread-safe, so concurrent first calls still
  // build one table. The other accessors rely on the same rule.
  static const RuleTable* table = new RuleTable(HiraganaToKatakanaRules());
  return *table;
}

const RuleTable& katakana_to_hiragana() {
  static const RuleTable* table = new RuleTable(KatakanaToHiraganaRules());
  return *table;
}

const RuleTable& normalize_voiced_sound() {
  static const RuleTable* table =
      new RuleTable({MakeRule(Utf8(0x3046) + Utf8(kVoicedMark), Utf8(0x3094))});
  return *table;
}

const RuleTable& halfwidthascii_to_fullwidthascii() {
  static const RuleTable* table = new RuleTable(HalfWidthToFullWidthAsciiRules());
  return *table;
}

const RuleTable& fullwidthascii_to_halfwidthascii() {
  static const RuleTable* table = new RuleTable(Inverse(HalfWidthToFullWidthAsciiRules()));
  return *table;
}

const RuleTable& fullwidthkatakana_to_halfwidthkatakana() {
  static const RuleTable* table = new RuleTable(FullWidthToHalfWidthKatakanaRules());
  return *table;
}

const RuleTable& halfwidthkatakana_to_fullwidthkatakana() {
  static const RuleTable* table = new RuleTable(Inverse(FullWidthToHalfWidthKatakanaRules()));
  return *table;
}

}  // namespace japanese_util_rule
}  // namespace i18n_ikuro
