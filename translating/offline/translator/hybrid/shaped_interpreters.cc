#include "translating/offline/translator/hybrid/shaped_interpreters.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "glog/logging.h"
#include "tensorflow/lite/delegates/xnnpack/xnnpack_delegate.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

SharedWeights::SharedWeights() : cache_(TfLiteXNNPackDelegateWeightsCacheCreate()) {
  if (cache_ == nullptr) state_ = State::kUnusable;
}

SharedWeights::~SharedWeights() {
  if (cache_ != nullptr) TfLiteXNNPackDelegateWeightsCacheDelete(cache_);
}

TfLiteXNNPackDelegateWeightsCache* SharedWeights::ForDelegate() {
  switch (state_) {
    case State::kEmpty:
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
    state_ = State::kUnusable;
  }
}

ShapedInterpreters::ShapedInterpreters(std::unique_ptr<tflite::Interpreter> first, Build build,
                                       int capacity, std::shared_ptr<SharedWeights> weights)
    : weights_(std::move(weights)), build_(std::move(build)), capacity_(std::max(capacity, 1)) {
  entries_.emplace_back();
  entries_.back().interpreter = std::move(first);
}

absl::StatusOr<tflite::Interpreter*> ShapedInterpreters::ForShape(const std::vector<int>& shape,
                                                                  const Prepare& prepare) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&shape](const Entry& e) { return e.prepared && e.shape == shape; });
  if (it != entries_.end()) {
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
      it = std::prev(entries_.end());
    }
  }
  entries_.splice(entries_.begin(), entries_, it);
  Entry& entry = entries_.front();
  entry.prepared = false;
  absl::Status status = prepare(entry.interpreter.get());
  if (!status.ok()) return status;
  if (weights_ != nullptr) weights_->Seal();
  entry.prepared = true;
  entry.shape = shape;
  return current();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
