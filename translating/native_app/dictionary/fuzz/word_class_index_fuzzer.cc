// Reads arbitrary bytes as a package's word class index and as its table.
// An accepted index is searched: every piece of the input up to 24 bytes
// from each of its first 64 places is looked up, so that words it holds are
// found too. An accepted table's index must be accepted and answer alike.
// Any input must end in refusals or in look-ups that read only inside the
// bytes: never a crash or a read outside them (the bytes are read in place,
// as a mapped file is, so that a read past them is caught).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "translating/native_app/dictionary/fuzz/input_handle.h"
#include "translating/native_app/dictionary/word_classes.h"

namespace {

namespace md = translating::native_app::mergeddict;
using md::InputHandle;

// Looks up the pieces of `bytes` in `classes`.
void LookUp(const md::WordClasses& classes, absl::string_view bytes) {
  for (size_t at = 0; at < std::min<size_t>(bytes.size(), 64); ++at) {
    for (size_t length = 0; length <= 24 && at + length <= bytes.size(); ++length) {
      const md::WordClass* word = classes.Find(bytes.substr(at, length));
      // A word has some class.
      if (word != nullptr && !word->noun && !word->adjective && !word->verb) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<md::WordClasses> index =
      md::WordClasses::ReadIndex(std::make_shared<InputHandle>(bytes));
  if (index.ok()) LookUp(*index, bytes);

  const absl::StatusOr<md::WordClasses> table = md::WordClasses::Parse(bytes);
  if (!table.ok()) return 0;
  const absl::StatusOr<md::WordClasses> read = md::WordClasses::ReadIndex(
      std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
          std::string(table->index())));
  if (!read.ok() || read->size() != table->size()) __builtin_trap();
  for (size_t at = 0; at < std::min<size_t>(size, 64); ++at) {
    for (size_t length = 1; length <= 24 && at + length <= size; ++length) {
      const absl::string_view word = bytes.substr(at, length);
      const md::WordClass* in_table = table->Find(word);
      const md::WordClass* in_index = read->Find(word);
      if ((in_table == nullptr) != (in_index == nullptr)) __builtin_trap();
      if (in_table != nullptr && md::WordClassBits(*in_table) != md::WordClassBits(*in_index)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
