// The data manager under threads: models stay valid for their holders while
// the data is enrolled again, and creating a model never stalls the other
// callers. Meant to be run under ThreadSanitizer as well
// (PROJECT_SANITIZE=thread).
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using testing_models::TestDataModel;
using testing_models::TestDataModelImage;

using ScopedModel = ScopedTaggedRefcountedPtr<DataModelInterface>;

DataInfo MemoryItem(const std::string& payload) {
  DataInfo info(proto::SPECIFIED_TYPE_NAME, chunk_bytes::ChunkOf(TestDataModelImage(payload)));
  info.type_name = TestDataModel::kClassName;
  return info;
}

// Readers take and release the model, read it, and look at its tag, while a
// writer enrols new data under the same id again and again: every model a
// reader holds stays whole (its payload is one the writer enrolled, read in
// full) until the reader lets go.
TEST(DataManagerConcurrencyTest, ReadersKeepTheirModelsWhileAWriterReloads) {
  constexpr int kReaders = 4;
  constexpr int kVersions = 1000;
  const auto payload = [](int version) { return absl::StrCat("version ", version, " ", version); };
  DataManager manager;
  ASSERT_TRUE(manager.EnrollData("lm", MemoryItem(payload(0))));

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<int64_t> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      std::vector<ScopedModel> kept;  // some models are held across reloads
      while (!done.load()) {
        TypedDataModel<TestDataModel> model(&manager, "lm", "test model");
        if (!model) continue;  // withdrawn for a moment
        const std::string bytes(model.get()->bytes());
        int a = -1, b = -2;
        if (std::sscanf(bytes.c_str(), "version %d %d", &a, &b) != 2 || a != b) ++bad;
        model.IsObsolete();
        ++reads;
        ScopedModel again(manager.RefAndGetDataModel("lm"));
        if (again != nullptr && kept.size() < 8) kept.push_back(std::move(again));
        if (kept.size() == 8) kept.erase(kept.begin());
      }
      for (const ScopedModel& model : kept) {
        const auto* test_model = dynamic_cast<const TestDataModel*>(model->get());
        if (test_model == nullptr || test_model->bytes().substr(0, 8) != "version ") ++bad;
      }
    });
  }
  for (int version = 1; version <= kVersions; ++version) {
    ASSERT_TRUE(manager.EnrollData("lm", MemoryItem(payload(version))));
    if (version % 50 == 0) {
      ASSERT_TRUE(manager.WithdrawData("lm"));
      ASSERT_TRUE(manager.EnrollData("lm", MemoryItem(payload(version))));
    }
  }
  // The readers have run at least as often as the writer.
  while (reads.load() < kVersions) std::this_thread::yield();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  ScopedModel last(manager.RefAndGetDataModel("lm"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(last->get())->bytes(), payload(kVersions));
}

// A creator that waits, inside Create, until the test lets it go on.
class BlockingCreator : public DataModelCreatorInterface {
 public:
  static absl::Notification* entered;
  static absl::Notification* proceed;
  static std::atomic<int> creations;

  explicit BlockingCreator(Delegate*) {}
  std::unique_ptr<DataModelInterface> Create(const std::string&, const DataInfo* info) override {
    ++creations;
    entered->Notify();
    proceed->WaitForNotification();
    auto model = std::make_unique<TestDataModel>();
    if (!model->LoadFromMemoryChunk(info->memory_chunk, "").ok()) return nullptr;
    return model;
  }
};
absl::Notification* BlockingCreator::entered = nullptr;
absl::Notification* BlockingCreator::proceed = nullptr;
std::atomic<int> BlockingCreator::creations{0};

class BlockingCreatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataModelCreatorInterfaceRegisterer::RegisterStatically(
        "BlockingCreator", __FILE__, [](DataModelCreatorInterface::Delegate* delegate) {
          return std::unique_ptr<DataModelCreatorInterface>(new BlockingCreator(delegate));
        });
    BlockingCreator::entered = &entered_;
    BlockingCreator::proceed = &proceed_;
    BlockingCreator::creations = 0;
  }

  static DataInfo SlowItem(const std::string& payload) {
    DataInfo info = MemoryItem(payload);
    info.creator_type_name = "BlockingCreator";
    return info;
  }

  absl::Notification entered_;
  absl::Notification proceed_;
  DataManager manager_;
};

// While one model is being created, every other call goes through (were
// the manager's mutex held, this test would hang); a second request for the
// model being created waits for it, so it is created once.
TEST_F(BlockingCreatorTest, CreationDoesNotStallOtherCallers) {
  ASSERT_TRUE(manager_.EnrollData("slow", SlowItem("slow")));
  ScopedModel first, second;
  std::thread creating([&] { first.reset(manager_.RefAndGetDataModel("slow")); });
  entered_.WaitForNotification();
  std::thread waiting([&] { second.reset(manager_.RefAndGetDataModel("slow")); });

  ASSERT_TRUE(manager_.EnrollData("fast", MemoryItem("fast")));
  EXPECT_TRUE(manager_.IsDataEnrolled("slow"));
  EXPECT_NE(manager_.GetDataInfo("slow"), nullptr);
  ScopedModel fast(manager_.RefAndGetDataModel("fast"));
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(fast->get())->bytes(), "fast");

  proceed_.Notify();
  creating.join();
  waiting.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->ref_count(), 3);
  EXPECT_EQ(BlockingCreator::creations.load(), 1);
}

// A model whose data is enrolled again while it is created goes to its
// caller already obsolete and is not kept; the next request creates the new
// one.
TEST_F(BlockingCreatorTest, DataReplacedDuringCreation) {
  ASSERT_TRUE(manager_.EnrollData("slow", SlowItem("old")));
  ScopedModel old_model;
  std::thread creating([&] { old_model.reset(manager_.RefAndGetDataModel("slow")); });
  entered_.WaitForNotification();
  ASSERT_TRUE(manager_.EnrollData("slow", MemoryItem("new")));
  proceed_.Notify();
  creating.join();

  ASSERT_NE(old_model, nullptr);
  EXPECT_TRUE(old_model->IsObsolete());
  EXPECT_EQ(old_model->ref_count(), 1);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(old_model->get())->bytes(), "old");
  ScopedModel new_model(manager_.RefAndGetDataModel("slow"));
  ASSERT_NE(new_model, nullptr);
  EXPECT_FALSE(new_model->IsObsolete());
  EXPECT_EQ(dynamic_cast<TestDataModel*>(new_model->get())->bytes(), "new");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
