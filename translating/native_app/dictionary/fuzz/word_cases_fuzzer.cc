// Reads arbitrary bytes as a package's table of word cases and, when it is
// accepted, asks it of each of its words. Any input must end in a refusal
// or a complete pass: never a crash or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/word_cases.h"

namespace md = translating::native_app::mergeddict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<md::WordCases> cases = md::WordCases::Parse(text);
  if (!cases.ok()) return 0;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    const absl::string_view word = line.substr(0, line.find('\t'));
    cases->Find(word);
    cases->WrittenInCapitals(word);
    cases->WrittenCapitalised(word);
  }
  return 0;
}
