// The trained weights of the neural translation model as the training tool
// (tools/nmt_trainer/nmt_export.py) writes them, in a directory:
//   config.txt   "name value" lines (integers): vocab, width, heads, ff,
//                encoder_layers, decoder_layers, pad_id, unk_id, eos_id,
//                start_en, start_es;
//   weights.txt  one line per array, "name type dims offset": type int8 or
//                float32, dims joined by ",", offset in bytes into
//                weights.bin (a multiple of 4);
//   weights.bin  the arrays, little-endian.
// Every int8 matrix "X" (rows = output features) comes with the float32
// array "X.scale" of its rows' scales: value = int8 * scale.
#ifndef TOOLS_NMT_CONVERTER_TRANSFORMER_WEIGHTS_H_
#define TOOLS_NMT_CONVERTER_TRANSFORMER_WEIGHTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace tools {

struct WeightArray {
  bool is_int8 = false;
  std::vector<int32_t> dims;
  std::vector<int8_t> int8_values;
  std::vector<float> float_values;

  int64_t size() const;
};

class TransformerWeights {
 public:
  // Reads and checks the three files: every array within weights.bin,
  // sizes matching dims, every int8 matrix with its row scales.
  static absl::StatusOr<TransformerWeights> Read(const std::string& directory);
  // The same from the files' contents.
  static absl::StatusOr<TransformerWeights> Parse(absl::string_view config,
                                                  absl::string_view index,
                                                  absl::string_view blob);

  // A config value; NotFound when missing.
  absl::StatusOr<int> Config(absl::string_view name) const;
  // An array of the given dims; NotFound or InvalidArgument otherwise.
  absl::StatusOr<const WeightArray*> Array(absl::string_view name,
                                           const std::vector<int32_t>& dims) const;

 private:
  std::map<std::string, int, std::less<>> config_;
  std::map<std::string, WeightArray, std::less<>> arrays_;
};

}  // namespace tools

#endif  // TOOLS_NMT_CONVERTER_TRANSFORMER_WEIGHTS_H_
