/*
 * Turns a segment's tokens into a word sequence and lines annotations up with it. Both public
 * readers first place the tokens in slots by position, then walk the slots and skip the empty
 * ones, so with the same position and splitting choices their results match entry for entry.
 */
#include "nlp/vesk/mt/token_utils.h"

#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"

namespace vesk_mt {
namespace {

// The segment's tokens by position; unclaimed slots are null.
std::vector<const nlp::Token*> OrderTokens(const nlp::Segment& segment, bool use_positions) {
  const int n = segment.tokens_size();
  std::vector<const nlp::Token*> slots(n, nullptr);
  for (int i = 0; i < n; ++i) {
    const nlp::Token& token = segment.tokens(i);
    int p = use_positions ? GetPosition(i, token) : i;
    // The fallback can itself push a token out: with positions 1 and 7 in a two-token segment,
    // token 1 falls back to slot 1, replaces token 0 there and leaves slot 0 null.
    if (p < 0 || p >= n) p = i;  // a position outside the sentence is ignored
    slots[p] = &token;
  }
  return slots;
}

int CountPieces(absl::string_view text, char separator) {
  int count = 0;
  for (absl::string_view piece : absl::StrSplit(text, separator, absl::SkipEmpty())) {
    (void)piece;
    ++count;
  }
  return count;
}

}  // namespace

int GetPosition(int index, const nlp::Token& token) {
  for (const nlp::TokenAnnotation& annotation : token.annotations()) {
    if (annotation.type() != nlp::TokenAnnotation::REORDERING) continue;
    if (annotation.labels_size() > 0 && annotation.labels(0).has_position()) {
      return annotation.labels(0).position();
    }
    // The first REORDERING annotation decides even without a position; later ones are not
    // consulted.
    return index;
  }
  return index;
}

std::vector<std::string> GetSurfaceTokens(const nlp::Segment& segment, bool use_positions) {
  std::vector<std::string> words;
  for (const nlp::Token* token : OrderTokens(segment, use_positions)) {
    if (token == nullptr) continue;
    for (absl::string_view piece : absl::StrSplit(token->surface(), ' ', absl::SkipEmpty())) {
      words.emplace_back(piece);
    }
  }
  return words;
}

std::vector<const nlp::TokenAnnotation*> GetTokenAnnotations(
    const nlp::Segment& segment, nlp::TokenAnnotation::AnnotationTypes type, bool use_positions,
    bool split_at_space) {
  std::vector<const nlp::TokenAnnotation*> result;
  size_t words = 0;
  for (const nlp::Token* token : OrderTokens(segment, use_positions)) {
    if (token == nullptr) continue;
    words += CountPieces(token->surface(), split_at_space ? ' ' : '\t');
    for (const nlp::TokenAnnotation& annotation : token->annotations()) {
      if (annotation.type() == type) {
        // Words still without an entry are filled up to and including this token's. After "a b"
        // without an annotation, an annotated "c" makes words 3 while result is empty, so all
        // three entries get its annotation.
        if (result.size() < words) result.resize(words, &annotation);
        break;
      }
    }
  }
  // Only grows: result never holds more than words entries, and the words after the last annotated
  // token get null.
  result.resize(words, nullptr);
  return result;
}

bool IsFiltered(TrgPhrasePB::FilterReason reason) {
  return reason != TrgPhrasePB::NOT_FILTERED && reason != TrgPhrasePB::REACTIVATED;
}

}  // namespace vesk_mt
