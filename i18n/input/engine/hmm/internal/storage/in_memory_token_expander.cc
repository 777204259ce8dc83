/*
 * Holds a table from token ids to scored replacement ids, built from entries or loaded from a
 * saved image. All replacements lie end to end in targets_, with their scores at the same
 * positions in scores_, and ranges_ gives each source id its first and last slot, both inclusive.
 * An iterator looks up a token in ranges_ and walks those slots. Persist writes counts instead of
 * slots, and LoadFromMemoryChunk rebuilds the slots by adding the counts up, so the two must agree
 * on section order and alignment.
 */
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_DATA_MODEL(InMemoryTokenExpander, "InMemoryTokenExpander", "InMemoryTokenExpander");

// Walks the inclusive slot range first_..last_ and is done once first_ passes last_. Before Reset
// the range is 0..-1, which is already done. It borrows the expander, which must outlive it, and
// its slots refer to the tables present at Reset, so it has to be Reset again after a new load.
class InMemoryTokenExpander::ExpanderIterator : public TokenExpanderInterface::Iterator {
 public:
  explicit ExpanderIterator(const InMemoryTokenExpander* expander) : expander_(expander) {}

  bool Reset(const TokenValue& token) override {
    // A token that is not served leaves the previous range in place, so callers must look at the
    // result before reading on.
    if (!Serves(expander_->meta_data_, token)) return false;
    const auto found = expander_->ranges_.find(token.token_id);
    if (found != expander_->ranges_.end()) {
      first_ = found->second.first;
      last_ = found->second.second;
      pass_through_ = false;
      return true;
    }
    // An unknown id still returns true. With keep_unexpanded_token the range becomes 0..0, one
    // step that yields the token itself; without it 0..-1, which yields nothing.
    first_ = 0;
    pass_through_ = expander_->meta_data_.keep_unexpanded_token();
    last_ = pass_through_ ? 0 : -1;
    if (pass_through_) {
      saved_id_ = token.token_id;
      saved_language_ = token.language_id;
    }
    return true;
  }

  bool Get(TokenValue* out, float* score) const override {
    if (Done()) return false;
    // In pass-through mode the slot is only a step counter and must not index the tables, which
    // may be empty.
    const auto slot = static_cast<uint64_t>(first_);
    if (out != nullptr) {
      if (pass_through_) {
        out->token_id = saved_id_;
        out->language_id = static_cast<int16_t>(saved_language_);
      } else {
        out->token_id = expander_->targets_->at(slot);
        out->language_id = static_cast<int16_t>(expander_->meta_data_.language());
      }
      out->encoded_string.clear();
    }
    if (score != nullptr) *score = pass_through_ ? 0.0f : expander_->scores_[slot];
    return true;
  }

  void Next() override {
    // Stops one past last_, so extra calls do no harm. Slots are kept below the int32 maximum, so
    // the increment cannot overflow.
    if (!Done()) ++first_;
  }

  bool Done() const override { return first_ > last_; }

  // Frees the object itself, so it must come from new, as in GetIterator, and must not be used
  // afterwards.
  void Destroy() override { delete this; }

 private:
  const InMemoryTokenExpander* expander_;
  int32_t first_ = 0;
  int32_t last_ = -1;
  bool pass_through_ = false;
  int32_t saved_language_ = kWildcardLanguage;
  uint64_t saved_id_ = 0;
};

namespace {

proto::TokenExpanderMetaData MakeMetaData(proto::TokenExpansionType type, int language,
                                          int category, bool keep_unexpanded_token) {
  proto::TokenExpanderMetaData meta_data;
  meta_data.set_type(type);
  meta_data.set_category(category);
  meta_data.set_language(language);
  meta_data.set_keep_unexpanded_token(keep_unexpanded_token);
  return meta_data;
}

}  // namespace

// Starts with an empty vector instead of null because Persist and GetSerializedSizeInBytes
// dereference targets_ unconditionally.
InMemoryTokenExpander::InMemoryTokenExpander() : targets_(std::make_unique<FlatVector<64>>()) {}

