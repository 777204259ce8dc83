// KoreanTargetInputs: the target inputs (characters to produce) that the
// breadth-first iterators of the Korean token dictionaries hold per end
// vertex and read out, one character token each, before the source tokens of
// a prepared vertex.
//
// Status id of a target token: the vertex in bits 0-15, the position among
// the vertex's target inputs in bits 16-31, bit 32 set. Inputs ending at a
// vertex beyond 16 bits are refused, so that every status id names one
// input.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TARGET_INPUTS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TARGET_INPUTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class KoreanTargetInputs {
 public:
  static constexpr uint64_t kTargetStatusBit = uint64_t{1} << 32;

  // Packs a status id: index in bits 0-15, position in bits 16-31, bit 32
  // for a target token.
  static uint64_t EncodeTokenStatusId(int32_t index, int32_t position, bool is_target);
  // Unpacks a status id.
  static void DecodeTokenStatusId(uint64_t status_id, int32_t* index, int32_t* position,
                                  bool* is_target);

  // The character token id of a one-character `text` in a dictionary of
  // `category`; false, logged, for any other text.
  static bool GetTargetTokenId(absl::string_view text, int32_t category, uint64_t* token_id);

  // Keeps a copy of `input`, its key text included: the caller's text may
  // go away as soon as Add returns. False (ignored) for an end vertex
  // outside 1 to 65535.
  bool Add(const TokenDictBFSIteratorInput& input);
  // Reads the inputs ending at `vertex` from the first.
  void Prepare(int32_t vertex);
  // Drops the lists of `vertex` and later, and a prepared vertex among them.
  void ResetFrom(int32_t vertex);

  // No input left at the prepared vertex (or none prepared).
  bool Done() const;
  void Next() { ++position_; }
  // The current input and its status id; only when not Done. The input's
  // key views the copy held here, valid until the input is dropped
  // (ResetFrom).
  const TokenDictBFSIteratorInput& Current() const { return lists_[index_][position_]->input; }
  uint64_t CurrentStatusId() const { return EncodeTokenStatusId(index_, position_, true); }

  // The input a target status id names; null for any other id.
  const TokenDictBFSIteratorInput* Find(uint64_t status_id) const;
  // The path of a target status: its input alone.
  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const;
  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const;
  // Sets `weight` to the input's weight.
  bool GetPathWeight(uint64_t status_id, float* weight) const;

 private:
  // An input whose key views `key`; held by pointer, so that the view
  // stays valid while the lists grow.
  struct OwnedInput {
    TokenDictBFSIteratorInput input;
    std::string key;
  };

  int32_t index_ = -1;
  int32_t position_ = INT32_MAX;
  std::vector<std::vector<std::unique_ptr<const OwnedInput>>> lists_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TARGET_INPUTS_H_
