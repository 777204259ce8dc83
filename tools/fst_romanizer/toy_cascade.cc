/*
 * Turns tables of rewrite rules into transducers in which any sequence of rules is a path through
 * one hub state, and holds the tables themselves. Costs add up along a path, so the cheapest path
 * is the preferred spelling.
 */
#include "tools/fst_romanizer/toy_cascade.h"

#include <algorithm>

namespace tools {
namespace {

std::vector<int> Labels(const std::string& text) {
  std::vector<int> labels;
  fst::UTF8StringToLabels(text, &labels);
  return labels;
}

}  // namespace

// With no rules only the empty text is accepted. A rule with both sides empty adds no arc.
fst::StdVectorFst RuleFst(const std::vector<RewriteRule>& rules) {
  fst::StdVectorFst f;
  const int hub = f.AddState();
  f.SetStart(hub);
  f.SetFinal(hub, fst::TropicalWeight::One());
  for (const RewriteRule& rule : rules) {
    const std::vector<int> in = Labels(rule.input);
    const std::vector<int> out = Labels(rule.output);
    const size_t length = std::max(in.size(), out.size());
    int from = hub;
    for (size_t i = 0; i < length; ++i) {
      // The last arc returns to the hub, so a rule of one letter on each side is a loop on the hub
      // itself. "sh" to "ш" takes two arcs: s:ш to a new state, then h with an epsilon output back
      // to the hub.
      const int to = i + 1 == length ? hub : f.AddState();
      f.AddArc(from, fst::StdArc(i < in.size() ? in[i] : 0, i < out.size() ? out[i] : 0,
                                 i == 0 ? rule.cost : 0.0f, to));
      from = to;
    }
  }
  return f;
}

std::vector<RewriteRule> LatinToCyrillicRules() {
  return {
      {"a", "а", 0.0f},  {"a", "а", 0.5f},  {"b", "б", 0.0f},  {"e", "е", 0.0f}, {"ye", "е", 0.7f},
      {"k", "к", 0.0f},  {"m", "м", 0.0f},  {"o", "о", 0.0f},  {"s", "с", 0.0f}, {"t", "т", 0.0f},
      {"sh", "ш", 0.0f}, {"ch", "ч", 0.0f}, {"kh", "х", 0.0f}, {"h", "х", 1.0f},
  };
}

// The rules for ш, ч and х have no counterpart here, so a text with these letters finds no path
// through this table.
std::vector<RewriteRule> CyrillicToGreekRules() {
  return {
      {"а", "α"}, {"б", "β"}, {"е", "ε"}, {"к", "κ"}, {"м", "μ"},
      {"о", "ο"}, {"с", "σ"}, {"т", "τ"}, {"г", "γ"},
  };
}

std::vector<RewriteRule> LatinToRussianRules() {
  std::vector<RewriteRule> rules = {
      {"a", "а"},         {"b", "б"},        {"v", "в"},        {"g", "г"},       {"d", "д"},
      {"e", "е"},         {"yo", "ё"},       {"zh", "ж"},       {"z", "з"},       {"i", "и"},
      {"y", "й"},         {"k", "к"},        {"l", "л"},        {"m", "м"},       {"n", "н"},
      {"o", "о"},         {"p", "п"},        {"r", "р"},        {"s", "с"},       {"t", "т"},
      {"u", "у"},         {"f", "ф"},        {"kh", "х"},       {"ts", "ц"},      {"ch", "ч"},
      {"sh", "ш"},        {"shch", "щ"},     {"", "ъ"},         {"y", "ы"},       {"", "ь"},
      {"e", "э"},         {"yu", "ю"},       {"ya", "я"},       {"h", "х", 1.0f}, {"c", "ц", 1.5f},
      {"ie", "ье", 0.8f}, {"j", "й", 1.2f},  {"w", "в", 2.0f},  {"'", "ь", 0.5f}, {"ja", "я", 1.1f},
      {"ju", "ю", 1.1f},  {"jo", "ё", 1.3f}, {"x", "кс", 1.0f},
  };
  // Raises rules left at cost 0 to 0.1, so that the number of rules used counts: "shch" costs 0.1
  // as щ but 0.2 as ш and ч.
  for (RewriteRule& rule : rules) {
    if (rule.cost == 0.0f) rule.cost = 0.1f;
  }
  return rules;
}

bool WriteVectorFst(const fst::StdVectorFst& f, const std::string& path) { return f.Write(path); }

}  // namespace tools
