/*
 * Joins two language models behind one id space and one 64-bit history, and sends a lookup to the
 * high level for an odd id and to the low level for an even one. A lookup splits the packed
 * history, advances the part or parts that the id concerns, and packs the result again. The two
 * level cells are either both set or both null once a constructor or a load has finished. The
 * public queries test for the null state and give neutral answers, while the private accessors
 * dereference without a test. A load builds both levels completely before it replaces the current
 * ones.
 */
#include "i18n/input/engine/hmm/internal/storage/double_level_language_model_reader.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

constexpr char kPrefix[] = "[DoubleLevelLanguageModelReader] ";

absl::Status DoubleLevelLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat(kPrefix, message));
}

// The reader `name` loaded from `chunk`; an error names what failed.
absl::StatusOr<std::unique_ptr<DataModelInterface>> CreateLevel(const std::string& name,
                                                                const MemoryChunk& chunk,
                                                                absl::string_view level) {
  // The unique_ptr owns the model from here on, so the error returns below destroy it.
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(name);
  if (model == nullptr) {
    return DoubleLevelLoadError(absl::StrCat("Failed to create ", level, " level model ", name));
  }
  // The type test comes before the load, so a registered model of another kind is refused without
  // reading its data. high() and low() later dereference this same conversion unchecked.
  if (LanguageModelReaderBase::FromDataModel(model.get()) == nullptr) {
    return DoubleLevelLoadError(absl::StrCat("The ", level, " level model ", name,
                                  " is not a language model."));
  }
  // The byte count is used just for its status; the caller moves on by the record's length header
  // instead.
  const absl::StatusOr<uint64_t> loaded = model->LoadFromMemoryChunk(chunk, "");
  if (!loaded.ok()) {
    return DoubleLevelLoadError(absl::StrCat("Failed to load ", level, " level model:\n",
                                  loaded.status().message()));
  }
  return model;
}

// Keeping both counts in 1..63 keeps the shifts in Combine, HighPart and LowPart below the 64-bit
// width, where a C++ shift would be undefined. 32 + 32 and 20 + 44 pass, 0 + 64 fails the range
// and 32 + 16 fails the sum.
bool ValidHistoryBits(int high, int low) {
  return high >= 1 && high <= 63 && low >= 1 && low <= 63 && high + low == 64;
}

}  // namespace

DoubleLevelLanguageModelReader::DoubleLevelLanguageModelReader(
    const proto::DoubleLevelLanguageModelParams& params, ModelCell* high, ModelCell* low)
    : params_(params), high_(high), low_(low) {
  // Lookups rely on what a load checks.
  const int h = params_.high_level_history_bits();
  const int l = params_.low_level_history_bits();
  // The null tests must stay first, since the conversions after them call get() on the cells. On
  // refusal the adopted references are given back and the reader behaves as one without levels.
  if (high_ == nullptr || low_ == nullptr ||
      LanguageModelReaderBase::FromDataModel(high_->get()) == nullptr ||
      LanguageModelReaderBase::FromDataModel(low_->get()) == nullptr || !ValidHistoryBits(h, l)) {
    LOG(ERROR) << kPrefix << "Unusable levels or history bits.";
    Release();
  }
}

DoubleLevelLanguageModelReader::~DoubleLevelLanguageModelReader() { Release(); }

// Clearing the pointers makes a second call harmless, as when the destructor runs after the
// constructor refused its levels. The cells are tested one by one because the constructor may have
// been given just one of them.
void DoubleLevelLanguageModelReader::Release() {
  if (high_ != nullptr) high_->DecRef();
  if (low_ != nullptr) low_->DecRef();
  high_ = nullptr;
  low_ = nullptr;
}

DoubleLevelLanguageModelReader* DoubleLevelLanguageModelReader::CreateModelWithParams(
    absl::string_view, ModelCell*, ModelCell*) {
  LOG(ERROR) << "[DoubleLevelLanguageModelReader::CreateModelWithParams] " << "Not implemented.";
  return nullptr;
}

const LanguageModelReaderBase& DoubleLevelLanguageModelReader::high() const {
  return *LanguageModelReaderBase::FromDataModel(high_->get());
}

const LanguageModelReaderBase& DoubleLevelLanguageModelReader::low() const {
  return *LanguageModelReaderBase::FromDataModel(low_->get());
}

// `low` must fit in the low level's bit count, or it would overwrite bits of the high history.
// With 32 + 32 bits, high 3 and low 5 give 0x0000000300000005.
nlp_lm::LMBase::History DoubleLevelLanguageModelReader::Combine(History high, History low) const {
  return (high << params_.low_level_history_bits()) | low;
}

