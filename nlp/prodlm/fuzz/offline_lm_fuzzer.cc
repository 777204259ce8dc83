// Loads arbitrary bytes as a language-model image: any input must end in a
// refused or a working model, never a crash, an abort or a read outside the
// image. The first byte chooses the padding factor (1 or 8); the image is
// copied to an aligned buffer, as package segments are.
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "nlp/prodlm/offline_lm_approx_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refused inputs are the common case: keep the run quiet.
  FLAGS_minloglevel = google::GLOG_FATAL;
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int padding = (data[0] & 1) != 0 ? 8 : 1;
  const size_t image_size = size - 1;
  // Exactly the input's bytes (at a 16-aligned address), so a read past
  // their end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[image_size > 0 ? image_size : 1]);
  uint8_t* image = copy.get();
  if (image_size > 0) std::memcpy(image, data + 1, image_size);

  bool success = false;
  uint64_t loaded = 0;
  OfflineLMApproxMap lm(image_size > 0 ? image : nullptr, image_size, padding, &success, &loaded);
  if (loaded > image_size) abort();
  (void)lm.GetVocabFingerprintingName();
  if (!success) return 0;

  // Windows of ids from the sentence markers, the input's own bytes and
  // values near the id limits.
  std::vector<uint32_t> ids = {0, 1, 5, 0x7FFFFFFF, 0xFFFFFFFF};
  for (size_t i = 1; i + 4 <= size && ids.size() < 64; i += 4) {
    uint32_t id;
    std::memcpy(&id, data + i, 4);
    ids.push_back(id);
  }
  for (size_t start = 0; start < ids.size(); ++start) {
    for (int n = 0; n <= 6 && start + n <= ids.size(); ++n) {
      int nfound = 0;
      float score = 0.0f;
      if (lm.LookupWithBackoff(ids.data() + start, n, &nfound, &score) &&
          (nfound < 1 || nfound > n)) {
        abort();
      }
    }
  }
  return 0;
}
