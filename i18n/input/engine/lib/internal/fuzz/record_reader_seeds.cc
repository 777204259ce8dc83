// Writes seed inputs for the record readers' fuzz target into the directory
// named by the first argument, with the project's own persisters: named
// model records, type names, strings and length-prefixed blocks, varints and
// UTF-8 text.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/blob_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using namespace i18n_input::engine;  // NOLINT: a small program

// Returns the state of the stream after the write. If dir does not exist, the open fails, nothing
// is written and the result is false.
bool WriteSeed(const std::string& dir, const std::string& name, const MemoryChunk& chunk) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out << chunk_bytes::Bytes(chunk);
  return static_cast<bool>(out);
}

}  // namespace

// Builds all seeds in memory before writing the first file, so a persister that fails leaves no
// files behind. Exits with 2 for wrong usage and 1 for a failed step.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<std::string, MemoryChunk>> seeds;
  {
    MemoryChunk chunk;
    MemoryChunkStoragePersister persister(&chunk);
    // Payloads of 0, 3 and 37 bytes, none but the empty one a multiple of 8, follow each other in
    // one chunk, so a reader has to find each record from the end of the last.
    for (const char* bytes : {"", "abc", "a model's bytes, longer than one word"}) {
      if (!storage_utils::PersistModelWithNameHeader8BytesAligned(testing_models::BlobModel(bytes),
                                                                  &persister)) {
        return 1;
      }
    }
    // The copy shares the chunk's state, so the bytes outlive this scope.
    seeds.emplace_back("named_models", chunk);
  }
  for (int alignment : {1, 4, 8}) {
    MemoryChunk chunk;
    MemoryChunkStoragePersister persister(&chunk);
    const MemoryChunk block = chunk_bytes::ChunkOf("block bytes");
    // The chain stops at the first record that fails. The 11-byte block does not fill a multiple
    // of 4 or 8, and the empty one has a length header with no bytes behind it.
    if (!buffer_utils::PersistStringAligned("FixedPhraseTable", alignment, &persister) ||
        !buffer_utils::PersistStringAligned(std::string(128, 'N'), alignment, &persister) ||
        !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(block, alignment,
                                                                       &persister) ||
        !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(MemoryChunk(), alignment,
                                                                       &persister) ||
        !storage_utils::PersistModelAligned(testing_models::BlobModel("model"), alignment,
                                            &persister)) {
      return 1;
    }
    seeds.emplace_back("records_" + std::to_string(alignment), chunk);
  }
  // Read as varints with the low seven bits first, these are 150 (0x16 + 128), 5 and 4294967295,
  // then a lone 0x80 whose continuation bit announces a byte that does not follow.
  seeds.emplace_back("varints", chunk_bytes::ChunkOf("\x96\x01\x05\xFF\xFF\xFF\xFF\x0F\x80"));
  // Characters of 1, 2, 3 and 4 bytes, then a repeated letter and a lead byte cut off from its
  // continuation bytes. The literal is split because a and b are hex digits and would otherwise be
  // taken into the \x80 escape.
  seeds.emplace_back("text", chunk_bytes::ChunkOf("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
                                                  "aab\xE4"));
  for (const auto& [name, chunk] : seeds) {
    if (!WriteSeed(dir, name, chunk)) return 1;
  }
  return 0;
}
