// Writers of small romanizer cascades for tests, fuzz seeds and benchmarks.
//
// A romanizer model is stored in the romanizing direction reversed: each FST
// maps romanized text to native script (the engine inverts it). RuleFst
// builds such an FST from rewrite rules: one hub state, start and final,
// and for each rule a loop through the hub that reads the rule's input,
// writes its output (the shorter side padded with epsilons) and costs the
// rule's cost on its first arc.
//
// Includes OpenFst: use only in translation units without glog.
#ifndef TOOLS_FST_ROMANIZER_TOY_CASCADE_H_
#define TOOLS_FST_ROMANIZER_TOY_CASCADE_H_

#include <fst/fstlib.h>

#include <string>
#include <vector>

namespace tools {

struct RewriteRule {
  std::string input;   // UTF-8
  std::string output;  // UTF-8
  float cost = 0.0f;
};

fst::StdVectorFst RuleFst(const std::vector<RewriteRule>& rules);

// Latin to Cyrillic: a b e k m o s t one to one; sh ch kh to ш ч х; h to
// х at cost 1; ye to е at cost 0.7; and a second rule a to а at cost 0.5,
// so that decoding "а" spells "a" on two paths.
std::vector<RewriteRule> LatinToCyrillicRules();
// Cyrillic to Greek: а б е к м о с т and г to their Greek letters.
std::vector<RewriteRule> CyrillicToGreekRules();
// A fuller Latin to Cyrillic table (the Russian alphabet, with
// alternatives at higher costs), for throughput measurements.
std::vector<RewriteRule> LatinToRussianRules();

// Writes the FST in OpenFst's vector format; false on failure.
bool WriteVectorFst(const fst::StdVectorFst& f, const std::string& path);

}  // namespace tools

#endif  // TOOLS_FST_ROMANIZER_TOY_CASCADE_H_
