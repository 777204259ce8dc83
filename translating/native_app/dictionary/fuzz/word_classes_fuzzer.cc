// Reads arbitrary bytes as a package's word class table and, when it is
// accepted, makes sentences of its words (after articles, before copulas
// and adjectives, after one another) agree with it. Any input must end in a
// refusal or a complete pass: never a crash or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/text_rules/spanish_agreement.h"
#include "translating/native_app/dictionary/word_classes.h"

namespace md = translating::native_app::mergeddict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<md::WordClasses> classes = md::WordClasses::Parse(text);
  if (!classes.ok()) return 0;
  std::vector<std::string> words;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    if (fields.size() == 2 && words.size() < 64) words.emplace_back(fields[0]);
  }
  const auto is_word = [&classes](absl::string_view word) {
    return classes->Find(word) != nullptr;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& a = words[i];
    const std::string& b = words[(i + 1) % words.size()];
    const std::string& c = words[(i + 2) % words.size()];
    for (const char* article : {"el", "la", "los", "un", "mi", "del"}) {
      std::vector<std::string> sentence = {article, a, b, "es", c, ".", "la", b, a, "y", c,
                                           "nuevo", a, "<", "b", ">", "está", b};
      md::MakeSpanishAgree(is_word, &sentence, &*classes);
    }
  }
  return 0;
}
