/*
 * Packs byte strings of differing lengths into one image: a bit vector giving each length in
 * unary, then the bytes of the elements end to end. Lengths count as steps above a common base, so
 * Build settles base and step first, then checks and encodes the elements in the order they were
 * added.
 */
#include "tools/ja_tokenizer_data/bit_vector_array_builder.h"

#include <algorithm>
#include <numeric>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "tools/ja_tokenizer_data/image_bytes.h"

namespace tools {
namespace ja_tokenizer_data {

absl::StatusOr<std::string> BitVectorArrayBuilder::Build() const {
  int base = base_length_, step = step_length_;
  if (base < 0) {
    base = 0;
    if (!elements_.empty()) {
      base = static_cast<int>(std::min_element(elements_.begin(), elements_.end(),
                                               [](const std::string& a, const std::string& b) {
                                                 return a.size() < b.size();
                                               })
                                  ->size());
    }
    step = 0;
    // gcd(0, n) is n, so the first nonzero difference seeds the step; lengths 2, 4 and 8 give base
    // 2 and step 2. Equal lengths leave 0, replaced by 1 because the step is a divisor below.
    for (const std::string& e : elements_) step = std::gcd(step, static_cast<int>(e.size()) - base);
    if (step == 0) step = 1;
  }
  BitVectorWriter bits;
  std::string data;
  for (const std::string& e : elements_) {
    const int extra = static_cast<int>(e.size()) - base;
    if (extra < 0 || step <= 0 || extra % step != 0) {
      return absl::InvalidArgumentError(
          absl::StrCat("an element of ", e.size(), " bytes is not ", base, " + k * ", step));
    }
    // With base 2 and step 2, lengths 2, 4 and 8 become 0, 01 and 0111.
    bits.Push(false);
    for (int k = 0; k < extra / step; ++k) bits.Push(true);
    data += e;
  }
  bits.Push(false);  // closes the last run
  const std::string bit_bytes = bits.Bytes();
  std::string image;
  AppendLittleEndian(bit_bytes.size(), 4, &image);
  AppendLittleEndian(base, 4, &image);
  AppendLittleEndian(step, 4, &image);
  AppendLittleEndian(0, 4, &image);
  image += bit_bytes;
  image += data;
  return image;
}

}  // namespace ja_tokenizer_data
}  // namespace tools
