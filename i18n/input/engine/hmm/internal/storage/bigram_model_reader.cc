/*
 * Loads a quantized bigram model from a memory chunk and scores words and word pairs straight out
 * of its tables. LoadFromMemoryChunk has to succeed first: it fills the word-id table, checks the
 * data area and only then points the members into it; before that, Lookup and LookupNGram return
 * 0. Both pick the unigram or the pair score, and a pair without an entry falls through
 * GetScaledConnectScore to the back-off score. Codes stay integers until Score turns one code, or
 * a sum of two, into a float.
 */
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

absl::Status BigramLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat("[BigramModelReader] ", message));
}

// Copies the bytes out, so the address need not be aligned for T. The index counts elements, not
// bytes: index 3 of a uint32_t table reads bytes 12 to 15. Nothing is bounds-checked here.
template <typename T>
T ReadAt(const char* base, uint64_t index) {
  T value;
  std::memcpy(&value, base + index * sizeof(T), sizeof(T));
  return value;
}

bool EnoughData(uint64_t size, uint64_t needed) {
  if (size >= needed) return true;
  LOG(ERROR) << "chunk doesn't have enough data: " << size << ":" << needed;
  return false;
}

}  // namespace

BigramModelReader::BigramModelReader(bool with_class_ids) : word_id_table_(with_class_ids) {}

BigramModelReader::~BigramModelReader() = default;

std::string BigramModelReader::WordID2String(WordID id) const {
  return lm_reader_utils::WordString(&word_id_table_, id);
}

int BigramModelReader::VocSize() const { return static_cast<int>(MaxTermID() + 1); }

nlp_lm::LMBase::WordID BigramModelReader::MaxTermID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::MAX_TERM_ID);
}
nlp_lm::LMBase::WordID BigramModelReader::SentenceStartID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_START_ID);
}
nlp_lm::LMBase::WordID BigramModelReader::SentenceEndID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_END_ID);
}
nlp_lm::LMBase::WordID BigramModelReader::UnkID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_ID);
}
nlp_lm::LMBase::WordID BigramModelReader::NoneID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::NONE_ID);
}
nlp_lm::LMBase::WordID BigramModelReader::UnkNotInTestvocID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}

nlp_lm::LMBase::WordID BigramModelReader::StringPiece2WordID(absl::string_view word) const {
  return word_id_table_.GetWordId(word);
}

// On false neither output is written; for the null history only *nwords is, so ids keeps its old
// content.
bool BigramModelReader::FindHistory(History history, WordID* ids, int* nwords) const {
  if (history == NullHistory()) {
    *nwords = 0;
    return true;
  }
  if (history > MaxTermID()) return false;
  ids[0] = static_cast<WordID>(history);
  *nwords = 1;
  return true;
}

nlp_lm::LMBase::History BigramModelReader::GetHistoryFromNGram(const WordID* ids,
                                                               int nwords) const {
  return nwords <= 0 ? NullHistory() : ids[nwords - 1];
}

// The word must be below bigram_num_limit_. The entries of word w run from Offset(w - 1), or 0 for
// word 0, up to but not including Offset(w): counts 2, 5 give word 1 the entries 2, 3 and 4.
uint32_t BigramModelReader::Offset(uint32_t word) const {
  return ReadAt<uint32_t>(offsets_, word);
}

