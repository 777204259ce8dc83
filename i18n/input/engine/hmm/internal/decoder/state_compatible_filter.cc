/*
 * Judges a decoding state by comparing its word with the words selected over the stretch where the
 * two overlap. The compatibility test and the remainder string both clip the state to the
 * selection's end and read the selected text through one cache. A cache hit does not consult the
 * selection manager, so Reset must follow a change of selection.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"

#include <algorithm>

#include "absl/strings/match.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"

namespace i18n_input::engine::hmm {

const std::string& StateCompatibleFilter::SelectedRangeString(
    const lib::lattice::Range& range) const {
  const auto found = cache_.find(range);
  if (found != cache_.end()) return found->second;
  // The entry is made before the lookup, so a failed one is remembered as empty text too; map
  // references survive later insertions.
  std::string& text = cache_[range];
  DecodingStatePath path;
  if (!selection_manager_->GetSelectedStatePath(range, &path)) return text;
  for (const DecodingState* state : path) {
    std::string word;
    if (!state->GetWord(&word)) {
      // One unreadable word voids the whole text, since a partial one would accept states that
      // disagree with the rest.
      text.clear();
      break;
    }
    text += word;
  }
  return text;
}

lib::lattice::Range StateCompatibleFilter::OverlapWithSelection(const DecodingState& state) const {
  return {state.start, std::min<int32_t>(state.end, selection_manager_->GetSelectedRange().end)};
}

bool StateCompatibleFilter::IsStateCompatible(const DecodingState& state, bool whole_word) const {
  if (selection_manager_ == nullptr) return false;
  const int selection_end = selection_manager_->GetSelectedRange().end;
  if (state.start == selection_end) return true;
  if (state.start > selection_end) return false;
  if (!selection_manager_->IsRangeCompatible({state.start, state.end})) return false;
  if (ignore_overlap_) return true;
  const std::string& selected = SelectedRangeString(OverlapWithSelection(state));
  if (selected.empty()) return false;
  std::string word;
  if (!state.GetWord(&word)) return false;
  const bool ends_inside = state.end <= selection_end;
  if (whole_word) return word == selected && ends_inside;
  // With "ab" selected, "abc" passes, while "ab" passes only if the state ends within the
  // selection: beyond it, the state must add text.
  return absl::StartsWith(word, selected) && (word.size() > selected.size() || ends_inside);
}

std::string StateCompatibleFilter::GetStateCompatibleString(const DecodingState& state) const {
  std::string word;
  if (!state.GetWord(&word)) return "";
  if (selection_manager_ == nullptr) return "";
  if (ignore_overlap_ || state.start >= selection_manager_->GetSelectedRange().end) return word;
  const std::string& selected = SelectedRangeString(OverlapWithSelection(state));
  if (selected.empty() || !absl::StartsWith(word, selected)) return "";
  return word.substr(selected.size());
}

std::string StateCompatibleFilter::GetSelectedCompatibleStringInRange(
    const lib::lattice::Range& range) const {
  if (selection_manager_ == nullptr || range.start >= range.end ||
      !selection_manager_->IsRangeCompatible(range)) {
    return "";
  }
  return SelectedRangeString(range);
}

}  // namespace i18n_input::engine::hmm
