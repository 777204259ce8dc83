// A trie with one byte per edge over a LOUDS tree, read in place.
//
// Image (32-bit signed little-endian integers):
//   0   A: LOUDS bit vector length in bytes
//   4   B: terminal bit vector length in bytes
//   8   bits per edge character (8)
//   12  C: number of edge characters (> 0)
//   16  LOUDS bits (A bytes), terminal bits (B bytes: bit n - 1 is set when
//       node n ends a key), edge characters (C bytes: byte n - 1 labels the
//       edge into node n; byte 0 belongs to the root)
// The key id of a terminal node is the number of terminal nodes numbered
// below it, so ids run from 0 in breadth-first order. Keys are at most
// kMaxDepth bytes long.
//
// Opening checks the header and that every part lies inside the image;
// queries never read outside it, whatever its bits say: a label beyond the
// edge characters matches nothing, and a key that would be longer than
// kMaxDepth bytes restores as an empty key.
#ifndef I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LOUDS_TRIE_H_
#define I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LOUDS_TRIE_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/louds.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_ikuro {
namespace storage {
namespace louds {

class LoudsTrie {
 public:
  static constexpr int kMaxDepth = 256;

  LoudsTrie() = default;
  LoudsTrie(const LoudsTrie&) = delete;
  LoudsTrie& operator=(const LoudsTrie&) = delete;

  // Opens the trie image of `size` bytes at `image`, which must outlive the
  // trie. False, with the broken condition logged, for a bad image.
  bool Open(const uint8_t* image, size_t size, size_t select0_sample_count,
            size_t select1_sample_count, size_t select0_cache_size, size_t select1_cache_size,
            size_t terminal_select1_sample_count);
  // With no samples and no caches, as the dictionaries open their tries.
  bool Open(const uint8_t* image, size_t size) { return Open(image, size, 0, 0, 0, 0, 0); }
  void Close();

  bool MoveToChildByLabel(uint8_t label, Louds::Node* node) const;
  // Follows the key's bytes from `node`; an empty key succeeds.
  bool Traverse(absl::string_view key, Louds::Node* node) const;
  bool IsTerminalNode(const Louds::Node& node) const;
  // The key id of a terminal node.
  int GetKeyIdOfTerminalNode(const Louds::Node& node) const;
  // The key id of `key`, or -1.
  int ExactSearch(absl::string_view key) const;
  // False when no terminal node has the id.
  bool GetTerminalNodeFromKeyId(int key_id, Louds::Node* node) const;
  // The key of `key_id` (or ending at `node`) as a view into `buffer`, which
  // holds kMaxDepth + 1 bytes; empty for an unknown id.
  absl::string_view RestoreKeyString(int key_id, char* buffer) const;
  absl::string_view RestoreKeyString(Louds::Node node, char* buffer) const;

  int num_keys() const { return terminal_bit_vector_.num_ones(); }
  const Louds& louds() const { return louds_; }

 private:
  // The label of the edge into the node, or -1 outside the edge characters.
  int EdgeLabel(const Louds::Node& node) const;

  Louds louds_;
  SimpleSuccinctBitVectorIndex terminal_bit_vector_;
  const uint8_t* edge_character_ = nullptr;
  int edge_character_size_ = 0;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LOUDS_TRIE_H_
