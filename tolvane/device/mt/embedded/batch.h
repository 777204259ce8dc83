// The fixed-size input of every neural model runner: up to a batch bound B
// of source sentences, each a list of subword tokens with their vocabulary
// ids, laid out in one dense id matrix of L x B entries (L the
// sequence-length bound) with a padding matrix and per-sentence lengths, so
// that encoders copy whole rows or columns into model tensors.
//
// Layouts, for sentence slot s and position t (both from 0):
//   batch-major: entry s * L + t (the L entries of one slot are contiguous);
//   time-major:  entry t * B + s (the B entries of one time step are).
// Unused positions keep id 0 and padding 1.0; a stored position has padding
// 0.0.
//
// The bounds come from a model package: check them with ValidateBounds when
// the model loads. Constructing a batch with bounds that ValidateBounds
// refuses is a programming error.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_BATCH_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_BATCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

class Batch {
 public:
  // The largest number of id positions (L x B) a batch may hold: 16 MiB of
  // ids and as much of paddings. Real models stay far below it.
  static constexpr int64_t kMaxEntries = int64_t{1} << 22;

  // OK when both bounds are positive and their product is at most
  // kMaxEntries; InvalidArgument naming the offending bound otherwise.
  static absl::Status ValidateBounds(int sequence_length_ub, int batch_size_ub);

  // An empty batch. `reverse_source` reverses each sentence's ids except
  // the last; `time_major` selects the layout.
  Batch(int sequence_length_ub, int batch_size_ub, bool reverse_source, bool time_major);

  Batch(const Batch&) = default;
  Batch& operator=(const Batch&) = default;
  Batch(Batch&&) = default;
  Batch& operator=(Batch&&) = default;

  // Stores the next sentence; false, changing nothing, when the batch is
  // full or `tokens` or `ids` is empty. More than L ids keep the first
  // L - 1 and the last one (normally the end-of-sentence id); reversal
  // then turns ids 5 6 7 EOS into 7 6 5 EOS.
  bool AddSequence(std::vector<std::string> tokens, std::vector<int32_t> ids);

  // Loads sentences from text, one a line: tokens separated by spaces, a
  // tab, ids separated by spaces (base-10 int32). Empty lines are skipped;
  // empty pieces between spaces too. Stops with false at the first line
  // that does not hold exactly two tab-separated fields, has an id that
  // does not parse or is refused by AddSequence; the lines before it stay
  // added.
  bool AddSequencesFromText(absl::string_view text);

  int sequence_length_ub() const { return sequence_length_ub_; }
  int batch_size_ub() const { return batch_size_ub_; }
  bool reverse_source() const { return reverse_source_; }
  bool time_major() const { return time_major_; }
  // The largest stored length (0 when empty).
  int max_length() const { return max_length_; }
  // The number of sentences added.
  int size() const { return size_; }
  // B token lists; slot i holds the tokens of the i-th sentence added.
  const std::vector<std::vector<std::string>>& tokens() const { return tokens_; }
  // L x B ids and paddings in the batch's layout.
  const std::vector<int32_t>& ids() const { return ids_; }
  const std::vector<float>& paddings() const { return paddings_; }
  // B stored lengths (0 for unused slots).
  const std::vector<int32_t>& lengths() const { return lengths_; }

 private:
  int sequence_length_ub_;
  int batch_size_ub_;
  bool reverse_source_;
  bool time_major_;
  int max_length_ = 0;
  int size_ = 0;
  std::vector<std::vector<std::string>> tokens_;
  std::vector<int32_t> ids_;
  std::vector<float> paddings_;
  std::vector<int32_t> lengths_;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_BATCH_H_
