// The part-of-speech tagger of the sort-reordering model: a per-token
// classifier that writes the best tag's text into each token before the
// reordering features are taken.
//
// It reads the model's task inputs "tag-map" (a term-frequency map of the
// tags, in the order of the network's output classes) and "pos-network"
// (an EmbeddingNetworkProto); its features are described by the task
// parameters "nuvra_simple_pos_features", "..._embedding_names" and
// "..._embedding_dims", over the "sentence+index feature function"
// registry. A model without a usable tagger logs why once and leaves
// sentences untagged.
//
// Read-only once built: Analyze may run on several threads at once.

#ifndef NLP_BRELL_COMPONENTS_POSTAGS_MOBILE_SIMPLE_POS_TAGGER_H_
#define NLP_BRELL_COMPONENTS_POSTAGS_MOBILE_SIMPLE_POS_TAGGER_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/fel/embedding_feature_extractor.h"
#include "nlp/brell/components/common/mobile/sentence.pb.h"
#include "nlp/brell/components/common/mobile/task_context.h"

namespace nlp_brell {
namespace mobile {

class PosTaggerImpl {
 public:
  // `params` (the tagger's network, may be null) and `tags` (may be null)
  // are borrowed and must outlive the implementation.
  PosTaggerImpl(TaskContext* context, const EmbeddingNetworkParams* params,
                const std::vector<std::string>* tags);

  bool is_valid() const { return valid_; }

  // Tags every token in order; false (tokens from the failing one on left
  // as they are) for an invalid tagger, a null sentence, or a best class
  // without a tag.
  bool Analyze(Sentence* sentence) const;

 private:
  bool valid_ = false;
  EmbeddingFeatureExtractor<Sentence, int> feature_extractor_;
  WorkspaceRegistry workspace_registry_;
  std::unique_ptr<EmbeddingNetwork> network_;
  const std::vector<std::string>* tags_;
};

class SimplePOSTagger {
 public:
  // Never fails: a model that cannot be loaded leaves a tagger that tags
  // nothing (logged).
  explicit SimplePOSTagger(TaskContext* context);

  void Analyze(Sentence* sentence) const {
    if (impl_ != nullptr) impl_->Analyze(sentence);
  }
  bool IsValid() const { return impl_ != nullptr && impl_->is_valid(); }

 private:
  std::unique_ptr<EmbeddingNetworkParams> params_;
  std::vector<std::string> tags_;
  std::unique_ptr<PosTaggerImpl> impl_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_POSTAGS_MOBILE_SIMPLE_POS_TAGGER_H_
