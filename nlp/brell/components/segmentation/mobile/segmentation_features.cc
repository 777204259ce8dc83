/*
 * Turns the characters of a sentence, and pairs of neighbours, into the integer values the
 * segmenter's network looks up. Init fixes the value range, RequestWorkspaces reserves a slot,
 * Preprocess fills it for a whole sentence, and Compute reads it or works the value out afresh
 * when the slot is empty. The highest values of each range are reserved for special cases and
 * counted in the feature type's domain, so the two must change together. Tokens must stay the same
 * between Preprocess and Compute, because stored values are found by token index.
 */
#include "nlp/brell/components/segmentation/mobile/segmentation_features.h"

#include <mutex>

#include "nlp/brell/components/common/mobile/features/offset.h"
#include "nlp/brell/components/common/mobile/hash32.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_brell {
namespace mobile {
namespace {

// Part of the feature's definition: another seed moves characters to other buckets, so a model
// using them would no longer match.
constexpr uint32_t kHashSeed = 0xBEEF;

std::shared_ptr<const segmenter::ModelProvider> ProviderOf(
    const std::string& feature, TaskContext* context) {
  std::shared_ptr<const segmenter::ModelProvider> provider =
      segmenter::GetModelProvider(context);
  if (provider == nullptr) {
    BRELL_LOG(ERROR) << "No segmentation model provider for " << feature;
  }
  return provider;
}

bool InSentence(const Sentence& sentence, int focus) {
  return focus >= 0 && focus < sentence.token_size();
}

}  // namespace

bool CharFeatureFunction::Init(TaskContext* context) {
  // Shared ownership is kept in the member because map_ points into the provider, whose name may
  // be unregistered while this function is in use.
  provider_ = ProviderOf(name(), context);
  if (provider_ == nullptr) return false;
  map_ = &provider_->GetCharMap();
  // With 6000 entries, indexes run from 0 to 5999, a break character is 6000, an unlisted one 6001
  // and a focus outside the sentence 6002, which gives a domain of 6003.
  const int n = map_->size();
  break_value_ = n;
  unlisted_value_ = n + 1;
  outside_value_ = n + 2;
  set_feature_type(new NumericFeatureType(name(), n + 3));
  return true;
}

void CharFeatureFunction::RequestWorkspaces(WorkspaceRegistry* registry) {
  workspace_ = registry->Request<VectorIntWorkspace>("char");
}

int CharFeatureFunction::GetFeatureID(StringPiece character) const {
  // Tested before the vocabulary, so a break character gets this value even if it is also listed.
  if (SegmenterUtils::IsBreakChar(character)) return break_value_;
  const int index = map_->Lookup(character);
  return index >= 0 ? index : unlisted_value_;
}

void CharFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                     Sentence* sentence) const {
  if (workspaces->Has<VectorIntWorkspace>(workspace_)) return;
  auto* values = new VectorIntWorkspace(sentence->token_size());
  for (int i = 0; i < sentence->token_size(); ++i) {
    values->set_element(i, GetFeatureID(sentence->token(i).word()));
  }
  workspaces->Set(workspace_, values);
}

FeatureValue CharFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                          const Sentence& sentence,
                                          int focus) const {
  // Must come before the stored values are read, since they hold no element for a focus such as
  // -1.
  if (!InSentence(sentence, focus)) return outside_value_;
  if (workspaces.Has<VectorIntWorkspace>(workspace_)) {
    return workspaces.Get<VectorIntWorkspace>(workspace_).element(focus);
  }
  return GetFeatureID(sentence.token(focus).word());
}

bool HashedCharFeatureFunction::Setup(TaskContext* context) {
  (void)context;
  dimension_ = GetIntParameter("char_id_dimension", 1000);
  return true;
}

bool HashedCharFeatureFunction::Init(TaskContext* context) {
  (void)context;
  // A dimension of 1 would make the modulus in Bucket zero. The smallest accepted one, 2, leaves
  // bucket 0 for all characters and 1 for outside.
  if (dimension_ < 2) {
    BRELL_LOG(ERROR) << "char_id_dimension must be at least 2 for " << name()
                     << ": " << dimension_;
    return false;
  }
  set_feature_type(new NumericFeatureType(name(), dimension_));
  return true;
}

void HashedCharFeatureFunction::RequestWorkspaces(
    WorkspaceRegistry* registry) {
  workspace_ = registry->Request<VectorIntWorkspace>("hashed-char");
}

int HashedCharFeatureFunction::Bucket(StringPiece character) const {
  // The modulus is one less than the dimension to keep the top value free: with 1000, characters
  // fall in 0 to 998 and 999 means outside the sentence. The arithmetic is unsigned, so the result
  // is never negative.
  return static_cast<int>(
      utils::Hash32(character.data(), character.size(), kHashSeed) %
      static_cast<uint32_t>(dimension_ - 1));
}

void HashedCharFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                           Sentence* sentence) const {
  if (workspaces->Has<VectorIntWorkspace>(workspace_)) return;
  auto* values = new VectorIntWorkspace(sentence->token_size());
  for (int i = 0; i < sentence->token_size(); ++i) {
    values->set_element(i, Bucket(sentence->token(i).word()));
  }
  workspaces->Set(workspace_, values);
}

FeatureValue HashedCharFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                                const Sentence& sentence,
                                                int focus) const {
  if (!InSentence(sentence, focus)) return dimension_ - 1;
  if (workspaces.Has<VectorIntWorkspace>(workspace_)) {
    return workspaces.Get<VectorIntWorkspace>(workspace_).element(focus);
  }
  return Bucket(sentence.token(focus).word());
}

bool CharBigramFeatureFunction::Init(TaskContext* context) {
  provider_ = ProviderOf(name(), context);
  if (provider_ == nullptr) return false;
  map_ = &provider_->GetCharBigramMap();
  // With 15000 pairs, 15000 marks an unlisted pair and 15001 a focus without a pair, in a domain
  // of 15002.
  const int m = map_->size();
  unlisted_value_ = m;
  outside_value_ = m + 1;
  set_feature_type(new NumericFeatureType(name(), m + 2));
  return true;
}

void CharBigramFeatureFunction::RequestWorkspaces(
    WorkspaceRegistry* registry) {
  workspace_ = registry->Request<VectorIntWorkspace>("char-bigram");
}

// Needs a token at index + 1, which both callers ensure before calling.
int CharBigramFeatureFunction::PairValue(const Sentence& sentence,
                                         int index) const {
  const Token& first = sentence.token(index);
  const Token& second = sentence.token(index + 1);
  const std::string& text = sentence.text();
  const int64_t start = first.start();
  const int64_t end = second.end();
  // Token ends are inclusive, so `end` must lie below the text size and the length is end - start
  // + 1. Two adjacent three-byte characters at 0 to 2 and 3 to 5 give a six-byte key. Bytes
  // between the tokens, such as a space, become part of the key.
  if (start < 0 || end < start || end >= static_cast<int64_t>(text.size())) {
    return unlisted_value_;
  }
  const int value = map_->Lookup(
      StringPiece(text).substr(start, static_cast<size_t>(end - start + 1)));
  return value >= 0 ? value : unlisted_value_;
}

void CharBigramFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                           Sentence* sentence) const {
  if (workspaces->Has<VectorIntWorkspace>(workspace_)) return;
  const int n = sentence->token_size();
  auto* values = new VectorIntWorkspace(n, unlisted_value_);
  // Stops one short because the last token has no successor. Its element keeps the initial value,
  // which Compute does not read.
  for (int i = 0; i + 1 < n; ++i) values->set_element(i, PairValue(*sentence, i));
  workspaces->Set(workspace_, values);
}

FeatureValue CharBigramFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                                const Sentence& sentence,
                                                int focus) const {
  // The last token counts as outside here, unlike in the single-character features, because it
  // starts no pair.
  if (focus < 0 || focus >= sentence.token_size() - 1) return outside_value_;
  if (workspaces.Has<VectorIntWorkspace>(workspace_)) {
    return workspaces.Get<VectorIntWorkspace>(workspace_).element(focus);
  }
  return PairValue(sentence, focus);
}

void RegisterSegmentationFeatureFunctions() {
  // Registries are not synchronized: segmenters built on several threads
  // register one after the other.
  static std::once_flag once;
  // Threads that arrive during the first call wait for it to finish, so none goes on with a
  // half-filled registry.
  std::call_once(once, [] {
    HashedCharFeatureFunction::RegisterClass();
    CharFeatureFunction::RegisterClass();
    ParserCharFeatureFunction::RegisterClass();
    CharBigramFeatureFunction::RegisterClass();
    ParserCharBigramFeatureFunction::RegisterClass();
    Offset::RegisterClass();
  });
}

// Offset has no line here; in this file it is registered by the function above.
BRELL_STATIC_REGISTRATION(HashedCharFeatureFunction);
BRELL_STATIC_REGISTRATION(CharFeatureFunction);
BRELL_STATIC_REGISTRATION(ParserCharFeatureFunction);
BRELL_STATIC_REGISTRATION(CharBigramFeatureFunction);
BRELL_STATIC_REGISTRATION(ParserCharBigramFeatureFunction);

}  // namespace mobile
}  // namespace nlp_brell
