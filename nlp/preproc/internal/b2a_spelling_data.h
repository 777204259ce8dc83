// The compiled-in British-to-American spelling list of "PreprocB2A":
// lines separated by "\n"; empty lines are skipped, lines starting with '#'
// are comments, every other line is a British word, a tab and its American
// spelling, both lower-case ASCII. Generated (b2a_spelling_data.cc) by
// tools/b2a/generate_b2a_spelling_data.py from Debian's scowl word lists.
#ifndef NLP_PREPROC_INTERNAL_B2A_SPELLING_DATA_H_
#define NLP_PREPROC_INTERNAL_B2A_SPELLING_DATA_H_

namespace nlp {

extern const char kB2ASpellingData[];

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_B2A_SPELLING_DATA_H_
