// Writes seed inputs for the word-id table fuzz target into the directory
// named by the first argument: tables of both id policies, with and without
// class ids, and FlatVector records of several widths, all persisted by the
// project's own writers.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return !bytes.empty() && static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::string> words = {"<s>", "</s>", "the", "then", "a", "zebra"};
  WordIDTable plain;
  plain.SetSpecialWordID(WordIDTable::UNK_ID, 0);
  plain.SetSpecialWordID(WordIDTable::MAX_TERM_ID, 7);
  WordIDTable with_ids(true);
  with_ids.SetSpecialWordID(WordIDTable::UNK_ID, 0);
  with_ids.SetSpecialWordID(WordIDTable::CLASS_ID_BEGIN, 100);
  with_ids.SetSpecialWordID(WordIDTable::CLASS_ID_END, 120);
  std::vector<std::pair<std::string, uint32_t>> pairs;
  for (size_t i = 0; i < words.size(); ++i) pairs.emplace_back(words[i], 3 + 5 * i);
  if (!plain.SetWords(2, words) || !with_ids.SetWordsWithID(pairs)) return 1;
  const std::vector<uint32_t> v32 = {5, 1, 7, 0, 31, 9, 3, 3, 12, 30, 1, 2, 27};
  const std::vector<uint64_t> v64 = {uint64_t{1} << 40, 3, 0, 77};
  return Write(dir + "/policy0", chunk_bytes::PersistedBytes(plain)) &&
                 Write(dir + "/policy1_classes", chunk_bytes::PersistedBytes(with_ids)) &&
                 Write(dir + "/no_words", chunk_bytes::PersistedBytes(WordIDTable())) &&
                 Write(dir + "/vector32", chunk_bytes::PersistedBytes(FlatVector<32>(v32))) &&
                 Write(dir + "/vector64", chunk_bytes::PersistedBytes(FlatVector<64>(v64)))
             ? 0
             : 1;
}
