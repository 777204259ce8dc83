// DartsDoubleArray: a reader of darts-clone double arrays, pointed at units
// that lie in a mapped file, with the two wildcard walks of the
// breadth-first search of the darts-clone trie.
//
// Unit layout (darts-clone's public format; 4 bytes, little-endian, unit 0
// is the root): bit 8 says the node has a leaf; a leaf unit's value is bits
// 0 to 30; a unit's label is bits 0 to 7 together with bit 31 (set in leaf
// units, so no byte matches them); the offset is (u >> 10) shifted left by 8
// when bit 9 is set. The child of node p for byte c is p ^ offset(p) ^ c and
// exists when that unit's label is c; a node's value is the value of the
// unit p ^ offset(p).
//
// Every step is bounds-checked against the number of units, so a damaged
// array gives wrong answers at worst, never a read outside the units.
//
// Threads: read-only once pointed at its units; the walk states belong to
// their caller.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_DOUBLE_ARRAY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_DOUBLE_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace i18n_input::engine::hmm {

class DartsDoubleArray {
 public:
  // The walk of one wildcard byte (traverseWithWildcard, traverseNextKey).
  struct StateData {
    static constexpr int32_t kInitial = 0;
    static constexpr int32_t kMatchedWildcard = 1;
    int32_t traverse_status = kInitial;
    int32_t wildcard = 0;
    // The next label to try after the wildcard.
    int32_t next_label = 0;
    // Where the wildcard stands in the key, and the node before it.
    uint64_t key_pos = 0;
    uint64_t node_pos = 0;
    // The labels the wildcard may stand for, inclusive.
    int32_t first_label = 0;
    int32_t last_label = 255;
  };

  // Reads `num_units` units at `units` (not owned, no alignment needed).
  void set_array(const void* units, size_t num_units) {
    units_ = static_cast<const char*>(units);
    size_ = num_units;
  }
  size_t size() const { return size_; }

  // Walks key[*key_pos, length) from *node_pos. -2 when a byte has no
  // transition (the positions then name the last node matched and the byte
  // that failed); otherwise the value of the node reached, -1 when it has
  // none, with *node_pos that node and *key_pos = length.
  int32_t traverse(const char* key, size_t* node_pos, size_t* key_pos, size_t length) const;

  // The value of node p; -1 when it has none.
  int32_t value_at(size_t node_pos) const;

  // The candidates of a key whose last byte is the wildcard: each call gives
  // the next node that the key reaches with the wildcard standing for a
  // label of the state's range (ascending), as traverse does, with the label
  // in *matched and *key_pos just after the wildcard; -2 when none is left.
  // A state must start with traverse_status kInitial; length must be
  // non-zero and the key's last byte the state's wildcard (a fatal check:
  // programming errors of the caller).
  int32_t traverseWithWildcard(StateData* state, const char* key, size_t* node_pos,
                               uint8_t* matched, size_t* key_pos, size_t length) const;
  // The next candidate of a state with traverse_status kMatchedWildcard.
  int32_t traverseNextKey(StateData* state, size_t* node_pos, size_t* key_pos,
                          uint8_t* matched) const;

 private:
  uint32_t unit(size_t i) const {
    uint32_t u;
    std::memcpy(&u, units_ + 4 * i, sizeof(u));
    return u;
  }
  static bool has_leaf(uint32_t u) { return ((u >> 8) & 1) != 0; }
  static int32_t value(uint32_t u) { return static_cast<int32_t>(u & 0x7FFFFFFFu); }
  static uint32_t label(uint32_t u) { return u & (0x80000000u | 0xFFu); }
  static size_t offset(uint32_t u) { return (u >> 10) << ((u & (1u << 9)) >> 6); }

  const char* units_ = nullptr;
  size_t size_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_DOUBLE_ARRAY_H_
