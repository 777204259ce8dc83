/*
 * Answers which POS id a rule has and whether an id lies in a range table. Init measures both
 * tables by their terminators, and the lookups check against those counts. The tables are kept as
 * pointers, not copied, so they must outlive the matcher.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/pos_matcher.h"

#include <glog/logging.h>

namespace i18n_ikuro {
namespace tokenizer {

bool POSMatcher::Init(const uint16_t* rule_ids, const Range* const* range_tables) {
  *this = POSMatcher();
  size_t rules = 0, tables = 0;
  // A null table counts as length 0 and so fails the minimum check below.
  if (rule_ids != nullptr) {
    while (rule_ids[rules] != kTerminator) ++rules;
  }
  if (range_tables != nullptr) {
    while (range_tables[tables] != nullptr) ++tables;
  }
  if (rules < kRuleCount || tables < kRangeTableCount) {
    LOG(ERROR) << "The POS matcher needs " << static_cast<int>(kRuleCount) << " rule ids and "
               << static_cast<int>(kRangeTableCount) << " range tables; the data set has " << rules
               << " and " << tables;
    return false;
  }
  rule_ids_ = rule_ids;
  range_tables_ = range_tables;
  rule_count_ = rules;
  range_table_count_ = tables;
  return true;
}

uint16_t POSMatcher::GetRuleId(size_t rule) const {
  return rule < rule_count_ ? rule_ids_[rule] : kTerminator;
}

bool POSMatcher::IsInRangeTable(size_t table, uint16_t id) const {
  if (table >= range_table_count_) return false;
  // A range with kTerminator as either bound ends the table, so the id kTerminator itself never
  // matches.
  for (const Range* range = range_tables_[table];
       range->lower != kTerminator && range->upper != kTerminator; ++range) {
    if (range->lower <= id && id <= range->upper) return true;
  }
  return false;
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
