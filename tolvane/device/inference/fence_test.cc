/*
 * Checks when a fence's side effects happen: which come with notification, which wait for the
 * first resolving waiter and which are dropped. Destructors and callbacks append to logs and
 * counters owned by the test, so these must outlive the fence. Some callbacks re-enter the fence
 * or take another lock, which would deadlock if they ran under the fence's mutex. The final test
 * checks a resource set without a fence.
 */
#include "tolvane/device/inference/fence.h"

#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/event.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/testing/log_capture.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

// A resource that records its destruction.
class Tracked : public Resource {
 public:
  Tracked(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  // Writes through a raw pointer, so the log has to be declared before anything that may hold the
  // last reference to this resource.
  ~Tracked() override { log_->push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(FenceTest, ResourcesLiveUntilTheFirstWaiterResolves) {
  std::vector<std::string> log;
  auto fence = make_ref<Fence>("submission");
  auto first = std::make_unique<ResourceSet>();
  // The test keeps no reference of its own, so a log entry marks the moment the set lets go of the
  // resource.
  first->Add(std::make_shared<Tracked>("a", &log));
  first->Add(std::make_shared<Tracked>("b", &log));
  auto second = std::make_unique<ResourceSet>();
  second->Add(std::make_shared<Tracked>("c", &log));
  ASSERT_TRUE(fence->AttachResourceSet(std::move(first)).ok());
  ASSERT_TRUE(fence->AttachResourceSet(std::move(second)).ok());
  ASSERT_TRUE(fence
                  ->AddPostNotifyCallback([&log](const absl::Status& status) {
                    log.push_back("post " + status.ToString());
                    return absl::OkStatus();
                  })
                  .ok());

  ASSERT_TRUE(fence->Notify().ok());
  EXPECT_TRUE(fence->is_bound());
  EXPECT_TRUE(log.empty()) << "notified, not yet resolved";
  EXPECT_EQ(fence->Notify(),
            absl::FailedPreconditionError("Fence already bound to fd or already notified"));

  WaitHandle handle = fence->OnNotify();
  EXPECT_EQ(handle.TryWait(), Is(true));
  // Within a set, resources go in reverse order of adding, so b precedes a. Sets go in the order
  // they were attached, so c follows. The callback comes last and therefore runs when all three
  // resources are gone.
  EXPECT_THAT(log, ElementsAre("b", "a", "c", "post OK"));
  EXPECT_EQ(handle.TryWait(), Is(true));
  EXPECT_EQ(log.size(), 4u);
}

TEST(FenceTest, CallbacksAfterResolution) {
  auto fence = make_ref<Fence>("done");
  ASSERT_TRUE(fence->Fail(absl::AbortedError("stopped")).ok());
  WaitHandle handle = fence->OnNotify();
  EXPECT_EQ(handle.TryWait().status(), absl::AbortedError("stopped"));

  int pre_calls = 0;
  // Registration reports OK even though the callback is discarded, so only the counter can show
  // that it never ran.
  ASSERT_TRUE(fence
                  ->AddPreWaitCallback([&pre_calls](const absl::Status&) {
                    ++pre_calls;
                    return absl::OkStatus();
                  })
                  .ok());
  // The callback returns the status it is given, so the result proves both that it ran and what it
  // received.
  EXPECT_EQ(fence->AddPostNotifyCallback([](const absl::Status& status) { return status; }),
            absl::AbortedError("stopped"))
      << "runs at once with the fence's status";
  EXPECT_EQ(handle.TryWait(), Is(true));
  EXPECT_EQ(pre_calls, 0) << "dropped";
}

TEST(FenceTest, PreWaitCallbacksRunUnlockedAndMayCompleteTheFence) {
  auto fence = make_ref<Fence>("deferred");
  // A raw pointer, because the fence stores the callback: capturing a counted reference would make
  // the fence keep itself alive.
  Fence* raw = fence.get();
  int calls = 0;
  ASSERT_TRUE(fence
                  ->AddPreWaitCallback([raw, &calls](const absl::Status&) {
                    ++calls;
                    // is_bound() takes the fence's mutex, so this line also proves that the
                    // callback runs unlocked. The Notify() that follows is what ends the wait
                    // below, which has no deadline.
                    EXPECT_FALSE(raw->is_bound());
                    return raw->Notify();
                  })
                  .ok());
  WaitHandle handle = fence->OnNotify();
  WaitHandle* handles[] = {&handle};
  EXPECT_TRUE(WaitHandle::WaitAll(handles, absl::InfiniteFuture()).ok());
  EXPECT_EQ(calls, 1);
}

TEST(FenceTest, AFailingPreWaitCallbackFailsWaitsUntilSomeoneNotifies) {
  auto fence = make_ref<Fence>("blocked");
  int calls = 0;
  ASSERT_TRUE(fence
                  ->AddPreWaitCallback([&calls](const absl::Status&) {
                    ++calls;
                    return absl::InternalError("flush failed");
                  })
                  .ok());
  WaitHandle handle = fence->OnNotify();
  EXPECT_EQ(handle.TryWait().status(), absl::InternalError("flush failed"));
  EXPECT_EQ(handle.TryWait().status(), absl::InternalError("flush failed"));
  ASSERT_TRUE(fence->Notify().ok());
  // The fence is now bound, so this wait skips the callback: three waits make only two calls.
  EXPECT_EQ(handle.TryWait(), Is(true));
  EXPECT_EQ(calls, 2);
}

TEST(FenceTest, AFailingPostNotifyCallbackStopsTheRest) {
  auto fence = make_ref<Fence>("posted");
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fence
                    ->AddPostNotifyCallback([i, &order](const absl::Status&) {
                      order.push_back(i);
                      // Callback 0 succeeds and 1 fails, so 2 never records itself and the order
                      // ends as 0, 1. The fence was notified with OK, so the error the waiter sees
                      // comes from the callback alone.
                      return i == 1 ? absl::CancelledError("second") : absl::OkStatus();
                    })
                    .ok());
  }
  ASSERT_TRUE(fence->Notify().ok());
  WaitHandle handle = fence->OnNotify();
  EXPECT_EQ(handle.TryWait().status(), absl::CancelledError("second"));
  EXPECT_THAT(order, ElementsAre(0, 1));
}

// Post-notify callbacks run without the fence's lock: one may read the
// fence, and one may take a lock that another thread holds while it calls
// into the fence.
TEST(FenceTest, PostNotifyCallbacksRunOutsideTheFenceLock) {
  auto fence = make_ref<Fence>("reentrant");
  absl::Mutex owner;
  // Starts as an error, so the final check passes only if the callback ran and stored the fence's
  // status.
  absl::Status seen = absl::UnknownError("not called");
  ASSERT_TRUE(fence
                  ->AddPostNotifyCallback([&](const absl::Status&) {
                    absl::MutexLock lock(&owner);
                    seen = fence->status();
                    return absl::OkStatus();
                  })
                  .ok());
  ASSERT_TRUE(fence->Notify().ok());
  std::thread resolver([&] {
    WaitHandle handle = fence->OnNotify();
    EXPECT_EQ(handle.TryWait(), Is(true));
  });
  {
    // Holds the owner's lock while calling into the fence, as the scheduler
    // does when it registers callbacks.
    absl::MutexLock lock(&owner);
    // Gives the resolver time to reach the callback and block on owner. If it still held the
    // fence's mutex there, is_bound() below would deadlock. A slower resolver merely makes the
    // test less telling; it does not fail it.
    absl::SleepFor(absl::Milliseconds(20));
    EXPECT_TRUE(fence->is_bound());
  }
  // Must follow the block above, since the resolver needs owner to finish, and must precede the
  // read of seen, which the resolver writes.
  resolver.join();
  EXPECT_TRUE(seen.ok()) << seen;
}

TEST(FenceTest, AnUnwaitedNotifiedFenceIsReleasedWithAWarning) {
  tools::LogCapture logs;
  std::vector<std::string> log;
  bool called = false;
  {
    // The only reference ends with this scope, so the destructor runs on a fence that is bound but
    // not resolved.
    auto fence = make_ref<Fence>("forgotten");
    auto set = std::make_unique<ResourceSet>();
    set->Add(std::make_shared<Tracked>("kept", &log));
    ASSERT_TRUE(fence->AttachResourceSet(std::move(set)).ok());
    ASSERT_TRUE(fence
                    ->AddPostNotifyCallback([&called](const absl::Status&) {
                      called = true;
                      return absl::OkStatus();
                    })
                    .ok());
    ASSERT_TRUE(fence->Notify().ok());
  }
  EXPECT_THAT(log, ElementsAre("kept"));
  EXPECT_FALSE(called);
  EXPECT_EQ(logs.Count(google::GLOG_WARNING, "Fence freed without waiting"), 1);

  { auto never_notified = make_ref<Fence>("idle"); }
  // The count stays at 1, because a fence that was never notified has nothing to wait for and is
  // freed without a warning.
  EXPECT_EQ(logs.Count(google::GLOG_WARNING, "Fence freed without waiting"), 1);
}

TEST(ResourceSetTest, UnbindsDeferredBuffersAndReleasesInOrder) {
  std::vector<std::string> log;
  auto deferred = std::make_shared<DeferredBuffer>(Allocator::host_local(), MemoryType::kHostLocal,
                                                   MemoryAccess::kAll, BufferUsage::kAll, 8);
  auto allocation = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 8);
  ASSERT_TRUE(deferred->BindAllocation(allocation, 0, kWholeBuffer).ok());
  std::weak_ptr<Buffer> weak_allocation = allocation;
  // From here only the deferred buffer's binding can keep the allocation alive, so the weak
  // pointer shows when that binding is dropped.
  allocation.reset();
  auto event = make_ref<Event>("e");
  {
    ResourceSet set;
    set.Add(deferred);
    set.Add(std::vector<std::shared_ptr<DeferredBuffer>>{deferred});
    set.Add(std::make_shared<Tracked>("first", &log));
    set.Add(std::make_shared<Tracked>("second", &log));
    set.Add(ref_ptr<WaitableObject>(event));
    // One reference is the test's own and one belongs to the set; the count falls back to 1 when
    // the set is destroyed.
    EXPECT_EQ(event->ref_count(), 2);
  }
  // The test still holds the deferred buffer, so the unbinding comes from the set's destruction
  // and not from the buffer's own.
  EXPECT_FALSE(deferred->is_bound());
  EXPECT_TRUE(weak_allocation.expired()) << "the transient memory is released";
  EXPECT_THAT(log, ElementsAre("second", "first"));
  EXPECT_EQ(event->ref_count(), 1);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