InMemoryTokenExpander::InMemoryTokenExpander(
    proto::TokenExpansionType type, int language, int category, bool keep_unexpanded_token,
    absl::Span<const TokenExpanderBuilderInterface::Entry> entries)
    : meta_data_(MakeMetaData(type, language, category, keep_unexpanded_token)) {
  std::vector<TokenExpanderBuilderInterface::Entry> sorted(entries.begin(), entries.end());
  // The saved form has no starting slots, and the loader hands them out in ascending key order, so
  // targets have to be laid out in sorted order here too. A stable sort keeps entries that compare
  // equal in the order given, which settles which of them defines a repeated id.
  std::stable_sort(sorted.begin(), sorted.end());
  std::vector<uint64_t> to_ids;
  int64_t slot = 0;
  for (const TokenExpanderBuilderInterface::Entry& entry : sorted) {
    if (entry.to_ids.size() != entry.conditional_scores.size()) {
      LOG(WARNING) << "The numbers of TO IDs and conditional scores are not same.";
      continue;
    }
    const int64_t n = static_cast<int64_t>(entry.to_ids.size());
    // The sum is taken in 64 bits, so the test itself cannot overflow before the slots are
    // narrowed to int32.
    if (slot + n > std::numeric_limits<int32_t>::max()) {
      LOG(WARNING) << "Too many expansions; an entry is skipped.";
      continue;
    }
    // Inserted before any target is appended, so a repeated id leaves the slots and both lists
    // untouched. For example, two targets at slot 0 give the range 0..1 and one more target gives
    // 2..2; an entry without targets would then get 3..2, an empty range.
    if (!ranges_
             .emplace(entry.from_id, std::make_pair(static_cast<int32_t>(slot),
                                                    static_cast<int32_t>(slot + n - 1)))
             .second) {
      LOG(WARNING) << "A repeated FROM ID is skipped: its first entry defines its expansions.";
      continue;
    }
    to_ids.insert(to_ids.end(), entry.to_ids.begin(), entry.to_ids.end());
    scores_.insert(scores_.end(), entry.conditional_scores.begin(), entry.conditional_scores.end());
    slot += n;
  }
  targets_ = std::make_unique<FlatVector<64>>(to_ids);
}

InMemoryTokenExpander::~InMemoryTokenExpander() = default;

absl::StatusOr<uint64_t> InMemoryTokenExpander::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  // Each read moves the cursor past its section and padding, so the reads have to follow the order
  // in which Persist writes.
  uint64_t cursor = 0;
  std::string serialized;
  proto::TokenExpanderMetaData meta_data;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, 8, &cursor,
                                                              &serialized) ||
      !meta_data.ParseFromString(serialized)) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the meta_data.");
  }
  uint32_t key_count;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &cursor, &key_count)) {
    return absl::InternalError(
        "[InMemoryTokenExpander] Failed to read in the number of expansions.");
  }
  FlatVector<64> keys;
  FlatVector<32> counts;
  auto targets = std::make_unique<FlatVector<64>>();
  // A return of 0 means failure, and the chain stops at the first one.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &keys) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &counts) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, targets.get()) == 0) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the expansion tables.");
  }
  if (counts.size() != keys.size() || targets->size() > std::numeric_limits<int32_t>::max()) {
    return absl::InternalError("[InMemoryTokenExpander] Unmatched key, count and target tables.");
  }
  RangeMap ranges;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < keys.size(); ++i) {
    // sum never exceeds the number of targets, so the subtraction below cannot wrap, whereas
    // adding a large count to sum could. With 5 targets and sum 3, a count of 3 is refused because
    // only 2 are left.
    const uint64_t count = counts.at(i);
    // Keys strictly ascend (so a table of width 0 cannot claim many).
    if (count > targets->size() - sum || (i > 0 && keys.at(i) <= keys.at(i - 1))) {
      return absl::InternalError("[InMemoryTokenExpander] Unmatched key, count and target tables.");
    }
    // The 1 is subtracted after narrowing, in signed arithmetic, so a first key with count 0 gets
    // the range 0..-1.
    ranges.emplace(keys.at(i), std::make_pair(static_cast<int32_t>(sum),
                                              static_cast<int32_t>(sum + count) - 1));
    sum += count;
  }
  // Targets left over would belong to no key, so the counts must use up the table exactly.
  if (sum != targets->size()) {
    return absl::InternalError("[InMemoryTokenExpander] Unmatched key, count and target tables.");
  }
  const uint64_t score_bytes = targets->size() * sizeof(float);
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (cursor > size || size - cursor < score_bytes) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the scores.");
  }
  std::vector<float> scores(targets->size());
  // Copied bytewise, so the scores need no particular alignment in the chunk. An empty table skips
  // the call, since data() may then be null.
  if (score_bytes != 0) std::memcpy(scores.data(), base + cursor, score_bytes);
  cursor += score_bytes;
  // Members change only after every check has passed, so a failed load leaves the expander as it
  // was. The returned cursor is the end of the scores; bytes after it in the chunk are not
  // examined.
  meta_data_ = std::move(meta_data);
  ranges_ = std::move(ranges);
  targets_ = std::move(targets);
  scores_ = std::move(scores);
  return cursor;
}

