/*
 * Expands a token id into target ids with scores, using parallel tables that are indexed by slot.
 * The constructor and LoadFromMemoryChunk both gather a Tables value, test it with Consistent and
 * hand it to Adopt, which marks the expander as loaded. A lookup then runs through the iterator:
 * FindByTokenId turns the id into a slot, UpdatePosition follows that slot to a longer run if it
 * is marked secondary, and GetExpansionByPosition reads each result. Persist writes the tables in
 * the order in which loading reads them, so the two must change together.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"

#include <glog/logging.h>

#include <utility>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_DATA_MODEL(DirectMappingTokenExpander, "DirectMappingTokenExpander",
                    "DirectMappingTokenExpander");

// Walks one run of slots: slot_ is the next one to read and count_ is how many remain.
// pass_through_ stands for a single extra result, the token itself. The iterator points into the
// expander and its quantizer, so the expander must outlive it.
class DirectMappingTokenExpander::ExpanderIterator : public TokenExpanderInterface::Iterator {
 public:
  explicit ExpanderIterator(const DirectMappingTokenExpander* expander)
      : expander_(expander), quantizer_(&expander->quantizer_) {}

  // True does not promise an expansion. A served token without an entry also returns true, and the
  // iterator is then Done at once unless the meta data asks to keep unexpanded tokens.
  bool Reset(const TokenValue& token) override {
    pass_through_ = false;
    if (!Serves(expander_->meta_data_, token)) return false;
    if (expander_->FindByTokenId(token.token_id, &slot_, &count_)) {
      expander_->UpdatePosition(&slot_, &count_);
      return true;
    }
    // FindByTokenId leaves its outputs alone when it fails, so the count of an earlier token has
    // to be cleared here.
    count_ = 0;
    if (expander_->meta_data_.keep_unexpanded_token()) {
      saved_ = token;
      pass_through_ = true;
    }
    return true;
  }

  bool Get(TokenValue* out, float* score) const override {
    if (Done()) return false;
    if (pass_through_) {
      *out = saved_;
      if (score != nullptr) *score = 0.0f;
      return true;
    }
    uint64_t target;
    uint32_t code;
    if (!expander_->GetExpansionByPosition(slot_, &target, &code)) return false;
    // Only the token id and the language are written; the other fields of out keep what the caller
    // put there.
    out->token_id = target;
    out->language_id = static_cast<int16_t>(expander_->meta_data_.language());
    if (score != nullptr) *score = -quantizer_->Decode(static_cast<int32_t>(code));
    return true;
  }

  void Next() override {
    // A passed-through token has a count of 0, so clearing the flag alone finishes the iteration.
    // The Done test below keeps count_ from wrapping under 0.
    pass_through_ = false;
    if (!Done()) {
      --count_;
      ++slot_;
    }
  }

  bool Done() const override { return count_ == 0 && !pass_through_; }

  void Destroy() override { delete this; }

 private:
  const DirectMappingTokenExpander* expander_;
  const Quantizer* quantizer_;
  uint64_t slot_ = 0;
  uint32_t count_ = 0;
  TokenValue saved_;
  bool pass_through_ = false;
};

DirectMappingTokenExpander::DirectMappingTokenExpander() = default;

DirectMappingTokenExpander::DirectMappingTokenExpander(proto::TokenExpansionType type, int language,
                                                       int category, bool keep_unexpanded_token,
                                                       std::unique_ptr<FlatVector<64>> key_ids,
                                                       std::unique_ptr<FlatVector<32>> starts,
                                                       std::unique_ptr<FlatVector<64>> targets,
                                                       const MemoryChunk& scores,
                                                       const std::vector<bool>& secondary) {
  proto::TokenExpanderMetaData meta_data;
  meta_data.set_type(type);
  meta_data.set_language(language);
  meta_data.set_category(category);
  meta_data.set_keep_unexpanded_token(keep_unexpanded_token);
  Tables tables{std::move(key_ids), std::move(starts), std::move(targets), scores, secondary};
  // On failure the meta data is kept, but Adopt is not reached, so this constructor never marks
  // the expander as loaded.
  if (!Consistent(tables)) {
    LOG(ERROR) << "[DirectMappingTokenExpander] Inconsistent expansion tables.";
    meta_data_ = std::move(meta_data);
    return;
  }
  Adopt(std::move(meta_data), std::move(tables));
}

DirectMappingTokenExpander::~DirectMappingTokenExpander() = default;

bool DirectMappingTokenExpander::Consistent(const Tables& tables) {
  if (tables.key_ids == nullptr || tables.starts == nullptr || tables.targets == nullptr) {
    return false;
  }
  // Keys are ascending 21-bit codes, so there are at most 2^21 of them (a
  // table of width 0 could claim any count in 8 bytes).
  const uint64_t slots = tables.targets->size();
  if (tables.key_ids->size() > token_utils::kCodePointMask + 1 ||
      tables.starts->size() != tables.key_ids->size() || tables.scores.GetSize() != slots ||
      tables.secondary.size() != slots) {
    return false;
  }
  // Each start must name an existing slot, so tables with keys but no slots are refused.
  // FindByTokenId relies on this when it uses a start as a slot.
  for (uint64_t d = 0; d < tables.starts->size(); ++d) {
    if (tables.starts->at(d) >= slots) return false;
  }
  const auto* codes = reinterpret_cast<const uint8_t*>(tables.scores.GetConstBasePointer());
  for (uint64_t p = 0; p < slots; ++p) {
    if (tables.secondary[p] && tables.targets->at(p) + codes[p] > slots) return false;
  }
  return true;
}

void DirectMappingTokenExpander::Adopt(proto::TokenExpanderMetaData meta_data, Tables tables) {
  meta_data_ = std::move(meta_data);
  key_ids_ = std::move(tables.key_ids);
  starts_ = std::move(tables.starts);
  targets_ = std::move(tables.targets);
  scores_ = std::move(tables.scores);
  // Has to follow the move into scores_, because the pointer must refer to the chunk the expander
  // now holds.
  score_data_ = reinterpret_cast<const uint8_t*>(scores_.GetConstBasePointer());
  secondary_ = std::move(tables.secondary);
  loaded_ = true;
}

absl::StatusOr<uint64_t> DirectMappingTokenExpander::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  std::string serialized;
  proto::TokenExpanderMetaData meta_data;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, 8, &cursor,
                                                              &serialized) ||
      !meta_data.ParseFromString(serialized)) {
    return absl::InternalError("[DirectMappingTokenExpander] Failed to load the meta data table.");
  }
  // Everything is read into locals first, so a load that fails halfway leaves the expander's
  // current tables and meta data as they were.
  Tables tables{std::make_unique<FlatVector<64>>(),
                std::make_unique<FlatVector<32>>(),
                std::make_unique<FlatVector<64>>(),
                MemoryChunk(),
                {}};
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, tables.key_ids.get()) ==
      0) {
    return absl::InternalError("[DirectMappingTokenExpander] Failed to load the key ids table.");
  }
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, tables.starts.get()) == 0) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load the start position table.");
  }
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, tables.targets.get()) ==
      0) {
    return absl::InternalError("[DirectMappingTokenExpander] Failed to load the target id table.");
  }
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &tables.scores)) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load expansion score table.");
  }
  uint32_t flag_count;
  if (!buffer_utils::ReadFromPtr(base, size, 4, &cursor, &flag_count)) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load the is_secondary_index size.");
  }
  // The first comparison guards the subtraction, which is unsigned and would wrap to a huge number
  // if the cursor were past the end.
  if (cursor > size || size - cursor < flag_count) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load the is_secondary_index_");
  }
  tables.secondary.resize(flag_count);
  // Each flag takes a whole byte and any nonzero value counts as set, while Persist writes 1.
  for (uint32_t i = 0; i < flag_count; ++i) tables.secondary[i] = base[cursor + i] != 0;
  cursor += flag_count;
  if (!Consistent(tables)) {
    return absl::InternalError("[DirectMappingTokenExpander] Inconsistent expansion tables.");
  }
  Adopt(std::move(meta_data), std::move(tables));
  // The cursor is now just past the last flag. No padding follows the flags, so it need not be a
  // multiple of 8.
  return cursor;
}

// Refuses before writing anything if there is no persister or nothing is loaded. A later failure
// leaves the parts already appended in place.
bool DirectMappingTokenExpander::Persist(StoragePersisterInterface* persister) const {
  std::string serialized;
  if (persister == nullptr || !loaded_ || !meta_data_.SerializeToString(&serialized)) {
    return false;
  }
  if (!buffer_utils::PersistStringAligned(serialized, 8, persister) ||
      !storage_utils::PersistModelAligned(*key_ids_, 8, persister) ||
      !storage_utils::PersistModelAligned(*starts_, 8, persister) ||
      !storage_utils::PersistModelAligned(*targets_, 8, persister) ||
      !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(scores_, 8, persister)) {
    return false;
  }
  const uint32_t flag_count = static_cast<uint32_t>(secondary_.size());
  if (!persister->Append(&flag_count, 4)) return false;
  // A vector of bool has no byte array to append from, so the flags are first spread out to one
  // byte each.
  std::string flags(flag_count, '\0');
  for (uint32_t i = 0; i < flag_count; ++i) flags[i] = secondary_[i] ? 1 : 0;
  return persister->Append(flags.data(), flags.size());
}

// Mirrors the layout of Persist: a 4-byte length before the meta data, an 8-byte length before the
// scores, padding after both, then the 4-byte flag count and one byte per flag.
uint64_t DirectMappingTokenExpander::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  const uint64_t meta = 4 + meta_data_.ByteSizeLong();
  const uint64_t scores = scores_.GetSize();
  return meta + buffer_utils::FillSize(meta, 8) + key_ids_->GetSerializedSizeInBytes() +
         starts_->GetSerializedSizeInBytes() + targets_->GetSerializedSizeInBytes() + 8 + scores +
         buffer_utils::FillSize(scores, 8) + 4 + secondary_.size();
}

proto::TokenExpansionType DirectMappingTokenExpander::GetExpansionType() const {
  return loaded_ ? meta_data_.type() : proto::UNDEFINED;
}

// The caller owns the iterator and releases it through Destroy. It is null while nothing is
// loaded.
TokenExpanderInterface::Iterator* DirectMappingTokenExpander::GetIterator() const {
  return loaded_ ? new ExpanderIterator(this) : nullptr;
}

// Consecutive ids share one key. With keys 100 and 200 and starts 0 and 5, id 103 finds key 200 as
// its lower bound, steps back to key 100 and gets slot 0 + 3 = 3. Id 107 would get slot 7, which
// is not below the next start 5, so it is not found. Only the low 21 bits of the id take part.
bool DirectMappingTokenExpander::FindByTokenId(uint64_t id, uint64_t* slot, uint32_t* count) const {
  if (!loaded_ || key_ids_->size() == 0) return false;
  const uint64_t x = id & token_utils::kCodePointMask;
  const uint64_t d = token_coding_utils::LowerBound(*key_ids_, x);
  // Past the last key there is no next start to limit a run, so the last key stands for its own id
  // alone.
  if (d == key_ids_->size()) return false;
  if (key_ids_->at(d) == x) {
    *slot = starts_->at(d);
  } else {
    if (d == 0) return false;
    const uint32_t candidate = starts_->at(d - 1) + static_cast<uint32_t>(x - key_ids_->at(d - 1));
    if (candidate >= starts_->at(d)) return false;
    *slot = candidate;
  }
  *count = 1;
  return true;
}

// In a secondary slot the target is the first slot of a run and the score byte is its length. If
// slot 3 is secondary with target 8 and score byte 2, the iterator goes on to read slots 8 and 9.
// The count must be read before the slot is overwritten, since both reads use the old slot. Only
// one such step is taken.
void DirectMappingTokenExpander::UpdatePosition(uint64_t* slot, uint32_t* count) const {
  if (*slot < secondary_.size() && secondary_[*slot]) {
    *count = score_data_[*slot];
    *slot = targets_->at(*slot);
  } else {
    *count = 1;
  }
}

bool DirectMappingTokenExpander::GetExpansionByPosition(uint64_t slot, uint64_t* target,
                                                        uint32_t* code) const {
  // The range check lets the iterator's Get return false for a slot outside the tables. Either
  // output may be null if the caller does not need it.
  if (!loaded_ || slot >= targets_->size()) return false;
  if (target != nullptr) *target = targets_->at(slot);
  if (code != nullptr) *code = score_data_[slot];
  return true;
}

}  // namespace i18n_input::engine::hmm
