/*
 * Builds a double-array trie whose key values sit in a table indexed by a minimal perfect hash.
 * The hash treats each key as an edge between two probe vertices and tries seeds until the edges
 * form a forest, so that each key can own one vertex. The trie builder sorts and checks the
 * entries, builds the double array and the hash, then uses that hash to place each value, so the
 * hash must be finished before the values are copied.
 */
#include "tools/input_engine/darts_clone/darts_clone_trie_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <utility>

#include "darts_clone/darts.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/hash/murmur.h"

namespace tools::input_engine {

using i18n_input::engine::BitVector;
using i18n_input::engine::MemoryChunk;
using i18n_input::engine::MemoryChunkStoragePersister;
using i18n_input::engine::hmm::DartsCloneTrie;
using i18n_input::engine::hmm::MinimalPerfectHash;

namespace {

constexpr int kMaxSeeds = 1000;

// The selector and rank bits of one seed, or false when the probe pairs of
// the keys hold a cycle (or a pair twice).
bool TrySeed(const std::vector<absl::string_view>& keys, uint64_t seed, uint32_t m,
             std::vector<bool>* selector, std::vector<bool>* rank) {
  const size_t n = keys.size();
  // The first probe falls in [0, m) and the second in [m, 2m), so the two ends of an edge always
  // differ.
  const size_t vertices = size_t{2} * m;
  std::vector<uint32_t> ends(2 * n);
  // Per vertex: its degree and the xor of its edges' numbers, so that a
  // vertex of degree 1 names its one remaining edge.
  std::vector<uint32_t> degree(vertices, 0);
  // With edges 3 and 5 on a vertex the xor is 6; taking out 5 leaves 3, the number of the
  // remaining edge.
  std::vector<uint32_t> edge_xor(vertices, 0);
  for (size_t e = 0; e < n; ++e) {
    const uint64_t h = ZARVOx_util_hash::MurmurHash64WithSeed(keys[e].data(), keys[e].size(), seed);
    ends[2 * e] = static_cast<uint32_t>(h) % m;
    ends[2 * e + 1] = m + static_cast<uint32_t>(h >> 32) % m;
    for (int side = 0; side < 2; ++side) {
      ++degree[ends[2 * e + side]];
      edge_xor[ends[2 * e + side]] ^= static_cast<uint32_t>(e);
    }
  }
  // Peels leaves: each edge is taken by the vertex that is its leaf then.
  std::vector<std::pair<uint32_t, uint32_t>> order;  // (edge, leaf vertex)
  std::deque<uint32_t> leaves;
  for (uint32_t v = 0; v < vertices; ++v) {
    if (degree[v] == 1) leaves.push_back(v);
  }
  while (!leaves.empty()) {
    const uint32_t v = leaves.front();
    leaves.pop_front();
    // The vertex may have lost its last edge while it waited: an edge standing alone queues both
    // of its ends, and the first one takes it.
    if (degree[v] != 1) continue;
    const uint32_t e = edge_xor[v];
    order.emplace_back(e, v);
    for (int side = 0; side < 2; ++side) {
      const uint32_t u = ends[2 * e + side];
      --degree[u];
      edge_xor[u] ^= e;
      if (degree[u] == 1) leaves.push_back(u);
    }
  }
  // The vertices of a cycle keep degree 2 or more and never become leaves, so their edges are
  // missing from the order. Equal keys share both ends under any seed and always fail here.
  if (order.size() != n) return false;
  // In reverse peeling order each leaf is still free: its bit makes the xor
  // of the edge's two bits choose it.
  selector->assign(vertices, false);
  rank->assign(vertices, false);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const uint32_t e = it->first;
    const uint32_t leaf = it->second;
    // The other end's bit is already final, since any edge that end owns was peeled later and so
    // is handled earlier here. The xor must be 0 for a leaf in the first half and 1 in the second:
    // if the other bit is 1, the leaf gets 1 in the first half and 0 in the second.
    const uint32_t other = ends[2 * e] == leaf ? ends[2 * e + 1] : ends[2 * e];
    (*selector)[leaf] = (*selector)[other] != (leaf >= m);
    (*rank)[leaf] = true;
  }
  return true;
}

bool ToBitVector(const std::vector<bool>& bits, BitVector* out) {
  for (bool bit : bits) {
    if (!out->push_back(bit)) return false;
  }
  return out->build(false, false);
}

}  // namespace

