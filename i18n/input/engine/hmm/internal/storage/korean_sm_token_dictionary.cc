/*
 * Turns typed jamo into Korean syllable tokens by rule, and saves and loads the tables the rule
 * needs. The nested iterator does the decoding: Add files an input as a target or as the next
 * syllable state, PrepareEntries picks a vertex, and Done, GetTokenValue and Next read its targets
 * and then its syllable. A status id taken during that read later leads back to the edges, range
 * and weight behind the token. The dictionary owns the three combiners and the metadata, which the
 * iterator reaches through pointers, and turns token ids back into text.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/korean_target_inputs.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

// Lets the model factory create this class from its type name; LoadFromMemoryChunk then fills the
// object.
REGISTER_DATA_MODEL(KoreanSMTokenDictionary, "KoreanSMTokenDictionary", "KoreanSMTokenDictionary");

namespace {

// Status ids keep a state index in 16 bits.
constexpr size_t kMaxStates = 0x10000;

// The order matters: lead_combiner, vowel_combiner and tail_combiner index this vector as 0, 1 and
// 2, and the image stores the records in the same order.
std::vector<KoreanJamoCombiner> EmptyCombiners() {
  return {KoreanJamoCombiner(KoreanDataUtils::kLead), KoreanJamoCombiner(KoreanDataUtils::kVowel),
          KoreanJamoCombiner(KoreanDataUtils::kAnyTail)};
}

bool IsCharacterToken(uint64_t id) {
  return (id & token_utils::kCharacterTokenBit) != 0;
}

// The mask strips the flag and category bits, so an id of 1 << 28 | 0x41 gives "A".
std::string CodePointText(uint64_t id) {
  return string_utils::Char32ToUtf8String(static_cast<int32_t>(id & token_utils::kCodePointMask));
}

}  // namespace

// Holds one syllable state per source input plus the target inputs per vertex. It keeps a raw
// pointer to the dictionary and hands its states pointers to the combiners, so the dictionary must
// outlive the iterator and must not be loaded again while one is in use.
class KoreanSMTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  explicit BFSIterator(const KoreanSMTokenDictionary* dictionary)
      : dictionary_(dictionary),
        input_mode_(dictionary->meta_data_.korean_sm_meta_data().input_mode()) {
    // State 0 must exist from the start, because PushSource builds each new state from a copy of
    // the last one.
    states_.emplace_back(&dictionary->lead_combiner(), &dictionary->vowel_combiner(),
                         &dictionary->tail_combiner(), dictionary->GetCategory(), input_mode_);
  }

  void Add(const TokenDictBFSIteratorInput& input) override {
    if (!IsCompatibleCategoryAndLanguage(dictionary_->meta_data_.category(),
                                         dictionary_->meta_data_.language(), input.category,
                                         input.language)) {
      return;
    }
    if (input.input_type == kTargetInputType) {
      targets_.Add(input);
    } else if (input.input_type == 0) {
      PushSource(input);
    } else {
      LOG(ERROR) << input.input_type << " is not supported in BFS iterator by now.";
    }
  }

  // The one number serves twice: as the end vertex of the targets and as the index of the source
  // state. Both sides are rewound together, since Done looks at both.
  void PrepareEntries(int32_t position) override {
    source_index_ = position;
    source_position_ = 0;
    targets_.Prepare(position);
  }

  void ResetFrom(int32_t position) override {
    targets_.ResetFrom(position);
    // A prepared vertex at or after the reset point is forgotten, so the source side counts as
    // done until the next PrepareEntries.
    if (source_index_ >= position) {
      source_index_ = -1;
      source_position_ = INT32_MAX;
    }
    // State 0 survives any reset, as PushSource needs a last state to copy. ResetFrom(3) keeps
    // states 0 to 2, and the next source input becomes state 3 again.
    const size_t keep = static_cast<size_t>(std::max(position, 1));
    if (keep < states_.size()) states_.erase(states_.begin() + keep, states_.end());
  }

  bool GetStatusId(uint64_t* status_id) const override {
    if (status_id == nullptr) return false;
    if (!targets_.Done()) {
      *status_id = targets_.CurrentStatusId();
      return true;
    }
    // The syllable is read out at position 0 without the target bit, so its id equals the state
    // index: state 6 has id 6.
    if (SourceTokenDone()) return false;
    *status_id = KoreanTargetInputs::EncodeTokenStatusId(source_index_, source_position_, false);
    return true;
  }

  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    const KoreanTokenData* state;
    int32_t which;
    if (SourceState(status_id, &state, &which)) {
      return state->GetReversedLatticeEdgePath(which, path);
    }
    return targets_.GetReversedLatticeEdgePath(status_id, path);
  }

  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const override {
    const KoreanTokenData* state;
    int32_t which;
    if (SourceState(status_id, &state, &which)) return state->GetPathRange(which, range);
    return targets_.GetPathRange(status_id, range);
  }

  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    const KoreanTokenData* state;
    int32_t which;
    if (SourceState(status_id, &state, &which)) return state->GetPathWeight(which, weight);
    return targets_.GetPathWeight(status_id, weight);
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (Done() || value == nullptr) return false;
    if (!targets_.Done()) {
      const TokenDictBFSIteratorInput& input = targets_.Current();
      uint64_t id;
      // The length of a target's text is checked only here, not in Add. A text of several
      // characters therefore makes this return false while Done is still false, and the caller has
      // to step over it with Next.
      if (!KoreanTargetInputs::GetTargetTokenId(input.key, dictionary_->GetCategory(), &id)) {
        return false;
      }
      value->language_id = static_cast<int16_t>(dictionary_->GetLanguage());
      value->token_id = id;
      value->encoded_string = std::string(input.key);
      return true;
    }
    const KoreanTokenData& state = states_[source_index_];
    value->language_id = static_cast<int16_t>(dictionary_->GetLanguage());
    value->token_id = state.GetTokenID(source_position_);
    value->encoded_string = state.GetEncodedString(source_position_);
    return true;
  }

  float GetScore() const override { return 0.0f; }

  // Targets are used up first, then the syllable. INT32_MAX marks the unprepared source side and
  // is not incremented, which would overflow.
  void Next() override {
    if (!targets_.Done()) {
      targets_.Next();
    } else if (source_position_ != INT32_MAX) {
      ++source_position_;
    }
  }

  bool Done() const override { return targets_.Done() && SourceTokenDone(); }

  void SetPruner(BFSPrunerInterface* /*pruner*/) override {}

  // Frees the object itself, so it must come from new, as in GetBFSIterator, and must not be
  // touched afterwards.
  void Destroy() override { delete this; }

  // The input joins a copy of the last state, which becomes the next state.
  void PushSource(const TokenDictBFSIteratorInput& input) {
    // Index 0xFFFF is the last one a status id can carry. Source inputs beyond it are dropped,
    // since a larger index would be masked down to that of an earlier state.
    if (states_.size() >= kMaxStates) return;
    // Earlier states stay unchanged, so status ids already handed out keep their meaning. Passing
    // push_back an element of its own vector is allowed even when the vector has to grow.
    states_.push_back(states_.back());
    states_.back().PushInput(input);
  }

  // State 0, the empty syllable before any input, covers no input and gives
  // no token.
  bool SourceTokenDone() const {
    return source_index_ < 0 || static_cast<size_t>(source_index_) >= states_.size() ||
           source_position_ > 0 || states_[source_index_].inputs().empty();
  }

  // Decodes a status id; whether it names a state's syllable (position 0 or
  // 1) or a target input of this iterator.
  bool GetVertexIndexAndEdgeIndex(uint64_t status_id, int32_t* index, int32_t* position,
                                  bool* is_target) const {
    if (index == nullptr || position == nullptr || is_target == nullptr) return false;
    KoreanTargetInputs::DecodeTokenStatusId(status_id, index, position, is_target);
    if (*is_target) return targets_.Find(status_id) != nullptr;
    // Position 1 is accepted although Next stops after position 0: a caller can ask for the path,
    // range or weight of the state's second syllable by building the id itself.
    return static_cast<size_t>(*index) < states_.size() && (*position == 0 || *position == 1);
  }

 private:
  // The state pointer refers into states_, so it is good only until the next source input or
  // reset.
  bool SourceState(uint64_t status_id, const KoreanTokenData** state, int32_t* which) const {
    int32_t index;
    bool is_target;
    if (!GetVertexIndexAndEdgeIndex(status_id, &index, which, &is_target) || is_target) {
      return false;
    }
    *state = &states_[index];
    return true;
  }

  const KoreanSMTokenDictionary* dictionary_;
  int32_t source_index_ = -1;
  int32_t source_position_ = INT32_MAX;
  KoreanInputMode input_mode_;
  std::vector<KoreanTokenData> states_;
  KoreanTargetInputs targets_;
};

