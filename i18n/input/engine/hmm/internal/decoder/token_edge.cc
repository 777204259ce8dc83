/*
 * Formats one token edge as a line of debug text, taking the category and joinable flag from the
 * id after expansion.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

#include "absl/strings/str_format.h"

namespace i18n_input::engine::hmm {

std::string TokenEdge::DebugString() const {
  const uint32_t id = static_cast<uint32_t>(value.token_id);
  const uint32_t original_id = static_cast<uint32_t>(original_value.token_id);
  // The expanded flag compares the whole ids, so it can be T while id and oid print alike.
  return absl::StrFormat(
      "id:%u oid:%u rs:%8.2f confident:%s expanded:%s category:%d language:%d joinable:%s ", id,
      original_id, ranking_score, confident ? "T" : "F",
      value.token_id != original_value.token_id ? "T" : "F", token_utils::GetCategory(id),
      value.language_id, (id & token_utils::kNotJoinableBit) == 0 ? "T" : "F");
}

}  // namespace i18n_input::engine::hmm