MinimalPerfectHash BuildMinimalPerfectHash(const std::vector<absl::string_view>& keys,
                                           uint64_t seed) {
  // Rounds 1.2 n up in integers: 10 keys give 12 and 3 keys give 4. The minimum of 1 keeps the
  // modulo in TrySeed defined when there are no keys.
  const uint32_t m = std::max<uint32_t>(1, static_cast<uint32_t>((keys.size() * 6 + 4) / 5));
  std::vector<bool> selector_bits, rank_bits;
  for (int attempt = 0; attempt < kMaxSeeds; ++attempt, ++seed) {
    if (!TrySeed(keys, seed, m, &selector_bits, &rank_bits)) continue;
    BitVector selector, rank;
    // A bit vector that cannot be built ends the search, as another seed would not help; the
    // result is then the hash that is not loaded.
    if (!ToBitVector(selector_bits, &selector) || !ToBitVector(rank_bits, &rank)) break;
    // The seed that worked goes into the hash, because lookups must probe with the same one.
    return MinimalPerfectHash(seed, m, std::move(selector), std::move(rank));
  }
  return MinimalPerfectHash();
}

std::unique_ptr<DartsCloneTrie> BuildDartsCloneTrie(std::vector<DartsCloneEntry> entries,
                                                    uint64_t value_width, uint64_t seed) {
  // darts-clone takes its keys in unsigned byte order.
  std::sort(entries.begin(), entries.end(),
            [](const DartsCloneEntry& a, const DartsCloneEntry& b) { return a.key < b.key; });
  // These pointers and the views in keys refer to the strings in entries, which must not be moved
  // or changed from here on.
  std::vector<const char*> key_pointers;
  std::vector<size_t> lengths;
  std::vector<Darts::DoubleArray::value_type> stored_values;
  std::vector<absl::string_view> keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DartsCloneEntry& entry = entries[i];
    // After sorting, equal keys are neighbours, so comparing with the previous entry finds every
    // duplicate.
    if ((i > 0 && entry.key == entries[i - 1].key) || entry.value.size() != value_width ||
        entry.key.find('\0') != std::string::npos || entry.stored_value < 0) {
      return nullptr;
    }
    key_pointers.push_back(entry.key.c_str());
    lengths.push_back(entry.key.size());
    stored_values.push_back(entry.stored_value);
    if (entry.stored_value == 0) keys.push_back(entry.key);
  }
  Darts::DoubleArray array;
  try {
    if (array.build(key_pointers.size(), key_pointers.data(), lengths.data(),
                    stored_values.data()) != 0) {
      return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  const MinimalPerfectHash hash = BuildMinimalPerfectHash(keys, seed);
  MemoryChunk hash_bytes;
  MemoryChunkStoragePersister hash_persister(&hash_bytes);
  if (!hash.Persist(&hash_persister)) return nullptr;

  MemoryChunk units;
  const size_t unit_bytes = array.size() * array.unit_size();
  if (!units.Resize(unit_bytes)) return nullptr;
  std::memcpy(units.GetBasePointer(), array.array(), unit_bytes);
  MemoryChunk values;
  // One slot of value_width bytes for each key that counts; the other entries get none.
  if (!values.Resize(keys.size() * value_width)) return nullptr;
  for (const DartsCloneEntry& entry : entries) {
    // The hash knows only the keys it was built from. For another entry it could return a slot
    // that belongs to a key, and the copy would overwrite that key's value.
    if (entry.stored_value != 0 || value_width == 0) continue;
    const uint32_t slot = hash.GetMinimalPerfectHash(entry.key.data(), entry.key.size());
    // With a width of 5, slot 2 takes bytes 10 to 14.
    std::memcpy(values.GetBasePointer() + slot * value_width, entry.value.data(), value_width);
  }
  auto trie =
      std::make_unique<DartsCloneTrie>(value_width, keys.size(), units, hash_bytes, values);
  // The trie is handed out only if it reports the expected number of keys and a serialized size
  // other than 0.
  return trie->Size() == keys.size() && trie->GetSerializedSizeInBytes() != 0 ? std::move(trie)
                                                                              : nullptr;
}

}  // namespace tools::input_engine
