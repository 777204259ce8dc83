/*
 * Turns characters and short texts into token ids by code point, checking source characters
 * against ordered code point ranges instead of a list of tokens. The ranges and metadata come from
 * the constructor or from an image, and until they are in place the dictionary hands out no
 * iterators. The depth-first iterator holds a single pushed text; the breadth-first one files
 * lattice inputs by end position and is read one position at a time after PrepareEntries. Both get
 * ids from GetTokenIdByString, which draws on one atomic counter per dictionary for longer texts.
 * UpdateEncodedString and GetToken go back from an id or encoded string to text.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"

#include <algorithm>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_DATA_MODEL(DirectTokenDictionary, "DirectTokenDictionary", "DirectTokenDictionary");

namespace {

// The limits of the breadth-first status ids.
constexpr int32_t kMaxPositions = 1 << 14;
// 512 inputs fill the 9-bit input and prior fields of PackStatus, and 14 bits of position bring an
// id to exactly 32 bits. Raising either limit means changing the shifts and masks in PackStatus
// and Resolve together.
constexpr int32_t kMaxInputsPerPosition = 1 << 9;

// Packs a read position so that Resolve can find the same inputs later. Position 2, prior 1, input
// 0 gives 2 << 18 | 1 << 9 = 524800. Callers keep the values inside the limits above, as a larger
// prior or input would be cut by its mask and name another entry.
uint32_t PackStatus(int32_t position, int32_t prior, int32_t input) {
  return (static_cast<uint32_t>(position) << 18) | ((static_cast<uint32_t>(prior) & 0x1FF) << 9) |
         (static_cast<uint32_t>(input) & 0x1FF);
}

}  // namespace

// Reads the fields in the order Persist writes them, so the two lists must change together. The
// size is tested once up front, which covers all four 4-byte reads.
uint64_t DirectTokenDictionary::MetaData::Load(const MemoryChunk& chunk) {
  if (chunk.GetSize() < 16) return 0;
  uint64_t cursor = 0;
  const char* base = chunk.GetConstBasePointer();
  for (int32_t* field : {&category, &language, &case_sensitive, &token_string_reversed}) {
    buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &cursor, field);
  }
  return cursor;
}

bool DirectTokenDictionary::MetaData::Persist(StoragePersisterInterface* persister) const {
  return persister->Append(&category, 4) && persister->Append(&language, 4) &&
         persister->Append(&case_sensitive, 4) && persister->Append(&token_string_reversed, 4);
}

// Holds at most one text, so a separator is refused. It keeps a plain pointer to the dictionary,
// which must outlive it, and is freed through Destroy.
class DirectTokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  explicit Iterator(const DirectTokenDictionary* dictionary) : dictionary_(dictionary) {}

  bool PushSource(int32_t category, int32_t language, absl::string_view text) override {
    return Push(category, language, text, /*is_target=*/false);
  }
  bool PushTarget(int32_t category, int32_t language, absl::string_view text) override {
    return Push(category, language, text, /*is_target=*/true);
  }
  bool PushSeparator() override { return false; }
  bool Pop() override {
    // A segment that was already read to its end can still be popped, because Next leaves
    // segments_ alone.
    if (segments_ == 0) return false;
    Reset();
    return true;
  }
  int GetNumQuerySegments() const override { return segments_; }
  bool GetTokenValue(TokenValue* value) const override {
    if (Done()) return false;
    value->token_id = token_id_;
    // A target token reports the language it was pushed with, a source token the language of the
    // dictionary, whatever language the query named.
    value->language_id = static_cast<int16_t>((token_id_ & token_utils::kCharacterTokenBit) != 0
                                                  ? language_
                                                  : dictionary_->meta_data_.language);
    value->encoded_string = text_;
    return true;
  }
  float GetScore() const override { return 0.0f; }
  bool Done() const override { return segments_ == 0 || done_; }
  // There is one token per push, so a single step ends the reading. The segment stays in place,
  // and a new push is refused until Pop or Reset.
  void Next() override { done_ = true; }
  void Reset() override {
    segments_ = 0;
    done_ = true;
  }
  void Destroy() override { delete this; }

 private:
  // Shared by both pushes. The members change only after the lookup has succeeded, so a refused
  // push leaves the iterator as it was.
  bool Push(int32_t category, int32_t language, absl::string_view text, bool is_target) {
    const MetaData& meta = dictionary_->meta_data_;
    // Empty text has to be turned away here, since GetTokenIdByString would accept it and return
    // code 0.
    if (!IsCompatibleCategoryAndLanguage(meta.category, meta.language, category, language) ||
        segments_ != 0 || text.empty()) {
      return false;
    }
    uint64_t id;
    if (!dictionary_->GetTokenIdByString(text, is_target, &id)) return false;
    token_id_ = id;
    // A source id is computed from the folded text, so the stored text is folded too. In a
    // case-insensitive dictionary "A" is kept as "a" with code 0x61.
    text_ = is_target ? std::string(text) : dictionary_->SourceText(text);
    if (is_target) language_ = language;
    segments_ = 1;
    done_ = false;
    return true;
  }

  uint8_t segments_ = 0;
  bool done_ = true;
  uint64_t token_id_ = 0;
  std::string text_;
  int32_t language_ = kWildcardLanguage;
  const DirectTokenDictionary* dictionary_;
};

