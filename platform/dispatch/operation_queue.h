// An operation queue that runs at most one operation at a time, optionally on
// a given serial dispatch queue. Operations may finish asynchronously.
#ifndef PLATFORM_DISPATCH_OPERATION_QUEUE_H_
#define PLATFORM_DISPATCH_OPERATION_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/dispatch.h"

namespace platform {

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  // Calls `finish` exactly once when the operation's work is done.
  using AsyncOperation = std::function<void(std::function<void()> finish)>;

  // Operations run on `underlying_queue`, or on the global queue when none.
  static std::shared_ptr<OperationQueue> Create(
      std::string name, std::shared_ptr<DispatchQueue> underlying_queue = nullptr);

  const std::string& name() const { return name_; }
  int maxConcurrentOperationCount() const { return 1; }
  int qualityOfService() const { return quality_of_service_; }
  void setQualityOfService(int qos) { quality_of_service_ = qos; }

  // An operation that is done when `block` returns.
  void addOperation(DispatchBlock block);
  // An operation that is done when it calls its `finish` argument.
  void addAsyncOperation(AsyncOperation operation);

  // Blocks until every operation queued so far, and any queued meanwhile,
  // has finished. Must not be called from an operation of this queue.
  void waitUntilAllOperationsAreFinished();

  size_t operationCount() const;

 private:
  OperationQueue(std::string name, std::shared_ptr<DispatchQueue> queue);
  void StartNextLocked();
  void Finished();

  const std::string name_;
  const std::shared_ptr<DispatchQueue> queue_;
  int quality_of_service_ = -1;
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::deque<AsyncOperation> pending_;
  bool running_ = false;
};

}  // namespace platform

#endif  // PLATFORM_DISPATCH_OPERATION_QUEUE_H_
