// Reads arbitrary bytes as a downloaded bit-vector record and as a phrase
// table image. A record that loads must answer every rank and select query
// exactly as a plain count over its bits does (its indexes were checked
// against them), persist back to the same bytes, and never read outside the
// chunk; a phrase table that loads must hand out only phrases inside it. The
// chunk is an exact-size heap block, so the address sanitizer sees any
// overrun.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::BitVector;
using i18n_input::engine::FixedPhraseTable;
using i18n_input::engine::MemoryChunk;
using i18n_input::engine::MemoryChunkStoragePersister;
namespace chunk_bytes = i18n_input::engine::chunk_bytes;

// The most bits whose every answer is checked per input.
constexpr size_t kMaxCheckedBits = 1 << 14;

void CheckBitVector(const MemoryChunk& chunk) {
  BitVector v;
  const uint64_t used = v.Load(chunk);
  if (used == 0) return;
  if (used > chunk.GetSize() || used != v.GetSerializedSizeInBytes()) abort();
  // The length and the image persist as they were read (the fill is
  // written as zeros).
  uint64_t length;
  std::memcpy(&length, chunk.GetConstBasePointer(), sizeof(length));
  MemoryChunk persisted;
  MemoryChunkStoragePersister persister(&persisted);
  if (!v.Persist(&persister) || persisted.GetSize() != used ||
      std::memcmp(persisted.GetConstBasePointer(), chunk.GetConstBasePointer(), 8 + length) != 0) {
    abort();
  }
  const size_t n = v.size() < kMaxCheckedBits ? v.size() : kMaxCheckedBits;
  size_t ones = 0, zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (v.has_rank_index() && v.rank1(i) != ones) abort();
    if (v[i]) {
      if (v.has_select1_index() && v.select1(ones) != i) abort();
      ++ones;
    } else {
      if (v.has_select0_index() && v.select0(zeros) != i) abort();
      ++zeros;
    }
  }
  if (n == v.size() && ones != v.num_1s()) abort();
  // Past the end: answers without reads outside the vector.
  if (v.has_rank_index() && v.rank1(v.size()) != v.num_1s()) abort();
  if (v.select0(v.num_0s()) != v.size() || v.select1(v.num_1s()) != v.size()) abort();
}

void CheckPhraseTable(const MemoryChunk& chunk) {
  FixedPhraseTable table;
  const uint64_t used = table.Load(chunk);
  if (used == 0) return;
  if (used > chunk.GetSize() || used != table.GetSerializedSizeInBytes()) abort();
  const char* begin = chunk.GetConstBasePointer();
  uint32_t offset = 0, length = 0;
  for (uint64_t i = 0; i < table.Size() && i < 4096; ++i) {
    const char* data = nullptr;
    if (!table.GetPhrase(offset, &data, &length)) abort();
    if (data < begin || data + length > begin + chunk.GetSize()) abort();
    offset += length;
  }
  if (table.GetPhrase(static_cast<uint32_t>(table.GetSerializedSizeInBytes()), nullptr, nullptr)) {
    abort();  // past the phrases
  }
  // A first addition copies the phrases out of the chunk.
  const std::string phrase(length, 'x');
  if (length != 0 && !table.AddPhrase(phrase.data(), length, nullptr)) abort();
}

}  // namespace

// Refused inputs log why; the fuzzer needs no logs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryChunk chunk =
      chunk_bytes::ChunkOf(absl::string_view(reinterpret_cast<const char*>(data), size));
  CheckBitVector(chunk);
  CheckPhraseTable(chunk);
  return 0;
}
