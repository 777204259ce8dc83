// Loads arbitrary bytes as a downloaded WordIDTable image, with and without
// class ids, and as FlatVector<32> and FlatVector<64> records. What loads is
// asked for every id it could know, the words of its trie and a few class
// words, and must persist exactly the bytes it says it takes. The chunk is
// an exact-size heap block.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

namespace chunk_bytes = i18n_input::engine::chunk_bytes;
using i18n_input::engine::MemoryChunk;
using i18n_input::engine::hmm::FlatVector;
using i18n_input::engine::hmm::WordIDTable;

constexpr uint32_t kMaxIds = 4096;

void CheckTable(const MemoryChunk& chunk, bool with_class_ids) {
  WordIDTable table(with_class_ids);
  const auto used = table.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return;
  if (*used > chunk.GetSize()) abort();
  std::string word;
  for (uint32_t id = 0; id < kMaxIds; ++id) {
    if (table.GetWordString(id, &word)) table.GetWordId(word);
  }
  for (int type = 0; type < 8; ++type) {
    const uint32_t id = table.GetSpecialWordID(static_cast<WordIDTable::SpecialWordIDType>(type));
    table.GetWordString(id, &word);
    table.GetWordString(id + 1, &word);
  }
  for (const char* w : {"!!!CLSTR_-0-0", "!!!CLSTR_-0-7", "!!!CLSTR_-0-", "a", ""}) {
    table.GetWordId(w);
  }
  if (table.word_trie() != nullptr) {
    for (uint32_t node = 0; node < table.word_trie()->Size() && node < kMaxIds; ++node) {
      if (table.word_trie()->GetKey(node, &word)) table.GetWordId(word);
    }
  }
  if (chunk_bytes::PersistedBytes(table).size() != table.GetSerializedSizeInBytes()) abort();
}

template <int W>
void CheckVector(const MemoryChunk& chunk) {
  FlatVector<W> v;
  const uint64_t used = v.Load(chunk);
  if (used == 0) return;
  if (used > chunk.GetSize() || used != v.GetSerializedSizeInBytes()) abort();
  typename FlatVector<W>::Word value;
  for (uint64_t i = 0; i < v.size() && i < kMaxIds; ++i) {
    if (!v.at(i, &value) || (value & ~v.mask()) != 0) abort();
  }
  if (v.at(v.size(), &value)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryChunk chunk =
      chunk_bytes::ChunkOf(absl::string_view(reinterpret_cast<const char*>(data), size));
  CheckTable(chunk, false);
  CheckTable(chunk, true);
  CheckVector<32>(chunk);
  CheckVector<64>(chunk);
  return 0;
}
