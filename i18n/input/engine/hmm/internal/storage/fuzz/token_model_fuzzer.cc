// Loads arbitrary bytes as a downloaded token dictionary or token expander
// image (the class TOKEN_MODEL_CLASS, a token dictionary unless
// TOKEN_MODEL_IS_EXPANDER) and, when they load, runs every query the engine
// makes over it with queries taken from the input's last bytes: depth-first
// pushes and reads, breadth-first edges, paths and ranges, spelling tokens
// back from ids and encoded strings, and expansions. Any input must end in a
// refused load or complete queries: never a crash, a read outside the chunk
// or an endless loop; a loaded model persists exactly the bytes it reports.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/lexicon_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

constexpr int kMaxEntries = 64;

void CheckPersist(const std::string& persisted, uint64_t reported) {
  if (persisted.size() != reported) abort();
}

void SpellBack(const TokenDictionaryInterface& dict, TokenValue value) {
  std::string text;
  dict.GetToken(value, &text);
  if (dict.UpdateEncodedString(&value)) {
    std::vector<std::string> texts;
    std::vector<int32_t> languages;
    int32_t position = 0;
    dict.GetTokenStringsFromEncodedString(dict.GetCategory(), value.encoded_string, &position,
                                          &texts, &languages);
    if (position < 0 || static_cast<size_t>(position) > value.encoded_string.size() ||
        texts.size() != languages.size()) {
      abort();
    }
  }
}

[[maybe_unused]] void QueryDictionary(const TokenDictionaryInterface& dict,
                                      absl::string_view query) {
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict.GetIterator());
  if (it != nullptr) {
    for (size_t at = 0; at < query.size();) {
      const size_t length = 1 + static_cast<uint8_t>(query[at]) % 3;
      const absl::string_view segment = query.substr(at, length);
      at += length;
      const bool pushed =
          (segment[0] & 1) != 0 ? it->PushTarget(-1, 26, segment) : it->PushSource(-1, 26, segment);
      if (!pushed) {
        it->Reset();
        continue;
      }
      it->PushSeparator();
      int entries = 0;
      for (; !it->Done() && entries < kMaxEntries; it->Next(), ++entries) {
        TokenValue value;
        if (it->GetTokenValue(&value)) SpellBack(dict, value);
        it->GetScore();
      }
    }
    it->Reset();
  }
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> bfs(dict.GetBFSIterator());
  if (bfs != nullptr) {
    int32_t end = 0;
    for (size_t at = 0; at < query.size() && end < 12; ++at, ++end) {
      for (size_t length = 0; length <= 2 && at + length <= query.size(); ++length) {
        TokenDictBFSIteratorInput input;
        input.start = end;
        input.end = end + 1;
        input.key = query.substr(at, length);
        input.edge_index = static_cast<int32_t>(length);
        input.input_type = (query[at] & 3) == 2 ? kTargetInputType : 0;
        bfs->Add(input);
      }
      int entries = 0;
      for (bfs->PrepareEntries(end + 1); !bfs->Done() && entries < kMaxEntries;
           bfs->Next(), ++entries) {
        uint64_t status = 0;
        TokenValue value;
        std::vector<i18n_input::engine::lib::lattice::EdgeStub> path;
        i18n_input::engine::lib::lattice::Range range;
        float weight;
        if (!bfs->GetStatusId(&status)) abort();
        bfs->GetReversedLatticeEdgePath(status, &path);
        bfs->GetPathRange(status, &range);
        bfs->GetPathWeight(status, &weight);
        bfs->GetBitwiseProperty(status);
        if (bfs->GetTokenValue(&value)) SpellBack(dict, value);
      }
    }
    bfs->ResetFrom(query.size() % 5);
  }
  // A walk over the lexicon view, when there is one.
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dict.GetTraversableLexiconInterface(""));
  if (lexicon != nullptr) {
    std::vector<keyboard::decoder::LexiconNode> queue = {lexicon->GetRootNode()};
    std::vector<keyboard::decoder::LexiconNode> children;
    for (size_t i = 0; i < queue.size() && queue.size() < 256; ++i) {
      float score;
      lexicon->GetKey(queue[i]);
      lexicon->TermLogProb(queue[i], &score);
      lexicon->PrefixLogProb(queue[i], &score);
      lexicon->GetChildren(queue[i], &children);
      queue.insert(queue.end(), children.begin(), children.end());
    }
  }
  // The query itself as an encoded string.
  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  int32_t position = 0;
  dict.GetTokenStringsFromEncodedString(0, std::string(query), &position, &texts, &languages);
}

[[maybe_unused]] void QueryExpander(const TokenExpanderInterface& expander,
                                    absl::string_view query) {
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(expander.GetIterator());
  if (it == nullptr) return;
  for (size_t at = 0; at + 3 <= query.size(); at += 3) {
    TokenValue token;
    token.token_id = static_cast<uint8_t>(query[at]) | static_cast<uint8_t>(query[at + 1]) << 8 |
                     (static_cast<uint64_t>(static_cast<uint8_t>(query[at + 2])) << 16);
    token.language_id = 26;
    if (!it->Reset(token)) continue;
    int entries = 0;
    for (; !it->Done() && entries < 512; it->Next(), ++entries) {
      TokenValue value;
      float score;
      if (!it->Get(&value, &score)) abort();
    }
  }
}

}  // namespace

// Refused inputs log why; the fuzzer needs no logs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  TOKEN_MODEL_CLASS model;
  const absl::StatusOr<uint64_t> used = model.LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  if (!used.ok()) return 0;
  if (*used > size) abort();
  CheckPersist(chunk_bytes::PersistedBytes(model), model.GetSerializedSizeInBytes());
  // The queries: the input's last bytes (after the image, when it leaves
  // some), so that the fuzzer can aim them at the tokens.
  const absl::string_view query = bytes.substr(size - std::min<size_t>(size - *used, 24));
#ifdef TOKEN_MODEL_IS_EXPANDER
  QueryExpander(model, query);
#else
  QueryDictionary(model, query);
#endif
  return 0;
}
