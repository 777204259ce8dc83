/*
 * Turns the focus token's word into hash buckets, one for each run of consecutive characters.
 * Setup reads the parameters and builds the extractor, Init checks the bucket count and declares
 * the value range, and Evaluate hands the word to the extractor, whose callback hashes each run
 * into the result. Setup must have succeeded before Evaluate, which uses the extractor unchecked.
 */
#include "nlp/brell/components/common/mobile/features/hashed_char_ngrams.h"

#include <algorithm>
#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/features/sentence_features.h"
#include "nlp/brell/components/common/mobile/hash32.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {

CharNgramExtractor::CharNgramExtractor(int ngram_size)
    : ngram_size_(ngram_size) {
  BRELL_CHECK(ngram_size > 0) << "ngram_size > 0";
}

void CharNgramExtractor::ProcessWord(
    absl::string_view word,
    const std::function<void(absl::string_view)>& callback) const {
  // Character boundaries: starts[k] is where character k begins.
  std::vector<size_t> starts;
  size_t at = 0;
  while (at < word.size()) {
    starts.push_back(at);
    at += std::min(mobile::Utf8CharLength(word[at]), word.size() - at);
  }
  // The end of the word closes the list, so the last run finds its end like the others. For "cat"
  // starts is 0, 1, 2, 3 and num_chars is 3, which leaves one run of size 3.
  starts.push_back(word.size());
  const int num_chars = static_cast<int>(starts.size()) - 1;
  for (int first = 0; first + ngram_size_ <= num_chars; ++first) {
    callback(word.substr(starts[first],
                         starts[first + ngram_size_] - starts[first]));
  }
}

namespace mobile {

bool HashedCharNgramsFunction::Setup(TaskContext* context) {
  (void)context;
  include_terminators_ = GetBoolParameter("include_terminators", false);
  id_dimension_ = GetIntParameter("id_dim", 10000);
  const int size = GetIntParameter("size", 3);
  use_outside_ = GetBoolParameter("use_outside", false);
  if (size < 1) {
    BRELL_LOG(ERROR) << name() << ": n-gram size must be positive, not "
                     << size;
    return false;
  }
  extractor_ = std::make_unique<CharNgramExtractor>(size);
  return true;
}

bool HashedCharNgramsFunction::Init(TaskContext* context) {
  (void)context;
  if (id_dimension_ < 1) {
    BRELL_LOG(ERROR) << name() << ": id_dim must be positive, not "
                     << id_dimension_;
    return false;
  }
  set_feature_type(new NumericFeatureType(
      name(), static_cast<FeatureValue>(id_dimension_) + (use_outside_ ? 1 : 0)));
  return true;
}

void HashedCharNgramsFunction::Evaluate(const WorkspaceSet& workspaces,
                                        const Sentence& sentence, int focus,
                                        FeatureVector* result) const {
  (void)workspaces;
  if (!InSentence(sentence, focus)) {
    if (use_outside_) result->add(feature_type(), id_dimension_);
    return;
  }
  const std::string& word = sentence.token(focus).word();
  const std::string wrapped =
      include_terminators_ ? "^" + word + "$" : std::string();
  // Both choices are const strings that outlive the view, so no temporary is made and the n-grams
  // stay valid during the callbacks.
  const absl::string_view text = include_terminators_ ? wrapped : word;
  const uint32_t dimension = static_cast<uint32_t>(id_dimension_);
  extractor_->ProcessWord(text, [&](absl::string_view ngram) {
    // The seed and id_dimension_ together fix the bucket, so changing either moves n-grams to
    // other values. An n-gram that occurs twice adds its bucket twice.
    const uint32_t hash = utils::Hash32(ngram.data(), ngram.size(), 0xBEEF);
    result->add(feature_type(), hash % dimension);
  });
}

BRELL_STATIC_REGISTRATION(HashedCharNgramsFunction);

}  // namespace mobile
}  // namespace nlp_brell
