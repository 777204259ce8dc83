// Loads arbitrary bytes as a downloaded MarisaTrie record and, when they
// load, runs every search the engine makes over it: keys and values by key
// id, lookups by key, a walk over the tree by node id, the key iterators and
// the breadth-first iterators (with and without a wildcard byte) over
// queries taken from the input's last bytes. Any input must end in a refused
// load or complete searches: never a crash, a read outside the chunk (an
// exact-size heap block) or an endless loop. The image check makes the
// searches safe, not right: a damaged image that passes it (a cache entry
// in another's place, two children with one label) may make a lookup find
// another key, so only what holds for any checked image is required: ids
// below Size(), values inside the chunk, a node's path read back through
// its key id.
#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::hmm::BFSIteratorInput;
using i18n_input::engine::hmm::MarisaTrie;
using i18n_input::engine::hmm::scoped_destroyable_ptr;
using i18n_input::engine::hmm::TrieInterface;

constexpr uint32_t kMaxKeys = 512;
constexpr uint32_t kMaxNodes = 2048;

void CheckKeys(const MarisaTrie& trie, const MemoryChunk& chunk) {
  for (uint32_t id = 0; id < trie.Size() && id < kMaxKeys; ++id) {
    std::string key;
    uint32_t back;
    if (!trie.GetKey(id, &key) || (trie.GetNodeId(key, &back) && back >= trie.Size())) abort();
    MemoryChunk value;
    if (trie.GetValue(id, 0, &value) && value.GetSize() != 0 &&
        (value.GetConstBasePointer() < chunk.GetConstBasePointer() ||
         value.GetConstBasePointer() + value.GetSize() >
             chunk.GetConstBasePointer() + chunk.GetSize())) {
      abort();
    }
  }
}

void WalkTree(const MarisaTrie& trie) {
  uint32_t root;
  if (!trie.GetRootTraversableNodeId(&root)) return;
  std::vector<uint32_t> queue = {root};
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  for (size_t i = 0; i < queue.size() && queue.size() < kMaxNodes; ++i) {
    std::string path, label;
    if (!trie.GetKeyByTraversableNodeId(queue[i], &path) ||
        !trie.GetIncomeEdgeByTraversableNodeId(queue[i], &label)) {
      abort();
    }
    uint32_t key_id;
    if (trie.GetNodeIdByTraversableNodeId(queue[i], &key_id)) {
      std::string key;
      if (!trie.GetKey(key_id, &key) || key != path) abort();
    }
    if (!trie.GetChildrenByTraversableNodeId(queue[i], &labels, &children)) continue;
    for (uint32_t child : children) queue.push_back(child);
  }
}

void PushSegments(const MarisaTrie& trie, TrieInterface::LookupType type,
                  absl::string_view query) {
  scoped_destroyable_ptr<TrieInterface::Iterator> it(trie.GetKeyIterator(type));
  for (size_t at = 0; at < query.size();) {
    const size_t length = 1 + static_cast<uint8_t>(query[at]) % 3;
    if (!it->Push(query.substr(at, length))) break;
    at += length;
    int entries = 0;
    for (; !it->Done() && entries < 64; it->Next(), ++entries) {
      std::string key;
      uint32_t id;
      if (!it->GetKey(&key) || !it->GetNodeId(&id) || id >= trie.Size()) abort();
    }
  }
  while (it->Pop()) {
  }
}

void SearchBreadthFirst(const MarisaTrie& trie, int32_t lookup_type, int32_t wildcard,
                        absl::string_view query) {
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = lookup_type;
  options.wildcard = wildcard;
  scoped_destroyable_ptr<TrieInterface::BFSIterator> it(trie.GetBFSIterator(options));
  int32_t end = 0;
  for (size_t at = 0; at < query.size() && end < 12; ++end) {
    // Two inputs end at each position: one byte and two bytes long.
    for (size_t length = 1; length <= 2 && at + length <= query.size(); ++length) {
      BFSIteratorInput input;
      input.start = end;
      input.end = end + 1;
      input.key = query.substr(at, length);
      input.edge_index = static_cast<int32_t>(length);
      it->Add(input);
    }
    at += 1;
    int entries = 0;
    for (it->PrepareEntries(end + 1); !it->Done() && entries < 64; it->Next(), ++entries) {
      std::string key;
      uint32_t id;
      MemoryChunk value;
      if (!it->GetKey(&key) || !it->GetNodeId(&id) || id >= trie.Size()) abort();
      it->GetValue(&value);
    }
  }
}

}  // namespace

// Refused inputs log why; the fuzzer needs no logs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const MemoryChunk chunk = i18n_input::engine::chunk_bytes::ChunkOf(bytes);
  MarisaTrie trie;
  const uint64_t used = trie.Load(chunk);
  if (used == 0) return 0;
  if (used > size || used != trie.GetSerializedSizeInBytes()) abort();
  CheckKeys(trie, chunk);
  WalkTree(trie);
  // The queries: the input's last bytes (after the record, when it leaves
  // some), so that the fuzzer can aim them at the keys.
  const absl::string_view query = bytes.substr(size - std::min<size_t>(size - used, 24));
  PushSegments(trie, TrieInterface::kExactMatch, query);
  PushSegments(trie, TrieInterface::kPrefixMatch, query);
  for (int32_t wildcard : {-1, static_cast<int32_t>('?')}) {
    SearchBreadthFirst(trie, TrieInterface::kExactMatch, wildcard, query);
    SearchBreadthFirst(trie, TrieInterface::kPrefixMatch, wildcard, query);
  }
  return 0;
}
