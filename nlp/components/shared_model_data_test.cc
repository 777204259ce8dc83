/*
 * Checks the lifetime, naming and thread safety of registered model bytes. A weak pointer shows
 * who still owns the bytes, repeated registrations are compared by name, and several threads
 * register and look up at once through the shared registry.
 */
#include "nlp/components/shared_model_data.h"

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp {
namespace {

using ::testing::HasSubstr;

TEST(SharedModelDataTest, RegisteredBytesAreFoundByReferenceUntilTheRegistrationEnds) {
  auto bytes = std::make_shared<const std::string>("model bytes");
  auto registration = SharedModelData::Register(bytes, *bytes);
  const std::string name = registration->name();

  absl::StatusOr<SharedModelData::Bytes> found = SharedModelData::Find(name);
  ASSERT_TRUE(found.ok()) << found.status();
  // The very bytes, not a copy.
  EXPECT_EQ(found->data.data(), bytes->data());
  EXPECT_EQ(found->data.size(), bytes->size());

  // Found bytes outlive the registration and their first owner.
  std::weak_ptr<const std::string> watch = bytes;
  // With the local pointer and the registration both gone, the found entry holds the last
  // reference, so the watch must not have expired yet.
  bytes.reset();
  registration.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(found->data, "model bytes");
  const absl::Status gone = SharedModelData::Find(name).status();
  EXPECT_TRUE(absl::IsNotFound(gone)) << gone;
  EXPECT_THAT(gone.message(), HasSubstr(name));
  *found = SharedModelData::Bytes();
  EXPECT_TRUE(watch.expired());
}

// The temporary handle dies at the end of the statement that copies its name, so the lookup in the
// same round must already fail. Text after the last dash is compared separately, since the counter
// would make whole names differ even if the random part repeated.
TEST(SharedModelDataTest, NamesAreNeverReusedNorGuessable) {
  const std::string bytes = "x";
  std::set<std::string> names;
  std::set<std::string> suffixes;
  for (int i = 0; i < 3; ++i) {
    // Each registration ends before the next one starts.
    const std::string name = SharedModelData::Register(nullptr, bytes)->name();
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(suffixes.insert(name.substr(name.rfind('-'))).second) << name;
    EXPECT_FALSE(SharedModelData::Find(name).ok());
  }
  // The counter value 1 is predictable, so a name carrying it must still fail without the right
  // random part.
  for (const char* guess : {"", "model-1", "model-1-0000000000000000"}) {
    EXPECT_TRUE(absl::IsNotFound(SharedModelData::Find(guess).status())) << guess;
  }
}

TEST(SharedModelDataTest, ThreadsRegisterAndFindAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  // Each thread writes just its own element, so the counts need no lock; they are read after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      auto bytes = std::make_shared<const std::string>(std::string(16, static_cast<char>('a' + t)));
      for (int i = 0; i < kRounds; ++i) {
        auto registration = SharedModelData::Register(bytes, *bytes);
        absl::StatusOr<SharedModelData::Bytes> found =
            SharedModelData::Find(registration->name());
        // Every thread fills its bytes with its own letter, so an entry mixed up between threads
        // shows as a mismatch.
        if (!found.ok() || found->data != *bytes) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::Each(0));
}

}  // namespace
}  // namespace nlp
