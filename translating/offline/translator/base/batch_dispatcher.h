// Groups elements of known length into batches of similar length and
// bounded size, for the neural translator's model runs.
//
// Lengths fall into buckets whose upper bounds come from its settings: the
// candidate bounds below `length_ub`, then `length_ub` itself, so the last
// bucket always ends at `length_ub` (lengths above it go there too). A
// bucket's batch is full at its capacity: `batch_size_ub` elements, fewer
// where `max_batch_tokens` bounds the batch (elements times the bucket's
// bound), and then the largest of `batch_sizes` (when listed) not above
// that; never below one element. DispatchAll gives the batches bucket by
// bucket, shortest first, each bucket's full batches in the order they
// filled and then its partial one: consecutive batches share their shape.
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
  // Tokens a batch may hold, counted at its bucket's bound (0 or less: no
  // bound but batch_size_ub). A model's working memory grows with them, and
  // so does what a batch wastes on its rows that finish first.
  int max_batch_tokens = 0;
  // The batch sizes the consumer runs without padding, increasing (empty:
  // any).
  std::vector<int> batch_sizes;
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
    for (const int bound : bucket_length_ub_) {
      int capacity = batch_size_ub_;
      if (batch_spec.max_batch_tokens > 0 && bound > 0) {
        capacity = std::min(capacity, std::max(batch_spec.max_batch_tokens / bound, 1));
      }
      // The largest listed size that fits, if one does.
      for (auto size = batch_spec.batch_sizes.rbegin(); size != batch_spec.batch_sizes.rend();
           ++size) {
        if (*size >= 1 && *size <= capacity) {
          capacity = *size;
          break;
        }
      }
      capacity_.push_back(capacity);
    }
    live_batches_.resize(bucket_length_ub_.size());
    ready_batches_.resize(bucket_length_ub_.size());
  }

  // Files the element in the bucket of its length.
  void AddElement(int length, T element) {
    const int idx = CalculateBucketIdx(length);
    std::vector<T>& live = live_batches_[idx];
    CHECK(static_cast<int>(live.size()) < capacity_[idx])
        << "live_batches_[idx].size() < capacity_[idx]";
    live.push_back(std::move(element));
    if (static_cast<int>(live.size()) == capacity_[idx]) {
      VLOG(2) << "Dispatching batch " << idx << " with length ub " << bucket_length_ub_[idx];
      ready_batches_[idx].push_back(std::move(live));
      live.clear();
    }
  }

  // Every batch, bucket by bucket (see above). The dispatcher is left empty.
  std::vector<std::vector<T>> DispatchAll() {
    std::vector<std::vector<T>> batches;
    for (size_t idx = 0; idx < bucket_length_ub_.size(); ++idx) {
      for (std::vector<T>& full : ready_batches_[idx]) batches.push_back(std::move(full));
      ready_batches_[idx].clear();
      if (live_batches_[idx].empty()) continue;
      batches.push_back(std::move(live_batches_[idx]));
      live_batches_[idx].clear();
    }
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
  // The capacity of each bucket's batches.
  const std::vector<int>& capacities() const { return capacity_; }

 private:
  std::vector<int> bucket_length_ub_;
  int batch_size_ub_;
  std::vector<int> capacity_;
  std::vector<std::vector<T>> live_batches_;
  // Per bucket, its full batches.
  std::vector<std::vector<std::vector<T>>> ready_batches_;
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_
