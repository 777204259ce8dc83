// Writes bit-vector-based array images
// (i18n/cjk/ja/i18n_ikuro/storage/louds/bit_vector_based_array.h).
#ifndef TOOLS_JA_TOKENIZER_DATA_BIT_VECTOR_ARRAY_BUILDER_H_
#define TOOLS_JA_TOKENIZER_DATA_BIT_VECTOR_ARRAY_BUILDER_H_

#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace tools {
namespace ja_tokenizer_data {

class BitVectorArrayBuilder {
 public:
  void Add(absl::string_view element) { elements_.emplace_back(element); }
  // Fixes the base and step lengths; by default the base is the shortest
  // element and the step the greatest common divisor of the differences.
  void SetSize(int base_length, int step_length) {
    base_length_ = base_length;
    step_length_ = step_length;
  }
  // The image; fails when an element is not base + k * step bytes long.
  absl::StatusOr<std::string> Build() const;

 private:
  std::vector<std::string> elements_;
  int base_length_ = -1;
  int step_length_ = -1;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_BIT_VECTOR_ARRAY_BUILDER_H_
