// Fuzzes the embedding-network parameters read from a serialized message:
// whatever the bytes, parameters that call themselves valid build a network
// that scores features within its embedding matrices without failing a
// check, folded or not, and the folded network picks the same class.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/folded_embedding_network.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nlp_brell::mobile;
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  if (!proto->ParseFromArray(data, static_cast<int>(size))) return 0;
  EmbeddingNetworkParamsFromProto params(std::move(proto));
  if (!params.is_valid()) return 0;
  EmbeddingNetwork network(&params);
  // One feature per slot of every space, on the last row.
  std::vector<std::unique_ptr<NumericFeatureType>> types;
  std::vector<FeatureVector> features(params.embedding_num_features_size());
  for (int i = 0; i < params.embedding_num_features_size(); ++i) {
    const int rows = params.embeddings_num_rows(i);
    for (int slot = 0; slot < params.embedding_num_features(i) && rows > 0 &&
                       slot < 64;
         ++slot) {
      types.push_back(std::make_unique<NumericFeatureType>("f", rows));
      types.back()->set_base(slot);
      features[i].add(types.back().get(), rows - 1);
    }
  }
  EmbeddingNetwork::Vector scores;
  network.ComputeFinalScores(features, &scores);
  int best = 0;
  for (size_t c = 1; c < scores.size(); ++c) {
    if (scores[c] > scores[best]) best = static_cast<int>(c);
  }
  FoldedEmbeddingNetwork folded(&network, &params);
  FoldedEmbeddingNetwork::Scratch scratch;
  BRELL_CHECK(folded.BestClass(features, &scratch) == best);
  return 0;
}