bool BigramModelReader::GetScaledBigramScore(WordID first, WordID second, uint32_t* index) const {
  if (first == unk_id_ || second == unk_id_) return false;
  uint32_t begin = first == 0 ? 0 : Offset(first - 1);
  uint32_t end = Offset(first);
  // Once this test passes, the last entry is at least `second`, so the search below stops inside
  // the list and the read after the loop is in range. The empty test must come first, because
  // without entries begin and end - 1 do not belong to this word.
  if (begin >= end || second < ReadAt<uint16_t>(second_words_, begin) ||
      second > ReadAt<uint16_t>(second_words_, end - 1)) {
    return false;
  }
  // Finds the first entry not below `second`. For entries 3, 8, 9 and second 8, middle 1 moves end
  // to 1, then middle 0 holds 3 and moves begin to 1, which is the match.
  while (begin < end) {
    const uint32_t middle = begin + (end - begin) / 2;
    if (ReadAt<uint16_t>(second_words_, middle) < second) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  if (ReadAt<uint16_t>(second_words_, begin) != second) return false;
  *index = conditional_codes_[begin];
  return true;
}

// A word at or above the limit leaves nwords_found alone, so a caller that wants 0 there sets it
// beforehand, as LookupNGram does.
float BigramModelReader::GetScaledUnigramScore(WordID word, int* nwords_found) const {
  uint32_t index = default_unigram_code_;
  if (word < bigram_num_limit_) {
    index = unigram_codes_[word];
    if (nwords_found != nullptr) *nwords_found = 1;
  }
  return Score(index);
}

float BigramModelReader::GetScaledBackoffScore(const WordID* words, int, History*,
                                               int* nwords_found) const {
  const WordID first = words[0];
  const WordID second = words[1];
  // The first word alone decides the count: it is 1 even when the second word gets the default
  // unigram code.
  if (nwords_found != nullptr) *nwords_found = first < bigram_num_limit_ ? 1 : 0;
  const uint32_t backoff =
      first < bigram_num_limit_ ? backoff_codes_[first] : default_backoff_code_;
  uint32_t unigram = default_unigram_code_;
  if (second < bigram_num_limit_) {
    unigram = unigram_codes_[second];
  } else if (second == SentenceEndID()) {
    // A sentence end without an entry borrows the unigram code of the sentence start; if that has
    // none either, the default code stays.
    const WordID start = SentenceStartID();
    if (start < bigram_num_limit_) unigram = unigram_codes_[start];
  }
  // The codes are added as uint32_t, so 200 + 100 is 300 and does not wrap at 256.
  return Score(backoff + unigram);
}

float BigramModelReader::GetScaledConnectScoreNoBackoff(const WordID* words, int, History*,
                                                        int* nwords_found) const {
  uint32_t index = 0;
  // The limit tests must stay ahead of GetScaledBigramScore, which reads the offset of the first
  // word unchecked.
  if (words[0] < bigram_num_limit_ && words[1] < bigram_num_limit_ &&
      GetScaledBigramScore(words[0], words[1], &index)) {
    if (nwords_found != nullptr) *nwords_found = 2;
    return Score(index);
  }
  // The count of 0 is what marks a miss; the returned 0 is no score.
  if (nwords_found != nullptr) *nwords_found = 0;
  return 0.0f;
}

float BigramModelReader::GetScaledConnectScore(const WordID* words, int n,
                                               int* nwords_found) const {
  uint32_t index = 0;
  if (words[0] < bigram_num_limit_ && words[1] < bigram_num_limit_ &&
      GetScaledBigramScore(words[0], words[1], &index)) {
    if (nwords_found != nullptr) *nwords_found = 2;
    return Score(index);
  }
  return GetScaledBackoffScore(words, n, nullptr, nwords_found);
}

// new_history is written only for one or two words with data loaded; otherwise it keeps its old
// value.
float BigramModelReader::LookupNGram(const WordID* ids, int nwords, History* new_history,
                                     int* nwords_found) const {
  if (nwords_found != nullptr) *nwords_found = 0;
  if (data_.GetSize() == 0) return 0.0f;
  if (nwords == 1) {
    if (new_history != nullptr) *new_history = ids[0];
    return GetScaledUnigramScore(ids[0], nwords_found);
  }
  if (nwords == 2) {
    if (new_history != nullptr) *new_history = ids[1];
    return GetScaledConnectScore(ids, 2, nwords_found);
  }
  return 0.0f;
}

float BigramModelReader::Lookup(History history, WordID word, History* new_history,
                                int* nwords_found) const {
  if (history == NullHistory()) return LookupNGram(&word, 1, new_history, nwords_found);
  if (nwords_found != nullptr) *nwords_found = 0;
  if (new_history != nullptr) *new_history = word;
  if (data_.GetSize() == 0) return 0.0f;
  const WordID words[2] = {static_cast<WordID>(history), word};
  return GetScaledConnectScore(words, 2, nwords_found);
}

void BigramModelReader::LookupNGramNextWordsContinuedBackoff(
    const WordID* ids, int nwords, int limit, int* count, std::vector<WordID>* next_ids,
    std::vector<float>* scores, std::vector<int>* ints) const {
  CHECK(count != nullptr && next_ids != nullptr && scores != nullptr)
      << "count, next_ids and scores";
  *count = 0;
  if (nwords < 1 || data_.GetSize() == 0) return;
  const WordID last = ids[nwords - 1];
  if (last == unk_id_ || last >= bigram_num_limit_) return;
  const uint32_t begin = last == 0 ? 0 : Offset(last - 1);
  const uint32_t end = Offset(last);
  if (begin >= end) return;
  // With the code first, plain pair order does the ranking: a lower code is a better score, and
  // equal codes go to the smaller word. From (30, 7), (12, 9), (12, 4) a limit of 2 keeps the
  // words 4 and 9.
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // (code, word)
  entries.reserve(end - begin);
  for (uint32_t i = begin; i < end; ++i) {
    entries.emplace_back(conditional_codes_[i], ReadAt<uint16_t>(second_words_, i));
  }
  size_t kept = entries.size();
  // A limit of 0 or less keeps the whole list. The min keeps the middle iterator of partial_sort
  // inside the vector.
  if (limit > 0) kept = std::min(kept, static_cast<size_t>(limit));
  std::partial_sort(entries.begin(), entries.begin() + kept, entries.end());
  next_ids->clear();
  scores->clear();
  for (size_t i = 0; i < kept; ++i) {
    next_ids->push_back(entries[i].second);
    scores->push_back(Score(entries[i].first));
  }
  *count = static_cast<int>(kept);
  if (ints != nullptr) ints->assign(kept, 2);
}

absl::StatusOr<uint64_t> BigramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                const std::string&) {
  // Any failure of the word-id table is reported as "Empty chunk."; its own status is dropped.
  const absl::StatusOr<uint64_t> table_bytes = word_id_table_.LoadFromMemoryChunk(chunk, "");
  if (!table_bytes.ok()) return BigramLoadError("Empty chunk.");
  unk_id_ = UnkID();
  none_id_ = NoneID();
  max_term_id_ = MaxTermID();
  uint64_t cursor = *table_bytes;
  MemoryChunk data;
  // The first test protects the unsigned subtraction in the second, which would wrap if the table
  // claimed more bytes than the chunk has.
  if (cursor > chunk.GetSize() ||
      !buffer_utils::GetSubMemoryChunkAligned(chunk, chunk.GetSize() - cursor, 8, &cursor,
                                              &data)) {
    return BigramLoadError("Failed to load the data sub chunk.");
  }
  const uint64_t size = data.GetSize();
  const char* base = data.GetConstBasePointer();
  if (!EnoughData(size, 4)) return BigramLoadError("Insufficient data to load bigram num limit.");
  // N is widened to 64 bits so the size sums cannot wrap. In 32 bits, N = 715827883 would turn 6 *
  // N + 6 into 8 and pass the check.
  const uint64_t n = ReadAt<uint32_t>(base, 0);
  if (n == 0) return BigramLoadError("The bigram num limit is 0.");
  if (!EnoughData(size, 6 * n + 6)) {
    return BigramLoadError("Insufficient data to load offset, unigram and backoff tables.");
  }
  const char* offsets = base + 4;
  uint32_t previous = 0;
  // Counts that never decrease make the last one the largest, so checking the tables against M
  // alone covers the range of every word.
  for (uint64_t w = 0; w < n; ++w) {
    const uint32_t offset = ReadAt<uint32_t>(offsets, w);
    if (offset < previous) return BigramLoadError("The offset table decreases.");
    previous = offset;
  }
  const uint64_t m = previous;
  if (!EnoughData(size, 6 * n + 6 + 3 * m)) {
    return BigramLoadError("Insufficient data to load w2 index and conditional prob table.");
  }
  // FillSize gives the padding, not the padded size. N = 2 and M = 3 take 6 + 12 + 9 = 27 bytes, 5
  // more reach 32, and the magic there makes the area at least 40 bytes long.
  const uint64_t end = buffer_utils::FillSize(6 + 6 * n + 3 * m, 8) + 6 + 6 * n + 3 * m;
  if (size < end + 8) return BigramLoadError("Insufficient data to load magic number.");
  if (ReadAt<uint64_t>(base + end, 0) != kMagic) {
    return BigramLoadError("Unexpected bigram model magic string.");
  }
  // Assigned only after the last check, so a fresh reader whose load fails still has empty data_
  // and a limit of 0.
  data_ = data;
  offsets_ = offsets;
  default_unigram_code_ = static_cast<uint8_t>(base[4 + 4 * n]);
  default_backoff_code_ = static_cast<uint8_t>(base[5 + 4 * n]);
  unigram_codes_ = reinterpret_cast<const uint8_t*>(base + 6 + 4 * n);
  backoff_codes_ = reinterpret_cast<const uint8_t*>(base + 6 + 5 * n);
  second_words_ = base + 6 + 6 * n;
  conditional_codes_ = reinterpret_cast<const uint8_t*>(base + 6 + 6 * n + 2 * m);
  bigram_num_limit_ = static_cast<uint32_t>(n);
  return *table_bytes + end + 8;
}

absl::Status BigramModelReader::LoadFromFile(const std::string& path,
                                             const std::string& load_option) {
  MemoryChunk chunk;
  if (!storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    return BigramLoadError("Create memory chunk from file failed.");
  }
  return LoadFromMemoryChunk(chunk, load_option).status();
}

REGISTER_DATA_MODEL(BigramModelReader, "BigramModelReader", "BigramModel", "SimpleBigramModel");
REGISTER_DATA_MODEL(ClassBigramModelReader, "ClassBigramModelReader", "ClassBigramModel");

}  // namespace i18n_input::engine::hmm
