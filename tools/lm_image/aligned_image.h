// A copy of image bytes at an 8-aligned address, as package segments are
// loaded: images read in place with padding factor 1 place their cells by
// absolute address, so they must be loaded from where they were meant to.

#ifndef TOOLS_LM_IMAGE_ALIGNED_IMAGE_H_
#define TOOLS_LM_IMAGE_ALIGNED_IMAGE_H_

#include <cstdint>
#include <cstring>
#include <memory>

#include "absl/strings/string_view.h"

namespace tools {
namespace lm_image {

class AlignedImage {
 public:
  // `offset` bytes (0..7) of filler come before the copy, so data() is
  // `offset` past an 8-aligned address.
  explicit AlignedImage(absl::string_view bytes, size_t offset = 0)
      : words_(new uint64_t[(offset + bytes.size() + 7) / 8 + 1]()), offset_(offset),
        size_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(mutable_data(), bytes.data(), bytes.size());
  }

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.get()) + offset_; }
  uint8_t* mutable_data() { return reinterpret_cast<uint8_t*>(words_.get()) + offset_; }
  size_t size() const { return size_; }
  absl::string_view view() const {
    return absl::string_view(reinterpret_cast<const char*>(data()), size_);
  }

 private:
  std::unique_ptr<uint64_t[]> words_;
  size_t offset_;
  size_t size_;
};

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_ALIGNED_IMAGE_H_
