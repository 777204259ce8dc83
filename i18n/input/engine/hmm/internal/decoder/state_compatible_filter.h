// StateCompatibleFilter: tests decoding states against the user's selection,
// so that candidates over a selected range agree with what was selected.
//
// A state compatible with the selection starts at the selection's end, or
// starts inside it and its word continues (or, for a whole-word test,
// equals) the words selected over the part it overlaps. The selected words
// of a range are cached by the range's start until Reset; the cache is
// filled by const operations, so one filter serves one thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_COMPATIBLE_FILTER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_COMPATIBLE_FILTER_H_

#include <map>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class StateSelectionManager;

class StateCompatibleFilterInterface {
 public:
  virtual ~StateCompatibleFilterInterface() = default;
  virtual bool IsStateCompatible(const DecodingState& state, bool whole_word) const = 0;
  virtual bool IsStateCompatible(const DecodingState& state) const = 0;
  // The part of the state's word after the selected text it overlaps; the
  // empty string when it does not continue that text.
  virtual std::string GetStateCompatibleString(const DecodingState& state) const = 0;
  virtual void SetIgnoreOverlappedRangeString(bool ignore) = 0;
  // The selected words over the range; empty when there are none.
  virtual std::string GetSelectedCompatibleStringInRange(
      const lib::lattice::Range& range) const = 0;
};

// Compares range starts only.
struct SimpleRangeComparator {
  bool operator()(const lib::lattice::Range& a, const lib::lattice::Range& b) const {
    return a.start < b.start;
  }
};

class StateCompatibleFilter : public StateCompatibleFilterInterface {
 public:
  // Not owned; null makes every state incompatible.
  explicit StateCompatibleFilter(const StateSelectionManager* selection_manager)
      : selection_manager_(selection_manager) {}

  // Forgets the cached selected words.
  void Reset() { cache_.clear(); }

  bool IsStateCompatible(const DecodingState& state, bool whole_word) const override;
  bool IsStateCompatible(const DecodingState& state) const override {
    return IsStateCompatible(state, false);
  }
  std::string GetStateCompatibleString(const DecodingState& state) const override;
  void SetIgnoreOverlappedRangeString(bool ignore) override { ignore_overlap_ = ignore; }
  std::string GetSelectedCompatibleStringInRange(const lib::lattice::Range& range) const override;

 private:
  // The words of the selected states over the range, cached by its start.
  const std::string& SelectedRangeString(const lib::lattice::Range& range) const;
  // The part of [state start, state end] within the selection.
  lib::lattice::Range OverlapWithSelection(const DecodingState& state) const;

  bool ignore_overlap_ = false;
  const StateSelectionManager* const selection_manager_;
  mutable std::map<lib::lattice::Range, std::string, SimpleRangeComparator> cache_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_COMPATIBLE_FILTER_H_
