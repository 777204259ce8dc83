#include "translating/offline/rapid_response/substring_matcher.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/strings/match.h"

namespace translating {
namespace offline {
namespace {

// label_, first_child_ and fail_ per node; the terminal bit is left out.
constexpr size_t kBytesPerNode = 9;

size_t CommonPrefix(absl::string_view a, absl::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

SubstringMatcher::SubstringMatcher(absl::string_view buffer, std::vector<Span> patterns,
                                   size_t budget_bytes)
    : buffer_(buffer), patterns_(std::move(patterns)) {
  root_child_.fill(kNone);
  if (patterns_.empty()) return;
  std::sort(patterns_.begin(), patterns_.end(),
            [&](Span a, Span b) { return Pattern(a) < Pattern(b); });
  size_t longest = 0;
  for (Span span : patterns_) {
    CHECK_GT(span.size, 0u) << "empty pattern";
    longest = std::max<size_t>(longest, span.size);
  }

  // Trie nodes when cut at `depth`. In byte order the patterns that start
  // with another one follow it directly; they add no node, since the
  // shorter pattern ends at a leaf. Every other pattern adds the nodes
  // below its common prefix with the previous such one.
  auto nodes_at = [&](size_t depth) {
    size_t nodes = 1;
    absl::string_view previous;
    for (Span span : patterns_) {
      const absl::string_view pattern = Pattern(span);
      if (!previous.empty() && absl::StartsWith(pattern, previous)) continue;
      const size_t shared = CommonPrefix(previous, pattern);
      nodes += std::min(pattern.size(), depth) - std::min(shared, depth);
      previous = pattern;
    }
    return nodes;
  };
  // One level (at most 257 nodes) is always built.
  const size_t max_nodes = std::max(budget_bytes / kBytesPerNode, nodes_at(1));
  size_t nodes = nodes_at(longest);
  depth_ = longest;
  if (nodes > max_nodes) {
    // The deepest cut that fits.
    size_t fits = 1;
    size_t too_deep = longest;
    while (too_deep - fits > 1) {
      const size_t middle = fits + (too_deep - fits) / 2;
      (nodes_at(middle) <= max_nodes ? fits : too_deep) = middle;
    }
    depth_ = fits;
    nodes = nodes_at(depth_);
    cut_ = true;
  }
  CHECK_LT(nodes, size_t{kNone}) << "too many trie nodes";

  // Breadth-first, one level at a time: each node of a level stands for the
  // patterns that start with its bytes, a range of the sorted list.
  label_.assign(nodes, 0);
  first_child_.assign(nodes + 1, 0);
  fail_.assign(nodes, 0);
  terminal_.assign((nodes + 63) / 64, 0);
  std::vector<Range> level = {{0, static_cast<uint32_t>(patterns_.size())}};
  std::vector<Range> next;
  uint32_t node = 0;
  uint32_t next_node = 1;
  for (size_t depth = 0; !level.empty(); ++depth) {
    // A pattern of this length ends the range's node: a leaf. Otherwise the
    // range is split by the byte at `depth`, unless the trie is cut here.
    auto leaf = [&](Range range) { return Pattern(patterns_[range.lo]).size() == depth; };
    if (depth == depth_) {
      first_cut_node_ = node;
      if (cut_) cut_range_.reserve(level.size());
    }
    size_t children = 0;
    if (depth < depth_) {
      for (Range range : level) {
        if (leaf(range)) continue;
        for (uint32_t i = range.lo; i < range.hi; ++i) {
          if (i == range.lo || Pattern(patterns_[i])[depth] != Pattern(patterns_[i - 1])[depth]) {
            ++children;
          }
        }
      }
    }
    next.clear();
    next.reserve(children);
    for (Range range : level) {
      first_child_[node] = next_node;
      if (leaf(range)) {
        terminal_[node >> 6] |= uint64_t{1} << (node & 63);
        if (depth == depth_ && cut_) cut_range_.push_back({range.lo, range.lo});
      } else if (depth == depth_) {
        cut_range_.push_back(range);
      } else {
        for (uint32_t i = range.lo; i < range.hi;) {
          const char byte = Pattern(patterns_[i])[depth];
          uint32_t end = i + 1;
          while (end < range.hi && Pattern(patterns_[end])[depth] == byte) ++end;
          label_[next_node++] = static_cast<uint8_t>(byte);
          next.push_back({i, end});
          i = end;
        }
      }
      ++node;
    }
    std::swap(level, next);
  }
  CHECK_EQ(next_node, nodes);
  first_child_[nodes] = next_node;
  for (uint32_t child = first_child_[0]; child < first_child_[1]; ++child) {
    root_child_[label_[child]] = child;
  }

  // Failure links, parents before children: a node's link is the deepest
  // node that spells a proper suffix of its bytes.
  for (uint32_t parent = 0; parent < nodes; ++parent) {
    for (uint32_t child = first_child_[parent]; child < first_child_[parent + 1]; ++child) {
      uint32_t link = 0;
      if (parent != 0) {
        for (uint32_t state = fail_[parent];; state = fail_[state]) {
          const uint32_t next_state = Child(state, label_[child]);
          if (next_state != kNone) {
            link = next_state;
            break;
          }
          if (state == 0) break;
        }
      }
      fail_[child] = link;
      if (Terminal(link)) terminal_[child >> 6] |= uint64_t{1} << (child & 63);
    }
  }
}

std::vector<absl::string_view> SubstringMatcher::patterns() const {
  std::vector<absl::string_view> patterns;
  patterns.reserve(patterns_.size());
  for (Span span : patterns_) patterns.push_back(Pattern(span));
  return patterns;
}

uint32_t SubstringMatcher::Child(uint32_t node, uint8_t byte) const {
  if (node == 0) return root_child_[byte];
  const auto first = label_.begin() + first_child_[node];
  const auto last = label_.begin() + first_child_[node + 1];
  const auto it = std::lower_bound(first, last, byte);
  return it != last && *it == byte ? static_cast<uint32_t>(it - label_.begin()) : kNone;
}

bool SubstringMatcher::CutPatternOccurs(uint32_t node, absl::string_view text, size_t end) const {
  const Range range = cut_range_[node - first_cut_node_];
  const absl::string_view rest = text.substr(end - depth_);
  for (uint32_t i = range.lo; i < range.hi; ++i) {
    if (absl::StartsWith(rest, Pattern(patterns_[i]))) return true;
  }
  return false;
}

bool SubstringMatcher::ContainsAny(absl::string_view text) const {
  if (patterns_.empty()) return false;
  uint32_t state = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    for (;;) {
      const uint32_t next_state = Child(state, byte);
      if (next_state != kNone) {
        state = next_state;
        break;
      }
      if (state == 0) break;
      state = fail_[state];
    }
    if (Terminal(state)) return true;
    if (cut_ && state >= first_cut_node_ && CutPatternOccurs(state, text, i + 1)) return true;
  }
  return false;
}

}  // namespace offline
}  // namespace translating
