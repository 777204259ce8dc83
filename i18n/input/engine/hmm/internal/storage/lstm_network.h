// The network of an LSTM language model as the LSTM model holders query it:
// a data model that scores word-id sequences. The ids are those of the
// vocabulary (a WordIDTable) the network was trained with; the first id of
// every query is the vocabulary's sentence-start id.
//
// The engine ships no network class: a network is registered by class name
// like any data model (REGISTER_DATA_MODEL) and enrolled with the type name
// of a SPECIFIED_TYPE_NAME data item. Without one, the holders stay
// uninitialized and prediction and reranking run without them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_NETWORK_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_NETWORK_H_

#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LstmNetwork : public DataModelInterface {
 public:
  // Fills `next_ids` and `scores` (cleared first) with at most `max_count`
  // ids that may follow `ids`, best first, with their natural-log scores.
  virtual void PredictNextIds(absl::Span<const uint32_t> ids, int32_t max_count,
                              std::vector<uint32_t>* next_ids,
                              std::vector<float>* scores) const = 0;
  // Fills `scores` (cleared first) with the natural-log score of every id of
  // `ids` after the first, given the ids before it; false when the network
  // cannot score the sequence.
  virtual bool ScoreSequence(absl::Span<const uint32_t> ids, std::vector<float>* scores) const = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_NETWORK_H_
