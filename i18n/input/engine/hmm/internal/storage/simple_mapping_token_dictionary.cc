/*
 * Maps single code points to token ids and back. An image holds four metadata integers and two
 * parallel tables; loading turns the tables into a forward map from code point to id and a reverse
 * map from the id's low bits to text. Both iterators use the forward map through EncodeSource to
 * turn input into a token id and an encoded string, and the GetToken family goes back through the
 * reverse map. Iterators exist only once the dictionary is loaded, and they point to it without
 * owning it, so it must outlive them.
 */
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"

#include <glog/logging.h>

#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_DATA_MODEL(SimpleMappingTokenDictionary, "SimpleMappingTokenDictionary",
                    "SimpleMappingTokenDictionary");

namespace {

// The number of Unicode code points, 0 to 0x10FFFF; a table with more entries than this is
// refused.
constexpr uint32_t kCodePoints = 0x110000;
// The limit of the breadth-first status ids.
constexpr int32_t kMaxMappingPositions = 1 << 16;
// A status id has 16 bits for the index within a position, so entry 65536 would get the same id as
// entry 0.
constexpr size_t kMaxMappingInputsPerPosition = 1 << 16;

}  // namespace

// Holds at most one pushed segment and yields at most one token for it. Next ends the iteration
// but keeps the segment, so a new push is refused until Pop or Reset has been called.
class SimpleMappingTokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  explicit Iterator(const SimpleMappingTokenDictionary* dictionary) : dictionary_(dictionary) {}

  bool PushSource(int32_t /*category*/, int32_t /*language*/, absl::string_view text) override {
    if (segments_ != 0 || text.empty()) return false;
    // The results go to locals first, so text that is not mapped leaves the iterator as it was.
    uint64_t id;
    std::string encoded;
    if (!dictionary_->EncodeSource(text, &id, &encoded)) return false;
    token_id_ = id;
    encoded_ = std::move(encoded);
    segments_ = 1;
    target_ = 0;
    done_ = 0;
    return true;
  }

  bool PushTarget(int32_t /*category*/, int32_t language, absl::string_view text) override {
    if (segments_ != 0 || text.empty()) return false;
    encoded_.clear();
    const std::vector<char32_t> code_points = token_coding_utils::TextCodePoints(text);
    if (code_points.size() != 1) return false;
    // A target token does not go through the maps: its id is the code point itself with the
    // character bit and the category bits. That is why exactly one code point is accepted.
    token_id_ =
        uint64_t{code_points[0]} | token_utils::kCharacterTokenBit | dictionary_->CategoryBits();
    token_coding_utils::AppendTokenCodeVarint(token_id_, &encoded_);
    language_ = language;
    segments_ = 1;
    target_ = 1;
    done_ = 0;
    return true;
  }

  bool PushSeparator() override { return false; }
  bool Pop() override {
    if (segments_ == 0) return false;
    Reset();
    return true;
  }
  int GetNumQuerySegments() const override { return segments_; }
  bool GetTokenValue(TokenValue* out) const override {
    if (Done()) return false;
    out->token_id = token_id_;
    // A target token reports the language it was pushed with, a source token the language of the
    // dictionary.
    out->language_id =
        static_cast<int16_t>(target_ != 0 ? language_ : dictionary_->meta_data_.language);
    out->encoded_string = encoded_;
    return true;
  }
  float GetScore() const override { return 0.0f; }
  bool Done() const override { return segments_ == 0 || done_ != 0; }
  void Next() override { done_ = 1; }
  void Reset() override {
    segments_ = 0;
    done_ = 1;
  }
  // GetIterator creates the object with new, so the caller ends its use with this call and must
  // not touch it afterwards.
  void Destroy() override { delete this; }

 private:
  uint8_t segments_ = 0;
  uint8_t target_ = 0;
  uint8_t done_ = 1;
  uint64_t token_id_ = 0;
  std::string encoded_;
  int32_t language_ = kWildcardLanguage;
  const SimpleMappingTokenDictionary* dictionary_;
};

