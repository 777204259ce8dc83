/*
 * Gives each token the tag whose class the network scores highest. SimplePOSTagger loads the tag
 * list and the network from the task context and lends both to PosTaggerImpl, which prepares the
 * feature extractor and checks it against the network. Loading stops at the first step that fails,
 * leaving either no implementation or an invalid one. Analyze keeps its workspaces, features and
 * scores in locals, so calls share only the members set during construction.
 */
#include "nlp/brell/components/postags/mobile/simple_pos_tagger.h"

#include <climits>

#include "nlp/brell/components/common/mobile/features/sentence_features.h"
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/term_frequency_map.h"

namespace nlp_brell {
namespace mobile {

PosTaggerImpl::PosTaggerImpl(TaskContext* context,
                             const EmbeddingNetworkParams* params,
                             const std::vector<std::string>* tags)
    : feature_extractor_("nuvra_simple_pos"), tags_(tags) {
  // The sentence features have to be registered before the extractor below is set up with the
  // names the model uses.
  RegisterSentenceFeatureFunctions();
  if (tags_ == nullptr) {
    BRELL_LOG(ERROR) << "Null pos_tags";
    return;
  }
  if (context == nullptr || !feature_extractor_.Setup(context) ||
      !feature_extractor_.Init(context)) {
    BRELL_LOG(ERROR) << "Unable to initialize POS taggers feature extractors";
    return;
  }
  feature_extractor_.RequestWorkspaces(&workspace_registry_);
  if (params == nullptr || !params->is_valid()) {
    BRELL_LOG(ERROR) << "Null or invalid nn_params";
    return;
  }
  // The network is built only for matching shapes; an extractor with one feature type against a
  // network expecting two stops here, with valid_ still false.
  if (!ExtractorFitsNetwork(feature_extractor_, *params, "POS tagger")) return;
  network_ = std::make_unique<EmbeddingNetwork>(params);
  valid_ = true;
}

bool PosTaggerImpl::Analyze(Sentence* sentence) const {
  if (sentence == nullptr || !valid_) return false;
  WorkspaceSet workspaces;
  workspaces.Reset(workspace_registry_);
  feature_extractor_.Preprocess(&workspaces, sentence);
  std::vector<FeatureVector> features;
  EmbeddingNetwork::Vector scores;
  const int num_tags = static_cast<int>(tags_->size());
  for (int i = 0; i < sentence->token_size(); ++i) {
    feature_extractor_.ExtractFeatures(workspaces, *sentence, i, &features);
    network_->ComputeFinalScores(features, &scores);
    int best = 0;
    // The strict comparison keeps the lower index on a tie: scores 1.0 and 1.0 choose class 0.
    for (int k = 1; k < static_cast<int>(scores.size()); ++k) {
      if (scores[k] > scores[best]) best = k;
    }
    // The network may have more classes than there are tags. This also catches an empty tag list,
    // for which even class 0 is out of range.
    if (best >= num_tags) {
      BRELL_LOG(ERROR) << "Invalid POS tag index " << best << " not in "
                       << "[0, " << num_tags << ")";
      return false;
    }
    sentence->mutable_token(i)->set_tag((*tags_)[best]);
  }
  return true;
}

SimplePOSTagger::SimplePOSTagger(TaskContext* context) {
  if (context == nullptr) {
    BRELL_LOG(ERROR) << "null context";
    return;
  }
  const DataBlobView tag_bytes = GetBytesForInput(context, "tag-map");
  if (tag_bytes.is_null()) {
    BRELL_LOG(ERROR) << "Unable to find tag-map TaskInput bytes";
    return;
  }
  if (!ReadTermsFromTermFrequencyMap(tag_bytes.view(), &tags_)) {
    BRELL_LOG(ERROR) << "Unable to parse term frequency map";
    return;
  }
  const DataBlobView network_bytes = GetBytesForInput(context, "pos-network");
  if (network_bytes.is_null()) {
    BRELL_LOG(ERROR) << "Unable to find pos-network TaskInput bytes";
    return;
  }
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  // ParseFromArray takes an int, so the size is tested before it is narrowed.
  if (network_bytes.size() > static_cast<uint64_t>(INT_MAX) ||
      !proto->ParseFromArray(network_bytes.data(),
                             static_cast<int>(network_bytes.size()))) {
    BRELL_LOG(ERROR) << "Unable to parse EmbeddingNetworkProto for pos-network";
    return;
  }
  auto params = std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  if (!params->is_valid()) {
    BRELL_LOG(ERROR) << "Unable to create EmbeddingNetworkParamsFromProto "
                     << "for simple pos tagger";
    return;
  }
  // The implementation borrows the network parameters, so they move into the member first; the
  // local pointer ends with this constructor.
  params_ = std::move(params);
  impl_ = std::make_unique<PosTaggerImpl>(context, params_.get(), &tags_);
}

}  // namespace mobile
}  // namespace nlp_brell