// Stores inputs in lists indexed by their end position and walks one list at a time. An epsilon
// input is expanded on reading into one entry per input that ends where it starts, so the read
// state is the triple position_, input_, prior_. The dictionary must outlive the iterator.
class DirectTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  explicit BFSIterator(const DirectTokenDictionary* dictionary) : dictionary_(dictionary) {}

  void Add(const TokenDictBFSIteratorInput& input) override {
    const MetaData& meta = dictionary_->meta_data_;
    if (!IsCompatibleCategoryAndLanguage(meta.category, meta.language, input.category,
                                         input.language)) {
      return;
    }
    // Besides the range of a status id, this guarantees 0 <= start <= end, which the casts to
    // size_t further down rely on.
    if (input.start < 0 || input.end < input.start || input.end >= kMaxPositions) return;
    const bool target = input.input_type == kTargetInputType;
    // A target key must be exactly one code point, which also rules out an empty one. An empty
    // source key passes, because the empty string counts as valid, and is stored as an epsilon
    // input.
    if (target) {
      if (token_coding_utils::TextCodePoints(input.key).size() != 1) return;
    } else if (!dictionary_->IsValidString(dictionary_->SourceText(input.key))) {
      return;
    }
    const auto end = static_cast<size_t>(input.end);
    if (inputs_.size() <= end) inputs_.resize(end + 1);
    // Inputs beyond the 512th are dropped without notice. Index 512 would be masked to 0 in a
    // status id and so be confused with the first input.
    if (inputs_[end].size() >= static_cast<size_t>(kMaxInputsPerPosition)) return;
    inputs_[end].push_back(input);
    // An input at or before the read position may change what is being read, so reading stops and
    // Done turns true until the next PrepareEntries. Later inputs do not disturb it.
    if (position_ >= input.end) ResetRead();
  }

  // Must be called before reading a position, after the inputs ending there have been added. Skip
  // then moves to the first input that yields an entry, or to the end.
  void PrepareEntries(int32_t position) override {
    position_ = position;
    input_ = 0;
    prior_ = 0;
    Skip();
  }

  // Drops the inputs that end at `position` or later and keeps the earlier ones. With position 1
  // only the list of position 0 survives. A read position inside the dropped part is reset as
  // well.
  void ResetFrom(int32_t position) override {
    if (position < 0) position = 0;
    if (inputs_.size() > static_cast<size_t>(position)) inputs_.resize(position);
    if (position_ >= position) ResetRead();
  }

  bool GetStatusId(uint64_t* status_id) const override {
    if (Done()) return false;
    *status_id = PackStatus(position_, prior_, input_);
    return true;
  }

  // Lists the edges from last to first: the epsilon edge, then the edge it carries. The id is
  // resolved against the current lists, so it is of use only while those inputs are still stored.
  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    path->clear();
    const TokenDictBFSIteratorInput* input;
    const TokenDictBFSIteratorInput* prior;
    if (!Resolve(status_id, &input, &prior)) return false;
    path->push_back({input->end, input->edge_index});
    if (prior != nullptr) path->push_back({prior->end, prior->edge_index});
    return true;
  }

  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const override {
    const TokenDictBFSIteratorInput* input;
    const TokenDictBFSIteratorInput* prior;
    if (!Resolve(status_id, &input, &prior)) return false;
    // With a prior input the path begins where that one began: edges 0 to 1 and 1 to 2 give the
    // range 0 to 2.
    range->start = prior != nullptr ? prior->start : input->start;
    range->end = input->end;
    return true;
  }

  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    const TokenDictBFSIteratorInput* input;
    const TokenDictBFSIteratorInput* prior;
    if (!Resolve(status_id, &input, &prior)) return false;
    *weight = input->weight + (prior != nullptr ? prior->weight : 0.0f);
    return true;
  }

  // Looks the token up afresh, so a source key of several characters gets a different generated
  // code on each call. A caller that needs a stable id should read it once per entry and keep it.
  bool GetTokenValue(TokenValue* value) const override {
    if (Done()) return false;
    const TokenDictBFSIteratorInput& input = Current();
    const bool target = input.input_type == kTargetInputType;
    value->language_id =
        static_cast<int16_t>(target ? input.language : dictionary_->meta_data_.language);
    absl::string_view key = input.key;
    // An epsilon input has no text of its own and borrows the key of the prior input. Skip has
    // already made sure that prior_ is a valid index here.
    if (key.empty() && input.start != 0) key = PriorOf(input)[static_cast<size_t>(prior_)].key;
    value->encoded_string = target ? std::string(key) : dictionary_->SourceText(key);
    uint64_t id;
    value->token_id = dictionary_->GetTokenIdByString(value->encoded_string, target, &id) ? id : 0;
    return true;
  }

  float GetScore() const override { return 0.0f; }

  void Next() override {
    if (Done()) return;
    // For an epsilon input prior_ may now point one past the last prior; Skip notices this and
    // goes on to the next input.
    if (PriorValid()) {
      ++prior_;
    } else {
      ++input_;
      prior_ = 0;
    }
    Skip();
  }

  bool Done() const override { return !InputValid(); }
  void SetPruner(BFSPrunerInterface* /*pruner*/) override {}
  void Destroy() override { delete this; }

 private:
  using Inputs = std::vector<TokenDictBFSIteratorInput>;

  bool InputValid() const {
    return position_ >= 0 && static_cast<size_t>(position_) < inputs_.size() && input_ >= 0 &&
           static_cast<size_t>(input_) < inputs_[static_cast<size_t>(position_)].size();
  }
  const TokenDictBFSIteratorInput& Current() const {
    return inputs_[static_cast<size_t>(position_)][static_cast<size_t>(input_)];
  }
  // The inputs of the position an epsilon input starts at.
  const Inputs& PriorOf(const TokenDictBFSIteratorInput& input) const {
    return inputs_[static_cast<size_t>(input.start)];
  }
  // The epsilon input at the read position carries the prior input.
  bool PriorValid() const {
    // False for an input with a key and for an epsilon from position 0, before which no input can
    // be carried. The bound on prior_ keeps it inside its 9-bit field. Current is read unchecked,
    // so InputValid must hold first.
    const TokenDictBFSIteratorInput& input = Current();
    return input.key.empty() && input.start > 0 &&
           static_cast<size_t>(input.start) < inputs_.size() && prior_ >= 0 &&
           prior_ < kMaxInputsPerPosition && static_cast<size_t>(prior_) < PriorOf(input).size();
  }
  // Restores the rule that the read position is either at the end or on an entry with a token. It
  // passes over epsilon inputs that have no prior left.
  void Skip() {
    while (InputValid()) {
      if (!Current().key.empty() || PriorValid()) return;
      ++input_;
      prior_ = 0;
    }
  }
  // A negative position and input make InputValid fail, so every read reports the end.
  void ResetRead() {
    position_ = -1;
    input_ = -1;
    prior_ = 0;
  }
  // The input (and, for an epsilon input, the prior input) a status id
  // names; false for an id that names none.
  bool Resolve(uint64_t status_id, const TokenDictBFSIteratorInput** input,
               const TokenDictBFSIteratorInput** prior) const {
    // Undoes PackStatus. The pointers handed out refer into inputs_ and are good only until the
    // next Add or ResetFrom.
    const auto position = static_cast<size_t>((status_id >> 18) & 0x3FFF);
    const auto index = static_cast<size_t>(status_id & 0x1FF);
    const auto prior_index = static_cast<size_t>((status_id >> 9) & 0x1FF);
    // Ids come from the caller, so each part is checked against the lists as they are now. Bits
    // above 32 are refused, because masking alone would let such an id pass for a valid one.
    if (status_id >> 32 != 0 || position >= inputs_.size() || index >= inputs_[position].size()) {
      return false;
    }
    *input = &inputs_[position][index];
    *prior = nullptr;
    // The prior bits count only for an epsilon input that starts after 0. For other inputs they
    // are ignored and the prior stays null.
    if ((*input)->key.empty() && (*input)->start != 0) {
      const auto start = static_cast<size_t>((*input)->start);
      if (start >= inputs_.size() || prior_index >= inputs_[start].size()) return false;
      *prior = &inputs_[start][prior_index];
    }
    return true;
  }

  std::vector<Inputs> inputs_;
  const DirectTokenDictionary* dictionary_;
  int32_t position_ = -1;
  int32_t input_ = -1;
  int32_t prior_ = 0;
};

