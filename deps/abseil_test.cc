// Abseil as the program loads it: one copy, the one the build linked (in a
// thread-sanitized build, the copy built with the sanitizer, which
// TensorFlow Lite must share), and its mutex, condition variable and
// notification order the data they guard. Under the thread sanitizer with an
// abseil built without it, the second test ends in race reports.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

TEST(AbseilTest, EveryLoadedLibraryIsTheLinkedCopy) {
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps) << "cannot read /proc/self/maps";
  std::set<fs::path> dirs;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const fs::path path = line.substr(slash);
    if (path.filename().string().rfind("libabsl_", 0) == 0) {
      dirs.insert(fs::canonical(path.parent_path()));
    }
  }
  // libtensorflow-lite.so needs abseil's synchronization library.
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs, std::set<fs::path>{fs::canonical(ABSEIL_LIBRARY_DIR)});
}

TEST(AbseilTest, ItsSynchronizationOrdersTheGuardedData) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  absl::Mutex mutex;
  absl::CondVar turn_taken;
  int counter = 0;            // guarded by mutex
  std::vector<int> handed;    // written before `ready`, read after it
  absl::Notification ready;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (t == 0) {
        handed = {1, 2, 3};
        ready.Notify();
      } else {
        ready.WaitForNotification();
        EXPECT_EQ(handed.size(), 3u);
      }
      for (int r = 0; r < kRounds; ++r) {
        absl::MutexLock lock(&mutex);
        // Threads take turns: thread t counts when counter % kThreads == t.
        while (counter % kThreads != t) turn_taken.Wait(&mutex);
        ++counter;
        turn_taken.SignalAll();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  absl::MutexLock lock(&mutex);
  EXPECT_EQ(counter, kThreads * kRounds);
}

}  // namespace
