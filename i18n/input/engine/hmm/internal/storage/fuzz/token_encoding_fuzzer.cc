// Loads arbitrary bytes as a downloaded token-encoding image of each
// registered encoding, decodes the bytes that follow the image with it and
// encodes them and what they decode to: every walk must stay inside its
// input. The input is an exact-size heap block.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto chunk = i18n_input::engine::chunk_bytes::ChunkOf(bytes);
  for (const char* name : {"UnicodeBlockEncoding", "UnicodeBlock256Encoding"}) {
    std::unique_ptr<i18n_input::engine::hmm::TokenEncodingInterface> encoding =
        i18n_input::engine::hmm::TokenEncodingFactory::CreateByTypeName(name);
    if (encoding == nullptr) abort();
    const uint64_t used = encoding->Load(chunk);
    if (used > size) abort();
    const std::string rest = bytes.substr(used);
    std::string text;
    std::vector<std::string> tokens;
    encoding->DecodeToTokens(rest, &tokens);
    if (encoding->Decode(rest, &text)) {
      std::string again;
      encoding->Encode(text, &again);
    }
    encoding->Encode(rest, &text);
  }
  return 0;
}
