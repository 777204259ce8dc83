/*
 * Scores a word pair in up to three steps: the pair's own bigram, then the bigram of the first
 * word and the second word's class plus an in-class score, then the internal model's back-off. A
 * load walks the metadata, the word-to-class map and the internal model in file order, and sets
 * the members that look-ups read only after its checks have passed. Look-ups index the map without
 * a bounds check, so they rely on the load having proved that it covers the internal vocabulary.
 */
#include "i18n/input/engine/hmm/internal/storage/class_ngram_model_reader.h"

#include <glog/logging.h>

#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

absl::Status ClassNGramLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat("[ClassNGramModelReader] ", message));
}

// LookupNGram compares an id with internal_max_term_id_ before it looks at this bit, so an id
// inside the internal vocabulary is scored as a plain word whatever its bits.
constexpr uint32_t kClassTagBit = 1u << 23;

}  // namespace

ClassNGramModelReader::ClassNGramModelReader()
    : internal_(std::make_unique<ClassBigramModelReader>()) {}

ClassNGramModelReader::~ClassNGramModelReader() = default;

// For example, 0x800305 has the tag bit, offset 3 and code 5: the class is first_class_id_ + 3 and
// the score -Value(5). The score is already negated, so callers add it.
void ClassNGramModelReader::DecodeClassID(WordID id, WordID* word_class, float* score) const {
  const uint32_t offset = (id & kClassTagBit) != 0 ? (id >> 8) & 0x7FF : 0;
  const uint32_t code = (id & kClassTagBit) != 0 ? id & 0xFF : 0;
  *word_class = first_class_id_ + offset;
  *score = -Value(code);
}

// The offset is signed and subtracted: with first_class_id_ 100, an offset of -3 gives class 103.
// The word is not checked here, so it must lie in the map of a loaded model.
nlp_lm::LMBase::WordID ClassNGramModelReader::GetWordClassId(WordID word) const {
  int16_t offset;
  std::memcpy(&offset, class_offsets_ + 2 * uint64_t{word}, sizeof(offset));
  return first_class_id_ - static_cast<WordID>(static_cast<int32_t>(offset));
}

float ClassNGramModelReader::LookupNGram(const WordID* ids, int nwords, History* new_history,
                                         int* nwords_found) const {
  if (nwords_found != nullptr) *nwords_found = 0;
  if (nwords <= 0 || class_offsets_ == nullptr) return 0.0f;
  if (nwords == 1) return internal_->GetScaledUnigramScore(ids[0], nwords_found);
  const WordID w = ids[nwords - 1];
  WordID pair[2] = {ids[0], 0};
  // The internal model's 0.0f stands for "no such bigram" and moves the look-up on to the next
  // step.
  if (w <= internal_max_term_id_) {
    float r = internal_->GetScaledConnectScoreNoBackoff(ids, nwords, new_history, nwords_found);
    if (r != 0.0f) return r;
    pair[1] = GetWordClassId(w);
    r = internal_->GetScaledConnectScoreNoBackoff(pair, nwords, new_history, nwords_found);
    // The unknown word takes a fixed penalty of 20 in place of its in-class code.
    if (r != 0.0f) return w == internal_unk_id_ ? r - 20.0f : r - Value(in_class_codes_[w]);
  } else {
    float in_class = 0.0f;
    DecodeClassID(w, &pair[1], &in_class);
    const float r =
        internal_->GetScaledConnectScoreNoBackoff(pair, nwords, new_history, nwords_found);
    if (r != 0.0f) return r + in_class;
  }
  // Back-off gets the caller's ids rather than the pair with the class, so the last word is scored
  // as itself.
  return internal_->GetScaledBackoffScore(ids, nwords, new_history, nwords_found);
}

