// Writing a predicted word order into a sentence record.

#ifndef NLP_BRELL_COMPONENTS_REORDERING_MOBILE_REORDERING_DATA_UTILS_H_
#define NLP_BRELL_COMPONENTS_REORDERING_MOBILE_REORDERING_DATA_UTILS_H_

#include <vector>

#include "nlp/brell/components/common/mobile/sentence.pb.h"
#include "nlp/brell/components/reordering/mobile/reordering.pb.h"

namespace nlp_brell {
namespace mobile {

// Replaces the sentence's predicted order (field 4), reordered text (field
// 3, one entry: the words in the new order joined by single spaces) and
// positions (field 1: each token's place in the new order) with those of
// `predicted_order`, a permutation of the sentence's tokens (anything else
// is a programming error). Other fields keep their contents.
void AddPredictedOrderToSentence(const std::vector<int>& predicted_order,
                                 Sentence* sentence);

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_REORDERING_MOBILE_REORDERING_DATA_UTILS_H_