DirectTokenDictionary::DirectTokenDictionary() = default;

DirectTokenDictionary::DirectTokenDictionary(const MetaData& meta_data,
                                             std::unique_ptr<FlatVector<32>> range_starts,
                                             std::unique_ptr<FlatVector<32>> range_lengths)
    : meta_data_(meta_data),
      range_starts_(std::move(range_starts)),
      range_lengths_(std::move(range_lengths)) {
  // A missing table or a difference in length leaves the dictionary unloaded, and range i would
  // then lack a start or a length.
  loaded_ = range_starts_ != nullptr && range_lengths_ != nullptr &&
            range_starts_->size() == range_lengths_->size();
}

DirectTokenDictionary::~DirectTokenDictionary() = default;

absl::StatusOr<uint64_t> DirectTokenDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  uint64_t cursor = 0;
  MetaData meta_data;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &meta_data) == 0) {
    return absl::InternalError("[DirectTokenDictionary] Failed to load the meta data table.");
  }
  // The tables are read into locals and moved into the members after every check has passed. A
  // failed load therefore leaves earlier tables in use.
  auto starts = std::make_unique<FlatVector<32>>();
  auto lengths = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, starts.get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, lengths.get()) == 0 ||
      starts->size() != lengths->size()) {
    return absl::InternalError(
        "[DirectTokenDictionary] Failed to load the valid codepoint ranges table.");
  }
  meta_data_ = meta_data;
  range_starts_ = std::move(starts);
  range_lengths_ = std::move(lengths);
  loaded_ = true;
  return cursor;
}

