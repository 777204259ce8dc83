/*
 * Turns flag words into text by removing table entries in order, so an entry combining several
 * bits must precede its parts or it would never be printed.
 */
#include "tolvane/device/inference/bitfield.h"

#include <sstream>

namespace tolvane {
namespace device {
namespace inference {

void FormatBitfieldValue(std::ostream& os, uint32_t value, absl::Span<const BitfieldName> table) {
  bool written = false;
  for (const BitfieldName& entry : table) {
    // A zero entry would match every value, so it is skipped.
    if (entry.value == 0 || (value & entry.value) != entry.value) continue;
    if (written) os << "|";
    os << entry.name;
    written = true;
    value &= ~entry.value;
  }
  if (value != 0) {
    if (written) os << "|";
    os << std::hex << value << std::dec << "h";
  }
}

std::string FormatBitfieldValue(uint32_t value, absl::Span<const BitfieldName> table) {
  std::ostringstream os;
  FormatBitfieldValue(os, value, table);
  return os.str();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
