/*
 * Answers n-gram queries from one main language model and a list of ancillary models packed into
 * the same chunk. An ancillary model covers a range of word ids, and a class word stands for that
 * range in the main model. The lookups use GetAncillaryModelId to decide which model scores a word
 * sequence, and Lookup adds a packed integer history on top of LookupNGram. LoadFromMemoryChunk
 * fills the state they share; one index names the same model in definitions_, ancillary_ and
 * ancillary_readers_. Until a load succeeds, queries give fallback values.
 */
#include "i18n/input/engine/hmm/internal/storage/composed_ngram_model_reader.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// The header is three 32-bit values: the ancillary count, then the main model's offset and size. A
// record is five: offset, size and the three values of its definition.
constexpr uint64_t kHeaderBytes = 12;
constexpr uint64_t kRecordBytes = 20;

absl::Status ComposedLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat("[ComposedNGramModelReader] ", message));
}

// memcpy allows an offset of any alignment. Nothing is checked here, so the caller must know that
// four bytes lie at `offset`.
uint32_t U32At(const MemoryChunk& chunk, uint64_t offset) {
  uint32_t value;
  std::memcpy(&value, chunk.GetConstBasePointer() + offset, sizeof(value));
  return value;
}

// The model of the window [offset, offset + size): a named language model,
// or else a bigram model.
absl::StatusOr<std::unique_ptr<DataModelInterface>> CreateSubModel(const MemoryChunk& chunk,
                                                                   uint64_t offset,
                                                                   uint64_t size) {
  // Subtracting after the first test avoids a sum that could wrap. In a chunk of 100 bytes, offset
  // 90 with size 20 is refused because 20 > 10.
  if (offset > chunk.GetSize() || size > chunk.GetSize() - offset) {
    return ComposedLoadError("A model's bytes pass the chunk's end.");
  }
  const MemoryChunk window = chunk.GetSubChunk(offset, size);
  std::unique_ptr<DataModelInterface> model =
      storage_utils::CreateModelWithNameHeader(window, "", nullptr);
  if (model != nullptr) {
    // The lookups use the reader pointers without a null check, so a named model of another kind
    // has to be refused at load.
    if (LanguageModelReaderBase::FromDataModel(model.get()) == nullptr) {
      return ComposedLoadError("A named model is not a language model.");
    }
    return model;
  }
  auto bigram = std::make_unique<BigramModelReader>();
  const absl::StatusOr<uint64_t> loaded = bigram->LoadFromMemoryChunk(window, "");
  if (!loaded.ok()) return loaded.status();
  return std::unique_ptr<DataModelInterface>(std::move(bigram));
}

}  // namespace

ComposedNGramModelReader::ComposedNGramModelReader() = default;
ComposedNGramModelReader::~ComposedNGramModelReader() = default;

int ComposedNGramModelReader::VocSize() const { return main_ ? main().VocSize() : 0; }
nlp_lm::LMBase::WordID ComposedNGramModelReader::MaxTermID() const {
  return main_ ? main().MaxTermID() : kInvalidWordID;
}
nlp_lm::LMBase::WordID ComposedNGramModelReader::SentenceStartID() const {
  return main_ ? main().SentenceStartID() : kInvalidWordID;
}
nlp_lm::LMBase::WordID ComposedNGramModelReader::SentenceEndID() const {
  return main_ ? main().SentenceEndID() : kInvalidWordID;
}
nlp_lm::LMBase::WordID ComposedNGramModelReader::UnkID() const {
  return main_ ? main().UnkID() : kInvalidWordID;
}
nlp_lm::LMBase::WordID ComposedNGramModelReader::NoneID() const {
  return main_ ? main().NoneID() : kInvalidWordID;
}
nlp_lm::LMBase::WordID ComposedNGramModelReader::UnkNotInTestvocID() const {
  return main_ ? main().UnkNotInTestvocID() : kInvalidWordID;
}
int ComposedNGramModelReader::StoredMaxOrder() const { return main_ ? main().StoredMaxOrder() : 0; }
// Ids in an ancillary range are judged by the main model too; with no model loaded, every id
// counts as valid.
bool ComposedNGramModelReader::IsValidWordId(WordID id) const {
  return main_ ? main().IsValidWordId(id) : true;
}

// The id ranges are not consulted: the first model with a non-empty string wins, the main one
// before the ancillary ones in load order.
std::string ComposedNGramModelReader::WordID2String(WordID id) const {
  if (!main_) return std::string();
  std::string word = main().WordID2String(id);
  for (size_t i = 0; word.empty() && i < ancillary_readers_.size(); ++i) {
    word = ancillary_readers_[i]->WordID2String(id);
  }
  return word;
}

