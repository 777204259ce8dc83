// Loads arbitrary bytes as a downloaded SingleTrieStaticDictionary image and
// as an EncodedSingleTrieStaticDictionary image (the single-trie image, then
// a named encoding record); the last bytes also serve as queries. What loads
// is searched every way the engine searches it (dictionary_fuzz_checks.h),
// lexicon view included. The chunk is an exact-size heap block.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/fuzz/dictionary_fuzz_checks.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

template <typename D>
void Check(const i18n_input::engine::MemoryChunk& chunk, absl::string_view query) {
  D d;
  const auto used = d.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return;
  if (*used > chunk.GetSize()) abort();
  i18n_input::engine::hmm::dictionary_fuzz::Exercise(d, query);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto chunk = i18n_input::engine::chunk_bytes::ChunkOf(bytes);
  const absl::string_view query = bytes.substr(size > 8 ? size - 8 : 0);
  Check<i18n_input::engine::hmm::SingleTrieStaticDictionary>(chunk, query);
  Check<i18n_input::engine::hmm::EncodedSingleTrieStaticDictionary>(chunk, query);
  return 0;
}
