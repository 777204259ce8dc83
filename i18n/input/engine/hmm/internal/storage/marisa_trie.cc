/*
 * Looks up, builds and stores string tries with one fixed-width value per key. A record is a
 * 16-byte header, the marisa image and the value table, the last two padded to 8 bytes. Load and
 * Build both end in Adopt, with a trie mapped over image bytes that must live as long as it does.
 * Two kinds of id are in use: key ids run from 0 to Size() - 1 and index the value table, while
 * traversable node ids name places in the tree. Iterators extend a query segment by segment and
 * hold their own search state.
 */
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"

#include <glog/logging.h>
#include <marisa.h>

#include <cstring>
#include <new>
#include <sstream>
#include <utility>

#include "absl/status/status.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "util/marisa/trie_image.h"

namespace i18n_input::engine::hmm {
namespace {

using StateData = marisa::Agent::StateData;

// The whole record's length for an image of `image_length` bytes and values
// of `values_length` bytes.
uint64_t RecordSize(uint64_t image_length, uint64_t values_length) {
  // The 16 is the header's two 64-bit fields. A 100-byte image with three 4-byte values takes 16 +
  // 100 + 4 + 12 + 4 = 136 bytes.
  return 16 + image_length + buffer_utils::FillSize(image_length, 8) + values_length +
         buffer_utils::FillSize(values_length, 8);
}

}  // namespace

// ---------------------------------------------------------------- key iterators

// The query is the concatenation of the pushed segments; each segment keeps
// where the walk stood after it, so that a push walks only its own bytes.
class MarisaTrie::IteratorBase : public TrieInterface::Iterator {
 public:
  explicit IteratorBase(const MarisaTrie* trie) : trie_(trie) {}

  // A refused segment leaves the query and the stack as they were, so another can be tried from
  // the same place, but the earlier match is gone and the iterator is done until a push succeeds.
  bool Push(absl::string_view segment) override {
    const size_t before = query_.size();
    query_.append(segment.data(), segment.size());
    if (!Lookup()) {
      query_.resize(before);
      matched_ = false;
      return false;
    }
    // Pushed only after Lookup, because Walk takes the top of the stack as its starting point and
    // must still find the previous segment there.
    states_.push_back({segment.size(), walked_});
    return true;
  }

  bool Pop() override {
    // A pop does not search again: there is no current entry until the next push, even if the
    // shorter query is itself a key.
    matched_ = false;
    if (states_.empty()) return false;
    query_.resize(query_.size() - states_.back().segment_length);
    states_.pop_back();
    return true;
  }

  size_t GetNumQuerySegments() const override { return states_.size(); }

  bool GetKey(std::string* key) const override {
    if (!matched_ || key == nullptr) return false;
    key->assign(agent_.key().ptr(), agent_.key().length());
    return true;
  }
  bool GetValue(MemoryChunk* value) const override {
    return matched_ && trie_->GetValue(static_cast<uint32_t>(agent_.key().id()), 0, value);
  }
  // The index is 0 for every match, as a key has exactly one value.
  bool GetValueIndex(uint64_t* value_index) const override {
    if (!matched_ || value_index == nullptr) return false;
    *value_index = 0;
    return true;
  }
  bool GetNodeId(uint32_t* node_id) const override {
    if (!matched_ || node_id == nullptr) return false;
    *node_id = static_cast<uint32_t>(agent_.key().id());
    return true;
  }
  bool Done() const override { return !matched_; }
  void Reset() override {
    // `walked_` needs no clearing: with an empty stack, Walk starts from a default state.
    matched_ = false;
    query_.clear();
    states_.clear();
  }
  // Iterators come from `new` in GetKeyIterator and the destructor is protected, so this is how a
  // caller releases one.
  void Destroy() override { delete this; }

 protected:
  ~IteratorBase() override = default;

  // Finds the first entry for the whole query, and where its walk stands
  // (`walked_`); false when no key begins with the query.
  virtual bool Lookup() = 0;

  // Walks the query's new bytes from where the last segment left the walk
  // (a key iterator keeps no pending child: the walk restarts a label it
  // ended inside of). The result of the incremental lookup.
  int Walk() {
    // A default state starts at the root with nothing consumed, which is right for the first
    // segment.
    StateData from;
    if (!states_.empty()) {
      from.node_id = states_.back().walked.node_id;
      from.query_pos = states_.back().walked.query_pos;
    }
    // The query is set again on every walk because appending may have moved the string's buffer.
    // The state is restored after that, since setting a query resets the agent's state.
    agent_.set_query(query_.data(), query_.size());
    agent_.restore_state(from);
    const int result = trie_->trie().incremental_lookup(agent_);
    agent_.store_state(walked_);
    return result;
  }

