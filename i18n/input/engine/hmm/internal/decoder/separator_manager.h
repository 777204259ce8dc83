// SeparatorManager: per input vertex, whether a token or word boundary
// follows it. The engine writes it; the token decoders, state decoders,
// correction models and prediction list read it through a const reference.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEPARATOR_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEPARATOR_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_input::engine::hmm {

enum SeparatorLevel : int8_t {
  kNoSeparator = 0,
  kTokenSeparator = 1,
  kWordSeparator = 2,
};

class SeparatorManager {
 public:
  // Position 0 starts at the word-separator level: the start of the input is
  // always a word boundary.
  SeparatorManager() : levels_(1, kWordSeparator) {}

  // The level after `position`; 0 past the end and for negative positions.
  int8_t separator_at(int position) const {
    if (position < 0 || static_cast<size_t>(position) >= levels_.size()) return kNoSeparator;
    return levels_[position];
  }
  bool IsSeparator(int position) const { return separator_at(position) >= kTokenSeparator; }
  bool IsWordSeparator(int position) const { return separator_at(position) >= kWordSeparator; }

  // Grows to position + 1 entries (new ones 0) when needed, then sets the
  // entry. A negative position changes nothing.
  void set_separator_at(int position, int8_t level);

  // Shrinks to max(position, 1) entries when the position is below the
  // size; entry 0 always stays. A negative position changes nothing.
  void reset_separator_from(int position);

  size_t size() const { return levels_.size(); }

 private:
  std::vector<int8_t> levels_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEPARATOR_MANAGER_H_
