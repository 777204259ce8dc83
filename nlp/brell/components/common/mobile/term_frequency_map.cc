/*
 * Splits a text into lines and offers non-template entry points to the term-frequency reader. Both
 * wrap the text in a StringInputBuffer and run the template from the header with 64-bit counts.
 */
#include "nlp/brell/components/common/mobile/term_frequency_map.h"

namespace nlp_brell {
namespace mobile {

bool StringInputBuffer::ReadLine(absl::string_view* line) {
  if (rest_.empty()) return false;
  const size_t end = rest_.find('\n');
  if (end == absl::string_view::npos) {
    *line = rest_;
    rest_ = absl::string_view();
  } else {
    *line = rest_.substr(0, end);
    // Drops the line feed too: "a\n" leaves nothing, so the next call returns false.
    rest_.remove_prefix(end + 1);
  }
  return true;
}

bool StringInputBuffer::ReadLine(std::string* line) {
  absl::string_view view;
  if (!ReadLine(&view)) return false;
  line->assign(view.data(), view.size());
  return true;
}

bool ReadTermFrequencyMap(
    absl::string_view text,
    std::vector<std::pair<std::string, int64_t>>* output) {
  StringInputBuffer buffer(text);
  // Frequencies are positive, so a minimum of 0 keeps every term; the second 0 means no limit.
  return ReadTermFrequencyMap<std::string, StringInputBuffer, int64_t>(
      &buffer, 0, 0, output);
}

bool ReadTermsFromTermFrequencyMap(absl::string_view text,
                                   std::vector<std::string>* terms) {
  // Collecting here first leaves `terms` untouched when a later line is malformed.
  std::vector<std::pair<std::string, int64_t>> pairs;
  if (!ReadTermFrequencyMap(text, &pairs)) return false;
  for (auto& pair : pairs) terms->push_back(std::move(pair.first));
  return true;
}

}  // namespace mobile
}  // namespace nlp_brell
