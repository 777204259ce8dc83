// Term-frequency maps: the text form in which small models keep their
// vocabularies and tag sets.
//
//   3                (the number of terms)
//   NN 120           (term, one space, a positive frequency)
//   VB 80            terms by frequency, highest first; a term may hold
//   a b 5            spaces (the frequency follows the last one)
//
// Lines after the announced number of terms are not read; white space
// around the numbers (a carriage return, say) is ignored.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_TERM_FREQUENCY_MAP_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_TERM_FREQUENCY_MAP_H_

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {

// Reads a text line by line.
class StringInputBuffer {
 public:
  explicit StringInputBuffer(absl::string_view text) : rest_(text) {}

  // The text up to the next line feed (without it), or all that remains
  // when there is none; false when nothing remains. A text ending in a
  // line feed gives no empty last line.
  bool ReadLine(absl::string_view* line);
  bool ReadLine(std::string* line);

 private:
  absl::string_view rest_;
};

// Reads at most `max_num_terms` terms (below 1: no limit) into `output`,
// keeping those of frequency `min_frequency` or more (the others still
// count and are still checked for order). False, logged at error severity,
// on the first malformed line; the pairs appended before it stay.
template <typename Term, typename Buffer, typename Count>
bool ReadTermFrequencyMap(Buffer* buffer, Count min_frequency,
                          int max_num_terms,
                          std::vector<std::pair<Term, Count>>* output) {
  std::string line;
  if (!buffer->ReadLine(&line)) {
    BRELL_LOG(ERROR) << "Unable to read line with num terms";
    return false;
  }
  int32_t num_terms = 0;
  if (!absl::SimpleAtoi(line, &num_terms)) {
    BRELL_LOG(ERROR) << "Problem parsing num terms from line \"" << line
                     << "\"";
    return false;
  }
  if (num_terms < 0) {
    BRELL_LOG(ERROR) << "Number of terms should be >= 0, not " << num_terms;
    return false;
  }
  const int32_t limit = max_num_terms < 1
                            ? std::numeric_limits<int32_t>::max()
                            : max_num_terms;
  Count previous = 0;
  for (int32_t i = 0; i < num_terms && i < limit; ++i) {
    if (!buffer->ReadLine(&line)) {
      BRELL_LOG(ERROR) << "Unable to read line for term #" << i;
      return false;
    }
    const size_t space = line.rfind(' ');
    Count frequency = 0;
    if (space == std::string::npos ||
        !absl::SimpleAtoi(absl::string_view(line).substr(space), &frequency) ||
        frequency <= 0) {
      BRELL_LOG(ERROR) << "Line #" << i << " does not have the form "
                       << "<something> <positive_integer>: \"" << line
                       << "\"";
      return false;
    }
    if (i > 0 && previous < frequency) {
      BRELL_LOG(ERROR) << "Terms not listed in decreasing order of frequency: "
                       << previous << " < " << frequency;
      return false;
    }
    previous = frequency;
    if (frequency >= min_frequency) {
      output->emplace_back(Term(line.substr(0, space)), frequency);
    }
  }
  return true;
}

// The whole text, every term, appended to `output`.
bool ReadTermFrequencyMap(absl::string_view text,
                          std::vector<std::pair<std::string, int64_t>>* output);

// The terms alone, in file order, appended to `terms` only when the whole
// map reads.
bool ReadTermsFromTermFrequencyMap(absl::string_view text,
                                   std::vector<std::string>* terms);

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_TERM_FREQUENCY_MAP_H_
