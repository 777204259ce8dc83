// Searches the dictionary fuzz targets run over a dictionary that loaded from
// arbitrary bytes: every query kind the engine makes, bounded in the number
// of entries read, with every getter called. A loaded image must answer them
// without a crash, a read outside its chunk or an endless walk, and persist
// exactly the bytes it says it takes.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FUZZ_DICTIONARY_FUZZ_CHECKS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FUZZ_DICTIONARY_FUZZ_CHECKS_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::dictionary_fuzz {

// Limits one walk, not a whole search: BreadthFirst starts a new count at each of up to 32
// positions for both lookup types, so one call can read 2 * 32 * 2048 = 131,072 entries.
constexpr int kMaxEntries = 2048;
constexpr size_t kMaxLexiconNodes = 2048;

// Reads an entry through the iterator and then, if it has an id, again through the dictionary's
// lookups by id. Results are neither compared nor required, since an entry may lack any of these
// parts. A template, because the depth-first and breadth-first iterators are different types with
// the same getters.
template <typename It>
void ReadEntry(const DictionaryInterface& d, const It& it) {
  std::string text;
  MemoryChunk chunk;
  uint64_t id = 0;
  uint16_t fingerprint = 0;
  it.GetKey(&text);
  it.GetValue(&text);
  it.GetKeyValuePayload(&chunk);
  it.GetValuePayload(&chunk);
  it.GetValueFingerprint(&fingerprint);
  if (it.GetEntryId(&id)) {
    d.GetKey(id, &text);
    d.GetValue(id, &text);
    d.GetKeyValuePayload(id, &chunk);
    d.GetValuePayload(id, &chunk);
    d.GetValueFingerprint(id, &fingerprint);
  }
}

inline void DepthFirst(const DictionaryInterface& d, bool values, absl::string_view query) {
  for (auto type : {DictionaryInterface::kExactMatch, DictionaryInterface::kPrefixMatch}) {
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(values ? d.GetValueIterator(type)
                                                                    : d.GetKeyIterator(type));
    if (it == nullptr) continue;
    // Pushes prefixes of even length: "theant" gives "", "th", "thea" and "theant", while the last
    // byte of an odd-length query is left out. An empty query still makes one pass, with the empty
    // prefix.
    for (size_t cut = 0; cut <= query.size(); cut += 2) {
      // Each prefix starts from a clean iterator, whatever the previous pass left; a refused Push
      // skips the Pop below.
      it->Reset();
      if (!it->Push(query.substr(0, cut))) continue;
      for (int n = 0; !it->Done() && n < kMaxEntries; ++n, it->Next()) ReadEntry(d, *it);
      it->Pop();
    }
  }
}

inline void BreadthFirst(const DictionaryInterface& d, bool values, absl::string_view query) {
  for (int32_t type : {DictionaryInterface::kExactMatch, DictionaryInterface::kPrefixMatch}) {
    DictionaryInterface::BFSIteratorOptions options;
    options.lookup_type = type;
    options.max_property_match_results = 1;
    // Uses only the sizes of the two chunks, so empty ones are fine: sizes 1 and 3 score 4.
    options.ranking_score_function = [](const MemoryChunk& a, const MemoryChunk& b) {
      return static_cast<float>(a.GetSize() + b.GetSize());
    };
    scoped_destroyable_ptr<DictionaryInterface::BFSIterator> it(
        values ? d.GetBFSValueIterator(options) : d.GetBFSKeyIterator(options));
    if (it == nullptr) continue;
    for (size_t i = 0; i < query.size() && i < 32; ++i) {
      BFSIteratorInput input;
      input.start = static_cast<int32_t>(i);
      input.end = static_cast<int32_t>(i + 1);
      // One byte at even positions and two at odd ones, though each input spans a single position.
      // "theant" gives "t", "he", "e", "an", "n" and "t", the last clipped by the end of the
      // query.
      input.key = query.substr(i, 1 + (i % 2));
      input.property_bits = static_cast<uint8_t>(i & 1);
      it->Add(input);
      // Adding and preparing alternate, so positions are prepared in rising order, each before the
      // inputs that start there are added.
      it->PrepareEntries(input.end);
      for (int n = 0; !it->Done() && n < kMaxEntries; ++n, it->Next()) {
        ReadEntry(d, *it);
        it->GetRankingScore();
        it->IsKeyExactMatch();
      }
    }
  }
}

inline void WalkLexicon(const DictionaryInterface& d) {
  // The returned pointer is owned here and deleted on return.
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      d.GetTraversableLexiconInterface(nullptr));
  if (lexicon == nullptr) return;
  std::vector<keyboard::decoder::LexiconNode> queue = {lexicon->GetRootNode()};
  std::vector<keyboard::decoder::LexiconNode> children;
  // Walks by index because insert may reallocate the queue. No visited set is kept: if nodes form
  // a cycle, the growing queue reaches the limit and ends the walk. The limit is tested before a
  // node is expanded, so its children can take the queue past it, and nodes still queued then are
  // not visited.
  for (size_t i = 0; i < queue.size() && queue.size() < kMaxLexiconNodes; ++i) {
    float log_prob = 0;
    lexicon->GetKey(queue[i]);
    lexicon->TermLogProb(queue[i], &log_prob);
    lexicon->IsEndOfTerm(queue[i]);
    lexicon->GetChildren(queue[i], &children);
    queue.insert(queue.end(), children.begin(), children.end());
  }
}

// Every search, then the persisted image against the size the dictionary
// claims.
inline void Exercise(const DictionaryInterface& d, absl::string_view query) {
  DepthFirst(d, false, query);
  DepthFirst(d, true, query);
  BreadthFirst(d, false, query);
  BreadthFirst(d, true, query);
  WalkLexicon(d);
  // These ids are asked for whatever the dictionary holds, so the getters also meet ids that no
  // search returned. uint64_t is spelled out because a braced list in a range-for needs elements
  // of one type.
  for (uint64_t id : {uint64_t{0}, uint64_t{1}, dictionary_utils::KeyBasedEntryId(0, 0),
                      dictionary_utils::KeyBasedEntryId(1, 511),
                      dictionary_utils::KeyBasedEntryId(0xFFFFFFFF, 3)}) {
    std::string text;
    MemoryChunk chunk;
    uint16_t fingerprint;
    d.GetKey(id, &text);
    d.GetValue(id, &text);
    d.GetKeyValuePayload(id, &chunk);
    d.GetValuePayload(id, &chunk);
    d.GetValueFingerprint(id, &fingerprint);
  }
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  // A Persist that returns false is accepted; only a successful one with a different size aborts.
  if (d.Persist(&persister) && image.GetSize() != d.GetSerializedSizeInBytes()) abort();
}

}  // namespace i18n_input::engine::hmm::dictionary_fuzz

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FUZZ_DICTIONARY_FUZZ_CHECKS_H_
