// Writes seed inputs for the filter, annotation and polyphone fuzz target
// into the directory named by the first argument, all persisted by the
// project's own writers.
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/testing/polyphone_writer.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "util/hash/fingerprint2011.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

// An empty byte string counts as a failure, so a writer that produced nothing ends the run with an
// error rather than leaving an empty seed unnoticed.
bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return !bytes.empty() && static_cast<bool>(out);
}

// Words enter the filter as their Fingerprint2011 values, and the filter is sized from the word
// count before the first insert.
std::unique_ptr<ExistenceFilter> FilterOf(std::initializer_list<const char*> words) {
  auto filter = std::make_unique<ExistenceFilter>();
  filter->InitializeWithOptimalParameters(static_cast<int32_t>(words.size()), 0.01);
  for (const char* w : words) filter->Insert(Fingerprint2011(w));
  return filter;
}

// The length prefix counts the bytes of s without the zero fill that rounds the record up to a
// multiple of 8: "ab" gives 4 + 2 = 6, filled to 8, while "note" gives exactly 8 and gets no fill.
std::string Record(const std::string& s) {
  std::string r = chunk_bytes::Le32(static_cast<uint32_t>(s.size())) + s;
  r.resize((r.size() + 7) / 8 * 8, '\0');
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  BloomFilterBlacklist blacklist;
  // The words overlap on purpose of coverage: "a" is in the first, second and fourth filters,
  // "word" in the first and third, "x" in the fourth alone.
  blacklist.InitializeWithFilters(FilterOf({"a", "word"}), FilterOf({"a"}), FilterOf({"word"}),
                                  FilterOf({"a", "x"}));
  const std::string annotations = Record("ab") + Record("xyz") + Record("a") + Record("note");
  AnnotationDictionary annotation;
  // The records are put together by hand, so they must load before the dictionary can persist them
  // as a seed.
  if (!annotation.LoadFromMemoryChunk(chunk_bytes::ChunkOf(annotations), "").ok()) return 1;
  // The fuzz target asks for 0x884C with "hang" and with the contexts {0, 0, 0} and {5, 6, 7},
  // which these entries match; 0x4E00 covers a character with no entries.
  const std::string polyphones = chunk_bytes::PersistedBytes(*polyphone_writer::Write(
      {{0x884C, {{"hang", {0, 0, 0}, 5000}, {"xing", {5, 6, 7}, 10000}}},
       {0x957F, {{"zhang", {0, 0, 0}, 10000}}},
       {0x4E00, {}}}));
  return Write(dir + "/blacklist", chunk_bytes::PersistedBytes(blacklist)) &&
                 Write(dir + "/filter", chunk_bytes::PersistedBytes(*FilterOf({"a", "b", "c"}))) &&
                 Write(dir + "/annotations", chunk_bytes::PersistedBytes(annotation)) &&
                 Write(dir + "/polyphones", polyphones)
             ? 0
             : 1;
}
