/*
 * Turns image bytes into a shared model whose backing buffer lives as long as the model does.
 * LoadLm writes an image from n-grams and passes it to LoadLmImage, which keeps buffer and model
 * in one heap object.
 */
#include "tools/lm_image/loaded_lm.h"

#include "absl/status/status.h"
#include "tools/lm_image/aligned_image.h"

namespace tools {
namespace lm_image {
namespace {

struct ImageAndModel {
  explicit ImageAndModel(absl::string_view bytes) : image(bytes) {}
  // Declared before lm so that it is destroyed after it: members die in reverse order, and lm is
  // built over this buffer.
  AlignedImage image;
  std::unique_ptr<OfflineLMApproxMap> lm;
};

}  // namespace

absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> LoadLmImage(absl::string_view image,
                                                                      int padding_factor) {
  auto loaded = std::make_shared<ImageAndModel>(image);
  bool ok = false;
  uint64_t used = 0;
  loaded->lm = std::make_unique<OfflineLMApproxMap>(loaded->image.data(), loaded->image.size(),
                                                    padding_factor, &ok, &used);
  if (!ok) return absl::InvalidArgumentError(loaded->lm->load_error());
  const OfflineLMApproxMap* lm = loaded->lm.get();
  // The aliasing constructor owns the whole pair but points at the model. The raw pointer is read
  // beforehand because loaded is moved from here.
  return std::shared_ptr<const OfflineLMApproxMap>(std::move(loaded), lm);
}

absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> LoadLm(
    const std::vector<Ngram>& ngrams, const LmImageOptions& options) {
  absl::StatusOr<std::string> image = WriteLmImage(ngrams, options);
  if (!image.ok()) return image.status();
  return LoadLmImage(*image, options.padding_factor);
}

}  // namespace lm_image
}  // namespace tools
