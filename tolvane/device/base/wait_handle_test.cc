/*
 * Exercises waiting on file descriptors through handles with no object, constant objects,
 * pipe-backed events and raw descriptors. A typical test takes a handle from an event, polls it,
 * sets or resets the event and polls again, so the handle has to follow the event's present state.
 * The tests share no fixture, but one of them replaces the process-wide descriptor 0 and must put
 * it back before it ends.
 */
#include "tolvane/device/base/wait_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// An object that hands out a descriptor of the test's choosing.
class FdObject : public WaitableObject {
 public:
  explicit FdObject(int fd) : fd_(fd) {}
  std::string DebugString() const override { return "fd"; }
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time) override {
    return std::make_pair(FdType{0}, fd_);
  }
  // Reports completion, so a wait on this object that fails took its code from the poll events and
  // not from here.
  absl::StatusOr<bool> TryResolveWakeOnFd(int) override { return true; }

 private:
  // Borrowed: nothing here closes it, so the test does.
  int fd_;
};

// Wraps the expected value so that EXPECT_EQ compares whole results; an error then shows up as a
// mismatch instead of being dereferenced.
template <typename T>
absl::StatusOr<T> Is(T value) {
  return value;
}

TEST(WaitHandleTest, EmptyListsAndHandlesWithoutObject) {
  EXPECT_TRUE(WaitHandle::WaitAll({}, absl::InfinitePast()).ok());
  // With no handle that could complete, an infinite wait would never end, hence an error.
  EXPECT_EQ(WaitHandle::WaitAny({}, absl::InfiniteFuture()).status(),
            absl::InvalidArgumentError("At least one wait handle is required for WaitAny"));

  WaitHandle first, second;
  EXPECT_EQ(second.unique_id(), first.unique_id() + 1);
  EXPECT_EQ(first.DebugString(), absl::StrCat("wh_", first.unique_id()));
  EXPECT_EQ(first.TryWait(), Is(true));
  WaitHandle* with_null[] = {&first, nullptr};
  // The null entry counts as complete; were it treated as pending, this infinite wait would hang.
  EXPECT_TRUE(WaitHandle::WaitAll(with_null, absl::InfiniteFuture()).ok());
}

TEST(WaitHandleTest, ConstantObjects) {
  WaitHandle signaling = WaitHandle::AlwaysSignaling();
  WaitHandle failing = WaitHandle::AlwaysFailing();
  EXPECT_EQ(signaling.DebugString(), "signal");
  EXPECT_EQ(failing.DebugString(), "fail");
  EXPECT_EQ(signaling.TryWait(), Is(true));
  EXPECT_EQ(signaling.TryWait(), Is(true)) << "stays complete";
  EXPECT_EQ(failing.TryWait().status(), absl::InternalError("AlwaysFailingObject"));

  WaitHandle moved = std::move(signaling);
  // The moved-from handle is read on purpose: it must hold no object, like a default-constructed
  // one.
  EXPECT_EQ(signaling.object(), nullptr);
  EXPECT_EQ(moved.DebugString(), "signal");
}

TEST(WaitHandleTest, ManualResetEventStaysSetUntilReset) {
  auto event = make_ref<ManualResetEvent>();
  WaitHandle handle = event->OnSet();
  EXPECT_EQ(handle.TryWait(), Is(false));
  ASSERT_TRUE(event->Set().ok());
  ASSERT_TRUE(event->Set().ok());
  EXPECT_EQ(handle.TryWait(), Is(true));
  EXPECT_EQ(handle.TryWait(), Is(true)) << "waiting does not consume the event";
  ASSERT_TRUE(event->Reset().ok());
  EXPECT_EQ(handle.TryWait(), Is(false)) << "one Reset drains every Set";
  ASSERT_TRUE(event->Reset().ok());
}

TEST(WaitHandleTest, ManyUnresetSetsNeitherBlockNorHangDestruction) {
  auto event = make_ref<ManualResetEvent>();
  // Nothing drains the pipe during the loop, so a Set that blocked on a full pipe would hang here.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(event->Set().ok()) << i;  // past a full pipe
  EXPECT_EQ(event->OnSet().TryWait(), Is(true));
  event.reset();  // sets once more and closes
}

