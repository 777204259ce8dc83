// Recorded submissions replayed through the scheduler on the fake device
// with two dispatch queues and a transfer queue, so that the recorded work
// orders itself across queues by events: replays read the buffers' current
// contents and agree with the same work recorded afresh and executed.
#include "tolvane/device/inference/recorded_submission.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using testing::ReadBuffer;

// Fixture with a new scheduler, fake driver and loaded executable set for each test. The tests
// change the work only by writing other bytes into input_ and indices_, and they read the result
// from output_.
class RecordedSubmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::FakeDriverOptions options;
    // One queue each for the placements fake:0 and fake:1 in Program(), so that its two dispatches
    // land on different queues.
    options.dispatch_queue_count = 2;
    options.host_visible_memory = true;
    auto driver = std::make_unique<tools::FakeDeviceDriver>(options);
    // Taken before the move below. The device manager owns the driver from then on, and the
    // scheduler keeps the manager alive.
    driver_ = driver.get();
    auto manager = std::make_shared<DeviceManager>();
    ASSERT_TRUE(manager->RegisterDevice(std::move(driver)).ok());
    scheduler_ = std::make_unique<Scheduler>(manager);
    tools::PipelineEdge x(
        "x", tools::PipelineTensorAttr::Of(static_cast<uint8_t>(DataType::kFloat32), {3}));
    tools::PipelineEdge y = x;
    y.name = "y";
    auto set = manager->LoadPipeline(
        testing::PipelineFileOf(testing::OneExecutable(
            "copy", "fake", {tools::FakeVariant("fake_identity", 1, {x}, {y})})),
        {DevicePlacement()}, nullptr);
    ASSERT_TRUE(set.ok()) << set.status();
    set_ = *set;
    // Sizes in bytes: three floats of input, two int32 indices, and one gathered float for each
    // index.
    input_ = DeviceBuffer(12);
    indices_ = DeviceBuffer(8);
    output_ = DeviceBuffer(8);
  }
  void TearDown() override {
    // The flags are global to the process. Tests change them, so both are set back here to keep a
    // level or a disabled replay from reaching the next test.
    absl::SetFlag(&FLAGS_command_buffer_opt, 3);
    absl::SetFlag(&FLAGS_command_buffer_replay, true);
  }

  // Dereferences the allocation result unchecked, so a failed allocation ends the test program
  // instead of failing one expectation.
  std::shared_ptr<Buffer> DeviceBuffer(uint64_t length) {
    return *driver_->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
  }

  // output = (input copied on queue 0, then on queue 1)[indices].
  std::unique_ptr<CommandEncoder> Program() {
    auto encoder = std::make_unique<CommandEncoder>();
    auto x = encoder->Load(F32({3}), input_, 0);
    auto first = encoder->Dispatch(set_, {*x}, DevicePlacement::FromString("fake:0"));
    // Takes the first dispatch's result as its input, so queue 1 has to wait for queue 0. This is
    // what puts events into the recorded block.
    auto second = encoder->Dispatch(set_, {(*first)[0]}, DevicePlacement::FromString("fake:1"));
    // Loaded from a buffer and not passed as a list: a list would be fixed when recording, and
    // replays would go on using the first indices.
    auto indices = encoder->Load(I32({2}), indices_, 0);
    auto gathered = encoder->Gather((*second)[0], *indices, 0);
    EXPECT_TRUE(gathered.ok()) << gathered.status();
    EXPECT_TRUE(encoder->Store(*gathered, output_, 0).ok());
    return encoder;
  }

  // Copies 12 and 8 bytes whatever the vectors hold, so callers must pass at least three floats
  // and two indices.
  void Write(const std::vector<float>& input, const std::vector<int32_t>& indices) {
    ASSERT_TRUE(input_->WriteData(0, input.data(), 12).ok());
    ASSERT_TRUE(indices_->WriteData(0, indices.data(), 8).ok());
  }

  tools::FakeDeviceDriver* driver_ = nullptr;
  // Members are destroyed in reverse order, so the fixture gives up its buffers and executable set
  // before the scheduler.
  std::unique_ptr<Scheduler> scheduler_;
  std::shared_ptr<DeviceExecutableSet> set_;
  std::shared_ptr<Buffer> input_;
  std::shared_ptr<Buffer> indices_;
  std::shared_ptr<Buffer> output_;
};

