// How the search lattice reads a preprocessed sentence and its target
// phrases: the surface words in reordered order, the token annotations of
// one type aligned with those words, a token's reordered position, and
// whether a target phrase has been set aside.
#ifndef NLP_VESK_MT_TOKEN_UTILS_H_
#define NLP_VESK_MT_TOKEN_UTILS_H_

#include <string>
#include <vector>

#include "nlp/common/segment.pb.h"
#include "nlp/vesk/mt/phrase.pb.h"

namespace vesk_mt {

// The token's position after word reordering: the integer of the first
// label of its first REORDERING annotation when that label has one, else
// `index`.
int GetPosition(int index, const nlp::Token& token);

// The surface words of the segment: each token's surface split at spaces
// (empty pieces dropped), tokens taken in order of their positions (with
// `use_positions`) or in segment order. A token whose position is outside
// 0..tokens-1 keeps its own index; of two tokens claiming one position the
// later wins and the other contributes nothing.
std::vector<std::string> GetSurfaceTokens(const nlp::Segment& segment, bool use_positions);

// One entry per surface word (words split at " " with `split_at_space`,
// else at tabs): the first annotation of `type` of the word's own token,
// else of the nearest following token that has one, else null. Tokens are
// ordered as in GetSurfaceTokens; the pointers point into `segment`.
std::vector<const nlp::TokenAnnotation*> GetTokenAnnotations(
    const nlp::Segment& segment, nlp::TokenAnnotation::AnnotationTypes type, bool use_positions,
    bool split_at_space);

// True for every reason except NOT_FILTERED and REACTIVATED.
bool IsFiltered(TrgPhrasePB::FilterReason reason);

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_TOKEN_UTILS_H_
