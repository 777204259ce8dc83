// Loads arbitrary bytes as a downloaded DATrie image and, when it loads,
// queries, edits, persists and reloads it. The bytes are loaded as they
// are, and again with their checksum made right, so that the structure
// checks behind the checksum are reached. Every loaded image must pass the
// trie's own structure check, stay valid through edits and read back equal;
// nothing may read outside the bytes (the chunk is an exact-size heap
// block, so the address sanitizer sees any overrun).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "crc/checksummer.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::hmm::BFSIteratorInput;
using i18n_input::engine::hmm::DATrie;
using i18n_input::engine::hmm::scoped_destroyable_ptr;
using i18n_input::engine::hmm::TrieInterface;

void Require(bool condition) {
  if (!condition) abort();
}

// The bytes with the checksum that their header and cells call for.
std::string Resealed(absl::string_view bytes) {
  std::string image(bytes);
  if (image.size() < DATrie::kCellsOffset) return image;
  uint32_t num_cells;
  std::memcpy(&num_cells, &image[DATrie::kHeaderOffset + 12], 4);
  const uint64_t end = DATrie::kCellsOffset + uint64_t{8} * num_cells;
  if (end > image.size()) return image;
  i18n_input::engine::Checksummer checksummer(64);
  checksummer.Extend(image.data() + 16, end - 16);
  std::memcpy(&image[8], &checksummer.lo, 8);
  return image;
}

// Short keys cut from the input, for queries and edits.
std::vector<std::string> KeysFrom(absl::string_view bytes) {
  std::vector<std::string> keys = {"", "a", "ab", "abc"};
  for (size_t at = DATrie::kCellsOffset; at + 1 < bytes.size() && keys.size() < 12; at += 37) {
    keys.emplace_back(bytes.substr(at, 1 + bytes[at] % 5));
  }
  return keys;
}

void Query(const DATrie& trie, const std::vector<std::string>& keys) {
  const uint32_t num_cells = trie.header().num_cells;
  std::string key;
  MemoryChunk value;
  uint32_t node_id;
  uint64_t leaves = 0;
  for (uint32_t id = 0; id <= num_cells; ++id) {
    if (trie.GetValue(id, 0, &value)) {
      ++leaves;
      Require(value.GetSize() == 4);
      Require(trie.GetKey(id, &key));
      Require(trie.GetNodeId(key, &node_id) && node_id == id);
    }
    std::vector<std::string> labels;
    std::vector<uint32_t> children;
    trie.GetChildrenByTraversableNodeId(id, &labels, &children);
    Require(labels.size() == children.size());
    trie.GetKeyByTraversableNodeId(id, &key);
    trie.GetIncomeEdgeByTraversableNodeId(id, &key);
    trie.GetNodeIdByTraversableNodeId(id, &node_id);
  }
  Require(leaves == trie.Size());
  for (const std::string& k : keys) {
    for (auto type : {TrieInterface::kExactMatch, TrieInterface::kPrefixMatch}) {
      scoped_destroyable_ptr<TrieInterface::Iterator> it(trie.GetKeyIterator(type));
      it->Push(k);
      for (int n = 0; !it->Done() && n < 2000; ++n, it->Next()) it->GetKey(&key);
    }
    int n = 0;
    for (uint32_t leaf = trie.PrefixFindLastValue(k, nullptr); leaf != 0 && n < 2000; ++n) {
      leaf = trie.PrefixFindPrevValue(k, leaf, nullptr);
    }
    std::string pattern = k;
    if (!pattern.empty()) pattern[0] = static_cast<char>(trie.header().wildcard);
    n = 0;
    for (uint32_t leaf = trie.FindFirstValue(pattern, nullptr); leaf != 0 && n < 2000; ++n) {
      leaf = trie.FindNextValue(pattern, leaf, nullptr);
    }
    n = 0;
    for (uint32_t leaf = trie.FindLastValue(pattern, nullptr); leaf != 0 && n < 2000; ++n) {
      leaf = trie.FindPrevValue(pattern, leaf, nullptr);
    }
  }
  for (int32_t type : {0, 1}) {
    for (int32_t wildcard : {-1, static_cast<int32_t>(trie.header().wildcard)}) {
      TrieInterface::BFSIteratorOptions options;
      options.lookup_type = type;
      options.wildcard = wildcard;
      options.allow_duplicate = true;
      scoped_destroyable_ptr<TrieInterface::BFSIterator> it(trie.GetBFSIterator(options));
      for (size_t i = 0; i < keys.size(); ++i) {
        BFSIteratorInput input;
        input.start = static_cast<int32_t>(i % 3);
        input.end = input.start + 1 + static_cast<int32_t>(i % 2);
        input.key = keys[i];
        it->Add(input);
      }
      for (int32_t p = 1; p <= 4; ++p) {
        int n = 0;
        for (it->PrepareEntries(p); !it->Done() && n < 2000; ++n, it->Next()) {
          uint32_t id;
          std::vector<i18n_input::engine::lib::lattice::EdgeStub> path;
          Require(it->GetStatusId(&id) && it->GetReversedLatticeEdgePath(id, &path));
          it->GetKey(&key);
        }
      }
    }
  }
}

std::string Image(const DATrie& trie) {
  MemoryChunk chunk;
  i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  Require(trie.Persist(&persister));
  return i18n_input::engine::chunk_bytes::Bytes(chunk);
}

void Exercise(absl::string_view bytes) {
  DATrie trie;
  const uint64_t used = trie.Load(i18n_input::engine::chunk_bytes::ChunkOf(bytes));
  if (used == 0) return;
  Require(used <= bytes.size() && trie.IsValid());
  const std::vector<std::string> keys = KeysFrom(bytes);
  Query(trie, keys);
  // Edits of a loaded image, as a user dictionary's.
  for (size_t i = 0; i < keys.size(); ++i) {
    const int32_t value = static_cast<int32_t>(i);
    if (i % 3 == 2) {
      trie.RemoveKey(keys[i]);
      Require(!trie.GetValue(keys[i], nullptr));
    } else if (trie.AddKeyValue(keys[i], value, nullptr, nullptr)) {
      int32_t found;
      Require(trie.GetValue(keys[i], &found) && found == value);
    }
  }
  Require(trie.IsValid());
  const std::string image = Image(trie);
  DATrie reloaded;
  Require(reloaded.Load(i18n_input::engine::chunk_bytes::ChunkOf(image)) == image.size());
  Require(reloaded.Equals(trie));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  Exercise(bytes);
  Exercise(Resealed(bytes));
  return 0;
}