// Collects inputs in buckets by their end position and reads one bucket at a time. PrepareEntries
// selects the bucket, Next moves through it, and Done is true while no valid entry is selected.
class SimpleMappingTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  explicit BFSIterator(const SimpleMappingTokenDictionary* dictionary) : dictionary_(dictionary) {}

  void Add(const TokenDictBFSIteratorInput& input) override {
    if (input.input_type == kTargetInputType) {
      LOG(ERROR) << "TargetToken is not supported in BFS iterator by now.";
      return;
    }
    const MetaData& meta = dictionary_->meta_data_;
    // Inputs of another category or language are dropped, and so are keys with an unmapped code
    // point. GetTokenValue can therefore encode each stored key later.
    if (!IsCompatibleCategoryAndLanguage(meta.category, meta.language, input.category,
                                         input.language) ||
        !dictionary_->IsMapped(input.key)) {
      return;
    }
    // The position has 16 bits in a status id, so ends outside 0 to 65535 are not stored.
    if (input.end < 0 || input.end >= kMaxMappingPositions) return;
    const auto end = static_cast<size_t>(input.end);
    if (inputs_.size() <= end) inputs_.resize(end + 1);
    if (inputs_[end].size() >= kMaxMappingInputsPerPosition) return;
    inputs_[end].push_back(input);
    // An input added at or before the position being read ends that reading. While position 3 is
    // read, an end of 2 or 3 makes Done true until the next PrepareEntries, and an end of 4
    // changes nothing.
    if (position_ >= input.end) ResetRead();
  }

  void PrepareEntries(int32_t position) override {
    position_ = position;
    index_ = 0;
  }

  // Drops the inputs that end at or after the position: with buckets 0 to 4, ResetFrom(2) keeps 0
  // and 1. A negative position drops everything.
  void ResetFrom(int32_t position) override {
    if (position < 0) position = 0;
    if (inputs_.size() > static_cast<size_t>(position)) inputs_.resize(position);
    if (position_ >= position) ResetRead();
  }

  // Packs the index into bits 16 to 31 and the position into bits 0 to 15: index 3 at position 5
  // gives 0x30005. Resolve takes it apart again.
  bool GetStatusId(uint64_t* status_id) const override {
    if (Done()) return false;
    *status_id = ((static_cast<uint64_t>(index_) & 0xFFFF) << 16) |
                 (static_cast<uint64_t>(position_) & 0xFFFF);
    return true;
  }

  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* edges) const override {
    edges->clear();
    const TokenDictBFSIteratorInput* input = Resolve(status_id);
    if (input == nullptr) return false;
    // An entry comes from exactly one input, so its path is a single edge.
    edges->push_back({input->end, input->edge_index});
    return true;
  }

  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const override {
    const TokenDictBFSIteratorInput* input = Resolve(status_id);
    if (input == nullptr) return false;
    *range = {input->start, input->end};
    return true;
  }

  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    const TokenDictBFSIteratorInput* input = Resolve(status_id);
    if (input == nullptr) return false;
    *weight = input->weight;
    return true;
  }

  bool GetTokenValue(TokenValue* out) const override {
    if (Done()) return false;
    const TokenDictBFSIteratorInput& input = Current();
    out->language_id = static_cast<int16_t>(
        input.input_type == kTargetInputType ? input.language : dictionary_->meta_data_.language);
    // The key is encoded anew on each call. For a key of several code points this draws another
    // generated code, so the id differs from one call to the next.
    return dictionary_->EncodeSource(input.key, &out->token_id, &out->encoded_string);
  }

  float GetScore() const override { return Done() ? 0.0f : Current().weight; }
  void Next() override {
    if (!Done()) ++index_;
  }
  bool Done() const override {
    return position_ < 0 || static_cast<size_t>(position_) >= inputs_.size() || index_ < 0 ||
           static_cast<size_t>(index_) >= inputs_[static_cast<size_t>(position_)].size();
  }
  // No pruning takes place: stored entries are returned whatever pruner is set.
  void SetPruner(BFSPrunerInterface* /*pruner*/) override {}
  void Destroy() override { delete this; }

 private:
  // Valid only while Done is false, since the indexes are not checked here.
  const TokenDictBFSIteratorInput& Current() const {
    return inputs_[static_cast<size_t>(position_)][static_cast<size_t>(index_)];
  }
  // Returns null for an id whose entry is gone. An id names a slot and not an input: after
  // ResetFrom and new Adds it may stand for another input. The pointer holds until inputs_ next
  // changes.
  const TokenDictBFSIteratorInput* Resolve(uint64_t status_id) const {
    const auto position = static_cast<size_t>(status_id & 0xFFFF);
    const auto index = static_cast<size_t>((status_id >> 16) & 0xFFFF);
    if (position >= inputs_.size() || index >= inputs_[position].size()) return nullptr;
    return &inputs_[position][index];
  }
  void ResetRead() {
    position_ = -1;
    index_ = -1;
  }

  std::vector<std::vector<TokenDictBFSIteratorInput>> inputs_;
  const SimpleMappingTokenDictionary* dictionary_;
  int32_t position_ = -1;
  int32_t index_ = -1;
};

