/*
 * Turns a versioned load into a plain byte count, where 0 stands for any error and its message is
 * dropped.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"

namespace i18n_input::engine::hmm {

uint64_t MutableDictionaryInterface::Load(const MemoryChunk& chunk,
                                          const DataVersionHeader& header) {
  const absl::StatusOr<uint64_t> used = LoadFromMemoryChunkWithVersion(chunk, header);
  return used.ok() ? *used : 0;
}

}  // namespace i18n_input::engine::hmm
