/*
 * Holds the candidate words of a sentence by byte offset, with each inserted node in two linked
 * lists: one of nodes beginning at an offset, through bnext, and one of nodes ending there,
 * through enext. SetKey starts afresh, while UpdateKey tries to keep the nodes of an unchanged
 * prefix by calling ShrinkKey and then AddSuffix. Nodes come from the allocator and go back to it
 * only as a whole in Clear. The debug output follows the prev links, which Insert leaves null, so
 * it has a path to show only after those are set.
 */
#include "i18n/cjk/ja/i18n_ikuro/converter/lattice.h"

#include <glog/logging.h>

#include <algorithm>
#include <sstream>

#include "i18n/cjk/ja/i18n_ikuro/base/util.h"

namespace i18n_ikuro {
namespace {

struct DisplayNode {
  size_t begin_pos = 0;
  size_t end_pos = 0;
  std::string value;
};

DisplayNode& DebugDisplayNode() {
  // One setting per thread, shared by every lattice that thread prints and not stored in any of
  // them.
  thread_local DisplayNode node;
  return node;
}

// The byte lengths of the characters of `text`; a last character longer
// than the bytes left ends at the end of the text.
std::vector<size_t> CharLengths(absl::string_view text) {
  std::vector<size_t> lengths;
  for (size_t pos = 0; pos < text.size();) {
    // OneCharLen goes by the first byte alone, so a cut last character would otherwise carry pos
    // past the end.
    const size_t length = std::min(Util::OneCharLen(text.data() + pos), text.size() - pos);
    lengths.push_back(length);
    pos += length;
  }
  return lengths;
}

std::string NodeString(const Node* node, const Node* prev) {
  std::ostringstream os;
  // The connection cost is not stored in the node, so it is worked out from the totals: cost 700
  // after a predecessor at 400 with wcost 250 leaves 50.
  const int64_t con = static_cast<int64_t>(node->cost) - (prev ? prev->cost : 0) - node->wcost;
  os << "[con:" << con << "][lid:" << node->lid << "]\"" << node->value
     << "\"[wcost:" << node->wcost << "][cost:" << node->cost << "][rid:" << node->rid << "]";
  return os.str();
}

// The nodes from the sentence start to `node` through prev, each with its
// predecessor.
std::string PathString(const Node* node) {
  std::vector<const Node*> path;
  for (; node != nullptr; node = node->prev) path.push_back(node);
  std::string out;
  for (size_t i = path.size(); i-- > 0;) {
    // The first node has no predecessor and is left out. For the same reason an end node that was
    // never linked gives an empty string.
    if (path[i]->prev == nullptr) continue;
    out += NodeString(path[i], path[i]->prev);
  }
  return out;
}

}  // namespace

Lattice::Lattice() : node_allocator_(new NodeAllocator) {}

Lattice::~Lattice() = default;

Node* Lattice::NewBosNode() {
  Node* node = NewNode();
  node->node_kind = Node::BOS_NODE;
  node->value = "BOS";
  return node;
}

Node* Lattice::NewEosNode(size_t length) {
  Node* node = NewNode();
  node->node_kind = Node::EOS_NODE;
  node->value = "EOS";
  node->begin_pos = node->end_pos = static_cast<uint16_t>(length);
  return node;
}

void Lattice::SetKey(absl::string_view key) {
  CHECK_LE(key.size(), kMaxKeyLength) << "lattice offsets are 16-bit";
  // Clear empties key_ before the new text is copied, so key must not be a view into this
  // lattice's own key.
  Clear();
  key_ = std::string(key);
  // Offsets run from 0 to the key length inclusive, so the arrays need more entries than the key
  // has bytes.
  const size_t size = key_.size() + 4;
  begin_nodes_.assign(size, nullptr);
  end_nodes_.assign(size, nullptr);
  cache_info_.assign(size, 0);
  // The start marker is found among the nodes ending at 0 and the end marker among those beginning
  // at the key's end, so words meet them as ordinary neighbours.
  end_nodes_[0] = NewBosNode();
  begin_nodes_[key_.size()] = NewEosNode(key_.size());
}

// Takes a whole chain linked by bnext, all of it beginning at pos, which must not exceed the key
// length. Each node joins the list of its own end offset.
void Lattice::Insert(size_t pos, Node* node) {
  if (node == nullptr) return;
  Node* last = nullptr;
  for (Node* n = node; n != nullptr; n = n->bnext) {
    // A node whose key reaches beyond the text is made to end at the text's end: with 6 bytes, a
    // 6-byte node at 3 ends at 6, not 9.
    const size_t end_pos = std::min(key_.size(), pos + n->key.size());
    n->begin_pos = static_cast<uint16_t>(pos);
    n->end_pos = static_cast<uint16_t>(end_pos);
    n->prev = nullptr;
    n->next = nullptr;
    n->cost = 0;
    n->enext = end_nodes_[end_pos];
    end_nodes_[end_pos] = n;
    last = n;
  }
  // The old list is attached only after the loop; joined earlier, the loop would run on into nodes
  // inserted before and reset their costs.
  last->bnext = begin_nodes_[pos];
  begin_nodes_[pos] = node;
}

void Lattice::Clear() {
  key_.clear();
  begin_nodes_.clear();
  end_nodes_.clear();
  cache_info_.clear();
  node_allocator_->Free();
  node_allocator_->set_node_count(0);
  history_end_pos_ = 0;
}

void Lattice::UpdateKey(absl::string_view new_key) {
  const std::vector<size_t> old_chars = CharLengths(key_);
  const std::vector<size_t> new_chars = CharLengths(new_key);
  size_t prefix = 0;
  for (size_t i = 0; i < old_chars.size() && i < new_chars.size(); ++i) {
    // Whole characters are compared, so the prefix never ends inside one. か to き differ only in
    // their last byte, yet share no prefix.
    if (old_chars[i] != new_chars[i] ||
        key_.compare(prefix, old_chars[i], new_key.data() + prefix, new_chars[i]) != 0) {
      break;
    }
    prefix += old_chars[i];
  }
  // Nodes are kept only if more than half of the old key survives. かなた to かなだ shares 6 of 9 bytes,
  // and 6 > 4 keeps them; かな to かに shares 3 of 6, and 3 > 3 fails. An empty old key also takes the
  // SetKey branch.
  if (prefix > key_.size() / 2) {
    // Shrinking unlinks nodes without giving them back, so repeated edits make the count grow.
    // Past the limit a full reset releases them.
    if (node_allocator_->node_count() > node_allocator_->max_nodes_size()) {
      SetKey(new_key);
    } else {
      ShrinkKey(prefix);
      AddSuffix(new_key.substr(prefix));
    }
  } else {
    SetKey(new_key);
  }
}

void Lattice::ShrinkKey(size_t new_len) {
  const size_t old_len = key_.size();
  CHECK_LE(new_len, old_len) << "new_len <= old_len";
  if (new_len == old_len) return;
  for (size_t i = 0; i < new_len; ++i) {
    // link points at the pointer that leads to the current node, so removing the head needs no
    // special case.
    Node** link = &begin_nodes_[i];
    while (*link != nullptr) {
      if ((*link)->end_pos > new_len) {
        *link = (*link)->bnext;
      } else {
        link = &(*link)->bnext;
      }
    }
  }
  for (size_t i = new_len; i <= old_len; ++i) begin_nodes_[i] = nullptr;
  // Starts one further than the loop above: words ending exactly at new_len are still valid, while
  // those beginning there are not.
  for (size_t i = new_len + 1; i <= old_len; ++i) end_nodes_[i] = nullptr;
  begin_nodes_[new_len] = NewEosNode(new_len);
  // A cached length may not reach past the new end: with new_len 6, a 9 stored at offset 3 becomes
  // 3.
  for (size_t i = 0; i < new_len; ++i) cache_info_[i] = std::min(cache_info_[i], new_len - i);
  for (size_t i = new_len; i < cache_info_.size(); ++i) cache_info_[i] = 0;
  key_.resize(new_len);
}

void Lattice::AddSuffix(absl::string_view suffix_key) {
  if (suffix_key.empty()) return;
  const size_t old_len = key_.size();
  const size_t new_len = old_len + suffix_key.size();
  CHECK_LE(new_len, kMaxKeyLength) << "lattice offsets are 16-bit";
  begin_nodes_.resize(new_len + 4, nullptr);
  end_nodes_.resize(new_len + 4, nullptr);
  cache_info_.resize(new_len + 4, 0);
  // This drops the old end marker at old_len. The nodes ending at old_len stay, so that new words
  // can follow them.
  for (size_t i = old_len; i <= new_len; ++i) begin_nodes_[i] = nullptr;
  for (size_t i = old_len + 1; i <= new_len; ++i) end_nodes_[i] = nullptr;
  end_nodes_[0] = NewBosNode();
  begin_nodes_[new_len] = NewEosNode(new_len);
  key_.append(suffix_key.data(), suffix_key.size());
}

size_t Lattice::cache_info(size_t pos) const {
  CHECK_LE(pos, key_.size()) << "pos <= key_.size()";
  return cache_info_[pos];
}

void Lattice::SetCacheInfo(size_t pos, size_t len) {
  CHECK_LE(pos, key_.size()) << "pos <= key_.size()";
  cache_info_[pos] = len;
}

void Lattice::ResetNodeCost() {
  // Used on both lists, so a node is dropped from both or from neither. A kept node is visited
  // twice, which does no harm because wcost is copied from the same saved value each time.
  auto keep = [](Node* node) {
    if (node->node_kind == Node::BOS_NODE || node->node_kind == Node::EOS_NODE) return true;
    if ((node->flags & Node::kKeepOnReset) == 0) return false;
    node->wcost = node->saved_wcost;
    return true;
  };
  for (size_t i = 0; i <= key_.size(); ++i) {
    for (Node** link = &begin_nodes_[i]; *link != nullptr;) {
      if (keep(*link)) {
        link = &(*link)->bnext;
      } else {
        *link = (*link)->bnext;
      }
    }
    for (Node** link = &end_nodes_[i]; *link != nullptr;) {
      if (keep(*link)) {
        link = &(*link)->enext;
      } else {
        *link = (*link)->enext;
      }
    }
  }
}

std::string Lattice::DebugString() const {
  if (!has_lattice()) return "";
  std::ostringstream os;
  const Node* eos = eos_nodes();
  os << "Best path: " << PathString(eos) << "\n";
  const DisplayNode& display = DebugDisplayNode();
  // With no display node chosen on this thread, the report ends after the best path.
  if (display.value.empty()) return os.str();
  for (const Node* p = eos; p != nullptr && p->begin_pos >= display.begin_pos; p = p->prev) {
    if (p->prev == nullptr) break;
    // These nodes end where p begins, so they competed to be its predecessor. The first in list
    // order whose path holds the display node is reported, then the walk moves on to the next p.
    for (const Node* c = end_nodes_[p->begin_pos]; c != nullptr; c = c->enext) {
      if (c->prev == nullptr) continue;
      bool found = false;
      for (const Node* n = c; n != nullptr; n = n->prev) {
        // The node is matched by position and text, as the setting holds no pointer into a
        // lattice.
        if (n->begin_pos == display.begin_pos && n->end_pos == display.end_pos &&
            n->value == display.value) {
          found = true;
          break;
        }
      }
      if (!found) continue;
      os << "The path " << PathString(c) << " ( + connection cost + wcost: " << p->wcost << ")\n"
         << "was defeated"
         << " by the path \n"
         << PathString(p->prev) << " connecting to the node " << NodeString(p, p->prev) << "\n";
      break;
    }
  }
  return os.str();
}

void Lattice::SetDebugDisplayNode(size_t begin_pos, size_t end_pos, absl::string_view value) {
  DisplayNode& node = DebugDisplayNode();
  node.begin_pos = begin_pos;
  node.end_pos = end_pos;
  node.value = std::string(value);
}

void Lattice::ResetDebugDisplayNode() { SetDebugDisplayNode(0, 0, ""); }

}  // namespace i18n_ikuro