SimpleMappingTokenDictionary::SimpleMappingTokenDictionary() = default;

// Takes over ready tables and counts as loaded if both are given. The maps stay empty until
// Initialize runs; Persist needs only the tables.
SimpleMappingTokenDictionary::SimpleMappingTokenDictionary(
    const MetaData& meta_data, std::unique_ptr<FlatVector<32>> code_points,
    std::unique_ptr<FlatVector<64>> token_ids)
    : meta_data_(meta_data),
      code_points_(std::move(code_points)),
      token_ids_(std::move(token_ids)) {
  loaded_ = code_points_ != nullptr && token_ids_ != nullptr;
}

SimpleMappingTokenDictionary::~SimpleMappingTokenDictionary() = default;

// Reads 16 bytes of metadata and then the two tables, each aligned to 8 bytes, and returns the
// position after them. Everything is read into locals, so a failed load leaves the earlier content
// in place.
absl::StatusOr<uint64_t> SimpleMappingTokenDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  const char* base = chunk.GetConstBasePointer();
  uint64_t cursor = 0;
  MetaData meta_data;
  for (int32_t* field : {&meta_data.category, &meta_data.language, &meta_data.case_sensitive,
                         &meta_data.token_string_reversed}) {
    if (!buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &cursor, field)) {
      return absl::InternalError(
          "[SimpleMappingTokenDictionary] Failed to load the meta data table.");
    }
  }
  auto code_points = std::make_unique<FlatVector<32>>();
  auto token_ids = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, code_points.get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, token_ids.get()) == 0) {
    return absl::InternalError("[SimpleMappingTokenDictionary] Failed to load token data table.");
  }
  // More entries than there are code points can only come from a damaged
  // image (a table of width 0 claims any count in 8 bytes).
  if (code_points->size() == 0 || code_points->size() != token_ids->size() ||
      code_points->size() > kCodePoints) {
    return absl::InternalError("[SimpleMappingTokenDictionary] Invalid token data tables.");
  }
  // The members change only from here on, after every check has passed.
  meta_data_ = meta_data;
  code_points_ = std::move(code_points);
  token_ids_ = std::move(token_ids);
  Initialize();
  return cursor;
}

