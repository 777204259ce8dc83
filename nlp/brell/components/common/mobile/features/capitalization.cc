/*
 * Gives each token a small integer for the casing of its word. Preprocess fills a per-sentence
 * workspace with the category of each token and Compute reads it back, or calls GetCategory
 * directly when the workspace is not filled, so both paths give the same value. RequestWorkspaces
 * has to run before either, since it supplies the index they share.
 */
#include "nlp/brell/components/common/mobile/features/capitalization.h"

#include <algorithm>

#include "nlp/brell/components/common/mobile/features/sentence_features.h"
#include "util/utf8/unicode_props.h"

namespace nlp_brell {
namespace mobile {

bool CategorySentenceFeature::Init(TaskContext* context) {
  (void)context;
  set_feature_type(new NumericFeatureType(name(), num_categories_));
  return true;
}

void CategorySentenceFeature::RequestWorkspaces(WorkspaceRegistry* registry) {
  workspace_ = registry->Request<VectorIntWorkspace>(name());
}

void CategorySentenceFeature::Preprocess(WorkspaceSet* workspaces,
                                         Sentence* sentence) const {
  // A workspace that is already filled is kept, so a repeated call does not categorize the tokens
  // again.
  if (workspaces->Has<VectorIntWorkspace>(workspace_)) return;
  auto* categories =
      new VectorIntWorkspace(sentence->token_size(), num_categories_);
  for (int i = 0; i < sentence->token_size(); ++i) {
    categories->set_element(i, GetCategory(*sentence, i));
  }
  workspaces->Set(workspace_, categories);
}

FeatureValue CategorySentenceFeature::Compute(const WorkspaceSet& workspaces,
                                              const Sentence& sentence,
                                              int focus) const {
  // Tested first, because neither the workspace nor GetCategory can take an index outside the
  // sentence.
  if (!InSentence(sentence, focus)) return num_categories_;
  if (workspaces.Has<VectorIntWorkspace>(workspace_)) {
    return workspaces.Get<VectorIntWorkspace>(workspace_).element(focus);
  }
  return GetCategory(sentence, focus);
}

bool Capitalization::Setup(TaskContext* context) {
  (void)context;
  utf8_ = GetBoolParameter("utf8", false);
  return true;
}

int Capitalization::GetCategory(const Sentence& sentence, int index) const {
  const Token& token = sentence.token(index);
  const std::string& word = token.word();
  bool has_upper = false;
  bool has_lower = false;
  if (utf8_) {
    size_t at = 0;
    // Once both cases have been seen, no later character can change the result. Each character is
    // at least one byte long, so the loop always advances.
    while (at < word.size() && !(has_upper && has_lower)) {
      // A character cut off by the end of the word is taken as far as it
      // goes.
      const size_t length =
          std::min(Utf8CharLength(word[at]), word.size() - at);
      const absl::string_view character(word.data() + at, length);
      if (!has_upper) has_upper = UnicodeProps::IsUTF8Upper(character);
      if (!has_lower) has_lower = UnicodeProps::IsUTF8Lower(character);
      at += length;
    }
  } else {
    for (char c : word) {
      if (c >= 'A' && c <= 'Z') has_upper = true;
      if (c >= 'a' && c <= 'z') has_lower = true;
    }
  }
  if (has_upper && has_lower) {
    // A capital is expected at a sentence start, so "Paris" as second token gives 3 after break
    // level 3, but 2 after break level 2.
    const bool at_start = index == 0 || token.break_level() > 2;
    return at_start ? 3 : 2;
  }
  if (has_upper) return 1;
  if (has_lower) return 0;
  return 4;
}

BRELL_STATIC_REGISTRATION(Capitalization);

}  // namespace mobile
}  // namespace nlp_brell
