// Groups elements of known length into batches of similar length and
// bounded size, for the neural translator's model runs.
//
// Lengths fall into buckets whose upper bounds come from its settings: the
// candidate bounds below `length_ub`, then `length_ub` itself, so the last
// bucket always ends at `length_ub` (lengths above it go there too). A
// bucket's batch leaves for the ready list as soon as it holds
// `batch_size_ub` elements; DispatchAll then adds the partial batches,
// shortest bucket first.
//
// The bounds come from a model package: check them with
// ValidateBatchDispatcherSpec when the model loads. Constructing a
// dispatcher from settings it refuses is a programming error (a failed check
// naming the condition).
//
// A dispatcher belongs to one call on one thread: built, filled, dispatched
// once and dropped.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_

#include <glog/logging.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "absl/status/status.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {

struct BatchDispatcherSpec {
  // Candidate upper bounds of the length buckets, strictly increasing.
  std::vector<int> bucket_length_ubs;
  // The largest length the consumer accepts; above 0.
  int length_ub = 0;
  // The largest batch; above 0.
  int batch_size_ub = 0;
};

// OK when a dispatcher can be built from the settings; InvalidArgument naming
// the fault otherwise (a bound of 0 or less, candidates not increasing).
absl::Status ValidateBatchDispatcherSpec(const BatchDispatcherSpec& spec);

template <typename T>
class BatchDispatcher {
 public:
  explicit BatchDispatcher(const BatchDispatcherSpec& batch_spec)
      : batch_size_ub_(batch_spec.batch_size_ub) {
    CHECK(batch_size_ub_ > 0) << "batch_size_ub_ > 0";
    CHECK(batch_spec.length_ub > 0) << "batch_spec.length_ub > 0";
    for (const int length : batch_spec.bucket_length_ubs) {
      if (!bucket_length_ub_.empty()) {
        CHECK(bucket_length_ub_.back() < length) << "bucket_length_ub_.back() < length";
      }
      if (length >= batch_spec.length_ub) break;
      bucket_length_ub_.push_back(length);
    }
    bucket_length_ub_.push_back(batch_spec.length_ub);
    live_batches_.resize(bucket_length_ub_.size());
  }

  // Files the element in the bucket of its length.
  void AddElement(int length, T element) {
    const int idx = CalculateBucketIdx(length);
    std::vector<T>& live = live_batches_[idx];
    CHECK(static_cast<int>(live.size()) < batch_size_ub_)
        << "live_batches_[idx].size() < batch_size_ub_";
    live.push_back(std::move(element));
    if (static_cast<int>(live.size()) == batch_size_ub_) {
      VLOG(2) << "Dispatching batch " << idx << " with length ub " << bucket_length_ub_[idx];
      ready_batches_.push_back(std::move(live));
      live.clear();
    }
  }

  // Every batch: the full ones in the order they filled, then the partial
  // ones by bucket. The dispatcher is left empty.
  std::vector<std::vector<T>> DispatchAll() {
    for (std::vector<T>& live : live_batches_) {
      if (live.empty()) continue;
      ready_batches_.push_back(std::move(live));
      live.clear();
    }
    std::vector<std::vector<T>> batches = std::move(ready_batches_);
    ready_batches_.clear();
    return batches;
  }

  // The bucket of a length: the first bound not below it; lengths above
  // the last bound go into the last bucket.
  int CalculateBucketIdx(int length) const {
    const int clamped = std::min(length, bucket_length_ub_.back());
    return static_cast<int>(
        std::lower_bound(bucket_length_ub_.begin(), bucket_length_ub_.end(), clamped) -
        bucket_length_ub_.begin());
  }

  const std::vector<int>& bucket_length_ubs() const { return bucket_length_ub_; }

 private:
  std::vector<int> bucket_length_ub_;
  int batch_size_ub_;
  std::vector<std::vector<T>> live_batches_;
  std::vector<std::vector<T>> ready_batches_;
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_