// Rebuilds both maps from the tables. If a code point occurs twice, the later entry wins. The
// reverse map is keyed by the id's low bits alone, so when two code points share them, the text of
// the later one is returned.
void SimpleMappingTokenDictionary::Initialize() {
  if (code_points_ == nullptr || token_ids_ == nullptr || code_points_->size() == 0 ||
      code_points_->size() != token_ids_->size()) {
    return;
  }
  forward_.clear();
  reverse_.clear();
  for (uint64_t i = 0; i < code_points_->size(); ++i) {
    const uint32_t code_point = code_points_->at(i);
    const uint64_t id = token_ids_->at(i);
    forward_[code_point] = id;
    reverse_[static_cast<uint32_t>(id & token_utils::kCodePointMask)] =
        string_utils::Char32ToUtf8String(static_cast<int32_t>(code_point));
  }
  loaded_ = true;
}

// Writes the parts in the order in which LoadFromMemoryChunk reads them; the two must change
// together. The first failed append stops the rest, with the earlier parts already written.
bool SimpleMappingTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  return persister->Append(&meta_data_.category, 4) && persister->Append(&meta_data_.language, 4) &&
         persister->Append(&meta_data_.case_sensitive, 4) &&
         persister->Append(&meta_data_.token_string_reversed, 4) &&
         persister->Append(buffer_utils::kEmptyBuf, 0) &&
         storage_utils::PersistModelAligned(*code_points_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_ids_, 8, persister);
}

uint64_t SimpleMappingTokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // 16 is the size of the four 4-byte metadata fields.
  return 16 + code_points_->GetSerializedSizeInBytes() + token_ids_->GetSerializedSizeInBytes();
}

int SimpleMappingTokenDictionary::GetCategory() const {
  return loaded_ ? meta_data_.category : token_category::kUnloadedCategory;
}

int SimpleMappingTokenDictionary::GetLanguage() const {
  return loaded_ ? meta_data_.language : kWildcardLanguage;
}

TokenDictionaryIterator* SimpleMappingTokenDictionary::GetIterator() const {
  return loaded_ ? new Iterator(this) : nullptr;
}

TokenDictionaryBFSIterator* SimpleMappingTokenDictionary::GetBFSIterator() const {
  return loaded_ ? new BFSIterator(this) : nullptr;
}

uint64_t SimpleMappingTokenDictionary::CategoryBits() const {
  // Going through uint32_t keeps a negative category from being sign-extended to 64 bits before
  // the shift.
  return uint64_t{static_cast<uint32_t>(meta_data_.category)} << token_utils::kCategoryShift;
}

// Unless the dictionary is case-sensitive, ASCII letters are lowered before the lookup, so such a
// dictionary needs its ASCII letters stored in lower case. Text without any code point counts as
// mapped.
bool SimpleMappingTokenDictionary::IsMapped(absl::string_view text) const {
  const std::string lookup =
      meta_data_.case_sensitive != 0 ? std::string(text) : absl::AsciiStrToLower(text);
  bool mapped = true;
  token_coding_utils::VisitTextCodePoints(lookup, [&](char32_t code_point) {
    // The visit has to stop at the first false, or a later mapped code point would overwrite the
    // result.
    mapped = forward_.contains(static_cast<uint32_t>(code_point));
    return mapped;
  });
  return mapped;
}

// Encodes text code point by code point and writes the outputs only if all are mapped. With one
// code point the id is the mapped one. With "ab" the encoded string holds the codes of both
// letters, and the id is a generated code marked as a source string.
bool SimpleMappingTokenDictionary::EncodeSource(absl::string_view text, uint64_t* token_id,
                                                std::string* encoded) const {
  const std::string lookup =
      meta_data_.case_sensitive != 0 ? std::string(text) : absl::AsciiStrToLower(text);
  std::string result;
  uint64_t id = 0;
  bool mapped = true;
  const size_t count = token_coding_utils::VisitTextCodePoints(lookup, [&](char32_t code_point) {
    const auto found = forward_.find(static_cast<uint32_t>(code_point));
    if (found == forward_.end()) return mapped = false;
    id = found->second;
    token_coding_utils::AppendTokenCodeVarint(id, &result);
    return true;
  });
  if (!mapped) return false;
  if (count != 1) {
    // The counter only has to hand out successive numbers to concurrent callers and orders no
    // other data, so relaxed ordering is enough.
    const uint32_t code = token_coding_utils::GeneratedCode(
        generated_codes_.fetch_add(1, std::memory_order_relaxed));
    id = uint64_t{code} | token_utils::kSourceStringTokenBit | CategoryBits();
  }
  *token_id = id;
  *encoded = std::move(result);
  return true;
}