void InMemoryTokenExpander::GetFlatVector(FlatVector<64>* keys, FlatVector<32>* counts) const {
  std::vector<uint64_t> key_values;
  std::vector<uint32_t> count_values;
  key_values.reserve(ranges_.size());
  count_values.reserve(ranges_.size());
  for (const auto& [key, range] : ranges_) {
    key_values.push_back(key);
    // Both ends are inclusive, hence the 1: 0..1 counts 2, and the empty range 3..2 counts 0.
    count_values.push_back(static_cast<uint32_t>(range.second - range.first + 1));
  }
  keys->Build(key_values);
  counts->Build(count_values);
}

bool InMemoryTokenExpander::Persist(StoragePersisterInterface* persister) const {
  std::string serialized;
  if (persister == nullptr || !meta_data_.SerializeToString(&serialized)) return false;
  const uint32_t key_count = static_cast<uint32_t>(ranges_.size());
  FlatVector<64> keys;
  FlatVector<32> counts;
  GetFlatVector(&keys, &counts);
  // Stops at the first failed write; sections already handed to the persister are not taken back.
  return buffer_utils::PersistStringAligned(serialized, 8, persister) &&
         buffer_utils::PersistAligned(&key_count, 4, 8, persister) &&
         storage_utils::PersistModelAligned(keys, 8, persister) &&
         storage_utils::PersistModelAligned(counts, 8, persister) &&
         storage_utils::PersistModelAligned(*targets_, 8, persister) &&
         persister->Append(scores_.data(), scores_.size() * sizeof(float));
}

uint64_t InMemoryTokenExpander::GetSerializedSizeInBytes() const {
  const uint64_t meta = 4 + meta_data_.ByteSizeLong();
  FlatVector<64> keys;
  FlatVector<32> counts;
  GetFlatVector(&keys, &counts);
  // Mirrors the layout in Persist: metadata with its length header filled up to a multiple of 8,
  // then 8 for the padded 4-byte key count. With 10 bytes of metadata, 14 is filled to 16 and the
  // tables start at 24. Both key tables are rebuilt just to be measured, so the cost grows with
  // the number of keys.
  return meta + buffer_utils::FillSize(meta, 8) + 8 + keys.GetSerializedSizeInBytes() +
         counts.GetSerializedSizeInBytes() + targets_->GetSerializedSizeInBytes() +
         scores_.size() * sizeof(float);
}

TokenExpanderInterface::Iterator* InMemoryTokenExpander::GetIterator() const {
  // The caller owns the iterator and releases it through Destroy.
  return new ExpanderIterator(this);
}

}  // namespace i18n_input::engine::hmm
