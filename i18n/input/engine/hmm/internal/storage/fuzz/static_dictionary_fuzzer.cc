// Loads arbitrary bytes as a downloaded StaticDictionary image (the last
// bytes also serve as queries) and, when it loads, runs every search over it
// (dictionary_fuzz_checks.h). The chunk is an exact-size heap block, so the
// address sanitizer sees any read past it.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/fuzz/dictionary_fuzz_checks.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto chunk = i18n_input::engine::chunk_bytes::ChunkOf(bytes);
  i18n_input::engine::hmm::StaticDictionary d;
  const auto used = d.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return 0;
  if (*used > size) abort();
  i18n_input::engine::hmm::dictionary_fuzz::Exercise(d, bytes.substr(size > 8 ? size - 8 : 0));
  return 0;
}
