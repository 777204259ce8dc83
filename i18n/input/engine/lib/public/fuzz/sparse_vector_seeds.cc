// Writes seed inputs for the sparse-vector fuzz target into the directory
// named by the first argument, with the project's own builder and writer.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "i18n/input/engine/lib/public/sparse_vector.h"

namespace {

using namespace i18n_input::engine;  // NOLINT: a small program

// A null vector, as Build returns for items it refuses, gives false before any file is touched. A
// failed open or write gives false through the stream state.
template <typename T>
bool WriteSeed(const std::string& path, const std::unique_ptr<SparseVector<T>>& v) {
  if (v == nullptr) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << chunk_bytes::PersistedBytes(*v);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<uint64_t, unsigned short>> shorts;
  std::vector<std::pair<uint64_t, MemoryChunk>> chunks;
  // The step depends on the last digit of i, so gaps of 1, 2, 4 and 3 repeat: 0, 1, 3, 7, 10, 11,
  // 13, 17, 20 and so on up to 697, 280 indexes in all.
  for (uint64_t i = 0; i < 700; i += 1 + i % 5) {
    shorts.emplace_back(i, static_cast<unsigned short>(i * 31));
    // Each chunk has three bytes, since Build wants one common size. The cast keeps the low 8 bits
    // of i, so index 260 gives three bytes of value 4.
    chunks.emplace_back(i, chunk_bytes::ChunkOf(std::string(3, static_cast<char>(i))));
  }
  // The first seed that fails skips the rest and makes the exit code 1.
  return WriteSeed(dir + "/shorts", SparseVector<unsigned short>::Build(shorts)) &&
                 WriteSeed(dir + "/shorts_empty", SparseVector<unsigned short>::Build({})) &&
                 WriteSeed(dir + "/chunks", SparseVector<MemoryChunk>::Build(chunks)) &&
                 WriteSeed(dir + "/chunks_one",
                           SparseVector<MemoryChunk>::Build({{5, chunk_bytes::ChunkOf("x")}}))
             ? 0
             : 1;
}