// A word known to several models gets the main model's id, or else that of the first ancillary
// model in load order. A word known to none gets the main model's unknown id.
nlp_lm::LMBase::WordID ComposedNGramModelReader::StringPiece2WordID(absl::string_view word) const {
  if (!main_) return kInvalidWordID;
  const WordID unknown = UnkID();
  const WordID id = main().StringPiece2WordID(word);
  if (id != unknown) return id;
  // An ancillary model's own unknown word is no answer either.
  for (const LanguageModelReaderBase* model : ancillary_readers_) {
    const WordID ancillary_id = model->StringPiece2WordID(word);
    if (ancillary_id != unknown && ancillary_id != model->UnkID()) return ancillary_id;
  }
  return unknown;
}

// Both ends of a range are inclusive. Where ranges overlap, the earliest definition wins; -1 means
// that the word belongs to no ancillary model.
int ComposedNGramModelReader::GetAncillaryModelId(WordID word) const {
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].first_word_id <= word && word <= definitions_[i].last_word_id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int ComposedNGramModelReader::GetAncillaryModelId(const WordID* words, int nwords) const {
  for (int i = 0; i < nwords; ++i) {
    const int id = GetAncillaryModelId(words[i]);
    if (id >= 0) return id;
  }
  return -1;
}

// An ancillary word in the context hands the whole n-gram to its model. If only the last word is
// ancillary, the main model scores the class word in its place and the ancillary score is added.
// With range 1000 to 1999 and class word 7, {5, 1003} gives main {5, 7} plus ancillary {5, 1003},
// while {1003, 5} goes to the ancillary model alone.
float ComposedNGramModelReader::LookupNGram(const WordID* ids, int nwords, History* new_history,
                                            int* nwords_found) const {
  if (!main_ || nwords < 1) return 0.0f;
  for (int i = 0; i + 1 < nwords; ++i) {
    const int model = GetAncillaryModelId(ids[i]);
    if (model >= 0) {
      return ancillary_readers_[model]->LookupNGram(ids, nwords, new_history, nwords_found);
    }
  }
  const int model = GetAncillaryModelId(ids[nwords - 1]);
  if (model < 0) return main().LookupNGram(ids, nwords, new_history, nwords_found);
  std::vector<WordID> with_class(ids, ids + nwords);
  with_class.back() = definitions_[model].class_word_id;
  const float main_score =
      main().LookupNGram(with_class.data(), nwords, new_history, nwords_found);
  // This call gets the same output pointers as the main one, so what it writes there replaces the
  // main model's values.
  return main_score +
         ancillary_readers_[model]->LookupNGram(ids, nwords, new_history, nwords_found);
}

// 0 stands for no usable width: the field is absent or outside 1 to 32.
int ComposedNGramModelReader::HistoryBits() const {
  if (!params_.common_params().has_word_id_bits()) return 0;
  const int bits = params_.common_params().word_id_bits();
  return bits >= 1 && bits <= 32 ? bits : 0;
}

bool ComposedNGramModelReader::IsHistorySupported() const {
  const int bits = HistoryBits();
  // A history holds up to order - 1 words and must fit in 64 bits: order 4 at 21 bits needs 63 and
  // fits, at 22 bits it needs 66 and does not.
  return bits > 0 && int64_t{StoredMaxOrder() - 1} * bits <= 64;
}

// A history packs word ids plus one, the newest in the lowest bits. The added one keeps id 0
// distinct from the end of the history, so 0 means an empty context.
float ComposedNGramModelReader::Lookup(History history, WordID word, History* new_history,
                                       int*) const {
  const int bits = HistoryBits();
  // Cleared first, so that the early returns below leave an empty history.
  if (new_history != nullptr) *new_history = 0;
  if (!IsHistorySupported()) {
    LOG_FIRST_N(ERROR, 1) << "[ComposedNGramModelReader] Lookup needs a history bit count.";
    return LookupNGram(&word, 1, nullptr, nullptr);
  }
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  std::vector<WordID> ids;
  // Words come out newest first, hence the reversal after the loop. At 8 bits, 0x0306 yields 5 and
  // then 2, which becomes the context {2, 5}.
  for (; history != 0; history >>= bits) {
    ids.push_back(static_cast<WordID>((history & mask) - 1));
  }
  std::reverse(ids.begin(), ids.end());
  ids.push_back(word);
  const float score = LookupNGram(ids.data(), static_cast<int>(ids.size()), nullptr, nullptr);
  // Just the newest order - 1 words are packed. At order 3 and 8 bits, {2, 5, 9} keeps {5, 9} and
  // packs to 0x060A. The max with 0 stops a negative count from turning into a huge size_t.
  const size_t keep = std::min<size_t>(ids.size(), std::max(StoredMaxOrder() - 1, 0));
  History packed = 0;
  for (size_t i = ids.size() - keep; i < ids.size(); ++i) {
    if (uint64_t{ids[i]} + 1 > mask) return score;  // does not fit: no history
    packed = (packed << bits) | (uint64_t{ids[i]} + 1);
  }
  if (new_history != nullptr) *new_history = packed;
  return score;
}

