// The path arbiters of the breadth-first dictionary state decoder: they
// follow each breadth-first path by a 32-bit tag and decide when a path may
// take an input and when it may complete to longer dictionary keys.
//
// Tag layout: bits 0-7 count the path's tokens, bits 8-15 its confident
// tokens, bits 16-23 hold the Pinyin state. The two counts stop at 255, so a
// long path never carries into the field above it.
//
// The arbiters read the token lattice the inputs come from; it must outlive
// them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITERS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITERS_H_

#include <cstdint>
#include <memory>

#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

// The token and confident-token counts of a tag, and their update: the
// token named by the input (its end vertex and edge index) adds one token,
// and one confident token when that edge is confident.
class ConfidentTokenRatioBasedArbiterImpl {
 public:
  ConfidentTokenRatioBasedArbiterImpl(float ratio, const TokenLattice& token_lattice)
      : ratio_(ratio), token_lattice_(token_lattice) {}

  static uint32_t TokenCount(uint32_t tag) { return tag & 0xFF; }
  static uint32_t ConfidentTokenCount(uint32_t tag) { return (tag >> 8) & 0xFF; }

  // ratio × tokens < confident tokens.
  bool IsConfidentEnough(uint32_t tag) const;
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) const;

  const TokenLattice& token_lattice() const { return token_lattice_; }

 private:
  float ratio_;
  const TokenLattice& token_lattice_;
};

// Takes every input; a prefix match fires once the path is confident enough.
class NormalDecodingPathArbiter : public BFSPathArbiterInterface {
 public:
  NormalDecodingPathArbiter(float ratio, const TokenLattice& token_lattice)
      : impl_(ratio, token_lattice) {}

  bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) override;
  bool ShouldTriggerPrefixMatch(int32_t vertex, uint32_t tag) override;
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) override;

 private:
  ConfidentTokenRatioBasedArbiterImpl impl_;
};

// As the normal arbiter, but a prefix match fires only at the last token
// vertex less `lag` (0 or 1): completions wait for the end of the input.
class LazyDecodingPathArbiter : public BFSPathArbiterInterface {
 public:
  LazyDecodingPathArbiter(int lag, float ratio, const TokenLattice& token_lattice)
      : lag_(lag), impl_(ratio, token_lattice) {}

  bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) override;
  bool ShouldTriggerPrefixMatch(int32_t vertex, uint32_t tag) override;
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) override;

 private:
  int lag_;
  ConfidentTokenRatioBasedArbiterImpl impl_;
};

// Lets a path switch at most once between Pinyin initials (token strings
// ending in byte 0xFF) and full syllables, in either direction; asks its
// inner arbiter, when it has one, about everything else.
class PinyinInitialPathArbiter : public BFSPathArbiterInterface {
 public:
  explicit PinyinInitialPathArbiter(std::unique_ptr<BFSPathArbiterInterface> inner)
      : inner_(std::move(inner)) {}

  bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) override;
  bool ShouldTriggerPrefixMatch(int32_t vertex, uint32_t tag) override;
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) override;

  static bool IsInitial(const BFSIteratorInput& input);
  // Tag bits 16-23.
  static uint32_t PinyinState(uint32_t tag) { return (tag >> 16) & 0xFF; }

 private:
  std::unique_ptr<BFSPathArbiterInterface> inner_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITERS_H_
