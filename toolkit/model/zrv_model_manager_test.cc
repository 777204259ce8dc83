/*
 * Tests the model manager against a fake component that is registered for a protocol of its own.
 * The fake logs each call and answers by model name, so the tests can compare what reached it with
 * what came back through the manager. A second protocol has no component and drives the fallback
 * paths. The tests share the default context and the process-wide manager table, and the one on
 * manager identity clears that table as it goes.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_exception.h"
#include "toolkit/model/zrv_model_manager.h"

namespace {

using std::chrono::milliseconds;

// The protocol of the test's models and the component that serves it.
class TestModelManagerInterop : public ZRVModelManagerInterop {
 public:
  // Hides the constant inherited from ZRVModelManagerInterop, so the fake is registered under its
  // own protocol name.
  static constexpr char kProtocolName[] = "TestModelManagerInterop";
};
// Nothing registers a component for this protocol, so a lookup for it must come back empty.
class UnservedModelProtocol : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "UnservedModelProtocol";
};

class TestModelManager : public TestModelManagerInterop {
 public:
  bool isModelDownloaded(const std::shared_ptr<ZRVRemoteModel>& model) override {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back("isModelDownloaded " + model->name());
    // The name alone decides the answer: "test:downloaded" gives true, and "test:absent" or any
    // other name gives false.
    return model->name() == "test:downloaded";
  }
  std::shared_ptr<platform::Progress> downloadModel(
      const std::shared_ptr<ZRVRemoteModel>& model,
      const ZRVModelDownloadConditions& conditions) override {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back("downloadModel " + model->name() + " " + conditions.description());
    // Kept so that a test can check that the manager returns this very object and not a copy or a
    // new one.
    progress = platform::Progress::discreteProgressWithTotalUnitCount(1);
    return progress;
  }
  void deleteDownloadedModel(const std::shared_ptr<ZRVRemoteModel>& model,
                             ZRVModelDeletionCompletion completion) override {
    {
      // The inner scope frees the mutex before the completion runs. A completion that called the
      // component again would otherwise block on a mutex its own thread holds.
      std::lock_guard<std::mutex> lock(mu);
      calls.push_back("deleteDownloadedModel " + model->name());
    }
    // Runs synchronously on the caller's thread, so a test can read the result as soon as the
    // delete call returns. Only "test:locked" yields an error.
    completion(model->name() == "test:locked"
                   ? zrv_internalMLErrorWithDescription("cannot delete")
                   : nullptr);
  }

  std::mutex mu;
  std::vector<std::string> calls;
  std::shared_ptr<platform::Progress> progress;
};

struct TestRegistrant {
  static std::vector<std::shared_ptr<ZRVComponent>> componentsToRegister();
};

std::vector<std::shared_ptr<ZRVComponent>> TestRegistrant::componentsToRegister() {
  return {ZRVComponent::componentWithProtocol_creationBlock(
      ZRVProtocol::Of<TestModelManagerInterop>(),
      [](ZRVComponentContainer&, bool* cacheable) -> std::shared_ptr<ZRVObject> {
        *cacheable = true;
        // With the instance marked cacheable, a lookup through ComponentOf and one through the
        // manager are expected to reach the same object. The forwarding test depends on this,
        // because it reads the log of the instance it looked up itself.
        return std::make_shared<TestModelManager>();
      })};
}

ZRV_REGISTER_COMPONENT_REGISTRANT(TestRegistrant);

std::shared_ptr<ZRVRemoteModel> TestModel(const std::string& name) {
  return std::make_shared<ZRVRemoteModel>(name, ZRVProtocol::Of<TestModelManagerInterop>());
}

// The cast must be dynamic because ZRVObject is a virtual base, from which a static downcast is
// not allowed. The result is null if the container yields nothing or an object of another class,
// which is why the caller asserts on it first.
std::shared_ptr<TestModelManager> ComponentOf(const std::shared_ptr<ZRVContext>& context) {
  return std::dynamic_pointer_cast<TestModelManager>(
      context->container()->instanceForProtocol(ZRVProtocol::Of<TestModelManagerInterop>()));
}

TEST(ZRVModelManagerTest, OneManagerPerContextName) {
  auto context = ZRVContext::defaultContext();
  auto manager = ZRVModelManager::modelManagerForContext(context);
  EXPECT_EQ(ZRVModelManager::modelManagerForContext(context), manager);
  EXPECT_EQ(ZRVModelManager::modelManager(), manager);
  EXPECT_EQ(manager->context(), context);

  // Another context of the same name shares the manager, which keeps its context.
  auto other = ZRVContext::init();
  // The table is keyed by name, so the second context finds the existing entry and no manager is
  // built for it.
  EXPECT_EQ(ZRVModelManager::modelManagerForContext(other), manager);
  EXPECT_EQ(manager->context(), context);

  ZRVModelManager::clearModelManagerInstances();
  auto fresh = ZRVModelManager::modelManagerForContext(context);
  // The old manager is still held here, so the new one cannot be allocated at its address and the
  // comparison of pointers is meaningful.
  EXPECT_NE(fresh, manager);

  // Concurrent first requests get one manager.
  ZRVModelManager::clearModelManagerInstances();
  std::shared_ptr<ZRVModelManager> seen[4];
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after the joins, so the array
  // needs no lock.
  for (auto& slot : seen) threads.emplace_back([&slot, context] {
    slot = ZRVModelManager::modelManagerForContext(context);
  });
  for (auto& t : threads) t.join();
  for (auto& slot : seen) EXPECT_EQ(slot, seen[0]);
}

TEST(ZRVModelManagerTest, AbsentContextIsRefused) {
  try {
    ZRVModelManager::modelManagerForContext(nullptr);
    // Reached only if nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    FAIL() << "no exception";
  } catch (const ZRVException& e) {
    EXPECT_EQ(e.name(), "ZRVContextInvalid");
    EXPECT_EQ(e.reason(), "Context must not be nil.");
  }
}

TEST(ZRVModelManagerTest, ForwardsToTheComponentOfTheModelsProtocol) {
  auto context = ZRVContext::defaultContext();
  auto manager = ZRVModelManager::modelManagerForContext(context);
  auto component = ComponentOf(context);
  ASSERT_NE(component, nullptr);
  {
    std::lock_guard<std::mutex> lock(component->mu);
    // The component may still hold calls from earlier use of the default context, and the
    // comparison at the end expects an exact log.
    component->calls.clear();
  }

  EXPECT_TRUE(manager->isModelDownloaded(TestModel("test:downloaded")));
  EXPECT_FALSE(manager->isModelDownloaded(TestModel("test:absent")));
  auto progress = manager->downloadModel(TestModel("test:absent"), ZRVModelDownloadConditions(true, true));
  EXPECT_EQ(progress, component->progress);
  ASSERT_NE(progress, nullptr);

  std::vector<platform::ErrorPtr> results;
  manager->deleteDownloadedModel(TestModel("test:absent"),
                                 [&](platform::ErrorPtr e) { results.push_back(e); });
  manager->deleteDownloadedModel(TestModel("test:locked"),
                                 [&](platform::ErrorPtr e) { results.push_back(e); });
  // No waiting is needed, since the fake completes before deleteDownloadedModel returns. The
  // results are in call order: first "test:absent" without error, then "test:locked" with one.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], nullptr);
  ASSERT_NE(results[1], nullptr);
  EXPECT_EQ(results[1]->localizedDescription(), "cannot delete");

  std::lock_guard<std::mutex> lock(component->mu);
  // Checks order and arguments together. The flags (true, true) passed to downloadModel show up as
  // 1 and 1 in the conditions' description.
  EXPECT_EQ(component->calls,
            (std::vector<std::string>{
                "isModelDownloaded test:downloaded",
                "isModelDownloaded test:absent",
                "downloadModel test:absent allowsCellularAccess: 1, allowsBackgroundDownloading: 1",
                "deleteDownloadedModel test:absent",
                "deleteDownloadedModel test:locked",
            }));
}

TEST(ZRVModelManagerTest, ModelsWithoutComponent) {
  auto manager = ZRVModelManager::modelManager();
  auto unserved =
      std::make_shared<ZRVRemoteModel>("translate:de_en:_zip", ZRVProtocol::Of<UnservedModelProtocol>());
  EXPECT_FALSE(manager->isModelDownloaded(unserved));
  EXPECT_EQ(manager->downloadModel(unserved, ZRVModelDownloadConditions()), nullptr);
  // A null model takes the same path as an unserved one, so it must not be dereferenced.
  EXPECT_FALSE(manager->isModelDownloaded(nullptr));

  // Deletion still completes once, on the main thread, with an error.
  std::atomic<int> calls{0};
  platform::ErrorPtr error;
  // Starts off the main thread, so the check inside the completion shows that the call really
  // changed threads. The join comes before the main loop is run, so deleteDownloadedModel must
  // also return without waiting for the main thread.
  std::thread([&] {
    manager->deleteDownloadedModel(unserved, [&](platform::ErrorPtr e) {
      EXPECT_TRUE(platform::IsMainThread());
      error = e;
      ++calls;
    });
  }).join();
  // Runs the main loop until the queued completion has been counted, for at most 5000 ms. The
  // completion sets the error before it raises the count, so the error can be read afterwards.
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return calls.load() > 0; }, milliseconds(5000)));
  EXPECT_EQ(calls, 1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), ZRVErrorDomain);
  EXPECT_EQ(error->code(), 3);
}

TEST(ZRVModelManagerTest, ManagerWhoseContextIsGoneFindsNoComponent) {
  auto context = ZRVContext::init();
  // Built directly and not through the table, so this manager belongs to the test's own context
  // and leaves the shared entries alone.
  ZRVModelManager manager(context);
  EXPECT_TRUE(manager.isModelDownloaded(TestModel("test:downloaded")));
  // Drops the test's only strong reference. The weak one in the manager must then expire, which
  // would fail if the manager or its cached component kept the context alive.
  context.reset();
  EXPECT_EQ(manager.context(), nullptr);
  EXPECT_FALSE(manager.isModelDownloaded(TestModel("test:downloaded")));
  EXPECT_EQ(manager.downloadModel(TestModel("test:x"), ZRVModelDownloadConditions()), nullptr);
}

TEST(ZRVModelManagerTest, NotificationNames) {
  // Compares with literals, so a change to the text of a constant is noticed even though code that
  // uses the constant would still compile.
  EXPECT_STREQ(ZRVModelDownloadDidSucceedNotification,
               "com.norvale.zarvo.notif.model-download-did-succeed");
  EXPECT_STREQ(ZRVModelDownloadDidFailNotification,
               "com.norvale.zarvo.notif.model-download-did-fail");
  EXPECT_STREQ(ZRVModelDownloadUserInfoKeyRemoteModel, "ZRVModelDownloadUserInfoKeyRemoteModel");
  EXPECT_STREQ(ZRVModelDownloadUserInfoKeyError, "ZRVModelDownloadUserInfoKeyError");
}

}  // namespace
