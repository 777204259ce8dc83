// Fuzzes the segmenter's model block: whatever the bytes, the parameters are
// refused or make a segmenter that tokenizes text without failing a check or
// reading outside the block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_params.h"

namespace {

// Entries "a0", "b1", ... closed by an empty entry.
std::string Vocabulary(int size) {
  std::string merged;
  for (int k = 0; k < size; ++k) {
    merged += static_cast<char>('a' + k % 26);
    merged += std::to_string(k);
    merged.push_back('\0');
  }
  merged.push_back('\0');
  return merged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nlp_brell::mobile;
  const std::string block(reinterpret_cast<const char*>(data), size);
  SegmenterParams params(block);
  if (!params.is_valid()) return 0;
  // Vocabularies that fit the embeddings (small models only).
  const int chars = params.embeddings_num_rows(1) - 3;
  const int bigrams = params.embeddings_num_rows(0) - 2;
  if (chars < 0 || bigrams < 0 || chars > 4096 || bigrams > 4096) return 0;
  const std::string char_tokens = Vocabulary(chars);
  const std::string bigram_tokens = Vocabulary(bigrams);
  segmenter::ScopedModelProviderRegistrar registrar(
      std::make_unique<segmenter::ModelProviderFromStaticData>(
          SegmenterModelData{block, char_tokens, bigram_tokens}));
  BinarySegmenter segmenter(registrar.name());
  std::vector<std::unique_ptr<Token>> tokens;
  segmenter.Tokenize("a0b1 \xE4\xB8\xAD\xE6\x96\x87, it's c2", &tokens);
  return 0;
}
