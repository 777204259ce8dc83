/*
 * Converts addresses to hexadecimal text and such text back to 64-bit numbers, without ever
 * reading the memory they point to.
 */
#include "nlp/brell/components/common/mobile/pointer_encoding.h"

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {

std::string SimplePtoa(const void* address) {
  return absl::StrCat(absl::Hex(reinterpret_cast<uintptr_t>(address)));
}

bool SimpleAtop(absl::string_view text, uint64_t* address) {
  if (address == nullptr) return false;
  // Parsing into a local leaves the caller's value untouched when the text is refused.
  uint64_t value = 0;
  if (!absl::SimpleHexAtoi(text, &value)) {
    BRELL_LOG(ERROR) << "Unable to parse " << text << " as a radix 16 uint64";
    return false;
  }
  *address = value;
  return true;
}

}  // namespace mobile
}  // namespace nlp_brell
