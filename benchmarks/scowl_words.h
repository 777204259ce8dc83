// The word list the trie benchmarks share: the first 100,000 distinct words
// of scowl's English lists 10 to 70, in list order (fewer when scowl is not
// installed; the benchmarks check the count before they time anything).
#ifndef BENCHMARKS_SCOWL_WORDS_H_
#define BENCHMARKS_SCOWL_WORDS_H_

#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace benchmarks {

inline constexpr size_t kScowlWords = 100000;

inline const std::vector<std::string>& ScowlWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> words;
    std::set<std::string> seen;
    for (const char* list : {"10", "20", "35", "40", "50", "55", "60", "70"}) {
      std::ifstream in(std::string("/usr/share/dict/scowl/english-words.") + list);
      for (std::string word; words.size() < kScowlWords && std::getline(in, word);) {
        if (!word.empty() && seen.insert(word).second) words.push_back(word);
      }
    }
    return words;
  }();
  return words;
}

}  // namespace benchmarks

#endif  // BENCHMARKS_SCOWL_WORDS_H_
