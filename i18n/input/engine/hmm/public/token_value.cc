/*
 * Formats a token value as one line of text, with the category taken from bits 29-31 of the id.
 */
#include "i18n/input/engine/hmm/public/token_value.h"

#include "absl/strings/str_format.h"

namespace i18n_input::engine::hmm {

std::string TokenValue::DebugString() const {
  return absl::StrFormat("Token id: 0x%x, language id: %d, category: %d.", token_id, language_id,
                         token_utils::GetCategory(token_id));
}

}  // namespace i18n_input::engine::hmm