// Since the bit counts add up to 64, this shift equals the low level's count and undoes Combine:
// 0x0000000300000005 gives 3 with 32 + 32 bits.
nlp_lm::LMBase::History DoubleLevelLanguageModelReader::HighPart(History history) const {
  return history >> (64 - params_.high_level_history_bits());
}

// The mask keeps the low bits, so 0x0000000300000005 gives 5 with 32 + 32 bits.
nlp_lm::LMBase::History DoubleLevelLanguageModelReader::LowPart(History history) const {
  return history & ((History{1} << params_.low_level_history_bits()) - 1);
}

std::string DoubleLevelLanguageModelReader::WordID2String(WordID id) const {
  if (high_ == nullptr) return std::string();
  // The lowest bit picks the level and the shift removes it: id 7 is word 3 of the high level, id
  // 6 is syllable 3 of the low level.
  return (id & 1) != 0 ? high().WordID2String(id >> 1) : low().WordID2String(id >> 1);
}

// Sentence marks and the unknown word come from the high level, hence the odd mapping; the low
// level's own marks delimit a spelled word, not a sentence.
nlp_lm::LMBase::WordID DoubleLevelLanguageModelReader::SentenceStartID() const {
  return high_ == nullptr ? kInvalidWordID : high().SentenceStartID() * 2 + 1;
}
nlp_lm::LMBase::WordID DoubleLevelLanguageModelReader::SentenceEndID() const {
  return high_ == nullptr ? kInvalidWordID : high().SentenceEndID() * 2 + 1;
}
nlp_lm::LMBase::WordID DoubleLevelLanguageModelReader::UnkID() const {
  return high_ == nullptr ? kInvalidWordID : high().UnkID() * 2 + 1;
}

nlp_lm::LMBase::History DoubleLevelLanguageModelReader::NullHistory() const {
  return high_ == nullptr ? 0 : Combine(high().NullHistory(), low().NullHistory());
}

nlp_lm::LMBase::History DoubleLevelLanguageModelReader::SentenceStartHistory() const {
  if (high_ == nullptr) return 0;
  if (params_.common_params().use_sentence_start_history()) {
    // The low half stays null even here, because no spelled word is open at the start of a
    // sentence.
    return Combine(high().SentenceStartHistory(), low().NullHistory());
  }
  return NullHistory();
}

int DoubleLevelLanguageModelReader::StoredMaxOrder() const {
  return high_ == nullptr ? 0 : std::max(high().StoredMaxOrder(), low().StoredMaxOrder());
}

bool DoubleLevelLanguageModelReader::has_lookup_nextwords() const {
  return high_ != nullptr && high().has_lookup_nextwords();
}

// The high level is asked first, so a string known to both gets the odd id: high word 5 gives 11,
// while syllable 5 of the low level gives 10. The string is looked up whole and is not split into
// syllables.
nlp_lm::LMBase::WordID DoubleLevelLanguageModelReader::StringPiece2WordID(
    absl::string_view word) const {
  if (high_ == nullptr) return kInvalidWordID;
  const WordID g = high().StringPiece2WordID(word);
  if (g != high().UnkID()) return 2 * g + 1;
  const WordID s = low().StringPiece2WordID(word);
  if (s != low().UnkID()) return 2 * s;
  return UnkID();
}

// `history` is passed by value, so a caller may pass the address of the same variable as
// `new_history`.
float DoubleLevelLanguageModelReader::Lookup(History history, WordID id, History* new_history,
                                             int* nwords_found) const {
  if (high_ == nullptr) {
    if (new_history != nullptr) *new_history = 0;
    return 0.0f;
  }
  const History high_part = HighPart(history);
  const History low_part = LowPart(history);
  const WordID k = id >> 1;
  History next_high = 0;
  History next_low = 0;
  // The levels get a null output when the caller wants no history.
  History* high_out = new_history != nullptr ? &next_high : nullptr;
  History* low_out = new_history != nullptr ? &next_low : nullptr;
  float score = 0.0f;
  if ((id & 1) != 0) {
    // An unfinished spelling is merely logged; the word is still scored and the old low half is
    // dropped below.
    if (low_part != low().NullHistory()) {
      LOG_FIRST_N(INFO, 5) << "Next state is word but low level history is not null.";
    }
    score = high().Lookup(high_part, k, high_out, nwords_found);
    if (new_history != nullptr) *new_history = Combine(next_high, low().NullHistory());
  } else if (k == low().SentenceStartID()) {
    if (low_part != low().NullHistory()) {
      LOG_FIRST_N(INFO, 5) << "Next state is BOW but low level history is not null.";
    }
    // Opening a spelled word costs the high level's unknown word, and the high history advances
    // here once for the whole word. The low level is not scored; its half just becomes its
    // sentence start.
    score = high().Lookup(high_part, high().UnkID(), high_out, nwords_found);
    if (new_history != nullptr) *new_history = Combine(next_high, low().SentenceStartHistory());
  } else {
    if (low_part == low().NullHistory()) {
      LOG_FIRST_N(INFO, 5) << "Next state is syllable but low level history is null.";
    }
    score = low().Lookup(low_part, k, low_out, nwords_found);
    // This must follow the lookup, which writes next_low itself. Ending the word empties the low
    // half, so a high-level word can come next.
    if (k == low().SentenceEndID()) next_low = low().NullHistory();
    // The high half is carried over unchanged, because it already moved when the word was opened.
    if (new_history != nullptr) *new_history = Combine(high_part, next_low);
  }
  return score;
}

