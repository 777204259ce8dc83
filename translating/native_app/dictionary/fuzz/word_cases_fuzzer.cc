// Reads arbitrary bytes as a package's table of word cases and as its
// index. An accepted index is searched: every piece of the input up to 24
// bytes from each of its first 64 places is looked up, so that words it
// holds are found too. An accepted table is asked of each of its words,
// and its index must be accepted and answer alike. Any input must end in
// refusals or in look-ups that read only inside the bytes: never a crash
// or a read outside them (the bytes are read in place, as a mapped file
// is, so that a read past them is caught).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/fuzz/input_handle.h"
#include "translating/native_app/dictionary/word_cases.h"

namespace {

namespace md = translating::native_app::mergeddict;
using md::InputHandle;

bool Same(const absl::optional<md::WordCase>& a, const absl::optional<md::WordCase>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->small == b->small && a->capitalised == b->capitalised &&
                a->capitals == b->capitals && a->listed_small == b->listed_small &&
                a->listed_capitalised == b->listed_capitalised &&
                a->listed_capitals == b->listed_capitals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<md::WordCases> index =
      md::WordCases::ReadIndex(std::make_shared<InputHandle>(bytes));
  if (index.ok()) {
    for (size_t at = 0; at < std::min<size_t>(size, 64); ++at) {
      for (size_t length = 0; length <= 24 && at + length <= size; ++length) {
        const absl::string_view word = bytes.substr(at, length);
        index->Find(word);
        index->WrittenInCapitals(word);
        index->WrittenCapitalised(word);
        index->WrittenSmallAlone(word);
      }
    }
  }

  const absl::StatusOr<md::WordCases> table = md::WordCases::Parse(bytes);
  if (!table.ok()) return 0;
  const absl::StatusOr<md::WordCases> read = md::WordCases::ReadIndex(
      std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
          std::string(table->index())));
  if (!read.ok() || read->size() != table->size() ||
      read->small_total() != table->small_total()) {
    __builtin_trap();
  }
  for (absl::string_view line : absl::StrSplit(bytes, '\n')) {
    const absl::string_view word = line.substr(0, line.find('\t'));
    // Each word of a line the table took is held.
    if (!table->Find(word) && line.find('\t') != absl::string_view::npos) __builtin_trap();
    if (!Same(table->Find(word), read->Find(word))) __builtin_trap();
    table->WrittenInCapitals(word);
    table->WrittenCapitalised(word);
    table->WrittenSmallAlone(word);
  }
  return 0;
}
