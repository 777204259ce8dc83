#include "nlp/nmt/data/language_pair_less.h"

#include <string>

namespace nlp {
namespace nmt {
namespace data {

bool LanguagePairLess(const LanguagePair& a, const LanguagePair& b) {
  // std::string compares as unsigned characters.
  const int first = a.first_language().compare(b.first_language());
  if (first != 0) return first < 0;
  return a.second_language() < b.second_language();
}

}  // namespace data
}  // namespace nmt
}  // namespace nlp