  struct QueryState {
    // In bytes; Pop cuts this much off the end of the query.
    size_t segment_length;
    StateData walked;
  };

  // Not owned; the trie must outlive its iterators.
  const MarisaTrie* trie_;
  marisa::Agent agent_;
  std::string query_;
  std::vector<QueryState> states_;
  StateData walked_;
  // The agent's key is an entry of the trie only while this is true, so every getter checks it
  // first.
  bool matched_ = false;
};

// At most one entry per push: the query itself, when it is a key.
class MarisaTrie::ExactMatchIterator : public MarisaTrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;

  // A query equals at most one key, so moving on always ends the iteration.
  void Next() override { matched_ = false; }

 private:
  bool Lookup() override {
    const int result = Walk();
    matched_ = result == MARISA_KEY_MATCH;
    // A push also succeeds when the query is only the beginning of a key. With the single key
    // "the", pushing "th" returns true with no entry, and pushing "e" then matches.
    return result != MARISA_NO_MATCH;
  }
};

// Every key that begins with the query, in marisa's predictive order.
class MarisaTrie::PrefixIterator : public MarisaTrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;

  void Next() override {
    // Each call moves the same agent to the next key and returns false after the last one. The
    // guard keeps a finished search from being resumed.
    if (matched_) matched_ = trie_->trie().predictive_search(agent_);
  }

 private:
  // The walk finds where the query ends; the predictive search resumes
  // there instead of walking the query again.
  bool Lookup() override {
    matched_ = false;
    if (Walk() == MARISA_NO_MATCH) return false;
    // Setting the query again drops the state of the incremental walk, and `walked_` puts the new
    // search at the end of the query. With the keys "car", "cart" and "dog", pushing "car" yields
    // "car" and "cart".
    agent_.set_query(query_.data(), query_.size());
    agent_.restore_state(walked_);
    matched_ = trie_->trie().predictive_search(agent_);
    return matched_;
  }
};

// ---------------------------------------------------------------- the trie

MarisaTrie::MarisaTrie() = default;
// The trie is mapped over the image's bytes, so it has to go before the image is freed.
MarisaTrie::~MarisaTrie() {
  values_.Free();
  trie_.reset();
  image_.Free();
}

// Returns the record's length including padding, or 0 when it is refused. Members change only in
// Adopt, after the last check, so a refused record leaves the current trie in place.
uint64_t MarisaTrie::Load(const MemoryChunk& chunk) {
  uint64_t cursor = 0;
  uint64_t header[2];  // image length, value width
  MemoryChunk image;
  if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(header),
                                 &cursor, header) ||
      !buffer_utils::GetSubMemoryChunkAligned(chunk, header[0], 8, &cursor, &image) ||
      cursor > chunk.GetSize()) {
    return 0;
  }
  const uint64_t image_length = header[0];
  const uint64_t width = header[1];
  auto trie = std::make_unique<marisa::Trie>();
  const absl::Status mapped = util::MapTrieImage(
      absl::string_view(image.GetConstBasePointer(), image.GetSize()), trie.get());
  if (!mapped.ok()) {
    LOG(WARNING) << "Refusing a marisa trie: " << mapped.message();
    return 0;
  }
  // The header and the image must agree on the length, as Persist writes the chunk's size and the
  // value table is found from it.
  if (trie->io_size() != image_length) return 0;
  // The values: W x n bytes, the product checked before it is taken.
  const uint64_t num_keys = trie->num_keys();
  // Cannot wrap below zero: a cursor beyond the chunk's end was refused above.
  const uint64_t remaining = chunk.GetSize() - cursor;
  // Dividing avoids an overflowing product. With 40 bytes left and 6 keys the limit is 6, so a
  // width of 7 (42 bytes) is refused. An empty trie skips the division and has no values.
  if (num_keys != 0 && width > remaining / num_keys) return 0;
  MemoryChunk values;
  if (!buffer_utils::GetSubMemoryChunkAligned(chunk, width * num_keys, 8, &cursor, &values) ||
      cursor > chunk.GetSize()) {
    return 0;
  }
  Adopt(std::move(image), std::move(trie), std::move(values), width);
  return serialized_size_;
}

// The trie must already be mapped over `image`, so moving a chunk must leave its bytes at the same
// address.
void MarisaTrie::Adopt(MemoryChunk image, std::unique_ptr<marisa::Trie> trie, MemoryChunk values,
                       uint64_t width) {
  values_.Free();
  // The old trie is replaced while the image it maps is still held; the image follows.
  trie_ = std::move(trie);
  image_ = std::move(image);
  values_ = std::move(values);
  value_width_ = width;
  serialized_size_ = RecordSize(image_.GetSize(), values_.GetSize());
}

