/*
 * Implements the tag arithmetic by which arbiters steer a breadth-first search. A path starts with
 * tag 0; each input is first offered to ShouldAppendInput, then folded in by GetNewTag, and the
 * resulting tag decides whether a prefix match may fire. The normal and lazy arbiters share one
 * counting helper, and the Pinyin arbiter layers its own state over an inner arbiter's tag.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"

namespace i18n_input::engine::hmm {

// The comparison is strict: at ratio 0.5, four tokens need three confident ones, since 2 < 2
// fails. An empty path never passes.
bool ConfidentTokenRatioBasedArbiterImpl::IsConfidentEnough(uint32_t tag) const {
  return ratio_ * static_cast<float>(TokenCount(tag)) <
         static_cast<float>(ConfidentTokenCount(tag));
}

uint32_t ConfidentTokenRatioBasedArbiterImpl::GetNewTag(uint32_t tag,
                                                         const BFSIteratorInput& input) const {
  const TokenEdge* edge = token_lattice_.in_edge_at(input.end, input.edge_index);
  const uint32_t tokens = TokenCount(tag);
  const uint32_t confident = ConfidentTokenCount(tag);
  // Only the low 16 bits are rebuilt, so the Pinyin state survives: 0x00020203 plus a confident
  // token gives 0x00020304.
  uint32_t out = tag & ~uint32_t{0xFFFF};
  out |= tokens < 0xFF ? tokens + 1 : tokens;
  const bool add_confident = edge != nullptr && edge->confident && confident < 0xFF;
  out |= (add_confident ? confident + 1 : confident) << 8;
  return out;
}

bool NormalDecodingPathArbiter::ShouldAppendInput(uint32_t, const BFSIteratorInput&) {
  return true;
}

bool NormalDecodingPathArbiter::ShouldTriggerPrefixMatch(int32_t, uint32_t tag) {
  return impl_.IsConfidentEnough(tag);
}

uint32_t NormalDecodingPathArbiter::GetNewTag(uint32_t tag, const BFSIteratorInput& input) {
  return impl_.GetNewTag(tag, input);
}

bool LazyDecodingPathArbiter::ShouldAppendInput(uint32_t, const BFSIteratorInput&) {
  return true;
}

bool LazyDecodingPathArbiter::ShouldTriggerPrefixMatch(int32_t vertex, uint32_t tag) {
  // The last vertex is read on each call, so the firing point moves as the lattice grows.
  return vertex == impl_.token_lattice().last_vertex() - lag_ && impl_.IsConfidentEnough(tag);
}

uint32_t LazyDecodingPathArbiter::GetNewTag(uint32_t tag, const BFSIteratorInput& input) {
  return impl_.GetNewTag(tag, input);
}

bool PinyinInitialPathArbiter::IsInitial(const BFSIteratorInput& input) {
  // Without the unsigned cast, a signed char would hold this byte as -1 and never equal 0xFF.
  return !input.key.empty() && static_cast<unsigned char>(input.key.back()) == 0xFF;
}

// Pinyin states: 0 empty path; 1 initials so far; 2 full syllables so far;
// 3 initials, then a full syllable; 4 full syllables, then an initial.
bool PinyinInitialPathArbiter::ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) {
  const uint32_t state = PinyinState(tag);
  const bool initial = IsInitial(input);
  // For initial, syllable, initial the state goes 1, then 3, and the third input is refused.
  if ((state == 4 && !initial) || (state == 3 && initial)) return false;
  return inner_ == nullptr || inner_->ShouldAppendInput(tag, input);
}

bool PinyinInitialPathArbiter::ShouldTriggerPrefixMatch(int32_t vertex, uint32_t tag) {
  return inner_ == nullptr || inner_->ShouldTriggerPrefixMatch(vertex, tag);
}

uint32_t PinyinInitialPathArbiter::GetNewTag(uint32_t tag, const BFSIteratorInput& input) {
  const uint32_t inner_tag = inner_ == nullptr ? tag : inner_->GetNewTag(tag, input);
  const bool initial = IsInitial(input);
  // The state comes from the old tag, not the inner one, and overwrites bits 16-23, so an inner
  // arbiter cannot keep data there. States 3 and 4 stay as they are.
  uint32_t state = PinyinState(tag);
  if (state == 0) {
    state = initial ? 1 : 2;
  } else if (state == 1 && !initial) {
    state = 3;
  } else if (state == 2 && initial) {
    state = 4;
  }
  return (inner_tag & ~(uint32_t{0xFF} << 16)) | (state << 16);
}

}  // namespace i18n_input::engine::hmm
