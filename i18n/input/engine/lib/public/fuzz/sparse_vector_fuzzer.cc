// Reads arbitrary bytes as a downloaded sparse-vector record, with 2-byte
// values and with byte-block values. A record that loads must answer a
// lookup of every index it covers with a value inside the chunk, at the rank
// of the index among the present ones, and never read outside the chunk,
// which is an exact-size heap block so that the address sanitizer sees any
// overrun.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "i18n/input/engine/lib/public/sparse_vector.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::SparseVector;

constexpr uint64_t kMaxCheckedIndexes = 1 << 14;

template <typename T>
void Check(const MemoryChunk& chunk) {
  SparseVector<T> v;
  const uint64_t used = v.Load(chunk);
  if (used == 0) return;
  if (used > chunk.GetSize() || used != v.GetSerializedSizeInBytes()) abort();
  const char* begin = chunk.GetConstBasePointer();
  uint64_t present = 0;
  for (uint64_t i = 0; i <= v.present().size() && i < kMaxCheckedIndexes; ++i) {
    T value{};
    if (!v.Get(i, &value)) continue;
    if (v.present().rank1(i) != present++) abort();
    if constexpr (std::is_same_v<T, MemoryChunk>) {
      if (value.GetSize() != v.value_size()) abort();
      if (value.GetSize() != 0 && (value.GetConstBasePointer() < begin ||
                                   value.GetConstBasePointer() + value.GetSize() >
                                       begin + chunk.GetSize())) {
        abort();
      }
    }
  }
}

}  // namespace

// Refused inputs log why; the fuzzer needs no logs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryChunk chunk = i18n_input::engine::chunk_bytes::ChunkOf(
      absl::string_view(reinterpret_cast<const char*>(data), size));
  Check<unsigned short>(chunk);
  Check<MemoryChunk>(chunk);
  return 0;
}