// Writes the parts in the order Load reads them. It stops at the first failed append, so a false
// result may leave part of a record with the persister.
bool MarisaTrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || trie_ == nullptr) return false;
  const uint64_t header[2] = {image_.GetSize(), value_width_};
  return persister->Append(header, sizeof(header)) &&
         buffer_utils::PersistMemoryChunkAligned(image_, 8, persister) &&
         buffer_utils::PersistMemoryChunkAligned(values_, 8, persister);
}

// Being 0 without a trie, this lets a single comparison with a key id cover both a missing trie
// and an id out of range.
uint64_t MarisaTrie::Size() const { return trie_ == nullptr ? 0 : trie_->num_keys(); }

// The caller owns the result and releases it with Destroy(). It has no entry until the first
// successful push.
TrieInterface::Iterator* MarisaTrie::GetKeyIterator(LookupType type) const {
  if (trie_ == nullptr) return nullptr;
  switch (type) {
    case kExactMatch:
      return new ExactMatchIterator(this);
    case kPrefixMatch:
      return new PrefixIterator(this);
    default:
      return nullptr;
  }
}

bool MarisaTrie::GetKey(uint32_t node_id, std::string* key) const {
  // Checked first because marisa throws on a key id out of range. A null `key` makes the call a
  // plain test of the id.
  if (node_id >= Size()) return false;
  if (key != nullptr) {
    marisa::Agent agent;
    agent.set_query(node_id);
    trie_->reverse_lookup(agent);
    key->assign(agent.key().ptr(), agent.key().length());
  }
  return true;
}

bool MarisaTrie::GetValue(uint32_t node_id, uint64_t /*value_index*/, MemoryChunk* value) const {
  // A width of 0 means that the keys were built with empty values, so there is nothing to return.
  // Otherwise key 3 with width 4 has bytes 12 to 15 of the table.
  if (node_id >= Size() || value_width_ == 0) return false;
  // Into the caller's chunk, whose window is moved when it is its own.
  if (value != nullptr && !values_.GetSubChunk(node_id * value_width_, value_width_, value)) {
    *value = MemoryChunk();
  }
  return true;
}

bool MarisaTrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  if (trie_ == nullptr) return false;
  marisa::Agent agent;
  agent.set_query(key.data(), key.size());
  if (!trie_->lookup(agent)) return false;
  // This is a key id, good for GetKey and GetValue but not for the calls that take a traversable
  // node.
  if (node_id != nullptr) *node_id = static_cast<uint32_t>(agent.key().id());
  return true;
}

bool MarisaTrie::GetRootTraversableNodeId(uint32_t* node) const {
  if (Size() == 0 || node == nullptr) return false;
  *node = 0;
  return true;
}

bool MarisaTrie::GetChildrenByTraversableNodeId(uint32_t node, std::vector<std::string>* labels,
                                                std::vector<uint32_t>* children) const {
  if (labels == nullptr || children == nullptr) return false;
  labels->clear();
  children->clear();
  if (trie_ == nullptr) return false;
  marisa::Agent agent;
  agent.set_query(node);
  // The agent remembers its position among the children, so each call gives the next one. A label
  // may be several bytes long, since marisa joins unbranched paths into one edge.
  while (trie_->traverse_by_node_id(agent)) {
    labels->emplace_back(agent.key().ptr(), agent.key().length());
    children->push_back(static_cast<uint32_t>(agent.key().id()));
  }
  // False for a leaf as well as for a missing trie.
  return !children->empty();
}

bool MarisaTrie::ReverseLookupByNodeId(uint32_t node, bool edge_only, std::string* text) const {
  if (trie_ == nullptr || text == nullptr) return false;
  marisa::Agent agent;
  // With the keys "car" and "cart", the node that ends "cart" has the path "cart" and the edge
  // label "t".
  agent.set_reverse_lookup_type(edge_only ? MARISA_EDGE_LABEL : MARISA_NODE_PATH);
  agent.set_query(node);
  if (!trie_->reverse_lookup_by_node_id(agent)) return false;
  text->assign(agent.key().ptr(), agent.key().length());
  return true;
}

bool MarisaTrie::GetKeyByTraversableNodeId(uint32_t node, std::string* path) const {
  return ReverseLookupByNodeId(node, /*edge_only=*/false, path);
}

bool MarisaTrie::GetIncomeEdgeByTraversableNodeId(uint32_t node, std::string* label) const {
  return ReverseLookupByNodeId(node, /*edge_only=*/true, label);
}

