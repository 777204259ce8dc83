// Whether a text contains any of a fixed set of byte patterns, answered in
// one pass over the text whatever the number of patterns: a keyword
// automaton (a trie of the patterns with failure links) walked byte by byte.
//
// Only "any pattern occurs" is asked, so a pattern that has another pattern
// as its prefix is left out (the shorter one occurs wherever it does), and
// every pattern ends at a leaf of the trie.
//
// Memory: the pattern list (eight bytes a pattern) and about nine bytes per
// trie node. When the whole trie would take more than the budget given at
// build, it is cut at the depth that fits and the patterns longer than the
// cut are compared byte for byte where their first `depth` bytes occur (eight
// more bytes per node at the cut); the answers are the same, only texts that
// meet many patterns sharing a long prefix cost more. The patterns' bytes
// are not copied: the matcher reads them from the buffer it was built over,
// which must outlive it and stay where it is.
//
// Read-only once built: ContainsAny may run on several threads at once.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_SUBSTRING_MATCHER_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_SUBSTRING_MATCHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"

namespace translating {
namespace offline {

class SubstringMatcher {
 public:
  // A pattern's place in the buffer.
  struct Span {
    uint32_t offset;
    uint32_t size;
  };

  // An empty matcher: contains nothing.
  SubstringMatcher() = default;

  // The patterns are spans of `buffer`, none of them empty (an empty one
  // is a programming error); `budget_bytes` bounds the trie's arrays.
  SubstringMatcher(absl::string_view buffer, std::vector<Span> patterns, size_t budget_bytes);

  SubstringMatcher(SubstringMatcher&&) = default;
  SubstringMatcher& operator=(SubstringMatcher&&) = default;

  bool empty() const { return patterns_.empty(); }
  // The patterns, in byte order.
  std::vector<absl::string_view> patterns() const;

  // Whether some pattern occurs in `text` as a run of bytes.
  bool ContainsAny(absl::string_view text) const;

  // The trie's depth after the cut (the longest pattern's length when
  // nothing was cut) and its node count, root included.
  size_t depth() const { return depth_; }
  size_t nodes() const { return label_.size(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  absl::string_view Pattern(Span span) const { return buffer_.substr(span.offset, span.size); }
  // The child of `node` along `byte`, or kNone.
  uint32_t Child(uint32_t node, uint8_t byte) const;
  bool Terminal(uint32_t node) const { return (terminal_[node >> 6] >> (node & 63)) & 1; }
  // Whether a pattern cut at the trie's depth, whose first bytes end at the
  // cut node `node` with the text's byte `end`, occurs whole.
  bool CutPatternOccurs(uint32_t node, absl::string_view text, size_t end) const;

  absl::string_view buffer_;
  std::vector<Span> patterns_;  // in byte order
  // Nodes in breadth-first order, the root first; the children of a node
  // are consecutive, in byte order, from first_child_[node] up to
  // first_child_[node + 1].
  std::vector<uint8_t> label_;  // the byte on the edge into the node
  std::vector<uint32_t> first_child_;
  std::vector<uint32_t> fail_;
  // Bit per node: a pattern ends at the node or at a node on its failure
  // chain.
  std::vector<uint64_t> terminal_;
  std::array<uint32_t, 256> root_child_{};
  size_t depth_ = 0;
  // Consecutive patterns, patterns_[lo] up to patterns_[hi].
  struct Range {
    uint32_t lo;
    uint32_t hi;
  };
  // After a cut: the first node at the cut depth, and for each node there
  // (counted from it) the patterns that start with its bytes.
  bool cut_ = false;
  uint32_t first_cut_node_ = 0;
  std::vector<Range> cut_range_;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_SUBSTRING_MATCHER_H_