// Inputs in turn, some repeated; every replay must give what a fresh
// recording of the same work gives, at the level without and with aliasing.
TEST_F(RecordedSubmissionTest, ReplaysAgreeWithFreshRuns) {
  struct Case {
    std::vector<float> input;
    std::vector<int32_t> indices;
    std::vector<float> expected;
  };
  // The first case picks elements 2 and 0 of {1, 2, 3}, which gives {3, 1}. Later cases repeat
  // earlier ones after different data, so input or indices left over from the previous run would
  // show up as a wrong result.
  const std::vector<Case> cases = {
      {{1, 2, 3}, {2, 0}, {3, 1}},
      {{4, 5, 6}, {1, 1}, {5, 5}},
      {{1, 2, 3}, {2, 0}, {3, 1}},
      {{7, 8, 9}, {0, 2}, {7, 9}},
      {{4, 5, 6}, {1, 1}, {5, 5}},
  };
  for (int level : {0, 3}) {
    absl::SetFlag(&FLAGS_command_buffer_opt, level);
    // Recorded once per level and before this level's first Write, so the replays can only get
    // their data from the buffers at evaluation time.
    auto recorded = scheduler_->Record(Program());
    ASSERT_TRUE(recorded.ok()) << recorded.status();
    EXPECT_EQ((*recorded)->level(), level);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      Write(c.input, c.indices);
      ASSERT_TRUE(scheduler_->Execute(Program()).ok());
      const std::vector<float> fresh = ReadBuffer<float>(output_.get());
      // No case expects -1, so a replay that stored nothing would fail the comparison instead of
      // passing on the output of the fresh run.
      ASSERT_TRUE(output_->WriteData(0, std::vector<float>{-1, -1}.data(), 8).ok());
      // Each replay signals and waits on the queues' events anew.
      absl::Status replayed = scheduler_->Replay(recorded->get());
      ASSERT_TRUE(replayed.ok()) << "level " << level << " case " << i << ": " << replayed;
      EXPECT_EQ(ReadBuffer<float>(output_.get()), fresh) << "level " << level << " case " << i;
      EXPECT_EQ(fresh, c.expected) << "level " << level << " case " << i;
    }
    // A deadline in the past makes this a check without waiting: it passes only if every
    // submission has been resolved already.
    EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
  }
}

// RunRecorded records only when it has nothing recorded at the current
// level, and records every run when replays are off.
TEST_F(RecordedSubmissionTest, RunRecordedRecordsOncePerLevel) {
  // One row per call, in order. Row 1 records at level 3 and row 4 again because the level became
  // 0. Rows 6 and 7 record because replays are off, but leave the kept recording alone, so row 8
  // can still replay the one from row 4.
  struct Call {
    bool replay;
    int level;
    bool records;
  } calls[] = {
      {true, 3, true},  {true, 3, false}, {true, 3, false}, {true, 0, true},
      {true, 0, false}, {false, 0, true}, {false, 0, true}, {true, 0, false},
  };
  std::unique_ptr<RecordedSubmission> recorded;
  float value = 0;
  for (const Call& call : calls) {
    absl::SetFlag(&FLAGS_command_buffer_replay, call.replay);
    absl::SetFlag(&FLAGS_command_buffer_opt, call.level);
    ++value;
    // Both indices pick element 0, so call n must store {n, n}. A call that worked on old data
    // would give the number of an earlier call.
    Write({value, 0, 0}, {0, 0});
    int records = 0;
    ASSERT_TRUE(scheduler_
                    ->RunRecorded(&recorded,
                                  [&]() -> absl::StatusOr<std::unique_ptr<CommandEncoder>> {
                                    ++records;
                                    return Program();
                                  })
                    .ok());
    EXPECT_EQ(records, call.records ? 1 : 0) << "call " << value;
    EXPECT_THAT(ReadBuffer<float>(output_.get()), ElementsAre(value, value));
    ASSERT_NE(recorded, nullptr);
    // The calls with replays off come after the recording at level 0 and do not replace it, hence
    // the 0.
    EXPECT_EQ(recorded->level(), call.replay ? call.level : 0);
  }
  absl::SetFlag(&FLAGS_command_buffer_replay, true);
  // The last row left the flag at level 0, which is also the level of the kept recording. An OK
  // result therefore shows that the failing recorder was not called.
  absl::Status failed = scheduler_->RunRecorded(
      &recorded, []() -> absl::StatusOr<std::unique_ptr<CommandEncoder>> {
        return absl::InvalidArgumentError("no");
      });
  EXPECT_TRUE(failed.ok()) << "the level did not change, so nothing is recorded";
  absl::SetFlag(&FLAGS_command_buffer_opt, 3);
  // Level 3 no longer matches, so the old recording is dropped before the recorder runs, and its
  // error leaves the pointer null.
  failed = scheduler_->RunRecorded(&recorded,
                                   []() -> absl::StatusOr<std::unique_ptr<CommandEncoder>> {
                                     return absl::InvalidArgumentError("no");
                                   });
  EXPECT_EQ(failed, absl::InvalidArgumentError("no"));
  EXPECT_EQ(recorded, nullptr);
}

