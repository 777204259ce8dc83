#include "util/thread/made_once_per_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace util {
namespace {

// Threads that ask at the same time for the same keys, some new and some
// made already, get each key's one value, made once; values made earlier
// stay where they were as others are added.
TEST(MadeOncePerKeyTest, EachKeysValueIsMadeOnceWhateverTheThreadsThatAsk) {
  MadeOncePerKey<std::vector<std::string>> table;
  std::atomic<int> made{0};
  const auto make = [&made](const std::string& key) {
    ++made;
    return std::vector<std::string>{key, key + key};
  };
  const std::vector<std::string>* const first = &table.Get("en", make);
  ASSERT_EQ(made, 1);
  const std::vector<std::string> keys = {"en", "es", "", "zh-Hant", "el"};
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::vector<const std::vector<std::string>*>> seen(kThreads);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread asks in an order of its own.
        const std::string& key = keys[(t + round) % keys.size()];
        const std::vector<std::string>& value = table.Get(key, make);
        EXPECT_EQ(value, (std::vector<std::string>{key, key + key}));
        seen[t].push_back(&value);
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(made, static_cast<int>(keys.size()));
  EXPECT_EQ(&table.Get("en", make), first);
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string& key = keys[(t + round) % keys.size()];
      EXPECT_EQ(seen[t][round], &table.Get(key, make)) << key;
    }
  }
  EXPECT_EQ(made, static_cast<int>(keys.size()));
}

// Values that cannot be copied are kept as they were made.
TEST(MadeOncePerKeyTest, KeepsValuesThatOnlyMove) {
  MadeOncePerKey<std::unique_ptr<int>> table;
  const std::unique_ptr<int>& seven =
      table.Get("seven", [](const std::string& key) { return std::make_unique<int>(key.size() + 2); });
  EXPECT_EQ(*seven, 7);
  EXPECT_EQ(&table.Get("seven", [](const std::string&) { return std::make_unique<int>(0); }), &seven);
}

}  // namespace
}  // namespace util
