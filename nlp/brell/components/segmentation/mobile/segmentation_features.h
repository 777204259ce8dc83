// Character features of the word segmenter, over a sentence whose tokens
// are its characters:
//   "char"         the character's vocabulary index; N for a break
//                  character, N+1 for a character not in the vocabulary,
//                  N+2 outside the sentence (N = vocabulary size)
//   "hashed-char"  a hash bucket of the character, D-1 outside
//   "char-bigram"  the index of the pair (focus, focus+1); M for a pair not
//                  in the vocabulary, M+1 outside or at the last token
// and the parser-state forms of "char" and "char-bigram", whose value at
// the root focus (-1) is one more than the wrapped feature's domain.
//
// "char" and "char-bigram" read their vocabulary from the model provider
// that the task context names; without one, Init fails.

#ifndef NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTATION_FEATURES_H_
#define NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTATION_FEATURES_H_

#include <memory>
#include <string>

#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"
#include "nlp/brell/components/dependencies/mobile/parser_features.h"
#include "nlp/brell/components/segmentation/mobile/model_provider.h"

namespace nlp_brell {
namespace mobile {

class CharFeatureFunction : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("char", CharFeatureFunction);

  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int focus) const override;

  // The value of one character's bytes.
  int GetFeatureID(StringPiece character) const;

 private:
  std::shared_ptr<const segmenter::ModelProvider> provider_;
  const segmenter::CJKTCharacterMap* map_ = nullptr;
  int break_value_ = 0;
  int unlisted_value_ = 0;
  int outside_value_ = 0;
  int workspace_ = -1;
};

class HashedCharFeatureFunction : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("hashed-char", HashedCharFeatureFunction);

  bool Setup(TaskContext* context) override;
  // Refuses a "char_id_dimension" below 2 (the hash is taken modulo D-1).
  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int focus) const override;

 private:
  int Bucket(StringPiece character) const;

  int dimension_ = 1000;
  int workspace_ = -1;
};

class CharBigramFeatureFunction : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("char-bigram", CharBigramFeatureFunction);

  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int focus) const override;

 private:
  int PairValue(const Sentence& sentence, int index) const;

  std::shared_ptr<const segmenter::ModelProvider> provider_;
  const segmenter::CJKTCharBigramMap* map_ = nullptr;
  int unlisted_value_ = 0;
  int outside_value_ = 0;
  int workspace_ = -1;
};

// A sentence feature S seen from a parser state.
template <class S>
class ParserSentenceFeatureFunction : public ParserIndexFeatureFunction {
 public:
  bool Setup(TaskContext* context) override {
    (void)context;
    sentence_feature_.set_descriptor(descriptor());
    sentence_feature_.set_prefix(prefix());
    sentence_feature_.set_extractor(extractor());
    return true;
  }

  bool Init(TaskContext* context) override {
    const bool ok = sentence_feature_.Init(context);
    if (ok) {
      wrapped_domain_size_ =
          sentence_feature_.feature_type()->GetDomainSize();
      set_feature_type(new RootFeatureType(
          name(), *sentence_feature_.feature_type(), wrapped_domain_size_));
    }
    return ok;
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) override {
    sentence_feature_.RequestWorkspaces(registry);
  }

  void Preprocess(WorkspaceSet* workspaces, ParserState* state) const override {
    sentence_feature_.Preprocess(workspaces, state->sentence());
  }

  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override {
    if (focus == -1) return wrapped_domain_size_;
    return sentence_feature_.Compute(workspaces, *state.sentence(), focus);
  }

 protected:
  S sentence_feature_;
  FeatureValue wrapped_domain_size_ = 0;
};

template <class S>
class BasicParserSentenceFeatureFunction
    : public ParserSentenceFeatureFunction<S> {};

class ParserCharFeatureFunction
    : public BasicParserSentenceFeatureFunction<CharFeatureFunction> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("char", ParserCharFeatureFunction);
};

class ParserCharBigramFeatureFunction
    : public BasicParserSentenceFeatureFunction<CharBigramFeatureFunction> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("char-bigram",
                                   ParserCharBigramFeatureFunction);
};

// Registers the five functions above and the sentence locator "offset"
// (idempotent). Static initializers register them at start-up too; the
// segmenter calls this so that a program linking the library without
// whole-archive still has them.
void RegisterSegmentationFeatureFunctions();

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTATION_FEATURES_H_
