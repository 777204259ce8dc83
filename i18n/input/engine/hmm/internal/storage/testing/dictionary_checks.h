// Checks shared by the tests of the static dictionaries: their iterators
// against a brute-force scan of the entries they were written from.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_DICTIONARY_CHECKS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_DICTIONARY_CHECKS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::dictionary_checks {

// What an entry answers: value, key-value payload byte, value payload.
using Answer = std::tuple<std::string, int, std::string>;
// Per key, its entries in order.
using Answers = std::map<std::string, std::vector<Answer>>;

// A dictionary loaded from what `written` persists, after checking that the
// image has the size the dictionary claims, loads whole and persists again
// to the same bytes; null (with a failure) otherwise.
template <typename D>
std::unique_ptr<D> Reloaded(const D* written) {
  EXPECT_NE(written, nullptr);
  if (written == nullptr) return nullptr;
  const std::string bytes = chunk_bytes::PersistedBytes(*written);
  EXPECT_EQ(bytes.size(), written->GetSerializedSizeInBytes());
  auto loaded = std::make_unique<D>();
  const absl::StatusOr<uint64_t> used = loaded->LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (!used.ok()) return nullptr;
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(chunk_bytes::PersistedBytes(*loaded), bytes);
  return loaded;
}

inline int PayloadByte(const MemoryChunk& payload) {
  return payload.GetSize() == 1 ? payload.GetConstBasePointer()[0] & 0xFF : -1;
}

inline Answer AnswerOf(const dictionary_writer::Entry& e) {
  return {e.value, e.key_value_payload, e.value_payload};
}

// The entries of keys matching `query`, per key in the order written.
inline Answers BruteForce(const std::vector<dictionary_writer::Entry>& entries,
                          const std::string& query, bool prefix) {
  Answers answers;
  for (const auto& e : entries) {
    if (prefix ? absl::StartsWith(e.key, query) : e.key == query) {
      answers[e.key].push_back(AnswerOf(e));
    }
  }
  return answers;
}

// Reads every entry of a key iterator after a push of `query`, checking
// that each key's entries come together and that the entry id answers what
// the iterator does.
template <typename It>
Answers ReadKeyIterator(const DictionaryInterface& dictionary, It* it) {
  Answers answers;
  std::vector<std::string> keys;  // in the order met, each once per stretch
  for (; !it->Done(); it->Next()) {
    std::string key;
    std::string value;
    MemoryChunk payload;
    MemoryChunk value_payload;
    uint64_t id = 0;
    uint16_t fingerprint = 0;
    EXPECT_TRUE(it->GetKey(&key));
    EXPECT_TRUE(it->GetValue(&value)) << key;
    EXPECT_TRUE(it->GetKeyValuePayload(&payload)) << key;
    EXPECT_EQ(payload.GetSize(), 1u);
    it->GetValuePayload(&value_payload);
    EXPECT_TRUE(it->GetEntryId(&id));
    EXPECT_TRUE(dictionary_utils::IsKeyBasedEntryId(id));
    if (it->GetValueFingerprint(&fingerprint)) {
      EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint(value)) << value;
    }
    // The entry id names the same entry.
    std::string by_id;
    EXPECT_TRUE(dictionary.GetKey(id, &by_id));
    EXPECT_EQ(by_id, key);
    EXPECT_TRUE(dictionary.GetValue(id, &by_id));
    EXPECT_EQ(by_id, value);
    MemoryChunk payload_by_id;
    EXPECT_TRUE(dictionary.GetKeyValuePayload(id, &payload_by_id));
    EXPECT_EQ(chunk_bytes::Bytes(payload_by_id), chunk_bytes::Bytes(payload));
    if (keys.empty() || keys.back() != key) keys.push_back(key);
    answers[key].emplace_back(value, PayloadByte(payload), chunk_bytes::Bytes(value_payload));
  }
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size())
      << "the entries of a key come together";
  return answers;
}