// Rebuilds the encoded string from the token id. Ids that are neither marked as characters nor
// known to the reverse map are refused, with the value unchanged.
bool SimpleMappingTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  if (!loaded_) return false;
  const auto code = static_cast<uint32_t>(value->token_id & token_utils::kCodePointMask);
  if ((value->token_id & token_utils::kCharacterTokenBit) == 0 && !reverse_.contains(code)) {
    return false;
  }
  value->encoded_string.clear();
  token_coding_utils::AppendTokenCodeVarint(value->token_id, &value->encoded_string);
  return true;
}

bool SimpleMappingTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!loaded_) return false;
  const uint64_t id = value.token_id;
  const auto code = static_cast<uint32_t>(id & token_utils::kCodePointMask);
  // The order of the tests matters: a code point token carries its text in the id, a generated
  // code has its text only in the encoded string, and what is left is looked up.
  if ((id & token_utils::kCodePointTokenBit) != 0) {
    *text = string_utils::Char32ToUtf8String(static_cast<int32_t>(code));
    return true;
  }
  if (code >= token_coding_utils::kFirstGeneratedCode)
    return GetTokenStringFromEncodedString(value.encoded_string, text);
  return DecodeSingleCharTokenString(id, /*from_encoded_string=*/false, text);
}

// Decodes one character from either form. In an encoded string the lowest bit is the mark and the
// rest the code: 131 is 65 with the mark and gives "A", while 20 is code 10 without it and is
// looked up in the reverse map.
bool SimpleMappingTokenDictionary::DecodeSingleCharTokenString(uint64_t code,
                                                               bool from_encoded_string,
                                                               std::string* out) const {
  uint32_t character;
  bool marked;
  if (from_encoded_string) {
    character = static_cast<uint32_t>(code >> 1);
    marked = (code & 1) != 0;
  } else {
    character = static_cast<uint32_t>(code & token_utils::kCodePointMask);
    marked = (code & token_utils::kCharacterTokenBit) != 0;
  }
  if (marked) {
    *out = string_utils::Char32ToUtf8String(static_cast<int32_t>(character));
    return true;
  }
  const auto found = reverse_.find(character);
  if (found == reverse_.end()) return false;
  *out = found->second;
  return true;
}

// An empty string decodes to empty text and succeeds. If any code is unknown, the text collected
// so far is cleared, so the caller never sees a partial result.
bool SimpleMappingTokenDictionary::GetTokenStringFromEncodedString(const std::string& encoded,
                                                                   std::string* out) const {
  out->clear();
  if (encoded.empty()) return true;
  std::vector<uint32_t> values;
  if (!coding_utils::DecodeUint32sFromString(encoded, &values)) return false;
  for (uint32_t value : values) {
    std::string text;
    if (!DecodeSingleCharTokenString(value, /*from_encoded_string=*/true, &text)) {
      out->clear();
      return false;
    }
    out->append(text);
  }
  return true;
}

bool SimpleMappingTokenDictionary::GetTokenStringsFromEncodedString(
    int32_t /*category*/, const std::string& encoded, int32_t* position,
    std::vector<std::string>* texts, std::vector<int32_t>* languages) const {
  if (!loaded_) return false;
  // Splitting and the handling of position are left to the shared helper. This class adds its own
  // language and the decoding of a single value.
  return token_coding_utils::DecodeVarintTokens(
      encoded, position, GetLanguage(),
      [this](uint32_t value, std::string* text) {
        return DecodeSingleCharTokenString(value, /*from_encoded_string=*/true, text);
      },
      texts, languages);
}

}  // namespace i18n_input::engine::hmm