// Scores a sequence made up of high-level words. A single even id refuses the whole sequence with
// 0, leaving `new_history` and `nwords_found` as they were.
float DoubleLevelLanguageModelReader::LookupNGram(const WordID* ids, int nwords,
                                                  History* new_history,
                                                  int* nwords_found) const {
  if (high_ == nullptr || nwords < 1) return 0.0f;
  // The ids are halved in a copy because the input is const: {11, 7} becomes {5, 3}.
  std::vector<WordID> halved(ids, ids + nwords);
  for (WordID& id : halved) {
    if ((id & 1) == 0) {
      LOG_FIRST_N(WARNING, 10) << "DoubleLevelLanguageModelReader::LookupNGram only supports "
                               << "lookup for a sequence high level words: "
                               << absl::StrJoin(ids, ids + nwords, ",");
      return 0.0f;
    }
    id >>= 1;
  }
  return high().LookupNGram(halved.data(), nwords, new_history, nwords_found);
}

void DoubleLevelLanguageModelReader::LookupNGramNextWordsContinuedBackoff(
    const WordID* ids, int nwords, int limit, int* count, std::vector<WordID>* next_ids,
    std::vector<float>* scores, std::vector<int>* ints) const {
  // Zeroing the count first makes the early returns below report no words.
  if (count != nullptr) *count = 0;
  if (high_ == nullptr || !high().has_lookup_nextwords()) return;
  std::vector<WordID> halved(ids, ids + std::max(nwords, 0));
  for (WordID& id : halved) {
    if ((id & 1) == 0) return;
    id >>= 1;
  }
  high().LookupNGramNextWordsContinuedBackoff(halved.data(), nwords, limit, count, next_ids,
                                              scores, ints);
  if (next_ids != nullptr) {
    // The high level answers in its own ids, so they are mapped back to odd ones: 5 becomes 11.
    for (WordID& id : *next_ids) id = 2 * id + 1;
  }
}

absl::StatusOr<uint64_t> DoubleLevelLanguageModelReader::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string&) {
  // The cursor runs through the parameters, the high record and the low record in file order, and
  // its final value is the result.
  uint64_t cursor = 0;
  std::string params_bytes;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &params_bytes)) {
    return DoubleLevelLoadError("Can't read meta data string.");
  }
  proto::DoubleLevelLanguageModelParams params;
  if (!params.ParseFromString(params_bytes)) return DoubleLevelLoadError("Can't parse meta data.");
  const int h = params.high_level_history_bits();
  const int l = params.low_level_history_bits();
  if (!ValidHistoryBits(h, l)) {
    return DoubleLevelLoadError(
        "The history bits of the two levels must each lie in 1..63 and add up to 64.");
  }
  MemoryChunk high_chunk;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &high_chunk)) {
    return DoubleLevelLoadError("Failed to load high level model chunk.");
  }
  absl::StatusOr<std::unique_ptr<DataModelInterface>> high =
      CreateLevel(params.high_level_model_type(), high_chunk, "high");
  if (!high.ok()) return high.status();
  MemoryChunk low_chunk;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &low_chunk)) {
    return DoubleLevelLoadError("Failed to load low level model.");
  }
  absl::StatusOr<std::unique_ptr<DataModelInterface>> low =
      CreateLevel(params.low_level_model_type(), low_chunk, "low");
  if (!low.ok()) return low.status();
  // Failures return before this point, so a failed load leaves the previous levels and parameters
  // in use.
  Release();
  params_ = std::move(params);
  high_ = new ModelCell(high->release());
  low_ = new ModelCell(low->release());
  return cursor;
}

absl::Status DoubleLevelLanguageModelReader::LoadFromFile(const std::string&,
                                                          const std::string&) {
  return absl::UnimplementedError("[DoubleLevelLanguageModelReader] LoadFromFile not implemented.");
}

REGISTER_DATA_MODEL(DoubleLevelLanguageModelReader, "DoubleLevelLanguageModelReader",
                    "DoubleLevelLanguageModel");

}  // namespace i18n_input::engine::hmm