// What the breadth-first key iterator of a dictionary must yield at the end
// of a chain of one-byte edges spelling `text`, each of weight -1: for every
// start s, the entries of the keys equal to (exact) or beginning with
// (prefix) text[s, end), each scored by its path weight (-(end - s), plus
// `start_scores[s]` and, for a longer key, the penalty) plus the ranking
// function of its payloads. The iterator must yield exactly these entries;
// the entries of one path in table order; and at each step one whose score
// is at least that of every other path's next entry.
inline void ExpectBFSKeyIteratorMatchesBruteForce(
    const DictionaryInterface& dictionary, const std::vector<dictionary_writer::Entry>& entries,
    const std::string& text, const DictionaryInterface::BFSIteratorOptions& options,
    const std::vector<float>& start_scores = {}) {
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> it(
      dictionary.GetBFSKeyIterator(options));
  ASSERT_NE(it, nullptr);
  for (size_t i = 0; i < text.size(); ++i) {
    BFSIteratorInput input;
    input.start = static_cast<int32_t>(i);
    input.end = static_cast<int32_t>(i + 1);
    input.weight = -1.0f;
    const std::string byte = text.substr(i, 1);
    input.key = byte;
    it->Add(input);
  }
  const int32_t end = static_cast<int32_t>(text.size());
  // Expected queues per path (key, start): scores in table order.
  std::map<std::pair<std::string, int32_t>, std::vector<std::pair<std::string, float>>> queues;
  const bool prefix = options.lookup_type == DictionaryInterface::kPrefixMatch;
  for (int32_t s = 0; s < end; ++s) {
    const std::string query = text.substr(s);
    for (const auto& e : entries) {
      if (!(prefix ? absl::StartsWith(e.key, query) : e.key == query)) continue;
      float score = static_cast<float>(s - end);
      if (!start_scores.empty()) score += start_scores[s];
      if (e.key != query) score += options.non_exact_match_penalty;
      if (options.ranking_score_function) {
        const char byte = static_cast<char>(e.key_value_payload);
        score += options.ranking_score_function(chunk_bytes::ChunkOf(std::string(1, byte)),
                                                chunk_bytes::ChunkOf(e.value_payload));
      }
      queues[{e.key, s}].emplace_back(e.value, score);
    }
  }
  size_t expected = 0;
  for (const auto& q : queues) expected += q.second.size();
  std::map<std::pair<std::string, int32_t>, size_t> next;  // per path, entries yielded
  size_t yielded = 0;
  it->PrepareEntries(end);
  for (; !it->Done(); it->Next(), ++yielded) {
    std::string key;
    std::string value;
    uint32_t status = 0;
    lib::lattice::Range range;
    ASSERT_TRUE(it->GetKey(&key));
    ASSERT_TRUE(it->GetValue(&value));
    ASSERT_TRUE(it->GetStatusId(&status));
    ASSERT_TRUE(it->GetPathRange(status, &range));
    EXPECT_EQ(range.end, end);
    const std::pair<std::string, int32_t> path{key, range.start};
    ASSERT_EQ(queues.count(path), 1u) << key << " from " << range.start;
    const auto& queue = queues[path];
    size_t& at = next[path];
    ASSERT_LT(at, queue.size()) << key;
    EXPECT_EQ(value, queue[at].first) << key << ": table order";
    EXPECT_NEAR(it->GetRankingScore(), queue[at].second, 1e-4) << key << " " << value;
    EXPECT_EQ(it->IsKeyExactMatch(), key == text.substr(range.start)) << key;
    for (const auto& [other, other_queue] : queues) {
      const size_t other_at = next.count(other) ? next.at(other) : 0;
      if (other != path && other_at < other_queue.size()) {
        EXPECT_GE(it->GetRankingScore(), other_queue[other_at].second - 1e-4)
            << key << " before " << other.first;
      }
    }
    ++at;
  }
  EXPECT_EQ(yielded, expected);
}

}  // namespace i18n_input::engine::hmm::dictionary_checks

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_DICTIONARY_CHECKS_H_
