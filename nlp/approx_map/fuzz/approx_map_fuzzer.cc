// Loads arbitrary bytes as a string approximate map: any input must end in
// no map or a working one, never a crash, an abort or a read outside the
// bytes. The first byte chooses the padding factor (1 or 8).
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nlp/approx_map/approx_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refused inputs are the common case: keep the run quiet.
  FLAGS_minloglevel = google::GLOG_FATAL;
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int padding = (data[0] & 1) != 0 ? 8 : 1;
  const size_t map_size = size - 1;
  // Exactly the input's bytes (at a 16-aligned address), so a read past
  // their end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[map_size > 0 ? map_size : 1]);
  uint8_t* bytes = copy.get();
  if (map_size > 0) std::memcpy(bytes, data + 1, map_size);

  uint64_t loaded = 0;
  auto map = nlp::ApproxMap::GetApproxMap(bytes, map_size, &loaded, padding);
  if (loaded > map_size) abort();
  if (map == nullptr) return 0;
  int64_t value = 0;
  for (const char* key : {"", "the", "house", "word7"}) (void)map->GetValue(key, &value);
  for (size_t i = 1; i + 8 <= size && i < 256; i += 8) {
    (void)map->GetValue(std::string(reinterpret_cast<const char*>(data + i), 8), &value);
  }
  return 0;
}
