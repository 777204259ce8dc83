#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"

#include <limits>
#include <utility>

#include "i18n/languages/language_util.h"
#include "i18n/utils/char_property.h"
#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/fel/embedding_feature_extractor.h"
#include "nlp/brell/components/common/mobile/folded_embedding_network.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/segmentation/mobile/model_provider.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"
#include "nlp/brell/components/segmentation/mobile/segmentation_features.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_brell {
namespace mobile {

class BinarySegmenterImpl {
 public:
  BinarySegmenterImpl(const std::string& model_provider_name,
                      BinarySegmenter::Evaluation evaluation);

  bool is_valid() const { return valid_; }
  void Tokenize(StringPiece text,
                std::vector<std::unique_ptr<Token>>* tokens) const;

 private:
  // Whether the network puts a word start at character `index`.
  bool PredictBreak(const WorkspaceSet& workspaces, const Sentence& sentence,
                    int index, std::vector<FeatureVector>* features,
                    FoldedEmbeddingNetwork::Scratch* scratch) const;

  bool valid_ = false;
  EmbeddingFeatureExtractor<Sentence, int> feature_extractor_;
  WorkspaceRegistry workspace_registry_;
  // Keeps the parameters (and the vocabularies that the features read)
  // alive.
  std::shared_ptr<const segmenter::ModelProvider> provider_;
  std::unique_ptr<EmbeddingNetwork> network_;
  std::unique_ptr<FoldedEmbeddingNetwork> folded_;
  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;
};

BinarySegmenterImpl::BinarySegmenterImpl(
    const std::string& model_provider_name,
    BinarySegmenter::Evaluation evaluation)
    : feature_extractor_("bin_segmenter") {
  RegisterSegmentationFeatureFunctions();
  provider_ = segmenter::GetModelProvider(model_provider_name);
  if (provider_ == nullptr) {
    BRELL_LOG(ERROR) << "Unable to get model provider " << model_provider_name;
    return;
  }
  const EmbeddingNetworkParams* params = provider_->GetNnParams();
  if (params == nullptr || !params->is_valid()) {
    BRELL_LOG(ERROR) << "Unable to get NN params";
    return;
  }
  const absl::Status shape = ValidateEmbeddingNetworkShape(*params);
  if (!shape.ok()) {
    BRELL_LOG(ERROR) << "Unusable segmenter network: " << shape.message();
    return;
  }
  network_ = std::make_unique<EmbeddingNetwork>(params);
  folded_ = std::make_unique<FoldedEmbeddingNetwork>(
      network_.get(), params,
      evaluation == BinarySegmenter::Evaluation::kFolded);
  const TaskContext* provider_context = provider_->GetTaskContext();
  if (provider_context == nullptr) {
    BRELL_LOG(ERROR) << "Unable to get TaskContext";
    return;
  }
  TaskContext context = *provider_context;
  context.SetParameter(
      segmenter::ModelProvider::GetTaskContextParameterName(),
      model_provider_name);

  bool setup_ok = feature_extractor_.Setup(&context);
  if (setup_ok) {
    setup_ok = i18n::languages::LanguageFromCode(context.Get("language", ""),
                                                 &language_);
  }
  // Initializing functions whose set-up failed could meet broken
  // invariants; the segmenter is invalid either way.
  const bool init_ok = setup_ok && feature_extractor_.Init(&context);
  if (init_ok) feature_extractor_.RequestWorkspaces(&workspace_registry_);
  valid_ = setup_ok && init_ok &&
           ExtractorFitsNetwork(feature_extractor_, *params, "Segmenter");
}

bool BinarySegmenterImpl::PredictBreak(const WorkspaceSet& workspaces,
                                       const Sentence& sentence, int index,
                                       std::vector<FeatureVector>* features,
                                       FoldedEmbeddingNetwork::Scratch* scratch) const {
  feature_extractor_.ExtractFeatures(workspaces, sentence, index, features);
  return folded_->BestClass(*features, scratch) == 1;
}

void BinarySegmenterImpl::Tokenize(
    StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const {
  tokens->clear();
  if (!valid_) {
    BRELL_LOG(WARNING) << "Tokenize invoked on invalid tokenizer";
    return;
  }
  // Token offsets are int32.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    BRELL_LOG(ERROR) << "Text too long to segment: " << text.size()
                     << " bytes";
    return;
  }
  std::vector<StringPiece> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  Sentence sentence;
  SegmenterUtils::SetCharsAsTokens(text, chars, &sentence);

  WorkspaceSet workspaces;
  workspaces.Reset(workspace_registry_);
  feature_extractor_.Preprocess(&workspaces, &sentence);

  std::vector<FeatureVector> features;
  FoldedEmbeddingNetwork::Scratch scratch;
  std::vector<std::unique_ptr<Token>> words;
  bool previous_was_break = false;
  bool previous_was_punctuation = false;
  const int n = sentence.token_size();
  for (int i = 0; i < n; ++i) {
    const Token& character = sentence.token(i);
    const std::string& bytes = character.word();
    const bool is_break = SegmenterUtils::IsBreakChar(bytes);
    const bool is_punctuation = is_punctuation_or_symbol(
        bytes.data(), static_cast<int>(bytes.size()));
    const bool next_is_apostrophe =
        i + 1 < n && sentence.token(i + 1).word() == "'";
    bool new_word = i == 0 || previous_was_break || is_break;
    if (!new_word &&
        (language_ != i18n::languages::ENGLISH || next_is_apostrophe ||
         previous_was_punctuation || is_punctuation)) {
      new_word = PredictBreak(workspaces, sentence, i, &features, &scratch);
    }
    if (!new_word && words.empty()) new_word = true;
    if (!new_word) {
      Token* last = words.back().get();
      last->mutable_word()->append(bytes);
      last->set_end(character.end());
    } else if (!is_break) {
      auto word = std::make_unique<Token>();
      word->set_word(bytes);
      word->set_start(character.start());
      word->set_end(character.end());
      words.push_back(std::move(word));
    }
    previous_was_break = is_break;
    previous_was_punctuation = is_punctuation;
  }
  for (auto& word : words) {
    if (SegmenterUtils::IsValidSegment(sentence, *word)) {
      tokens->push_back(std::move(word));
    }
  }
}

BinarySegmenter::BinarySegmenter(const std::string& model_provider_name,
                                 Evaluation evaluation)
    : impl_(std::make_unique<BinarySegmenterImpl>(model_provider_name,
                                                  evaluation)) {}

BinarySegmenter::~BinarySegmenter() = default;

bool BinarySegmenter::is_valid() const { return impl_->is_valid(); }

void BinarySegmenter::Tokenize(
    StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const {
  BRELL_CHECK(tokens != nullptr) << "Tokenize needs a list of tokens";
  impl_->Tokenize(text, tokens);
}

SegmenterForTranslate::SegmenterForTranslate()
    : BinarySegmenter(segmenter::RegisterModelProviderFromStaticData()) {}

SegmenterForTranslate::~SegmenterForTranslate() = default;

}  // namespace mobile
}  // namespace nlp_brell