KoreanSMTokenDictionary::KoreanSMTokenDictionary() : combiners_(EmptyCombiners()) {
  meta_data_.set_type(proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
}

KoreanSMTokenDictionary::KoreanSMTokenDictionary(int category, int language, KoreanInputMode mode,
                                                 const KoreanJamoCombiner::JamoPairs& pairs)
    : combiners_(EmptyCombiners()) {
  meta_data_.set_type(proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
  meta_data_.mutable_korean_sm_meta_data()->set_input_mode(mode);
  meta_data_.set_category(category);
  meta_data_.set_language(language);
  for (KoreanJamoCombiner& combiner : combiners_) combiner.Init(pairs);
}

KoreanSMTokenDictionary::~KoreanSMTokenDictionary() = default;

absl::StatusOr<uint64_t> KoreanSMTokenDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  // Everything is read into locals and moved into the members only after the metadata has parsed,
  // so a failed load leaves the dictionary as it was.
  std::vector<KoreanJamoCombiner> combiners = EmptyCombiners();
  uint64_t cursor = 0;
  for (KoreanJamoCombiner& combiner : combiners) {
    storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &combiner);
  }
  std::string serialized;
  proto::TokenDictionaryMetaData meta_data;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &serialized) ||
      !meta_data.ParseFromString(serialized)) {
    return absl::InternalError("[KoreanSMTokenDictionary] Failed to load the meta data.");
  }
  meta_data_ = std::move(meta_data);
  combiners_ = std::move(combiners);
  // The metadata record's fill may be missing at the end of the image; the
  // bytes used never reach past the chunk.
  return std::min<uint64_t>(cursor, chunk.GetSize());
}

