// The breadth-first iterators of MarisaTrie. A path's status is the set of
// places its key reached in the trie (several with a wildcard byte): a node,
// or a position inside the label of several bytes of a node's child, whose
// first bytes are the path's last bytes (the pending bytes).
#include <marisa.h>

#include <cstdint>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"

namespace i18n_input::engine::hmm {

// The pushes, which the two iterators share, and the exact entries: the
// keys that end exactly where a path's key ends.
class MarisaTrie::BFSIteratorBase : public BFSTrieIteratorBase<StatusHolder> {
 public:
  BFSIteratorBase(const MarisaTrie* trie, const BFSIteratorOptions& options)
      : BFSTrieIteratorBase<StatusHolder>(options),
        trie_(trie),
        wildcard_(options.wildcard >= 0 && options.wildcard <= 255 ? options.wildcard : -1) {}

 protected:
  using StateData = marisa::Agent::StateData;

  bool Push(absl::string_view key, const StatusHolder& from, int32_t start, int32_t index,
            StatusHolder* out) override {
    bool pushed = false;
    std::string pending;
    int32_t pending_length = -1;
    for (const MarisaSearchStatus& status : from) {
      // The walk resumes at the status's node with its pending bytes, the
      // last bytes of the path (consecutive statuses share them).
      if (status.pending_length != pending_length) {
        if (!GetQuerySuffix(start, index, status.pending_length, &pending)) continue;
        pending_length = status.pending_length;
      }
      query_ = pending;
      StatusHolder single;
      single.Add(status);
      pushed |= PushInternal(key, single, out);
    }
    return pushed;
  }

  bool PushFromRoot(absl::string_view key, StatusHolder* out) override {
    query_.clear();
    StatusHolder root;
    root.Add(MarisaSearchStatus());
    return PushInternal(key, root, out);
  }

  // The keys that end exactly on the holder's nodes, in the holder's order.
  bool PrepareEntry(const StatusHolder& holder, bool /*prefix*/, int32_t position,
                    int32_t index) override {
    holder_ = holder;
    entry_position_ = position;
    entry_index_ = index;
    next_status_ = 0;
    return FindNextMatchedEntry();
  }
  void NextEntry() override { FindNextMatchedEntry(); }
  bool EntryDone() const override { return !matched_; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (!matched_) return false;
    *node_id = key_id_;
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return matched_ && trie_->GetValue(key_id_, 0, value);
  }
  bool GetEntryValueIndex(uint64_t* value_index) const override {
    if (!matched_) return false;
    *value_index = 0;
    return true;
  }
  // The path's own bytes (a wildcard byte as it was given).
  bool GetEntryKey(std::string* key) const override {
    return matched_ && GetQuery(entry_position_, entry_index_, key);
  }
  bool IsEntryKeyExactMatch() const override { return matched_; }

  // The next status of the holder that ends on a key, as the entry.
  bool FindNextMatchedEntry() {
    matched_ = false;
    while (!matched_ && next_status_ < holder_.size()) {
      const MarisaSearchStatus& status = holder_[next_status_++];
      if (!status.key_flag) continue;
      entry_agent_.set_query(status.node_id);
      matched_ = trie_->trie().lookup_key_id_by_node_id(entry_agent_);
      key_id_ = static_cast<uint32_t>(entry_agent_.key().id());
    }
    return matched_;
  }

  const MarisaTrie* trie_;
  marisa::Agent entry_agent_;
  // The holder whose entries are read, and where its status lies.
  StatusHolder holder_;
  int32_t entry_position_ = -1;
  int32_t entry_index_ = -1;
  size_t next_status_ = 0;
  bool matched_ = false;
  uint32_t key_id_ = 0;

