// An order of language pairs, so that they can key sorted containers:
//
//   std::set<LanguagePair, decltype(&LanguagePairLess)>
//   pairs(&LanguagePairLess);
#ifndef NLP_NMT_DATA_LANGUAGE_PAIR_LESS_H_
#define NLP_NMT_DATA_LANGUAGE_PAIR_LESS_H_

#include "nlp/nmt/data/language_pair.pb.h"

namespace nlp {
namespace nmt {
namespace data {

// By first language, then by second language; texts compare byte by byte
// as unsigned characters, a proper prefix first.
bool LanguagePairLess(const LanguagePair& a, const LanguagePair& b);

}  // namespace data
}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_DATA_LANGUAGE_PAIR_LESS_H_
