/*
 * Hashes generated files with known digests, then covers unreadable paths, the order of runs and
 * the fake hasher. The fixture's Run helper starts one run with a fresh serial callback queue,
 * drives the main loop until the completion has been called, and hands back what it received. The
 * ordering test delivers to the main queue instead, so its completions run one at a time while
 * that loop is driven.
 */
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/model/zrv_model_hasher.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class ZRVModelHasherTest : public ::testing::Test {
 protected:
  // Bytes (i * 7 + i / 1024) mod 256, a pattern that differs in every chunk.
  fs::path WritePattern(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    // 7 * i alone repeats every 256 bytes; the second term shifts the values by one per KiB, so
    // byte 0 is 0 while byte 1024 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
    fs::path path = dir_ / name;
    tools::WriteFile(path, bytes);
    return path;
  }

  struct Outcome {
    int calls = 0;
    std::optional<std::string> hash;
    platform::ErrorPtr error;
    bool on_callback_queue = false;
  };

  // Runs the hasher with a serial callback queue and waits for its completion.
  std::shared_ptr<Outcome> Run(ZRVModelHasher& hasher, const fs::path& path) {
    // Shared with the completion, which may still run after this function has given up waiting and
    // returned.
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<std::atomic<int>>(0);
    auto queue = platform::CreateSerialQueue("test.hash.callback");
    hasher.runWithFilePath(path.string(), queue,
                           [outcome, done, queue](const std::optional<std::string>& hash,
                                                  platform::ErrorPtr error) {
                             ++outcome->calls;
                             outcome->hash = hash;
                             outcome->error = error;
                             outcome->on_callback_queue = queue->isCurrent();
                             // Raised last, after the fields are filled in, so the waiting thread
                             // does not read a half-written outcome.
                             ++*done;
                             platform::MainQueue()->async([] {});  // wakes the main loop
                           });
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return done->load() > 0; }, milliseconds(10000)));
    return outcome;
  }

  tools::TempDir temp_dir_{"zrv_hasher"};
  // Initialised from `temp_dir_`, which therefore has to be declared first.
  const fs::path dir_ = temp_dir_.path();
};

TEST_F(ZRVModelHasherTest, HashesFilesOfEverySize) {
  struct Case {
    const char* name;
    size_t size;
    const char* sha256;
  };
  // The sizes sit around the 1 MiB read buffer: no data, exactly one full read, one byte more, and
  // three full reads plus 5 bytes. The first digest is the well-known SHA-256 of empty input.
  const Case cases[] = {
      {"empty", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one_chunk", 1048576, "1536b576ded8fc55b76d38571fef4cb3da8054ca5b967eec02dd60a71a2b914c"},
      {"two_chunks", 1048577, "056bb85d8d0eb7b4e1f4136023532652441ec193bef95ab0d0db38773e8bbcc0"},
      {"four_chunks", 3 * 1048576 + 5,
       "32b22171b0d4c66f7166a1a6828ea6e3aa1e46225f75d53e07aa581064dca257"},
  };
  // One hasher serves all the cases, so state left over from one run would spoil the next digest.
  ZRVModelHasher hasher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = Run(hasher, WritePattern(c.name, c.size));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->error, nullptr);
    ASSERT_TRUE(outcome->hash.has_value());
    EXPECT_EQ(*outcome->hash, c.sha256);
    EXPECT_TRUE(outcome->on_callback_queue);
  }
}

TEST_F(ZRVModelHasherTest, UnreadablePathsCompleteOnceWithAnError) {
  struct Case {
    fs::path path;
    const char* description;
  };
  const Case cases[] = {
      {dir_ / "missing.zip", "Failed to open the model for hash"},
      {dir_, "Failed to read the model for hash"},  // a directory opens but cannot be read
  };
  ZRVModelHasher hasher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto outcome = Run(hasher, c.path);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->hash.has_value());
    ASSERT_NE(outcome->error, nullptr);
    EXPECT_EQ(outcome->error->domain(), ZRVErrorDomain);
    EXPECT_EQ(outcome->error->code(), 2);
    EXPECT_EQ(outcome->error->localizedDescription(), c.description);
    // The description names the step that failed; the system's own error for the open or read is
    // kept underneath it.
    EXPECT_NE(outcome->error->underlyingError(), nullptr);
  }
}

TEST_F(ZRVModelHasherTest, RunsOneAfterAnotherEachCompletingOnce) {
  ZRVModelHasher hasher;
  // The big file is started first. If runs overlapped, the empty one could finish before it, and
  // the order checked at the end would be reversed.
  fs::path big = WritePattern("big", 3 * 1048576 + 5);
  fs::path empty = WritePattern("empty", 0);
  std::atomic<int> calls{0};
  std::vector<std::string> order;
  auto record = [&](const std::string& which) {
    // `which` is copied because the string passed to `record` no longer exists when the completion
    // runs.
    return [&, which](const std::optional<std::string>&, platform::ErrorPtr) {
      order.push_back(which);  // on the main queue: no race
      ++calls;
    };
  };
  hasher.runWithFilePath(big.string(), platform::MainQueue(), record("big"));
  hasher.runWithFilePath(empty.string(), nullptr, record("empty"));  // main queue by default
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return calls.load() >= 2; }, milliseconds(10000)));
  // Here the timeout is the expected result: in another 50 ms no third call may arrive, so neither
  // completion ran twice.
  EXPECT_FALSE(platform::RunMainLoopUntil([&] { return calls.load() > 2; }, milliseconds(50)));
  EXPECT_EQ(order, (std::vector<std::string>{"big", "empty"}));
}

TEST_F(ZRVModelHasherTest, FakeHasherAnswersWithoutReading) {
  // No file is created under the path used below, so a hasher that did read it would answer with
  // an error.
  auto fake = ZRVModelHasher::fakeModelHasherWithSHA256Hash("abc123", nullptr);
  auto outcome = Run(*fake, dir_ / "never-read");
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->hash, "abc123");
  EXPECT_EQ(outcome->error, nullptr);
  EXPECT_TRUE(outcome->on_callback_queue);

  // The fake passes its error on just as it was given, and no digest comes with it.
  auto failing = ZRVModelHasher::fakeModelHasherWithSHA256Hash(
      std::nullopt, zrv_unknownMLErrorWithDescription("boom"));
  outcome = Run(*failing, dir_ / "never-read");
  EXPECT_FALSE(outcome->hash.has_value());
  ASSERT_NE(outcome->error, nullptr);
  EXPECT_EQ(outcome->error->localizedDescription(), "boom");
}

}  // namespace
