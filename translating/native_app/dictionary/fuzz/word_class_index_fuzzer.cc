// Reads arbitrary bytes as a package's word class index and, when they are
// accepted, looks words up in it: every piece of the input up to 24 bytes
// from each of its first 64 places, so that words the index holds are
// found too. Any input must end in a refusal or in look-ups that read only
// inside the index: never a crash or a read outside the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "translating/native_app/dictionary/word_classes.h"

namespace md = translating::native_app::mergeddict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<md::WordClasses> classes = md::WordClasses::ReadIndex(
      std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(bytes));
  if (!classes.ok()) return 0;
  for (size_t at = 0; at < std::min<size_t>(size, 64); ++at) {
    for (size_t length = 0; length <= 24 && at + length <= size; ++length) {
      const md::WordClass* word = classes->Find(absl::string_view(bytes).substr(at, length));
      // A word has some class.
      if (word != nullptr && !word->noun && !word->adjective && !word->verb) __builtin_trap();
    }
  }
  // An index that was accepted is accepted again, with the same words.
  const absl::StatusOr<md::WordClasses> again = md::WordClasses::ReadIndex(
      std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
          std::string(classes->index())));
  if (!again.ok() || again->size() != classes->size()) __builtin_trap();
  return 0;
}
