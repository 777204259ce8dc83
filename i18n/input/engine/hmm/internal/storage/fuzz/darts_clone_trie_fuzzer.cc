// Loads arbitrary bytes as a downloaded darts-clone trie record, as a
// minimal-perfect-hash record and as a variable-value-length trie record,
// and queries what loads: exact, wildcard and breadth-first searches, value
// reads and edits (of a variable-value-length trie over an editable inner
// trie). What loads must persist back to its size; no search may read
// outside the bytes (the chunk is an exact-size heap block, so the address
// sanitizer sees any overrun).
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using namespace i18n_input::engine::hmm;  // NOLINT: a small program
namespace chunk_bytes = i18n_input::engine::chunk_bytes;

// Stops through abort() rather than assert, so the checks also hold in builds with NDEBUG.
void Require(bool condition) {
  if (!condition) abort();
}

// Short keys cut from the input, and a few fixed ones.
std::vector<std::string> KeysFrom(absl::string_view bytes) {
  std::vector<std::string> keys = {"", "a", "ab", "x?", "??", "b*"};
  for (size_t at = 0; at + 1 < bytes.size() && keys.size() < 16; at += 29) {
    // For a byte below 128 the length is 1 to 5: 'a' is 97 and 97 % 5 is 2, so three bytes are
    // taken. substr clips a key that would run past the end.
    keys.emplace_back(bytes.substr(at, 1 + bytes[at] % 5));
  }
  return keys;
}

void Search(const TrieInterface& trie, const std::vector<std::string>& keys) {
  MemoryChunk value;
  std::string key;
  uint32_t id;
  for (const std::string& k : keys) {
    // id is set only when GetNodeId succeeds, so the value is read only then.
    if (trie.GetNodeId(k, &id)) trie.GetValue(id, 0, &value);
    TrieInterface::IteratorOptions options;
    for (auto type : {TrieInterface::kExactMatch, TrieInterface::kPrefixMatch,
                      TrieInterface::kWildcardMatch}) {
      options.lookup_type = type;
      options.wildcard = "*";
      options.wildcard_candidates = {"a", "b", k};
      scoped_destroyable_ptr<TrieInterface::Iterator> it(trie.GetKeyIteratorWithOptions(options));
      if (it == nullptr) continue;
      // The iterator is not reset between segments: each Push after the first lands on one that
      // has run to its end or stopped after 100 entries. With 16 keys, 3 lookup types and 3
      // segments, that makes at most 144 walks and 14,400 entries.
      for (const std::string& segment : {k, std::string("*"), k}) {
        it->Push(segment);
        for (int n = 0; !it->Done() && n < 100; ++n, it->Next()) {
          it->GetKey(&key);
          it->GetValue(&value);
        }
      }
      it->Pop();
    }
  }
  // No key byte can equal -1, so the first pass matches without a wildcard; the second gives the
  // '?' in the fixed keys its meaning.
  for (int32_t wildcard : {-1, static_cast<int32_t>('?')}) {
    TrieInterface::BFSIteratorOptions options;
    options.wildcard = wildcard;
    options.wildcard_min_byte = 'a';
    options.wildcard_max_byte = 'z';
    scoped_destroyable_ptr<TrieInterface::BFSIterator> it(trie.GetBFSIterator(options));
    if (it == nullptr) continue;
    for (size_t i = 0; i < keys.size(); ++i) {
      BFSIteratorInput input;
      input.start = static_cast<int32_t>(i % 3);
      input.end = input.start + 1;
      input.key = keys[i];
      it->Add(input);
    }
    for (int32_t p = 1; p <= 3; ++p) {
      int n = 0;
      for (it->PrepareEntries(p); !it->Done() && n < 500; ++n, it->Next()) {
        // An iterator that is not done must have both a key and a node id. The value may be
        // absent, so its result is not checked.
        Require(it->GetKey(&key) && it->GetNodeId(&id));
        it->GetValue(&value);
      }
    }
  }
}

void CheckPerfectHash(const MemoryChunk& chunk, const std::vector<std::string>& keys) {
  MinimalPerfectHash hash;
  const uint64_t used = hash.Load(chunk);
  if (used == 0) return;
  // used may be less than the chunk, since bytes after the record are allowed.
  Require(used <= chunk.GetSize() && used == hash.GetSerializedSizeInBytes());
  for (const std::string& k : keys) {
    // The keys need not belong to the set the hash was made for, so only the range of the result
    // is checked, with Size() itself let through.
    Require(hash.GetMinimalPerfectHash(k.data(), k.size()) <= hash.Size());
  }
}

void CheckDartsCloneTrie(const MemoryChunk& chunk, const std::vector<std::string>& keys) {
  DartsCloneTrie trie;
  const uint64_t used = trie.Load(chunk);
  if (used == 0) return;
  Require(used <= chunk.GetSize() && used == trie.GetSerializedSizeInBytes());
  // Only the length is compared, not the bytes.
  Require(chunk_bytes::PersistedBytes(trie).size() == used);
  Search(trie, keys);
}

void CheckVariableValueLengthTrie(const MemoryChunk& chunk, const std::vector<std::string>& keys) {
  VariableValueLengthTrie trie;
  const uint64_t used = trie.Load(chunk);
  if (used == 0) return;
  // Persisted length is held against the size the trie reports, not against used, which only has
  // to fit in the chunk.
  Require(used <= chunk.GetSize() && chunk_bytes::PersistedBytes(trie).size() ==
                                         trie.GetSerializedSizeInBytes());
  Search(trie, keys);
  scoped_destroyable_ptr<TrieInterface::Editor> editor(trie.Edit());
  // A trie that gives no editor has still been searched once above.
  if (editor == nullptr) return;
  for (const std::string& k : keys) {
    if (!trie.IsValidKey(k) || k.empty()) continue;
    // The value is the key's own bytes, so its length varies, and Update then replaces it with
    // four bytes: "a" goes from one byte to four. Neither result is checked, so a refused edit is
    // no failure.
    editor->Add(k, chunk_bytes::ChunkOf(k), nullptr, nullptr);
    editor->Update(k, chunk_bytes::ChunkOf("1234"));
  }
  // The last key may be one the loop skipped, so Remove can also meet a key that was not added.
  // The search after it runs over the edited trie while the editor is still alive.
  editor->Remove(keys.back());
  Search(trie, keys);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer calls this once before the first input. Messages below FATAL are dropped, as
  // rejected inputs could otherwise flood the output, and the rest go to stderr instead of log
  // files.
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const MemoryChunk chunk = chunk_bytes::ChunkOf(bytes);
  const std::vector<std::string> keys = KeysFrom(bytes);
  // The same bytes are tried as each of the three formats; a check whose Load returns 0 just
  // returns, so the next still runs.
  CheckPerfectHash(chunk, keys);
  CheckDartsCloneTrie(chunk, keys);
  CheckVariableValueLengthTrie(chunk, keys);
  return 0;
}