bool DirectTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  // The metadata takes 16 bytes, a multiple of 8, so when writing starts on an aligned position
  // the first range table follows without fill, where the aligned load looks for it.
  return meta_data_.Persist(persister) &&
         storage_utils::PersistModelAligned(*range_starts_, 8, persister) &&
         storage_utils::PersistModelAligned(*range_lengths_, 8, persister);
}

uint64_t DirectTokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  return meta_data_.GetSerializedSizeInBytes() + range_starts_->GetSerializedSizeInBytes() +
         range_lengths_->GetSerializedSizeInBytes();
}

int DirectTokenDictionary::GetCategory() const {
  return loaded_ ? meta_data_.category : token_category::kUnloadedCategory;
}

int DirectTokenDictionary::GetLanguage() const {
  return loaded_ ? meta_data_.language : kWildcardLanguage;
}

TokenDictionaryIterator* DirectTokenDictionary::GetIterator() const {
  // The caller owns the result and releases it with Destroy.
  return loaded_ ? new Iterator(this) : nullptr;
}

TokenDictionaryBFSIterator* DirectTokenDictionary::GetBFSIterator() const {
  return loaded_ ? new BFSIterator(this) : nullptr;
}

TokenDictionaryBFSIterator* DirectTokenDictionary::GetBFSIterator(
    const DictionaryIteratorOptions& /*options*/) const {
  return GetBFSIterator();
}

std::string DirectTokenDictionary::SourceText(absl::string_view text) const {
  return meta_data_.case_sensitive != 0 ? std::string(text) : absl::AsciiStrToLower(text);
}

bool DirectTokenDictionary::IsValidCodepoint(uint32_t code_point) const {
  // Turning away anything below the first start also guarantees that the search below returns at
  // least 1 when there is no exact match, so low - 1 cannot wrap.
  if (!loaded_ || range_starts_->size() == 0 || code_point < range_starts_->at(0)) return false;
  // The binary search needs ascending starts. With starts 0x41, 0x61, 0xE9, the code point 0x62
  // gives low = 2, so range 1 is tested: 0x62 - 0x61 = 1 is below its length of 26.
  const uint64_t low = token_coding_utils::LowerBound(*range_starts_, code_point);
  // A start is accepted by equality before any length is looked at, so a range of length 0 still
  // admits its own start.
  if (low < range_starts_->size() && range_starts_->at(low) == code_point) return true;
  const uint64_t range = low - 1;
  return code_point - range_starts_->at(range) < range_lengths_->at(range);
}

