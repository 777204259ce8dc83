/*
 * Keeps a small pool of interpreters, each prepared for one input shape, and sizes that pool from
 * the shapes a model lists. A request for a shape reuses the interpreter prepared for it, or else
 * takes an unprepared or newly built one through the caller's preparation. The list is ordered by
 * use, which decides both what is evicted and what counts as current. Packed weights pass through
 * a small state machine: one delegate fills the cache, a successful preparation seals it, and
 * later delegates then receive it.
 */
#include "translating/offline/translator/hybrid/shaped_interpreters.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "glog/logging.h"
#include "tensorflow/lite/delegates/xnnpack/xnnpack_delegate.h"
#include "tolvane/device/inference/driver/tflite/model_structure.h"
#include "translating/offline/translator/base/mt_model.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

int PreparedShapes(const InferenceParams& params) {
  // Sets drop repeated values, so a size or length listed twice counts once.
  const std::set<int> sizes(params.supported_batch_sizes().begin(),
                            params.supported_batch_sizes().end());
  const std::set<int> lengths(params.supported_sequence_lengths().begin(),
                              params.supported_sequence_lengths().end());
  if (sizes.empty() || lengths.empty()) return kPreparedShapes;
  int shapes = 0;
  for (const int length : lengths) {
    int fitting = 0;
    for (const int size : sizes) {
      // The product is widened to 64 bits so that large listed values cannot overflow. With a
      // bound of 32 tokens and sizes 1, 2, 4, 8, length 16 fits two sizes and lengths 32, 64 and
      // 128 one each, five shapes in all.
      if (size >= 1 && int64_t{size} * length <= base::kMaxBatchTokens) ++fitting;
    }
    shapes += std::max(fitting, 1);
    // The sum can step past the cap: under the same bound and sizes, lengths 4, 8 and 16 add 4, 3
    // and 2, and the 9 is returned as 8.
    if (shapes >= kMostPreparedShapes) return kMostPreparedShapes;
  }
  return shapes;
}

SharedWeights::SharedWeights() : cache_(TfLiteXNNPackDelegateWeightsCacheCreate()) {
  if (cache_ == nullptr) state_ = State::kUnusable;
}

SharedWeights::~SharedWeights() {
  if (cache_ != nullptr) TfLiteXNNPackDelegateWeightsCacheDelete(cache_);
}

TfLiteXNNPackDelegateWeightsCache* SharedWeights::ForDelegate() {
  switch (state_) {
    case State::kEmpty:
      // Leaving kEmpty here makes a second call before Seal return null, so two delegates never
      // fill the cache together.
      state_ = State::kFilling;
      break;
    case State::kSealed:
      break;
    case State::kFilling:
    case State::kUnusable:
      return nullptr;
  }
  ++delegates_;
  return cache_;
}

void SharedWeights::Seal() {
  if (state_ != State::kFilling) return;
  if (TfLiteXNNPackDelegateWeightsCacheFinalizeSoft(cache_)) {
    state_ = State::kSealed;
  } else {
    VLOG(1) << "The packed weights cannot be sealed; each interpreter packs its own";
    // The cache itself is kept until the destructor, since the delegate that filled it may still
    // read from it.
    state_ = State::kUnusable;
  }
}

ShapedInterpreters::ShapedInterpreters(std::unique_ptr<tflite::Interpreter> first, Build build,
                                       int capacity, std::shared_ptr<SharedWeights> weights)
    : weights_(std::move(weights)), build_(std::move(build)), capacity_(std::max(capacity, 1)) {
  // The first interpreter enters unprepared, so the first ForShape call prepares it without
  // calling build_.
  entries_.emplace_back();
  entries_.back().interpreter = std::move(first);
}

absl::StatusOr<tflite::Interpreter*> ShapedInterpreters::ForShape(const std::vector<int>& shape,
                                                                  const Prepare& prepare) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&shape](const Entry& e) { return e.prepared && e.shape == shape; });
  if (it != entries_.end()) {
    // Splicing relinks the node without moving the entry, so interpreter pointers handed out
    // earlier stay valid.
    entries_.splice(entries_.begin(), entries_, it);
    return current();
  }
  // An interpreter prepared for no shape is used before a new one is built.
  it = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.prepared; });
  if (it == entries_.end()) {
    if (size() < capacity_) {
      absl::StatusOr<std::unique_ptr<tflite::Interpreter>> built = build_();
      if (!built.ok()) return built.status();
      entries_.emplace_front();
      entries_.front().interpreter = *std::move(built);
      it = entries_.begin();
    } else {
      // The least recently used one goes, and a new one takes its place:
      // resized, it would keep the arena of the largest shape it ever had.
      entries_.pop_back();
      absl::StatusOr<std::unique_ptr<tflite::Interpreter>> built = build_();
      if (!built.ok()) return built.status();
      entries_.emplace_front();
      entries_.front().interpreter = *std::move(built);
      it = entries_.begin();
    }
  }
  entries_.splice(entries_.begin(), entries_, it);
  Entry& entry = entries_.front();
  entry.prepared = false;
  absl::Status status = prepare(entry.interpreter.get());
  if (!status.ok()) return status;
  // Sealing comes before the caller gets the interpreter and can run it; a failed preparation
  // returns above and leaves the cache unsealed.
  if (weights_ != nullptr) weights_->Seal();
  entry.prepared = true;
  entry.shape = shape;
  return current();
}

// Pointers that ForShape returned for dropped interpreters dangle afterwards.
int ShapedInterpreters::DropLargerThan(int64_t max_bytes) {
  std::vector<int64_t> bytes;
  for (const Entry& entry : entries_) {
    bytes.push_back(tolvane::device::inference::driver::tflite::WorkingBytes(*entry.interpreter));
  }
  const int64_t smallest = *std::min_element(bytes.begin(), bytes.end());
  // When every one is too large the smallest stays (the first of them).
  const int64_t bound = std::max(max_bytes, smallest);
  bool kept_one = false;
  int dropped = 0;
  size_t k = 0;
  for (auto it = entries_.begin(); it != entries_.end(); ++k) {
    // The second condition matters only when the bound was raised: among equally small
    // interpreters, the most recently used is kept. The index advances on erasure too, staying in
    // step with the sizes measured above.
    if (bytes[k] > bound || (bytes[k] == bound && bound > max_bytes && kept_one)) {
      it = entries_.erase(it);
      ++dropped;
      continue;
    }
    kept_one = true;
    ++it;
  }
  VLOG_IF(1, dropped > 0) << "Dropped " << dropped << " interpreters of more than " << max_bytes
                          << " bytes of tensors";
  return dropped;
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
