// "hashed-char-ngrams": hash buckets of the character n-grams of the focus
// token's word, one feature element per n-gram.
//
// Parameters: size (n, default 3), id_dim (buckets, default 10000),
// include_terminators (wrap the word in "^" and "$"), use_outside (a focus
// outside the sentence gives the value id_dim, and the domain grows by
// one).

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_HASHED_CHAR_NGRAMS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_HASHED_CHAR_NGRAMS_H_

#include <functional>
#include <memory>

#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

namespace nlp_brell {

// Cuts words into runs of `size` consecutive UTF-8 characters.
class CharNgramExtractor {
 public:
  // `ngram_size` must be positive (failed check otherwise).
  explicit CharNgramExtractor(int ngram_size);

  // Calls `callback` with every run of `size` characters of the word, left
  // to right, one character apart; nothing for a shorter word. A last
  // character cut off by the end of the word ends there: no run reaches
  // past the word.
  void ProcessWord(absl::string_view word,
                   const std::function<void(absl::string_view)>& callback) const;

  int ngram_size() const { return ngram_size_; }

 private:
  const int ngram_size_;
};

namespace mobile {

class HashedCharNgramsFunction : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("hashed-char-ngrams",
                                   HashedCharNgramsFunction);

  // False for a size below 1, which the extractor cannot take.
  bool Setup(TaskContext* context) override;
  // False for an id_dim below 1 (the hash is taken modulo id_dim).
  bool Init(TaskContext* context) override;
  void Evaluate(const WorkspaceSet& workspaces, const Sentence& sentence,
                int focus, FeatureVector* result) const override;

 private:
  bool include_terminators_ = false;
  int id_dimension_ = 10000;
  bool use_outside_ = false;
  std::unique_ptr<CharNgramExtractor> extractor_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_HASHED_CHAR_NGRAMS_H_
