// Helpers the language-model readers share.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm::lm_reader_utils {

// The "WordIDTable" model created by name from the chunk's bytes from
// `offset` on; null when there are none or they do not load.
std::unique_ptr<WordIDTable> LoadWordIDTable(const MemoryChunk& chunk, uint64_t offset,
                                             uint64_t* bytes_used);

// The table's special id; unset (0xFFFFFFFF) without a table.
inline uint32_t SpecialId(const WordIDTable* table, WordIDTable::SpecialWordIDType type) {
  return table == nullptr ? WordIDTable::kUnsetWordId : table->GetSpecialWordID(type);
}

// The word of `id`, or "" when the table has none.
std::string WordString(const WordIDTable* table, uint32_t id);

}  // namespace i18n_input::engine::hmm::lm_reader_utils

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_UTILS_H_
