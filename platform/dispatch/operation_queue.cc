/*
 * Runs operations strictly one after another on a dispatch queue. A new operation is handed over
 * at once when none is running; otherwise it waits in pending_ until the running one's finish
 * callback reaches Finished, which starts the next. mu_ guards pending_ and running_, and waiters
 * sleep on idle_ until both are clear.
 */
#include "platform/dispatch/operation_queue.h"

#include <utility>

namespace platform {

std::shared_ptr<OperationQueue> OperationQueue::Create(
    std::string name, std::shared_ptr<DispatchQueue> underlying_queue) {
  return std::shared_ptr<OperationQueue>(
      new OperationQueue(std::move(name), std::move(underlying_queue)));
}

OperationQueue::OperationQueue(std::string name, std::shared_ptr<DispatchQueue> queue)
    : name_(std::move(name)), queue_(queue ? std::move(queue) : GlobalQueue()) {}

void OperationQueue::addOperation(DispatchBlock block) {
  addAsyncOperation([block = std::move(block)](std::function<void()> finish) {
    block();
    finish();
  });
}

void OperationQueue::addAsyncOperation(AsyncOperation operation) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.push_back(std::move(operation));
  if (!running_) StartNextLocked();
}

// Expects mu_ to be held. running_ stays true from the hand-over until finish is called, not
// merely until the operation returns.
void OperationQueue::StartNextLocked() {
  if (pending_.empty()) {
    running_ = false;
    idle_.notify_all();
    return;
  }
  running_ = true;
  AsyncOperation op = std::move(pending_.front());
  pending_.pop_front();
  // The queue stays alive while an operation runs.
  queue_->async([self = shared_from_this(), op = std::move(op)] {
    // Shared by every copy of the finish callback, so a repeated call cannot start another
    // operation beside the running one.
    auto once = std::make_shared<std::once_flag>();
    op([self, once] { std::call_once(*once, [&] { self->Finished(); }); });
  });
}

void OperationQueue::Finished() {
  std::lock_guard<std::mutex> lock(mu_);
  StartNextLocked();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [&] { return !running_ && pending_.empty(); });
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.size() + (running_ ? 1 : 0);
}

}  // namespace platform
