/*
 * Packs sentences into preallocated id and padding matrices. Bounds are validated first, the
 * constructor fills the matrices with padding, and each accepted sentence then overwrites just its
 * own positions in the slot given by `size_`. Text input is parsed line by line and goes through
 * the same insertion, so truncation, reversal and refusal behave alike for both.
 */
#include "tolvane/device/mt/embedded/batch.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

// Before C++17 a static constexpr member needs this definition once it is bound to a reference.
constexpr int64_t Batch::kMaxEntries;

absl::Status Batch::ValidateBounds(int sequence_length_ub, int batch_size_ub) {
  if (sequence_length_ub <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("The sequence length bound must be positive, got ", sequence_length_ub));
  }
  if (batch_size_ub <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("The batch size bound must be positive, got ", batch_size_ub));
  }
  // Widened before multiplying: two bounds of 2^30 overflow int, but their product 2^60 fits in 64
  // bits.
  if (int64_t{sequence_length_ub} * batch_size_ub > kMaxEntries) {
    return absl::InvalidArgumentError(
        absl::StrCat("A batch of ", batch_size_ub, " sequences of length ", sequence_length_ub,
                     " exceeds ", kMaxEntries, " id positions"));
  }
  return absl::OkStatus();
}

Batch::Batch(int sequence_length_ub, int batch_size_ub, bool reverse_source, bool time_major)
    : sequence_length_ub_(sequence_length_ub),
      batch_size_ub_(batch_size_ub),
      reverse_source_(reverse_source),
      time_major_(time_major) {
  CHECK(sequence_length_ub_ > 0);
  CHECK(batch_size_ub_ > 0);
  CHECK(int64_t{sequence_length_ub_} * batch_size_ub_ <= kMaxEntries);
  const size_t entries = static_cast<size_t>(sequence_length_ub_) * batch_size_ub_;
  // All slots exist from the start, so insertion can assign by index.
  tokens_.resize(batch_size_ub_);
  ids_.assign(entries, 0);
  paddings_.assign(entries, 1.0f);
  lengths_.assign(batch_size_ub_, 0);
}

bool Batch::AddSequence(std::vector<std::string> tokens, std::vector<int32_t> ids) {
  // Every refusal happens before the first write to a member.
  if (size_ >= batch_size_ub_ || tokens.empty() || ids.empty()) return false;
  const int s = size_;
  tokens_[s] = std::move(tokens);
  const int length_ub = sequence_length_ub_;
  if (ids.size() > static_cast<size_t>(length_ub)) {
    // With L = 4, ids 1 2 3 4 5 6 become 1 2 3 6. The tokens are not shortened.
    ids[length_ub - 1] = ids.back();
    ids.resize(length_ub);
  }
  const int n = static_cast<int>(ids.size());
  // Reversing after truncation keeps the sentence's first ids, not its later ones.
  if (reverse_source_ && n > 1) std::reverse(ids.begin(), ids.begin() + (n - 1));
  for (int t = 0; t < n; ++t) {
    // For s = 1, t = 2, L = 4 and B = 3 this gives 7 time-major and 6 batch-major.
    const size_t entry = time_major_ ? static_cast<size_t>(t) * batch_size_ub_ + s
                                     : static_cast<size_t>(s) * length_ub + t;
    ids_[entry] = ids[t];
    paddings_[entry] = 0.0f;
  }
  lengths_[s] = n;
  max_length_ = std::max(max_length_, n);
  size_ = s + 1;
  return true;
}

bool Batch::AddSequencesFromText(absl::string_view text) {
  for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
    // Empty fields are kept here so that a stray tab changes the field count.
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    if (fields.size() != 2) return false;
    std::vector<std::string> tokens = absl::StrSplit(fields[0], ' ', absl::SkipEmpty());
    std::vector<int32_t> ids;
    for (absl::string_view piece : absl::StrSplit(fields[1], ' ', absl::SkipEmpty())) {
      int32_t id;
      if (!absl::SimpleAtoi(piece, &id)) return false;
      ids.push_back(id);
    }
    // A full batch also ends the load here.
    if (!AddSequence(std::move(tokens), std::move(ids))) return false;
  }
  return true;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
