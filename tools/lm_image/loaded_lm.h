// Language models loaded from bytes held in memory, for tests and tools:
// the image is copied to an 8-aligned buffer (as a package segment is
// loaded) that the returned model keeps alive.
#ifndef TOOLS_LM_IMAGE_LOADED_LM_H_
#define TOOLS_LM_IMAGE_LOADED_LM_H_

#include <memory>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "tools/lm_image/lm_image_writer.h"

namespace tools {
namespace lm_image {

// The model of `image`; the load error when it does not load.
absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> LoadLmImage(absl::string_view image,
                                                                      int padding_factor);

// The model of the image written from `ngrams`.
absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> LoadLm(
    const std::vector<Ngram>& ngrams, const LmImageOptions& options = LmImageOptions());

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_LOADED_LM_H_
