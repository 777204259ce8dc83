// Trie images of marisa-trie that arrive inside downloaded files, checked
// before a trie is mapped over them.
//
// A mapped trie reads its image in place and trusts it: lookups follow the
// rank and select indexes of its bit vectors, the child runs of its LOUDS
// tree, the links of its nodes into the tail or into the next trie and the
// entries of its cache without any bounds check, and walk up the tree until
// they reach the root. The library itself only checks that each part fits in
// the image. CheckTrieImage therefore walks the image part by part first and
// accepts only what the library writes:
//   - the header, then every part within the image with the length its own
//     size field gives, and nothing after the last part;
//   - every bit vector and the link values byte for byte as the library
//     builds them over the same bits and values (so their indexes are true);
//   - a tree in breadth-first order, each node's parent before it, with
//     flags and labels for every node and the root's children counted right;
//   - every link inside the tail (which ends in its terminator) or naming a
//     node of the next trie, at most 127 tries deep;
//   - a cache of 2^k entries, each unused or agreeing with the node it names
//     (its parent, label and link);
//   - configuration flags the library accepts.
// The check costs one pass over the image and a rebuilt copy of each bit
// vector; it is meant for load time.
#ifndef UTIL_MARISA_TRIE_IMAGE_H_
#define UTIL_MARISA_TRIE_IMAGE_H_

#include <marisa/trie.h>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace util {

// OK when `image` is a trie image as described above; otherwise an
// InvalidArgument error naming the first fault found.
absl::Status CheckTrieImage(absl::string_view image);

// The indexes a bit vector carries: none before the library built it; after
// the build a rank index, and the select indexes the build was asked for.
struct BitVectorIndexes {
  bool rank = false;
  bool select0 = false;
  bool select1 = false;
};

// OK when `image` is exactly one bit vector image (of those inside a trie
// image, or one a bit vector's own writer gives): its counts and indexes are
// byte for byte those the library builds over its bits, so rank and select
// queries on a vector mapped over it stay inside it. Sets `indexes` (when
// not null) to the indexes it carries. Errors as for CheckTrieImage.
absl::Status CheckBitVectorImage(absl::string_view image, BitVectorIndexes* indexes);

// Checks the image and maps `trie` over it in place, without a copy: the
// image must start at an 8-byte boundary (the trie reads its words in place)
// and outlive the trie. On failure `trie` is left unchanged.
absl::Status MapTrieImage(absl::string_view image, marisa::Trie* trie);

}  // namespace util

#endif  // UTIL_MARISA_TRIE_IMAGE_H_