bool DirectTokenDictionary::IsValidString(absl::string_view text) const {
  for (char32_t code_point : token_coding_utils::TextCodePoints(text)) {
    if (!IsValidCodepoint(code_point)) return false;
  }
  return true;
}

bool DirectTokenDictionary::GetTokenIdByString(absl::string_view text, bool is_target,
                                               uint64_t* token_id) const {
  // Only source texts are folded and checked; a target is taken as it is. One code point becomes
  // the code itself, several take a generated code, and empty text keeps code 0.
  const std::string copy = is_target ? std::string(text) : SourceText(text);
  if (!is_target && !IsValidString(copy)) return false;
  const std::vector<char32_t> code_points = token_coding_utils::TextCodePoints(copy);
  uint64_t code = 0;
  if (code_points.size() == 1) {
    code = code_points[0];
  } else if (code_points.size() > 1) {
    // Relaxed order is enough, because the counter has only to give each caller a different number
    // and guards no other data.
    code = token_coding_utils::GeneratedCode(
        generated_codes_.fetch_add(1, std::memory_order_relaxed));
  }
  // The flag keeps a source and a target token with the same code apart. With category 1, source
  // "a" becomes 0x61 | 0x800000 | 1 << 29 = 0x20800061.
  const uint64_t flag =
      is_target ? token_utils::kCharacterTokenBit : token_utils::kSourceStringTokenBit;
  *token_id = code | flag |
              (uint64_t{static_cast<uint32_t>(meta_data_.category)} << token_utils::kCategoryShift);
  return true;
}

bool DirectTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  if (!loaded_) return false;
  const auto code = static_cast<uint32_t>(value->token_id & token_utils::kCodePointMask);
  // Code 0 belongs to the empty text and must be handled before the range check, which would
  // normally reject it.
  if (code == 0) {
    value->encoded_string.clear();
    return true;
  }
  // Target tokens skip the range check, matching the unchecked lookup. On failure the encoded
  // string is left untouched.
  if ((value->token_id & token_utils::kCharacterTokenBit) == 0 && !IsValidCodepoint(code)) {
    return false;
  }
  value->encoded_string = string_utils::Char32ToUtf8String(static_cast<int32_t>(code));
  return true;
}

bool DirectTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  // The id alone spells such a token, so neither the ranges nor the encoded string are consulted,
  // and a single character needs no reversal.
  if ((value.token_id & token_utils::kCodePointTokenBit) != 0) {
    *text = string_utils::Char32ToUtf8String(
        static_cast<int32_t>(value.token_id & token_utils::kCodePointMask));
    return true;
  }
  std::string encoded = value.encoded_string;
  // A stored encoded string takes precedence, since a generated code does not spell its text. The
  // id is decoded on a copy because the caller's value is const.
  if (encoded.empty()) {
    TokenValue copy = value;
    if (!UpdateEncodedString(&copy)) return false;
    encoded = std::move(copy.encoded_string);
  }
  *text = IsTokenStringReversed() ? string_utils::ReverseUTF8String(encoded) : std::move(encoded);
  return true;
}

bool DirectTokenDictionary::GetTokenStringsFromEncodedString(
    int32_t /*category*/, const std::string& encoded, int32_t* position,
    std::vector<std::string>* texts, std::vector<int32_t>* languages) const {
  // `position` is a byte offset and is both input and output. A value past the end is cut to the
  // length, which leaves nothing to read and returns true.
  if (!loaded_ || *position < 0) return false;
  const auto length = static_cast<int32_t>(encoded.size());
  *position = std::min(*position, length);
  std::vector<absl::string_view> chars;
  string_utils::SplitToUTF8Chars(absl::string_view(encoded).substr(*position), &chars);
  for (absl::string_view character : chars) {
    // Stops at the first invalid character. The texts before it stay appended and `position`
    // points at it: "ab!c" yields "a" and "b", position 2 and false. Characters are tested as
    // given, without case folding.
    if (!IsValidString(character)) break;
    texts->emplace_back(character);
    languages->push_back(GetLanguage());
    *position += static_cast<int32_t>(character.size());
  }
  return *position == length;
}

}  // namespace i18n_input::engine::hmm
