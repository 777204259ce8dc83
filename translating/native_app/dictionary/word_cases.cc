#include "translating/native_app/dictionary/word_cases.h"

#include <algorithm>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "util/utf8/unilib.h"

namespace translating {
namespace native_app {
namespace mergeddict {

absl::StatusOr<WordCases> WordCases::Parse(absl::string_view text) {
  if (text.size() > kMaxWordCasesBytes) {
    return absl::InvalidArgumentError(
        absl::StrCat("word cases: ", text.size(), " bytes, more than ", kMaxWordCasesBytes));
  }
  if (!UniLib::IsStructurallyValid(text)) {
    return absl::InvalidArgumentError("word cases: not UTF-8");
  }
  WordCases cases;
  size_t line_number = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number == 1) {
      if (line != kWordCasesHeader) {
        return absl::InvalidArgumentError(
            absl::StrCat("word cases: the first line is not \"", kWordCasesHeader, "\""));
      }
      continue;
    }
    if (line.empty()) continue;
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    WordCase word;
    bool ok = fields.size() == 5 && !fields[0].empty() &&
              absl::SimpleAtoi(fields[1], &word.small) &&
              absl::SimpleAtoi(fields[2], &word.capitalised) &&
              absl::SimpleAtoi(fields[3], &word.capitals) && !fields[4].empty();
    if (ok && fields[4] != "-") {
      for (const char form : fields[4]) {
        bool* listed = form == 's'   ? &word.listed_small
                       : form == 'c' ? &word.listed_capitalised
                       : form == 'u' ? &word.listed_capitals
                                     : nullptr;
        if (listed == nullptr || *listed) {
          ok = false;
          break;
        }
        *listed = true;
      }
    }
    if (!ok) {
      return absl::InvalidArgumentError(absl::StrCat("word cases: bad line ", line_number));
    }
    cases.small_total_ += word.small;
    cases.entries_.push_back(
        {static_cast<uint32_t>(cases.words_.size()), static_cast<uint32_t>(fields[0].size()), word});
    cases.words_.append(fields[0].data(), fields[0].size());
  }
  // In the order of the words (the writer's order already), for the search;
  // a word listed twice is an error.
  const auto by_word = [&cases](const Entry& a, const Entry& b) {
    return cases.WordOf(a) < cases.WordOf(b);
  };
  if (!std::is_sorted(cases.entries_.begin(), cases.entries_.end(), by_word)) {
    std::stable_sort(cases.entries_.begin(), cases.entries_.end(), by_word);
  }
  const auto twice = std::adjacent_find(
      cases.entries_.begin(), cases.entries_.end(),
      [&cases](const Entry& a, const Entry& b) { return cases.WordOf(a) == cases.WordOf(b); });
  if (twice != cases.entries_.end()) {
    return absl::InvalidArgumentError(
        absl::StrCat("word cases: a word is listed twice (", twice->length, " bytes)"));
  }
  cases.entries_.shrink_to_fit();
  cases.words_.shrink_to_fit();
  return cases;
}

const WordCase* WordCases::Find(absl::string_view lower) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), lower,
      [this](const Entry& entry, absl::string_view word) { return WordOf(entry) < word; });
  return found == entries_.end() || WordOf(*found) != lower ? nullptr : &found->word;
}

absl::optional<bool> WordCases::WrittenInCapitals(absl::string_view lower) const {
  const WordCase* word = Find(lower);
  if (word == nullptr) return absl::nullopt;
  // A dictionary that also lists the word in small letters ("in": Indiana,
  // "do": a degree) does not make its everyday sense an acronym.
  return (word->listed_capitals && !word->listed_small) ||
         uint64_t{word->capitals} > uint64_t{word->small} + word->capitalised;
}

absl::optional<bool> WordCases::WrittenSmallAlone(absl::string_view lower) const {
  const WordCase* word = Find(lower);
  if (word == nullptr) return absl::nullopt;
  return word->listed_small && !word->listed_capitals && word->capitals == 0 &&
         uint64_t{word->small} + word->capitalised > 0;
}

absl::optional<bool> WordCases::WrittenCapitalised(absl::string_view lower) const {
  const WordCase* word = Find(lower);
  if (word == nullptr) return absl::nullopt;
  const uint64_t capital = uint64_t{word->capitalised} + word->capitals;
  if (capital + word->small > 0) return capital > 2 * uint64_t{word->small};
  return word->listed_capitalised || word->listed_capitals;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
