// The input layout of the first-generation model fuzz target, shared by the
// target and its seed writer.
#ifndef NLP_TAVIK_NMT_DECODER_FUZZ_FIRST_GENERATION_MODEL_INPUT_H_
#define NLP_TAVIK_NMT_DECODER_FUZZ_FIRST_GENERATION_MODEL_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace fuzz_input {

// Five words: the reserved three, a word and an unknown-class word.
inline constexpr char kVocab[] = "<unk>\n<s>\n</s>\na\nb_<unk>_c\n";

struct FirstGenerationModelInput {
  absl::string_view options;
  absl::string_view graph;
};

inline FirstGenerationModelInput SplitInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (size < 4) return {absl::string_view(bytes, size), absl::string_view()};
  const uint32_t n = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                     uint32_t{data[3]} << 24;
  const size_t options_size = n < size - 4 ? n : size - 4;
  return {absl::string_view(bytes + 4, options_size),
          absl::string_view(bytes + 4 + options_size, size - 4 - options_size)};
}

inline std::string JoinInput(const std::string& options, const std::string& graph) {
  const uint32_t n = static_cast<uint32_t>(options.size());
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  return out + options + graph;
}

}  // namespace fuzz_input

#endif  // NLP_TAVIK_NMT_DECODER_FUZZ_FIRST_GENERATION_MODEL_INPUT_H_
