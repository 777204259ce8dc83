/*
 * Grows the level vector on demand and clears levels by shortening it, since positions past its
 * end read as no separator.
 */
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"

#include <algorithm>

namespace i18n_input::engine::hmm {

void SeparatorManager::set_separator_at(int position, int8_t level) {
  if (position < 0) return;
  if (static_cast<size_t>(position) >= levels_.size()) levels_.resize(position + 1, kNoSeparator);
  levels_[position] = level;
}

void SeparatorManager::reset_separator_from(int position) {
  if (position < 0 || static_cast<size_t>(position) >= levels_.size()) return;
  // At 0, entry 0 stays with its current level.
  levels_.resize(std::max(position, 1));
}

}  // namespace i18n_input::engine::hmm
