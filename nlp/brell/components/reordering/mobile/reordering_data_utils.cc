/*
 * Records a predicted word order in the sentence's reordering extension as order, text and inverse
 * order; for words a b c, the order 2, 0, 1 gives "c a b" and positions 1, 2, 0.
 */
#include "nlp/brell/components/reordering/mobile/reordering_data_utils.h"

#include <string>

#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {

void AddPredictedOrderToSentence(const std::vector<int>& predicted_order,
                                 Sentence* sentence) {
  const int n = sentence->token_size();
  BRELL_CHECK(static_cast<int>(predicted_order.size()) == n)
      << "predicted_order.size() == sentence->token_size()";
  std::vector<int> positions(n, -1);
  std::string text;
  for (int i = 0; i < n; ++i) {
    const int token = predicted_order[i];
    // Guards both the token lookup and the write to positions below.
    BRELL_CHECK(token >= 0 && token < n) << "token index " << token;
    text += sentence->token(token).word();
    if (i + 1 < n) text += " ";
    positions[token] = i;
  }
  ReorderingForSentence* reordering =
      sentence->MutableExtension(reordering_for_sentence);
  reordering->clear_predicted_reordered_text();
  // Added even when there are no tokens, so the field holds exactly one entry.
  reordering->add_predicted_reordered_text(text);
  reordering->mutable_predicted_order()->Assign(predicted_order.begin(),
                                                predicted_order.end());
  reordering->mutable_reordered_position()->Assign(positions.begin(),
                                                   positions.end());
}

}  // namespace mobile
}  // namespace nlp_brell