 private:
  // Walks `piece` on from each status of `from`, whose pending bytes end
  // query_, and adds what it reaches to `out`. A piece with the wildcard
  // byte is walked in parts that each end after one: the wildcard lookup
  // yields every child the wildcard stands for, and the next part goes on
  // from each of them.
  bool PushInternal(absl::string_view piece, const StatusHolder& from, StatusHolder* out) {
    StatusHolder current = from;
    for (;;) {
      size_t cut = piece.size();
      if (wildcard_ >= 0) {
        const size_t at = piece.find(static_cast<char>(wildcard_));
        if (at != absl::string_view::npos) cut = at + 1;
      }
      const size_t before = query_.size();
      query_.append(piece.data(), cut);
      piece.remove_prefix(cut);
      StatusHolder reached;
      for (const MarisaSearchStatus& status : current) {
        StateData state;
        state.node_id = status.node_id;
        state.query_pos = static_cast<uint32_t>(before - status.pending_length);
        state.pending_child = status.pending_child;
        state.wildcard = wildcard_;
        push_agent_.set_query(query_.data(), query_.size());
        push_agent_.restore_state(state);
        if (wildcard_ < 0) {
          const int result = trie_->trie().incremental_lookup(push_agent_);
          if (result != MARISA_NO_MATCH) reached.Add(StoreSearchStatus(result));
        } else {
          for (int result; (result = trie_->trie().incremental_lookup_with_wildcard(
                                push_agent_)) != MARISA_NO_MATCH;) {
            reached.Add(StoreSearchStatus(result));
          }
        }
      }
      if (piece.empty()) {
        for (const MarisaSearchStatus& status : reached) out->Add(status);
        return !reached.empty();
      }
      if (reached.empty()) return false;
      current = std::move(reached);
    }
  }

  // Where the push agent's walk stands, with its result.
  MarisaSearchStatus StoreSearchStatus(int result) const {
    StateData state;
    push_agent_.store_state(state);
    MarisaSearchStatus status;
    status.node_id = state.node_id;
    status.pending_length = static_cast<int16_t>(query_.size() - state.query_pos);
    status.key_flag = result == MARISA_KEY_MATCH;
    status.pending_child = state.pending_child;
    return status;
  }

  const int32_t wildcard_;
  marisa::Agent push_agent_;
  std::string query_;
};

class MarisaTrie::BFSExactMatchIterator : public MarisaTrie::BFSIteratorBase {
 public:
  using BFSIteratorBase::BFSIteratorBase;
};

// With completions asked for, the keys below the holder's first status, in
// marisa's predictive order; without, the first key that ends exactly on one
// of the holder's nodes.
class MarisaTrie::BFSPrefixIterator : public MarisaTrie::BFSIteratorBase {
 public:
  using BFSIteratorBase::BFSIteratorBase;

 protected:
  bool PrepareEntry(const StatusHolder& holder, bool prefix, int32_t position,
                    int32_t index) override {
    completing_ = prefix;
    if (!prefix) return BFSIteratorBase::PrepareEntry(holder, prefix, position, index);
    matched_ = false;
    if (holder.empty() || !GetQuery(position, index, &path_)) return false;
    const MarisaSearchStatus& status = holder[0];
    // The search starts at the node with the pending bytes as its query.
    // They are taken from the pending label itself: the path's bytes may
    // hold a wildcard byte, which the predictive search would not match.
    pending_length_ = status.pending_length;
    pending_.clear();
    if (status.pending_child >= 0) {
      if (!trie_->GetIncomeEdgeByTraversableNodeId(static_cast<uint32_t>(status.pending_child),
                                                   &pending_) ||
          pending_.size() < static_cast<size_t>(pending_length_)) {
        return false;
      }
      pending_.resize(static_cast<size_t>(pending_length_));
    }
    StateData state;
    state.node_id = status.node_id;
    state.pending_child = status.pending_child;
    entry_agent_.set_query(pending_.data(), pending_.size());
    entry_agent_.restore_state(state);
    NextCompletion();
    return matched_;
  }
  void NextEntry() override {
    if (completing_) {
      NextCompletion();
    } else {
      matched_ = false;  // only the first key of the holder's nodes
    }
  }
  bool GetEntryKey(std::string* key) const override {
    if (!completing_) return BFSIteratorBase::GetEntryKey(key);
    if (!matched_) return false;
    *key = path_;
    key->append(entry_agent_.key().ptr() + pending_length_,
                entry_agent_.key().length() - pending_length_);
    return true;
  }
  bool IsEntryKeyExactMatch() const override {
    return matched_ && (!completing_ ||
                        entry_agent_.key().length() == static_cast<size_t>(pending_length_));
  }

 private:
  void NextCompletion() {
    matched_ = trie_->trie().predictive_search(entry_agent_);
    if (matched_) key_id_ = static_cast<uint32_t>(entry_agent_.key().id());
  }

  bool completing_ = false;
  std::string path_;
  std::string pending_;
  int32_t pending_length_ = 0;
};

TrieInterface::BFSIterator* MarisaTrie::GetBFSIterator(const BFSIteratorOptions& options) const {
  if (trie_ == nullptr) return nullptr;
  switch (options.lookup_type) {
    case kExactMatch:
      return new BFSExactMatchIterator(this, options);
    case kPrefixMatch:
      return new BFSPrefixIterator(this, options);
    default:
      return nullptr;
  }
}

}  // namespace i18n_input::engine::hmm
