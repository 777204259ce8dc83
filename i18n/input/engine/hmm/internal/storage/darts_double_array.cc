/*
 * Follows key bytes through a double array: xor the current index with its unit's offset and the
 * byte, then accept the new index if the label stored there equals that byte. A wildcard search
 * walks the bytes before the wildcard the same way, saves the node it reached in the caller's
 * StateData, and from then on tries labels upward from that node, one match per call. All progress
 * is kept in the state, so the array itself stays unchanged.
 */
#include "i18n/input/engine/hmm/internal/storage/darts_double_array.h"

#include <glog/logging.h>

#include <algorithm>

namespace i18n_input::engine::hmm {

int32_t DartsDoubleArray::traverse(const char* key, size_t* node_pos, size_t* key_pos,
                                   size_t length) const {
  size_t id = *node_pos;
  if (id >= size_) return -2;
  uint32_t u = unit(id);
  for (; *key_pos < length; ++*key_pos) {
    // Without the cast, a byte such as 0xE3 would sign-extend to 0xFFFFFFE3 where char is signed,
    // and no label could match it.
    const uint32_t c = static_cast<uint8_t>(key[*key_pos]);
    // From the root with offset 256, byte 0x61 leads to 0 ^ 256 ^ 97 = 353.
    id ^= offset(u) ^ c;
    if (id >= size_) return -2;
    u = unit(id);
    if (label(u) != c) return -2;
    *node_pos = id;
  }
  if (!has_leaf(u)) return -1;
  const size_t leaf = id ^ offset(u);
  return leaf < size_ ? value(unit(leaf)) : -1;
}

int32_t DartsDoubleArray::value_at(size_t node_pos) const {
  size_t key_pos = 0;
  // Length 0 skips the loop, so the null key is never read; -2 can then mean just a node outside
  // the array.
  const int32_t result = traverse(nullptr, &node_pos, &key_pos, 0);
  return result == -2 ? -1 : result;
}

int32_t DartsDoubleArray::traverseWithWildcard(StateData* state, const char* key,
                                               size_t* node_pos, uint8_t* matched,
                                               size_t* key_pos, size_t length) const {
  if (state->traverse_status == StateData::kInitial) {
    CHECK_NE(length, 0u) << "Must specify length for traverseWithWildcard.";
    CHECK_EQ(static_cast<uint8_t>(key[length - 1]), static_cast<uint32_t>(state->wildcard))
        << "The last character should be wildcard";
    // A prefix without a value (-1) still continues; on -2 the state stays kInitial.
    if (traverse(key, node_pos, key_pos, length - 1) == -2) return -2;
    state->traverse_status = StateData::kMatchedWildcard;
    state->key_pos = *key_pos;
    state->node_pos = *node_pos;
    state->next_label = state->first_label;
  } else {
    CHECK_EQ(state->traverse_status, StateData::kMatchedWildcard)
        << "The traverse status is not supported:" << state->traverse_status;
  }
  return traverseNextKey(state, node_pos, key_pos, matched);
}

int32_t DartsDoubleArray::traverseNextKey(StateData* state, size_t* node_pos, size_t* key_pos,
                                          uint8_t* matched) const {
  CHECK_EQ(state->traverse_status, StateData::kMatchedWildcard)
      << "The value of state_data.traverse_status should be kMatchedWildcard.";
  // Labels outside 0..255 have no transition.
  const size_t from = state->node_pos;
  const int32_t first = std::max(state->next_label, 0);
  const int32_t last = std::min(state->last_label, 255);
  if (from < size_) {
    const uint32_t u = unit(from);
    for (int32_t c = first; c <= last; ++c) {
      const size_t child = from ^ offset(u) ^ static_cast<uint32_t>(c);
      if (child >= size_ || label(unit(child)) != static_cast<uint32_t>(c)) continue;
      *matched = static_cast<uint8_t>(c);
      *key_pos = state->key_pos + 1;
      *node_pos = child;
      // After a match on 97 the next call starts at 98; after 255 it starts at 256 and the loop is
      // empty.
      state->next_label = c + 1;
      return value_at(child);
    }
  }
  // 256 is above the largest possible last label, so further calls on this state also return -2.
  state->next_label = 256;
  *key_pos = state->key_pos;
  *node_pos = state->node_pos;
  return -2;
}

}  // namespace i18n_input::engine::hmm