void ClassNGramModelReader::LookupNGramNextWordsContinuedBackoff(
    const WordID* ids, int nwords, int limit, int* count, std::vector<WordID>* next_ids,
    std::vector<float>* scores, std::vector<int>* ints) const {
  CHECK(next_ids != nullptr && scores != nullptr) << "next_ids and scores";
  int found = 0;
  std::vector<WordID> found_ids;
  std::vector<float> found_scores;
  std::vector<int> found_ints;
  // Results go to local lists first, so that the filter below never touches what the caller's
  // lists already held. The limit is applied before class ids are dropped, so fewer entries may be
  // appended.
  internal_->LookupNGramNextWordsContinuedBackoff(ids, nwords, limit, &found, &found_ids,
                                                  &found_scores,
                                                  ints != nullptr ? &found_ints : nullptr);
  int appended = 0;
  for (size_t i = 0; i < found_ids.size() && i < found_scores.size(); ++i) {
    const WordID id = found_ids[i];
    // Comparing the difference avoids a sum that could wrap. With first class 50 and 3 classes,
    // ids 50 to 52 are dropped and 53 is kept.
    if (id >= first_class_id_ && id - first_class_id_ < class_count_) continue;
    next_ids->push_back(id);
    scores->push_back(found_scores[i]);
    if (ints != nullptr && i < found_ints.size()) ints->push_back(found_ints[i]);
    ++appended;
  }
  if (count != nullptr) *count = appended;
}

absl::StatusOr<uint64_t> ClassNGramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                    const std::string&) {
  uint64_t cursor = 0;
  std::string metadata_bytes;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &metadata_bytes)) {
    return ClassNGramLoadError("Can't read meta data string.");
  }
  proto::ClassNGramModelMetadata metadata;
  if (!metadata.ParseFromString(metadata_bytes)) {
    return ClassNGramLoadError("Can't parse meta data.");
  }
  const uint64_t map_start = cursor;
  uint32_t header[3];
  if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(header),
                                 &cursor, header)) {
    return ClassNGramLoadError("Load word to class map failed.");
  }
  // Widened before the addition, so that a largest id of 0xFFFFFFFF gives 2^32 words and not 0.
  const uint64_t words = uint64_t{header[0]} + 1;
  MemoryChunk map;
  if (!buffer_utils::GetSubMemoryChunkAligned(chunk, 3 * words, 1, &cursor, &map)) {
    return ClassNGramLoadError("Load word to class map failed.");
  }
  // The fill counts from the map's start: 5 words take 12 + 15 = 27 bytes, so 5 more are skipped.
  // The fill may pass the chunk's end, and without the next check the size left for the internal
  // model would wrap.
  cursor += buffer_utils::FillSize(cursor - map_start, 8);
  if (cursor > chunk.GetSize()) return ClassNGramLoadError("Load word to class map failed.");
  VLOG(1) << "max_term_id = " << header[0] << ", first_class_id_ = " << header[1]
          << ", class_num_ = " << header[2];
  VLOG(1) << "bytes read = " << cursor - map_start;
  VLOG(2) << "word to class map takes" << 3 * words;
  if (metadata.internal_model_type() != "ClassBigramModel") {
    return ClassNGramLoadError("Incorrect internal model type.");
  }
  auto internal = std::make_unique<ClassBigramModelReader>();
  const absl::StatusOr<uint64_t> internal_bytes =
      internal->LoadFromMemoryChunk(chunk.GetSubChunk(cursor, chunk.GetSize() - cursor), "");
  if (!internal_bytes.ok()) return internal_bytes.status();
  VLOG(2) << "internal lm takes " << *internal_bytes << " bytes.";
  const WordID internal_max_term_id = internal->MaxTermID();
  // LookupNGram reads the map for ids up to this maximum, so a larger one would read past its end.
  if (internal_max_term_id == WordIDTable::kUnsetWordId || internal_max_term_id >= words) {
    return ClassNGramLoadError("The word to class map does not cover the vocabulary.");
  }
  // No failure is possible from here on; a load that failed above leaves the earlier model in
  // place.
  metadata_ = std::move(metadata);
  first_class_id_ = header[1];
  class_count_ = header[2];
  word_to_class_ = map;
  class_offsets_ = word_to_class_.GetConstBasePointer();
  // The codes follow all the offsets: with 5 words, offsets fill bytes 0 to 9 and codes 10 to 14.
  in_class_codes_ =
      reinterpret_cast<const uint8_t*>(word_to_class_.GetConstBasePointer()) + 2 * words;
  internal_ = std::move(internal);
  internal_max_term_id_ = internal_max_term_id;
  internal_unk_id_ = internal_->UnkID();
  cursor += *internal_bytes;
  return cursor + buffer_utils::FillSize(cursor, 8);
}

absl::Status ClassNGramModelReader::LoadFromFile(const std::string&, const std::string&) {
  return absl::UnimplementedError("[ClassNGramModelReader] LoadFromFile not implemented.");
}

REGISTER_DATA_MODEL(ClassNGramModelReader, "ClassNGramModelReader", "ClassNGramModel");

}  // namespace i18n_input::engine::hmm