// Callers must go by *count: the early returns set it to 0 but leave the vectors as they were.
// `ints` may be null; a null in the other three outputs is fatal.
void ComposedNGramModelReader::LookupNGramNextWordsContinuedBackoff(
    const WordID* ids, int nwords, int limit, int* count, std::vector<WordID>* next_ids,
    std::vector<float>* scores, std::vector<int>* ints) const {
  CHECK(count != nullptr && next_ids != nullptr && scores != nullptr)
      << "count, next_ids and scores";
  *count = 0;
  if (!main_ || nwords < 1) return;
  // Only the last order - 1 words can matter as context: at order 3 with five words, m is 2 and
  // the context starts at ids + 3.
  const int m = std::max(std::min(StoredMaxOrder() - 1, nwords), 0);
  const WordID* context = ids + (nwords - m);
  const int model = GetAncillaryModelId(context, m);
  if (model >= 0) {
    if (!ancillary_readers_[model]->has_lookup_nextwords()) return;
    ancillary_readers_[model]->LookupNGramNextWordsContinuedBackoff(context, m, limit, count,
                                                                    next_ids, scores, ints);
    return;
  }
  if (!main().has_lookup_nextwords()) return;
  main().LookupNGramNextWordsContinuedBackoff(context, m, limit, count, next_ids, scores, ints);
  // Class words are placeholders for ancillary models, so they are squeezed out in place; `kept`
  // never passes i, so no unread entry is overwritten. If 7 is a class word, {4, 7, 9} becomes {4,
  // 9} with a count of 2. The limit was given to the main model before this, so dropped entries
  // are not made up for.
  size_t kept = 0;
  // Bounding by both the count and the vector's size keeps the indexing valid if the two differ.
  const size_t results = std::min<size_t>(std::max(*count, 0), next_ids->size());
  for (size_t i = 0; i < results; ++i) {
    if (class_word_ids_.count((*next_ids)[i]) > 0) continue;
    (*next_ids)[kept] = (*next_ids)[i];
    if (i < scores->size()) (*scores)[kept] = (*scores)[i];
    if (ints != nullptr && i < ints->size()) (*ints)[kept] = (*ints)[i];
    ++kept;
  }
  next_ids->resize(kept);
  scores->resize(std::min(kept, scores->size()));
  if (ints != nullptr) ints->resize(std::min(kept, ints->size()));
  *count = static_cast<int>(kept);
}

// Everything is built in locals and moved into the members after the last check, so a failed load
// leaves the earlier state in place.
absl::StatusOr<uint64_t> ComposedNGramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                       const std::string&) {
  const uint64_t size = chunk.GetSize();
  if (size == 0) return ComposedLoadError("Empty chunk.");
  if (size % 8 != 0) return ComposedLoadError("Chunk size is not aligned by 8 bytes.");
  // After the two checks above, 8 is the one size that can fail here.
  if (size < kHeaderBytes) return ComposedLoadError("The header passes the chunk's end.");
  const uint64_t count = U32At(chunk, 0);
  // Dividing the space left avoids multiplying an unchecked count: 72 bytes leave 60 after the
  // header, room for 3 records.
  if (count > (size - kHeaderBytes) / kRecordBytes) {
    return ComposedLoadError("The ancillary model records pass the chunk's end.");
  }
  absl::StatusOr<std::unique_ptr<DataModelInterface>> main =
      CreateSubModel(chunk, U32At(chunk, 4), U32At(chunk, 8));
  if (!main.ok()) return main.status();
  std::vector<std::unique_ptr<DataModelInterface>> ancillary;
  std::vector<AncillaryModelDefinition> definitions;
  std::set<uint32_t> class_word_ids;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t record = kHeaderBytes + kRecordBytes * i;
    definitions.push_back(
        {U32At(chunk, record + 8), U32At(chunk, record + 12), U32At(chunk, record + 16)});
    class_word_ids.insert(definitions.back().class_word_id);
    absl::StatusOr<std::unique_ptr<DataModelInterface>> model =
        CreateSubModel(chunk, U32At(chunk, record), U32At(chunk, record + 4));
    if (!model.ok()) return model.status();
    ancillary.push_back(std::move(*model));
  }
  main_ = std::move(*main);
  // The reader pointers refer to objects owned by main_ and ancillary_, so they have to be renewed
  // whenever the owners are replaced, and in the same order as definitions_.
  main_reader_ = LanguageModelReaderBase::FromDataModel(main_.get());
  ancillary_ = std::move(ancillary);
  ancillary_readers_.clear();
  for (const auto& model : ancillary_) {
    ancillary_readers_.push_back(LanguageModelReaderBase::FromDataModel(model.get()));
  }
  definitions_ = std::move(definitions);
  class_word_ids_ = std::move(class_word_ids);
  return size;
}

absl::Status ComposedNGramModelReader::LoadFromFile(const std::string&, const std::string&) {
  LOG(INFO) << "[ComposedNGramModelReader::LoadModelFromFile] "
            << "Starting loading composed ngram model.";
  return absl::UnimplementedError("[ComposedNGramModelReader] LoadFromFile not implemented.");
}

REGISTER_DATA_MODEL(ComposedNGramModelReader, "ComposedNGramModelReader",
                    "ComposedNGramModelReader");

}  // namespace i18n_input::engine::hmm
