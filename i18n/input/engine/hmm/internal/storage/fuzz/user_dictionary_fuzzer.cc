// Loads arbitrary bytes as a user dictionary file of any version. A file
// that does not load must leave an empty, usable dictionary and a recorded
// error; one that loads must not claim more bytes than it has, answers
// every search, learns and forgets a few words, and (for version 3) writes
// an image that loads back with the same entries and count. The last bytes
// also serve as queries and learned words.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/fuzz/dictionary_fuzz_checks.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

namespace {

std::string Persisted(const UserDictionary& d) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  if (!d.Persist(&persister)) return "";
  if (chunk.GetSize() != d.GetSerializedSizeInBytes()) abort();
  return chunk_bytes::Bytes(chunk);
}

// The sum of the counted entries, as Traverse sees them.
int64_t Entries(const UserDictionary& d, uint32_t* entries) {
  scoped_destroyable_ptr<UserDictionary::TraverseIterator> all(d.Traverse());
  int64_t total = 0;
  *entries = 0;
  for (; all != nullptr && !all->Done(); all->Next()) {
    ++*entries;
    UserDictionary::Entry entry;
    if (all->GetEntry(&entry) && entry.expansion_type != 2) total += entry.count;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  DoubleTrieUserDictionary d;
  d.set_clock([] { return int64_t{20000} * 86400; });
  const auto used = d.LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  if (!used.ok() || !d.is_loaded()) abort();
  if (d.last_load_status().ok()) {
    if (*used > (size + 7) / 8 * 8) abort();
  } else if (d.Size() != 0 || d.GetVersion() != "") {
    abort();
  }
  const absl::string_view query = bytes.substr(size > 8 ? size - 8 : 0);
  dictionary_fuzz::Exercise(d, query);
  uint32_t entries = 0;
  Entries(d, &entries);

  for (size_t i = 0; i + 2 <= query.size(); i += 2) {
    const absl::string_view key = query.substr(i, 2);
    const absl::string_view value = query.substr(0, 1 + i / 2);
    d.AddCount(key, value, 1 + static_cast<int32_t>(i), i % 4 == 0, false, static_cast<int>(i % 3));
    if (i % 4 == 2) d.DecreaseCount(key, value, 2, true, false, 0);
    if (i % 6 == 4) d.Remove(key, value);
  }
  if (d.GetDictionaryCount() < 0) abort();
  dictionary_fuzz::Exercise(d, query);
  d.Compact(d.Size() + 1);

  const std::string image = Persisted(d);
  if (image.empty()) return 0;
  DoubleTrieUserDictionary again;
  if (!again.LoadFromMemoryChunk(chunk_bytes::ChunkOf(image), "").ok() ||
      !again.last_load_status().ok() || again.Size() != d.Size() ||
      again.GetDictionaryCount() != d.GetDictionaryCount() || Persisted(again) != image) {
    abort();
  }
  return 0;
}