bool MarisaTrie::GetNodeIdByTraversableNodeId(uint32_t node, uint32_t* node_id) const {
  if (trie_ == nullptr || node_id == nullptr) return false;
  marisa::Agent agent;
  agent.set_query(node);
  // Leads from a place in the tree to the key id that GetValue takes; false when marisa has no key
  // for the node.
  if (!trie_->lookup_key_id_by_node_id(agent)) return false;
  *node_id = static_cast<uint32_t>(agent.key().id());
  return true;
}

// ---------------------------------------------------------------- the builder

std::unique_ptr<TrieInterface> MarisaTrieBuilder::Build(const Options& options,
                                                        std::vector<Entry>* entries) {
  if (entries == nullptr || entries->empty()) return nullptr;
  // The first entry sets the width for all. If it has no value, the 0 is never used, because the
  // loop refuses that entry at once.
  const uint64_t width = entries->front().values.empty() ? 0 : entries->front().values[0].GetSize();
  for (const Entry& entry : *entries) {
    if (entry.values.size() != 1) {
      LOG(ERROR) << "Each key should contains only 1 value.";
      return nullptr;
    }
    if (entry.values[0].GetSize() != width) {
      LOG(ERROR) << "Length of each value should be same.";
      return nullptr;
    }
  }

  // A `key_order` other than 0 or 1 passes no flags, which leaves the order to marisa's default.
  const int flags = options.key_order == 0   ? MARISA_LABEL_ORDER
                    : options.key_order == 1 ? MARISA_WEIGHT_ORDER
                                             : 0;
  marisa::Keyset keyset;
  auto trie = std::make_unique<marisa::Trie>();
  std::string image_bytes;
  try {
    for (const Entry& entry : *entries) {
      // Weights count only in weight order; otherwise all keys weigh the same. Keys go in by entry
      // order, which the id lookup below depends on.
      keyset.push_back(entry.key.data(), entry.key.size(),
                       options.key_order == 1 ? entry.weight : 1.0f);
    }
    // Besides building the trie, this writes each key's id back into the keyset.
    trie->build(keyset, flags);
    std::ostringstream out;
    marisa::write(out, *trie);
    image_bytes = out.str();
  } catch (const marisa::Exception& e) {
    LOG(ERROR) << "Failed to build a marisa trie: " << e.what();
    return nullptr;
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "Failed to build a marisa trie: out of memory";
    return nullptr;
  }
  const uint64_t num_keys = trie->num_keys();
  // Duplicates are reported but accepted. The entries "a", "a" and "b" give 2 keys; both "a"
  // entries get the same id and the later value is the one kept.
  if (num_keys < entries->size()) {
    LOG(WARNING) << "The key set may contain duplicated entries: "
                 << "input " << entries->size() << " vs. "
                 << "output " << num_keys;
  }
  if (image_bytes.size() != trie->io_size()) {
    LOG(ERROR) << "Invalid louds trie size: " << image_bytes.size() << " vs. expected "
               << trie->io_size();
    return nullptr;
  }
  MemoryChunk image;
  if (!image.Resize(image_bytes.size()) || image.GetBasePointer() == nullptr) {
    LOG(ERROR) << "Failed to allocate size for the generated trie.";
    return nullptr;
  }
  std::memcpy(image.GetBasePointer(), image_bytes.data(), image_bytes.size());

  MemoryChunk values;
  char* value_bytes = nullptr;
  if (width != 0) {
    // `num_keys` is at least 1 here because `entries` is not empty, so the division is valid; it
    // catches a product that would not fit in 64 bits.
    if (width > UINT64_MAX / num_keys || !values.Resize(width * num_keys) ||
        (value_bytes = values.GetBasePointer()) == nullptr) {
      LOG(ERROR) << "Failed to allocate size for the value chunk.";
      return nullptr;
    }
  }
  for (size_t j = 0; j < entries->size(); ++j) {
    Entry& entry = (*entries)[j];
    // marisa assigns ids in its own order, so the value goes to the slot of the key's id and not
    // of the entry's position: id 2 with width 4 starts at byte 8. The id is also handed back to
    // the caller in the entry.
    const size_t key_id = keyset[j].id();
    entry.node_id = static_cast<uint32_t>(key_id);
    if (width != 0) {
      std::memcpy(value_bytes + key_id * width, entry.values[0].GetConstBasePointer(), width);
    }
  }

  // The built trie gives way to one mapped over its image, as a loaded one is.
  try {
    // From here on the trie reads from `image`, so the two have to be handed to Adopt together.
    trie->map(image.GetConstBasePointer(), image.GetSize());
  } catch (const marisa::Exception& e) {
    LOG(ERROR) << "Failed to map the generated trie: " << e.what();
    return nullptr;
  }
  auto built = std::make_unique<MarisaTrie>();
  built->Adopt(std::move(image), std::move(trie), std::move(values), width);
  return built;
}

}  // namespace i18n_input::engine::hmm
