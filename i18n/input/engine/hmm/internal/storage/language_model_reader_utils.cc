/*
 * Loads a word-id table from the tail of a chunk and turns ids back into words, with failures
 * reported as null or an empty string.
 */
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_utils.h"

#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"

namespace i18n_input::engine::hmm::lm_reader_utils {

std::unique_ptr<WordIDTable> LoadWordIDTable(const MemoryChunk& chunk, uint64_t offset,
                                             uint64_t* bytes_used) {
  // Keeps the unsigned subtraction below from wrapping.
  if (offset > chunk.GetSize()) return nullptr;
  std::unique_ptr<DataModelInterface> model = storage_utils::CreateModelFromMemoryChunkByName(
      chunk.GetSubChunk(offset, chunk.GetSize() - offset), "WordIDTable", "", bytes_used);
  // Checked before release, so a model of another type is still freed.
  if (dynamic_cast<WordIDTable*>(model.get()) == nullptr) return nullptr;
  return std::unique_ptr<WordIDTable>(static_cast<WordIDTable*>(model.release()));
}

std::string WordString(const WordIDTable* table, uint32_t id) {
  std::string word;
  if (table == nullptr || !table->GetWordString(id, &word)) word.clear();
  return word;
}

}  // namespace i18n_input::engine::hmm::lm_reader_utils
