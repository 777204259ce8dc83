// Rewrite rules of a letter-by-letter Devanagari romanizer, derived from the
// character names of Debian's unicode-data (UnicodeData.txt): each letter is
// written as its name's last word in lower case ("DEVANAGARI LETTER KHA" ->
// "kha"), a vowel sign replaces a consonant's inherent "a" ("कि" -> "ki"),
// the virama drops it ("क्" -> "k"), digits become ASCII digits.
//
// The rules run from Latin to Devanagari, the direction a romanizer model is
// stored in. Dropping a consonant's inherent vowel without a virama costs
// 0.5 (Hindi drops many, most often at the end of a word; a letter-level
// model cannot tell where), so the best romanization keeps every inherent
// vowel and the next best drop some.
#ifndef TOOLS_FST_ROMANIZER_DEVANAGARI_RULES_H_
#define TOOLS_FST_ROMANIZER_DEVANAGARI_RULES_H_

#include <string>
#include <vector>

#include "tools/fst_romanizer/toy_cascade.h"

namespace tools {

// The rules from the UnicodeData.txt at `path`; empty when it cannot be
// read.
std::vector<RewriteRule> DevanagariRulesFromUnicodeData(const std::string& path);

}  // namespace tools

#endif  // TOOLS_FST_ROMANIZER_DEVANAGARI_RULES_H_
