// The model runner interface of the offline translator: one runner
// translates one batch of source subword ids at a time into scored target
// id sequences. The hybrid, transformer and runtime-based runners implement
// it; the translator creates one per worker and drives it.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_BASE_MT_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_BASE_MT_MODEL_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/decoded_sequence.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {

// The working memory (tensors, the model's constants aside) of one prepared
// interpreter that a runner keeps from one call to the next; an interpreter
// that takes more is dropped by ReleaseWorkingMemory. Enough for the shapes
// of single sentences of some thirty tokens, and batches of as many tokens.
inline constexpr int64_t kKeptWorkingBytes = int64_t{16} << 20;

// The source tokens a batch of a hybrid or transformer model holds at most,
// counted at its padded length (a batch of one sentence may hold more): the
// translator's batches keep to it, and the runners keep an interpreter
// prepared for each shape it leaves (hybrid::PreparedShapes). Each has
// working memory that grows with the square of the length: the bound keeps
// the shapes of a long text those of single sentences (or two short ones),
// so that a long text takes about the memory of short calls, and its
// sentences about the CPU they take as calls (a batch runs as long as its
// slowest row, and its rows that finished first still cost their share of
// each step).
inline constexpr int kMaxBatchTokens = 32;

class MTModel {
 public:
  virtual ~MTModel() = default;

  // Decodes `batch` and appends to `output` one vector per filled row of the
  // batch (in row order), holding that row's decoded sequences best first.
  // On error `output` is left unchanged and the runner stays usable.
  virtual absl::Status Run(
      const tolvane::device::mt::embedded::Batch& batch,
      std::vector<std::vector<tolvane::device::mt::embedded::DecodedSequence>>* output) = 0;

  // Gives back the working memory the runner keeps prepared beyond what
  // the batches of single sentences take (see kKeptWorkingBytes): called
  // once a call's batches are done, so that a long text or a long sentence
  // does not leave its memory taken after it. Runs after it prepare again
  // what they need. Nothing by default.
  virtual void ReleaseWorkingMemory() {}
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_MT_MODEL_H_
