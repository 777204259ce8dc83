// The rewrite rules behind the kana and width conversions of Util.
//
// Each table is a set of rules (a UTF-8 key, its replacement and a rewind
// count). Converting walks the input and, at each position, takes the rule
// with the longest key that prefixes the rest; bytes that no rule matches
// are copied one character at a time. The tables are built once, on first
// use, and never freed; they are read-only afterwards.
#ifndef I18N_CJK_JA_I18N_IKURO_BASE_JAPANESE_UTIL_RULE_H_
#define I18N_CJK_JA_I18N_IKURO_BASE_JAPANESE_UTIL_RULE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"

namespace i18n_ikuro {
namespace japanese_util_rule {

struct Rule {
  std::string key;
  std::string value;
  uint8_t rewind = 0;  // bytes of the key given back to the input
};

class RuleTable {
 public:
  explicit RuleTable(std::vector<Rule> rules);

  RuleTable(const RuleTable&) = delete;
  RuleTable& operator=(const RuleTable&) = delete;

  // The rule whose key is the longest prefix of `text`, or null.
  const Rule* LongestMatch(absl::string_view text) const;
  // Replaces `output` with `input` rewritten by the rules.
  void Convert(absl::string_view input, std::string* output) const;

  const std::vector<Rule>& rules() const { return rules_; }

 private:
  std::vector<Rule> rules_;
  absl::flat_hash_map<std::string, size_t> index_;
  size_t max_key_length_ = 0;
};

const RuleTable& hiragana_to_katakana();
const RuleTable& katakana_to_hiragana();
const RuleTable& normalize_voiced_sound();
const RuleTable& halfwidthascii_to_fullwidthascii();
const RuleTable& fullwidthascii_to_halfwidthascii();
const RuleTable& fullwidthkatakana_to_halfwidthkatakana();
const RuleTable& halfwidthkatakana_to_fullwidthkatakana();

}  // namespace japanese_util_rule
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_BASE_JAPANESE_UTIL_RULE_H_
