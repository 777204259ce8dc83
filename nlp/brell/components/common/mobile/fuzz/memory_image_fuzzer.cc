// Fuzzes the memory-image reader: whatever the bytes, reading, looking up
// entries, reading the task settings and registering the model stay
// inside the image, and every view handed out lies within it (each of its
// bytes is read, so AddressSanitizer sees any view that runs past).
#include <cstddef>
#include <cstdint>
#include <string>

#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/memory_image_reader.h"

namespace {

volatile unsigned char sink;

void Touch(const nlp_brell::mobile::DataBlobView& view) {
  unsigned char sum = 0;
  for (uint64_t i = 0; i < view.size(); ++i) {
    sum += static_cast<unsigned char>(view.data()[i]);
  }
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nlp_brell::mobile;
  // An exact-size copy: a read past the image is a read past the buffer.
  const std::string image(reinterpret_cast<const char*>(data), size);
  GeneralMemoryImageReader reader(image.data(), image.size());
  if (reader.success_reading()) {
    for (int i = 0; i < reader.num_data_blobs(); ++i) {
      Touch(reader.data_blob_view(i));
    }
    Touch(reader.trimmed_proto_serialization());
  }
  InMemoryModelData model(image);
  for (const char* key : {"TASK-SPEC-#@", "network", "k", ""}) {
    Touch(model.GetData(key));
  }
  ScopedInMemoryModel registered("fuzz", image);
  for (const auto& [input, path] : registered.input_paths()) {
    Touch(GetBytesForInput(&registered, input));
  }
  return 0;
}
