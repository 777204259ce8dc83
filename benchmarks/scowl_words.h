// The word set of the trie benchmarks: the first distinct words of scowl's
// English lists 10 to 70 (Debian's scowl package), in list order.
#ifndef BENCHMARKS_SCOWL_WORDS_H_
#define BENCHMARKS_SCOWL_WORDS_H_

#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace benchmarks {

// Up to `count` words; none when the lists are not installed.
inline std::vector<std::string> ScowlWords(size_t count) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const char* list : {"10", "20", "35", "40", "50", "55", "60", "70"}) {
    std::ifstream in(std::string("/usr/share/dict/scowl/english-words.") + list);
    for (std::string word; words.size() < count && std::getline(in, word);) {
      if (!word.empty() && seen.insert(word).second) words.push_back(word);
    }
  }
  return words;
}

}  // namespace benchmarks

#endif  // BENCHMARKS_SCOWL_WORDS_H_