TEST(WaitHandleTest, ManualResetEventNamesAndMoves) {
  ManualResetEvent named("ready");
  EXPECT_EQ(named.DebugString(), "ready");

  ManualResetEvent plain;
  const std::string pipe_name = plain.DebugString();
  // rfind with position 0 can match just at the start, which makes this a prefix test.
  EXPECT_EQ(pipe_name.rfind("pipe_", 0), 0u) << pipe_name;

  ManualResetEvent moved(std::move(plain));
  EXPECT_EQ(moved.DebugString(), pipe_name);
  EXPECT_EQ(plain.DebugString(), "pipe_-1_-1");

  ManualResetEvent target;
  ASSERT_TRUE(moved.Set().ok());
  target = std::move(moved);
  EXPECT_EQ(target.DebugString(), pipe_name);
  // Move assignment differs from move construction above, which leaves the source with both
  // descriptors at -1; here the source can still be set and reset.
  EXPECT_NE(moved.DebugString(), "pipe_-1_-1") << "the source gets a fresh pipe";
  ASSERT_TRUE(moved.Set().ok());
  ASSERT_TRUE(moved.Reset().ok());
}

TEST(WaitHandleTest, SetWakesAWaiterOnAnotherThread) {
  auto event = make_ref<ManualResetEvent>();
  WaitHandle handle = event->OnSet();
  // The lambda copies the reference, so the thread keeps the event alive itself. Set may run
  // before or after the wait begins, and both orders must finish.
  std::thread setter([event] { ASSERT_TRUE(event->Set().ok()); });
  WaitHandle* handles[] = {&handle};
  EXPECT_TRUE(WaitHandle::WaitAll(handles, absl::InfiniteFuture()).ok());
  setter.join();
}

TEST(WaitHandleTest, DeadlinesAndWaitAny) {
  auto never = make_ref<ManualResetEvent>();
  auto set = make_ref<ManualResetEvent>();
  ASSERT_TRUE(set->Set().ok());
  WaitHandle pending = never->OnSet();
  WaitHandle done = set->OnSet();
  // The completed handle comes first, so WaitAll has to go on to the pending one.
  WaitHandle* both[] = {&done, &pending};

  EXPECT_TRUE(absl::IsDeadlineExceeded(
      WaitHandle::WaitAll(both, absl::Now() + absl::Milliseconds(50))));
  EXPECT_TRUE(absl::IsDeadlineExceeded(
      WaitHandle::WaitAll(both, absl::Now() - absl::Seconds(1))));
  EXPECT_EQ(WaitHandle::TryWaitAll(both), Is(false));

  WaitHandle* pending_first[] = {&pending, &done};
  // The result is the position in the list, here 1 for the second handle; -1 below means none was
  // ready.
  EXPECT_EQ(WaitHandle::WaitAny(pending_first, absl::InfiniteFuture()), Is(1));
  WaitHandle* only_pending[] = {&pending};
  EXPECT_EQ(WaitHandle::TryWaitAny(only_pending), Is(-1));
}

// CI runs without standard input, so a pipe can get descriptor 0.
TEST(WaitHandleTest, WaitsOnDescriptorZero) {
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  // POSIX hands out the lowest free descriptor, so the next pipe's read end becomes 0. The inner
  // scope releases the event and handle before dup2 puts standard input back on that number.
  ASSERT_EQ(close(0), 0);
  {
    auto event = make_ref<ManualResetEvent>();
    ASSERT_EQ(event->DebugString().rfind("pipe_0_", 0), 0u) << event->DebugString();
    WaitHandle handle = event->OnSet();
    EXPECT_EQ(handle.TryWait(), Is(false));
    ASSERT_TRUE(event->Set().ok());
    WaitHandle* handles[] = {&handle};
    EXPECT_TRUE(WaitHandle::WaitAll(handles, absl::Now() + absl::Seconds(30)).ok());
  }
  ASSERT_EQ(dup2(saved_stdin, 0), 0);
  close(saved_stdin);
}

TEST(WaitHandleTest, PollEventsBecomeFailureCodes) {
  int hung_up[2];
  ASSERT_EQ(pipe(hung_up), 0);
  close(hung_up[1]);  // read end reports POLLHUP without data
  int closed[2];
  ASSERT_EQ(pipe(closed), 0);
  // The number stays invalid as long as nothing opens a descriptor before the wait, since a new
  // one could reuse it.
  close(closed[0]);
  close(closed[1]);  // a descriptor number that is not open: POLLNVAL

  const struct {
    const char* name;
    int fd;
    absl::StatusCode code;
  } kCases[] = {
      {"hung up", hung_up[0], absl::StatusCode::kCancelled},
      {"not open", closed[0], absl::StatusCode::kInvalidArgument},
  };
  for (const auto& c : kCases) {
    WaitHandle handle(make_ref<FdObject>(c.fd));
    WaitHandle* handles[] = {&handle};
    EXPECT_EQ(WaitHandle::WaitAll(handles, absl::InfiniteFuture()).code(), c.code) << c.name;
  }
  close(hung_up[0]);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
