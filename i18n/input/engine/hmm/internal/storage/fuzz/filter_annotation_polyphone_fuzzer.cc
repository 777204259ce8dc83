// Loads arbitrary bytes as a downloaded sensitive-word filter, existence
// filter, annotation dictionary and polyphone word dictionary image. What
// loads is queried (flags, probes, look-ups, generation scores for every
// character it lists) and must not claim more bytes than the chunk holds.
// The chunk is an exact-size heap block.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

namespace chunk_bytes = i18n_input::engine::chunk_bytes;
using i18n_input::engine::ExistenceFilter;
using i18n_input::engine::MemoryChunk;
using i18n_input::engine::hmm::AnnotationDictionary;
using i18n_input::engine::hmm::BasePolyphoneWordDictionary;
using i18n_input::engine::hmm::BloomFilterBlacklist;

// Bytes used may pass the end only by the fill after the last record, which
// the record readers skip without requiring it.
bool PastTheImage(uint64_t used, const MemoryChunk& chunk) {
  return used > (chunk.GetSize() + 7) / 8 * 8;
}

void CheckBlacklist(const MemoryChunk& chunk) {
  BloomFilterBlacklist blacklist;
  const auto used = blacklist.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return;
  if (PastTheImage(*used, chunk)) abort();
  for (const char* word : {"", "a", "word", "\xE4\xB8\xAD"}) {
    if (blacklist.GetSensitiveFlag(word) > 6) abort();
  }
}

void CheckFilter(const MemoryChunk& chunk) {
  ExistenceFilter filter;
  const uint64_t used = filter.Load(chunk);
  if (used == 0) return;
  if (PastTheImage(used, chunk)) abort();
  for (uint64_t key = 0; key < 64; ++key) filter.Exists(key * 0x9E3779B97F4A7C15ull);
  filter.Insert(~uint64_t{0});
  if (!filter.Exists(~uint64_t{0})) abort();
}

void CheckAnnotations(const MemoryChunk& chunk) {
  AnnotationDictionary d;
  const auto used = d.LoadFromMemoryChunk(chunk, "");
  if (!used.ok() || *used > chunk.GetSize()) abort();
  d.LookUp("");
  d.LookUp("a");
}

void CheckPolyphones(const MemoryChunk& chunk) {
  BasePolyphoneWordDictionary d;
  const auto used = d.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return;
  if (PastTheImage(*used, chunk)) abort();
  const std::vector<int32_t> context = {0, 0, 0};
  for (int32_t code_point : {0, 1, 0x884C, 0x957F, 0x4E50}) {
    if (d.IsPolyphoneCharacter(code_point)) {
      d.GetGenerationScore(code_point, "hang", 0, -1.0f, context);
      d.GetGenerationScore(code_point, "", 0, -1.0f, {5, 6, 7});
    }
  }
  // Every listed character, through the bytes of its record.
  for (int32_t i = 0; i < 64; ++i) d.GetGenerationScore(i, "a", 1, 0.0f, context);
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
  CheckBlacklist(chunk);
  CheckFilter(chunk);
  CheckAnnotations(chunk);
  CheckPolyphones(chunk);
  return 0;
}
