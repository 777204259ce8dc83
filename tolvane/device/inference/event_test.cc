/*
 * Follows an event through its one-shot life by way of the wait handles it gives out: unbound,
 * then signaled or failed once, then resolved by a wait. Handles made from one event share its
 * state, so the order in which they are polled decides which of them receives a failure. Blocking
 * waits, ids and text output are covered as well.
 */
#include "tolvane/device/inference/event.h"

#include <sstream>
#include <thread>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/test_helpers.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

TEST(EventTest, SignalsOnceAndResolvesForTheFirstWaiter) {
  auto event = make_ref<Event>("signal_a");
  WaitHandle handle = event->OnSignal();
  EXPECT_FALSE(event->is_live());
  EXPECT_EQ(handle.TryWait(), Is(false));
  EXPECT_TRUE(absl::IsUnavailable(event->status()));

  ASSERT_TRUE(event->Signal().ok());
  EXPECT_TRUE(event->is_live());
  // The same refusal is expected before and after a waiter resolves the event, so resolving does
  // not reopen it.
  const absl::Status already =
      absl::FailedPreconditionError("Event already bound to fd or already signaled");
  EXPECT_EQ(event->Signal(), already);
  EXPECT_EQ(handle.TryWait(), Is(true));
  EXPECT_EQ(event->Signal(), already) << "resolved events cannot be bound again";
  EXPECT_EQ(handle.TryWait(), Is(true));
}

TEST(EventTest, FailureGoesToTheResolvingWaiter) {
  auto event = make_ref<Event>("failing");
  ASSERT_TRUE(event->Fail(absl::DataLossError("lost")).ok());
  WaitHandle first = event->OnSignal();
  WaitHandle second = event->OnSignal();
  // The order of these two polls matters: the first resolves the event and takes the failure, the
  // second then sees plain completion, while status() keeps the failure.
  EXPECT_EQ(first.TryWait().status(), absl::DataLossError("lost"));
  EXPECT_EQ(second.TryWait(), Is(true));
  EXPECT_EQ(event->status(), absl::DataLossError("lost"));
}

TEST(EventTest, WaitsForASignalFromAnotherThreadOrTheDeadline) {
  auto event = make_ref<Event>("later");
  WaitHandle handle = event->OnSignal();
  WaitHandle* handles[] = {&handle};
  // Nothing has signaled yet, so this wait can only time out. It leaves the event unresolved,
  // which lets the same handle be waited on again below.
  EXPECT_EQ(WaitHandle::WaitAll(handles, absl::Now() + absl::Milliseconds(20)),
            absl::DeadlineExceededError("Timeout expired waiting for sync handle"));
  std::thread signaller([event] { ASSERT_TRUE(event->Signal().ok()); });
  EXPECT_TRUE(WaitHandle::WaitAll(handles, absl::InfiniteFuture()).ok());
  signaller.join();
}

TEST(EventTest, NumbersAndText) {
  auto a = make_ref<Event>("signal_a");
  auto b = make_ref<Event>("b");
  // Holds only while no other event is created between the two make_ref calls.
  EXPECT_EQ(b->id(), a->id() + 1);
  EXPECT_EQ(a->DebugString(), "signal_a");
  std::ostringstream json;
  a->SerializeDebugJson(json);
  EXPECT_EQ(json.str(), absl::StrCat("{\"id\": \"", a->id(), "\", \"debugName\": \"signal_a\" }"));
  a->set_live();
  EXPECT_TRUE(a->is_live());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
