// The part-of-speech matcher of the tokenizer data set: a table of rule ids
// (POS ids by rule number) and range tables (inclusive POS id ranges).
//
// The tokenizer reads fixed rule numbers and range tables, so Init refuses a
// data set whose tables are too short for them instead of letting a read
// run past them.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_POS_MATCHER_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_POS_MATCHER_H_

#include <cstddef>
#include <cstdint>

namespace i18n_ikuro {
namespace tokenizer {

class POSMatcher {
 public:
  struct Range {
    uint16_t lower;
    uint16_t upper;
  };
  static constexpr uint16_t kTerminator = 0xFFFF;

  // The rule numbers and range tables the tokenizer reads.
  enum Rule {
    kUnknownRule = 1,       // katakana runs and whole reading spans
    kNumberRule = 4,        // numbers
    kManRule = 5,           // 万
    kKeiRule = 6,           // 京
    kOkuRule = 7,           // 億
    kChouRule = 8,          // 兆
    kSenRule = 9,           // 千
    kHyakuRule = 10,        // 百
    kKanjiNumberRule = 11,  // a kanji number piece that is not a unit
    kCounterSuffixRule = 27,
    kRuleCount = 28,  // the least number of rules a data set holds
  };
  enum RangeTable {
    kSentenceStartPenaltyTable = 0,  // ids that pay a penalty after the start
    kCounterSuffixTable = 27,
    kRangeTableCount = 28,  // the least number of tables a data set holds
  };

  POSMatcher() = default;

  // Takes the data set's rule ids (ended by kTerminator) and range tables
  // (ended by a null pointer, each ended by a range whose lower or upper
  // bound is kTerminator). False when either holds fewer than the counts
  // above; the matcher is then empty.
  bool Init(const uint16_t* rule_ids, const Range* const* range_tables);

  size_t rule_count() const { return rule_count_; }
  size_t range_table_count() const { return range_table_count_; }
  // The POS id of a rule; kTerminator for a rule the data set lacks.
  uint16_t GetRuleId(size_t rule) const;
  // Whether `id` lies in a range of the table (none for a missing table).
  bool IsInRangeTable(size_t table, uint16_t id) const;

 private:
  const uint16_t* rule_ids_ = nullptr;
  const Range* const* range_tables_ = nullptr;
  size_t rule_count_ = 0;
  size_t range_table_count_ = 0;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_POS_MATCHER_H_
