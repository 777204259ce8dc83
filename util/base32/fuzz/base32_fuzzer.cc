// Fuzzes the Base32 decoder: it must refuse or decode without crashing,
// and whatever it decodes must encode back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/base32/base32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  if (util::Base32Decode(text, &bytes) && util::Base32Encode(bytes) != text) {
    std::abort();
  }
  std::string again;
  if (!util::Base32Decode(util::Base32Encode(text), &again) || again != text) {
    std::abort();
  }
  return 0;
}
