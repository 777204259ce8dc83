// The scheduler over the host test device: submissions, flushes, waiting for
// idleness and shutdown with submissions nobody waited for.
#include "tolvane/device/inference/scheduler.h"

#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/ir/ir_test_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using testing::ReadBuffer;

// Fixture over the host test device. It shares the device manager with the scheduler, so the
// driver and its buffers remain usable after a test destroys the scheduler.
class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto driver = std::make_unique<testing::HostTestDriver>();
    driver_ = driver.get();
    manager_ = std::make_shared<DeviceManager>();
    ASSERT_TRUE(manager_->RegisterDevice(std::move(driver)).ok());
    scheduler_ = std::make_unique<Scheduler>(manager_);
  }

  std::shared_ptr<Buffer> DeviceBuffer(uint64_t length) {
    return *driver_->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
  }

  // Stores `value` into `target` (one float).
  std::unique_ptr<CommandEncoder> StoreOf(float value, const std::shared_ptr<Buffer>& target) {
    auto encoder = std::make_unique<CommandEncoder>();
    EXPECT_TRUE(encoder->StoreConstant(ScalarValue::Of(value), target, 0, 4).ok());
    return encoder;
  }

  DeviceDriver* driver_ = nullptr;
  std::shared_ptr<DeviceManager> manager_;
  // Declared last and so destroyed first, while the manager is still held.
  std::unique_ptr<Scheduler> scheduler_;
};

TEST_F(SchedulerTest, ExecuteRunsTheRecordedWork) {
  auto target = DeviceBuffer(4);
  // Execute returns only after its fence is resolved, so the value can be read at once and the
  // check without waiting below finds the scheduler idle.
  ASSERT_TRUE(scheduler_->Execute(StoreOf(2.5f, target)).ok());
  EXPECT_EQ(ReadBuffer<float>(target.get()), std::vector<float>{2.5f});
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, EmptyEncodersCompleteAtOnce) {
  // An encoder without commands and a null one both get a handle that is already complete. No
  // pending buffer is created, which leaves the flush below nothing to do.
  EXPECT_TRUE(scheduler_->Execute(std::make_unique<CommandEncoder>()).ok());
  EXPECT_TRUE(scheduler_->Execute(nullptr).ok());
  EXPECT_TRUE(scheduler_->Flush().ok()) << "nothing pending";
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, EvaluationErrorsAreReturnedAndCountAsFinished) {
  auto encoder = std::make_unique<CommandEncoder>();
  // A gather whose index lies outside its params fails when evaluated.
  auto params = encoder->Constant(TensorAttr(DataType::kFloat32, {2}),
                                  ArrayValue(absl::MakeConstSpan(std::vector<float>{1, 2})));
  // Index 5 is outside the two elements, yet recording accepts it; the error appears only when
  // Execute evaluates the block.
  auto gathered = encoder->Gather(*params, std::vector<int>{5}, 0);
  ASSERT_TRUE(gathered.ok());
  ASSERT_TRUE(encoder->Store(*gathered, DeviceBuffer(4), 0).ok());
  absl::Status status = scheduler_->Execute(std::move(encoder));
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
  // Execute returned the flush error without waiting on a handle, so it was the flush that
  // resolved the failed fence.
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, DeferredSubmissionsShareOneFenceAndFlushWhenWaitedOn) {
  auto first = DeviceBuffer(4);
  auto second = DeviceBuffer(4);
  auto a = scheduler_->Submit(Scheduler::ScheduleMode::kDeferred, StoreOf(1, first));
  auto b = scheduler_->Submit(Scheduler::ScheduleMode::kDeferred, StoreOf(2, second));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->object(), b->object()) << "one fence for the pending submission";
  // Reads the buffer's initial zero: a deferred submission is only recorded until something
  // flushes it.
  EXPECT_EQ(ReadBuffer<float>(first.get()), std::vector<float>{0}) << "nothing ran yet";
  // Waits on the second handle alone. The fence's pre-wait callback flushes the shared buffer, so
  // the first store runs as well.
  WaitHandle* handles[] = {&*b};
  ASSERT_TRUE(WaitHandle::WaitAll(handles, absl::InfiniteFuture()).ok());
  EXPECT_EQ(ReadBuffer<float>(first.get()), std::vector<float>{1});
  EXPECT_EQ(ReadBuffer<float>(second.get()), std::vector<float>{2});
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, UnresolvedSubmissionsKeepTheSchedulerBusy) {
  auto target = DeviceBuffer(4);
  auto handle = scheduler_->Submit(Scheduler::ScheduleMode::kImmediate, StoreOf(3, target));
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(ReadBuffer<float>(target.get()), std::vector<float>{3});
  // The value is already stored, but being evaluated is not being resolved: the submission counts
  // as in flight until somebody waits on its handle.
  EXPECT_EQ(scheduler_->WaitIdle(absl::InfinitePast()),
            absl::DeadlineExceededError("Deadline expired waiting for idle"));
  // Resolves the fence, whose callback brings the count back to zero.
  ASSERT_TRUE(handle->TryWait().ok());
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, DestructionResolvesSubmissionsNobodyWaitedFor) {
  auto flushed = DeviceBuffer(4);
  auto pending = DeviceBuffer(4);
  auto a = scheduler_->Submit(Scheduler::ScheduleMode::kImmediate, StoreOf(4, flushed));
  // The first submission was flushed at once, so this one starts a new pending buffer with its own
  // fence. The destructor thus meets both kinds: one in flight and one not yet flushed.
  auto b = scheduler_->Submit(Scheduler::ScheduleMode::kDeferred, StoreOf(5, pending));
  ASSERT_TRUE(a.ok() && b.ok());
  scheduler_.reset();  // must neither hang nor leave work undone
  EXPECT_EQ(ReadBuffer<float>(pending.get()), std::vector<float>{5});
  WaitHandle* handles[] = {&*a, &*b};
  EXPECT_TRUE(WaitHandle::WaitAll(handles, absl::InfiniteFuture()).ok())
      << "the handles stay usable after the scheduler is gone";
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
