// Loads arbitrary bytes as a user dictionary file of any version, in both
// variants (double-trie and single-trie). A file
// that does not load must leave an empty, usable dictionary and a recorded
// error; one that loads must not claim more bytes than it has, answers
// every search, learns and forgets a few words, and (for version 3) writes
// an image that loads back with the same entries and count. The last bytes
// also serve as queries and learned words.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

// Reads every entry, deletion records included.
void TraverseAll(const UserDictionary& d) {
  scoped_destroyable_ptr<UserDictionary::TraverseIterator> all(d.Traverse());
  for (; all != nullptr && !all->Done(); all->Next()) {
    UserDictionary::Entry entry;
    all->GetEntry(&entry);
  }
}

void Check(const std::string& class_name, absl::string_view bytes) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(class_name);
  auto* d = dynamic_cast<UserDictionary*>(model.get());
  if (d == nullptr) abort();
  d->set_clock([] { return int64_t{20000} * 86400; });
  const auto used = d->LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  if (!used.ok() || !d->is_loaded()) abort();
  if (d->last_load_status().ok()) {
    if (*used > (bytes.size() + 7) / 8 * 8) abort();
  } else if (d->Size() != 0 || d->GetVersion() != "") {
    abort();
  }
  const absl::string_view query = bytes.substr(bytes.size() > 8 ? bytes.size() - 8 : 0);
  dictionary_fuzz::Exercise(*d, query);
  TraverseAll(*d);

  for (size_t i = 0; i + 2 <= query.size(); i += 2) {
    const absl::string_view key = query.substr(i, 2);
    const absl::string_view value = query.substr(0, 1 + i / 2);
    d->AddCount(key, value, 1 + static_cast<int32_t>(i), i % 4 == 0, false,
                static_cast<int>(i % 3));
    if (i % 4 == 2) d->DecreaseCount(key, value, 2, true, false, 0);
    if (i % 6 == 4) d->Remove(key, value);
  }
  if (d->GetDictionaryCount() < 0) abort();
  dictionary_fuzz::Exercise(*d, query);
  d->Compact(d->Size() + 1);

  const std::string image = Persisted(*d);
  if (image.empty()) return;
  std::unique_ptr<DataModelInterface> again_model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(class_name);
  auto* again = dynamic_cast<UserDictionary*>(again_model.get());
  if (!again->LoadFromMemoryChunk(chunk_bytes::ChunkOf(image), "").ok() ||
      !again->last_load_status().ok() || again->Size() != d->Size() ||
      again->GetDictionaryCount() != d->GetDictionaryCount() || Persisted(*again) != image) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* class_name : {"DoubleTrieUserDictionary", "SingleTrieUserDictionary"}) {
    Check(class_name, bytes);
  }
  return 0;
}