// Writes the records in the order LoadFromMemoryChunk reads them. When a write fails midway, the
// records before it have already gone to the persister.
bool KoreanSMTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !valid_) return false;
  const std::string serialized = meta_data_.SerializeAsString();
  for (const KoreanJamoCombiner& combiner : combiners_) {
    if (!storage_utils::PersistModelAligned(combiner, 8, persister)) return false;
  }
  return buffer_utils::PersistStringAligned(serialized, 8, persister);
}

uint64_t KoreanSMTokenDictionary::GetSerializedSizeInBytes() const {
  if (!valid_) return 0;
  uint64_t size = 0;
  for (const KoreanJamoCombiner& combiner : combiners_) size += combiner.GetSerializedSizeInBytes();
  // The metadata record is a 4-byte length, the message and fill up to a multiple of 8: a 10-byte
  // message makes 14 bytes and 2 of fill, 16 in all. This has to match what Persist writes.
  const uint64_t meta_data = 4 + meta_data_.ByteSizeLong();
  return size + meta_data + buffer_utils::FillSize(meta_data, 8);
}

int KoreanSMTokenDictionary::GetCategory() const {
  return valid_ ? meta_data_.category() : token_category::kUnloadedCategory;
}

int KoreanSMTokenDictionary::GetLanguage() const {
  return valid_ ? meta_data_.language() : kWildcardLanguage;
}

TokenDictionaryBFSIterator* KoreanSMTokenDictionary::GetBFSIterator() const {
  return valid_ ? new BFSIterator(this) : nullptr;
}

bool KoreanSMTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  if (!valid_ || value == nullptr) return false;
  value->encoded_string = IsCharacterToken(value->token_id)
                              ? CodePointText(value->token_id)
                              : KoreanTokenData::GetEncodedStringFromTokenID(value->token_id);
  return true;
}

// Gives the text to display, a composed syllable, whereas UpdateEncodedString gives the spelling
// in jamo. Ids that carry a code point directly skip the syllable rules.
bool KoreanSMTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!valid_ || text == nullptr) return false;
  const uint64_t id = value.token_id;
  *text = IsCharacterToken(id) || (id & token_utils::kCodePointTokenBit) != 0
              ? CodePointText(id)
              : KoreanTokenData::GetTokenStringFromTokenID(id);
  return true;
}

bool KoreanSMTokenDictionary::GetTokenStringsFromEncodedString(
    int32_t /*category*/, const std::string& encoded, int32_t* position,
    std::vector<std::string>* texts, std::vector<int32_t>* languages) const {
  if (!valid_ || position == nullptr || texts == nullptr) return false;
  // A negative position counts as 0 before the cast, which would otherwise make it huge, and a
  // position past the end is cut to the size, as substr rejects a start beyond the end.
  const size_t start = std::min(static_cast<size_t>(std::max(*position, 0)), encoded.size());
  std::vector<absl::string_view> characters;
  string_utils::SplitToUTF8Chars(absl::string_view(encoded).substr(start), &characters);
  *position = static_cast<int32_t>(start);
  for (absl::string_view character : characters) {
    // Texts and languages are appended; what the caller's vectors already hold stays.
    texts->emplace_back(character);
    if (languages != nullptr) languages->push_back(GetLanguage());
    *position += static_cast<int32_t>(character.size());
  }
  // True only when the characters cover the rest of the string. Starting at the very end adds
  // nothing and succeeds.
  return *position == static_cast<int32_t>(encoded.size());
}

}  // namespace i18n_input::engine::hmm