TEST_F(RecordedSubmissionTest, AFailedReplayLeavesTheSubmissionUsable) {
  auto recorded = scheduler_->Record(Program());
  ASSERT_TRUE(recorded.ok());
  // Index 3 lies past the last of the three elements. It is read from the buffer, so the error
  // belongs to this evaluation and not to the recording, which works again below with {1, 0}.
  Write({1, 2, 3}, {0, 3});
  absl::Status status = scheduler_->Replay(recorded->get());
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok()) << "the failure resolved its fence";
  Write({1, 2, 3}, {1, 0});
  ASSERT_TRUE(scheduler_->Replay(recorded->get()).ok());
  EXPECT_THAT(ReadBuffer<float>(output_.get()), ElementsAre(2, 1));
}

TEST_F(RecordedSubmissionTest, WorkSubmittedBeforeAReplayRunsFirst) {
  auto recorded = scheduler_->Record(Program());
  ASSERT_TRUE(recorded.ok());
  Write({1, 2, 3}, {2, 2});
  auto encoder = std::make_unique<CommandEncoder>();
  // Writes 9 over the third float, at byte 8. Indices {2, 2} read just that element, so the replay
  // gives {9, 9} if the store ran first and {3, 3} if it did not.
  ASSERT_TRUE(encoder->StoreConstant(ScalarValue::Of(9.0f), input_, 8, 4).ok());
  auto handle = scheduler_->Submit(Scheduler::ScheduleMode::kDeferred, std::move(encoder));
  ASSERT_TRUE(handle.ok());
  ASSERT_TRUE(scheduler_->Replay(recorded->get()).ok());
  EXPECT_THAT(ReadBuffer<float>(output_.get()), ElementsAre(9, 9));
  // The replay flushed this submission but waited only for its own fence. The submission stays
  // counted until this wait resolves it, and the idle check below needs that.
  ASSERT_TRUE(handle->TryWait().ok());
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(RecordedSubmissionTest, NothingRecordedRunsNothing) {
  // Both ways of having nothing to record: no encoder at all and an encoder without commands.
  std::unique_ptr<CommandEncoder> encoders[2] = {nullptr, std::make_unique<CommandEncoder>()};
  for (auto& encoder : encoders) {
    auto recorded = scheduler_->Record(std::move(encoder));
    ASSERT_TRUE(recorded.ok());
    EXPECT_TRUE((*recorded)->empty());
    EXPECT_TRUE(scheduler_->Replay(recorded->get()).ok());
  }
  EXPECT_THAT(driver_->requests(), ::testing::IsEmpty());
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

// Replays of one submission from several threads take turns: each binds the
// transient memory and renews the events only after the previous one's fence
// was resolved.
TEST_F(RecordedSubmissionTest, ConcurrentReplaysTakeTurns) {
  auto recorded = scheduler_->Record(Program());
  ASSERT_TRUE(recorded.ok());
  Write({1, 2, 3}, {1, 2});
  std::vector<std::thread> threads;
  std::vector<absl::Status> statuses(4);
  for (size_t t = 0; t < statuses.size(); ++t) {
    // Captures t by value because the loop goes on changing it. Each thread writes only its own
    // element of statuses, which keeps its size while they run.
    threads.emplace_back([&, t] {
      // Stops at the first failure, so that a later success cannot overwrite the failed status.
      for (int i = 0; i < 25 && statuses[t].ok(); ++i) {
        statuses[t] = scheduler_->Replay(recorded->get());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const absl::Status& status : statuses) EXPECT_TRUE(status.ok()) << status;
  EXPECT_THAT(ReadBuffer<float>(output_.get()), ElementsAre(2, 3));
  EXPECT_TRUE(scheduler_->WaitIdle(absl::InfinitePast()).ok());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
