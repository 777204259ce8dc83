// Loads arbitrary bytes as a downloaded language model of one of the
// registered readers (the first byte picks the reader) and, when they load,
// runs the lookups the decoders make: n-grams of ids taken from the input's
// last bytes (known ids, ids past the vocabulary and the special ids),
// word-by-word scoring through histories, next-word proposals and the
// vocabulary both ways. Any input must end in a refused load or complete
// lookups: never a crash, a read outside the chunk (an exact-size heap
// block) or an endless loop.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::hmm::DataModelInterface;
using i18n_input::engine::hmm::LanguageModelReaderBase;
using i18n_input::engine::hmm::RegistererModelFactory;

// The order the seeds program writes its selector bytes in.
const char* const kReaders[] = {
    "Louds8NgramModelReader",         "Louds16NgramModelReader",
    "CompactLoudsNgramModelReader",   "LoudsReverse8NgramModelReader",
    "LoudsReverse16NgramModelReader", "CompactLoudsReverseNgramModelReader",
    "ArrayBigramModelReader",         "DoubleLevelLanguageModelReader",
    "BigramModelReader",              "ClassBigramModelReader",
    "ComposedNGramModelReader",       "ClassNGramModelReader",
};
constexpr size_t kQueryBytes = 8;

void Exercise(const LanguageModelReaderBase& lm, const uint8_t* query, size_t size) {
  const uint32_t max = lm.MaxTermID();
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < size; ++i) {
    switch (query[i] % 8) {
      case 0: ids.push_back(lm.SentenceStartID()); break;
      case 1: ids.push_back(lm.SentenceEndID()); break;
      case 2: ids.push_back(lm.UnkID()); break;
      case 3: ids.push_back(max + 1); break;
      case 4: ids.push_back(0xFFFFFFFF); break;
      default: ids.push_back(max == 0xFFFFFFFF ? query[i] : query[i] % (uint64_t{max} + 1));
    }
  }
  for (size_t n = 1; n <= ids.size(); ++n) {
    nlp_lm::LMBase::History history = 0;
    int found = 0;
    lm.LookupNGram(ids.data(), static_cast<int>(n), &history, &found);
  }
  if (lm.IsHistorySupported()) {
    nlp_lm::LMBase::History history = lm.SentenceStartHistory();
    for (uint32_t id : ids) lm.Lookup(history, id, &history, nullptr);
  }
  for (int limit : {0, 3}) {
    int count = 0;
    std::vector<uint32_t> next;
    std::vector<float> scores;
    std::vector<int> orders;
    lm.LookupNGramNextWordsContinuedBackoff(ids.data(), static_cast<int>(ids.size()), limit,
                                            &count, &next, &scores, &orders);
  }
  for (uint32_t id : ids) lm.String2WordID(lm.WordID2String(id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kQueryBytes) return 0;
  const char* name = kReaders[data[0] % (sizeof(kReaders) / sizeof(kReaders[0]))];
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(name);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1 - kQueryBytes);
  if (!model->LoadFromMemoryChunk(i18n_input::engine::chunk_bytes::ChunkOf(bytes), "").ok()) {
    return 0;
  }
  Exercise(*LanguageModelReaderBase::FromDataModel(model.get()), data + size - kQueryBytes,
           kQueryBytes);
  return 0;
}
