/*
 * Tests the container and the context against a small set of fake services.
 * TestRegistrantComponents registers them, both in the process-wide set through a static
 * initializer and directly in containers that a test builds for itself. The eager component
 * records its context in g_eager_runs, and g_offer_persistence_key switches the name service on
 * and off. Both globals outlive a single test, so tests count entries for their own context and
 * put the flag back.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "toolkit/core/zrv_component_type.h"
#include "toolkit/core/zrv_context.h"
#include "tools/testing/log_capture.h"

namespace {

// Service interfaces of the tests.
class TestEagerStartup : public virtual ZRVObject {
 public:
  // The name is the key under which the container files the creation function and the cached
  // instance, so it must differ between interfaces.
  static constexpr char kProtocolName[] = "TestEagerStartup";
};
class TestCachedService : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "TestCachedService";
  // Tells instances apart, and shows which registrant made one.
  virtual int tag() const = 0;
};
class TestUncachedService : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "TestUncachedService";
};
// Registered with a creation function that returns an object of another interface.
class TestMisfitService : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "TestMisfitService";
};
class TestCompositeService : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "TestCompositeService";
};
class TestUnregisteredService : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "TestUnregisteredService";
};

// Implements two interfaces that both derive virtually from ZRVObject, so it has a single
// ZRVObject base. From that base the container finds containerWillBeEmptied by dynamic_cast.
class CachedService : public TestCachedService, public ZRVComponentLifecycleMaintainer {
 public:
  explicit CachedService(int tag) : tag_(tag) {}
  int tag() const override { return tag_; }
  void containerWillBeEmptied(ZRVComponentContainer&) override { ++emptied; }
  int emptied = 0;

 private:
  int tag_;
};
// Serves its own protocol and also plays the misfit for TestMisfitService.
class UncachedService : public TestUncachedService {};
class CompositeService : public TestCompositeService {
 public:
  std::shared_ptr<ZRVObject> part;
};
class PersistenceKey : public ZRVPersistenceKeyInterop {
 public:
  std::string persistenceKey() const override { return "custom-context"; }
};

// Contexts whose eager component has run, in order.
std::mutex g_eager_mu;
// Kept alive, so no later context can take an earlier one's address.
std::vector<std::shared_ptr<ZRVContext>> g_eager_runs;
// Read on each creation of the name service; off by default, so that name() falls back to the
// default name.
std::atomic<bool> g_offer_persistence_key{false};

std::vector<std::shared_ptr<ZRVComponent>> TestRegistrantComponents() {
  return {
      ZRVComponent::componentWithProtocol_instantiationTiming_dependencies_creationBlock(
          ZRVProtocol::Of<TestEagerStartup>(), ZRVInstantiationTimingEager, {},
          [](ZRVComponentContainer& container, bool*) -> std::shared_ptr<ZRVObject> {
            std::lock_guard<std::mutex> lock(g_eager_mu);
            // context() locks the weak pointer, which already works here because init creates the
            // container and runs the eager components after the shared pointer exists.
            g_eager_runs.push_back(container.context());
            // Nothing to cache: the run itself is what the tests count.
            return nullptr;
          }),
      ZRVComponent::componentWithProtocol_creationBlock(
          ZRVProtocol::Of<TestCachedService>(),
          [](ZRVComponentContainer&, bool* cacheable) -> std::shared_ptr<ZRVObject> {
            *cacheable = true;
            static std::atomic<int> next{1};
            // Tags start at 1 and grow across all containers in the process, so two instances made
            // here do not share one.
            return std::make_shared<CachedService>(next++);
          }),
      ZRVComponent::componentWithProtocol_creationBlock(
          ZRVProtocol::Of<TestUncachedService>(),
          [](ZRVComponentContainer&, bool*) -> std::shared_ptr<ZRVObject> {
            return std::make_shared<UncachedService>();
          }),
      ZRVComponent::componentWithProtocol_creationBlock(
          ZRVProtocol::Of<TestMisfitService>(),
          [](ZRVComponentContainer&, bool* cacheable) -> std::shared_ptr<ZRVObject> {
            *cacheable = true;
            return std::make_shared<UncachedService>();  // not a TestMisfitService
          }),
      ZRVComponent::componentWithProtocol_creationBlock(
          ZRVProtocol::Of<TestCompositeService>(),
          [](ZRVComponentContainer& container, bool*) -> std::shared_ptr<ZRVObject> {
            // Asks the same container for another service while being created.
            auto composite = std::make_shared<CompositeService>();
            // Enters instanceForProtocol again on the same thread, which works since the
            // container's mutex is recursive.
            composite->part = container.instanceForProtocol(ZRVProtocol::Of<TestCachedService>());
            return composite;
          }),
      ZRVComponent::componentWithProtocol_creationBlock(
          ZRVProtocol::Of<ZRVPersistenceKeyInterop>(),
          [](ZRVComponentContainer&, bool*) -> std::shared_ptr<ZRVObject> {
            // Neither answer is cacheable, so each request reads the flag anew.
            if (!g_offer_persistence_key) return nullptr;
            return std::make_shared<PersistenceKey>();
          }),
  };
}

// Registers TestCachedService a second time.
std::atomic<int> g_duplicate_created{0};
std::vector<std::shared_ptr<ZRVComponent>> DuplicateRegistrantComponents() {
  return {ZRVComponent::componentWithProtocol_creationBlock(
      ZRVProtocol::Of<TestCachedService>(),
      [](ZRVComponentContainer&, bool*) -> std::shared_ptr<ZRVObject> {
        ++g_duplicate_created;
        // Tags from the first registrant are positive, so -1 would reveal an instance made here.
        return std::make_shared<CachedService>(-1);
      })};
}

// Registered the way toolkit classes register: from a static initializer.
const bool kRegistered = [] {
  // Only the function pointer is stored; the components are built when a container is.
  ZRVComponentContainer::registerAsComponentRegistrant(&TestRegistrantComponents);
  ZRVComponentContainer::registerAsComponentRegistrant(&TestRegistrantComponents);  // once only
  return true;
}();

TEST(ZRVComponentTest, FactoriesKeepTheirArguments) {
  // A null creation function is enough here, as the factories only store it.
  auto lazy = ZRVComponent::componentWithProtocol_creationBlock(
      ZRVProtocol::Of<TestCachedService>(), nullptr);
  EXPECT_EQ(lazy->protocol(), ZRVProtocol::Of<TestCachedService>());
  // Lazy is 0 and eager is 1; the literals pin the enum values.
  EXPECT_EQ(lazy->instantiationTiming(), 0);
  EXPECT_TRUE(lazy->dependencies().empty());

  auto required = ZRVDependency::dependencyWithProtocol(ZRVProtocol::Of<TestEagerStartup>());
  auto optional =
      ZRVDependency::dependencyWithProtocol_isRequired(ZRVProtocol::Of<TestMisfitService>(), false);
  EXPECT_TRUE(required->isRequired());
  EXPECT_FALSE(optional->isRequired());
  auto eager = ZRVComponent::componentWithProtocol_instantiationTiming_dependencies_creationBlock(
      ZRVProtocol::Of<TestEagerStartup>(), 1, {required, optional}, nullptr);
  EXPECT_EQ(eager->instantiationTiming(), 1);
  ASSERT_EQ(eager->dependencies().size(), 2u);
  EXPECT_EQ(eager->dependencies()[1]->protocol(), ZRVProtocol::Of<TestMisfitService>());

  EXPECT_EQ(ZRVProtocol::Of<TestCachedService>(), ZRVProtocol::Of<TestCachedService>());
  EXPECT_EQ(ZRVProtocol::Of<TestCachedService>()->name(), "TestCachedService");
}

TEST(ZRVComponentContainerTest, StaticRegistrationIsKeptOnce) {
  ASSERT_TRUE(kRegistered);
  auto set = ZRVComponentContainer::registrants();
  // Counts one entry instead of the whole set, because other linked code may register too.
  EXPECT_EQ(std::count(set.begin(), set.end(), &TestRegistrantComponents), 1);

  std::vector<ZRVComponentRegistrant> own;
  // Goes into a local set: in the process-wide one, the duplicate protocol would log an error for
  // every new context.
  ZRVComponentContainer::registerAsComponentRegistrant_inSet(&DuplicateRegistrantComponents, &own);
  ZRVComponentContainer::registerAsComponentRegistrant_inSet(&DuplicateRegistrantComponents, &own);
  EXPECT_EQ(own.size(), 1u);
}

TEST(ZRVComponentContainerTest, CachedInstancesAreReusedUntilRemoved) {
  ZRVComponentContainer container(std::weak_ptr<ZRVContext>(), {&TestRegistrantComponents});
  auto first = ZRVComponentType<TestCachedService>::instanceForProtocol(
      ZRVProtocol::Of<TestCachedService>(), &container);
  ASSERT_NE(first, nullptr);
  auto again = ZRVComponentType<TestCachedService>::instanceForProtocol(
      ZRVProtocol::Of<TestCachedService>(), &container);
  EXPECT_EQ(first, again);

  // The variable first keeps the old instance alive, so its counter can still be read and a new
  // instance cannot get its address.
  container.removeAllCachedInstances();
  EXPECT_EQ(std::dynamic_pointer_cast<CachedService>(first)->emptied, 1);
  auto fresh = ZRVComponentType<TestCachedService>::instanceForProtocol(
      ZRVProtocol::Of<TestCachedService>(), &container);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, first);
  EXPECT_NE(fresh->tag(), first->tag());

  // Not cacheable: a new instance every time.
  auto u1 = container.instanceForProtocol(ZRVProtocol::Of<TestUncachedService>());
  auto u2 = container.instanceForProtocol(ZRVProtocol::Of<TestUncachedService>());
  ASSERT_NE(u1, nullptr);
  // u1 is still held, so equal addresses could only mean the same object.
  EXPECT_NE(u1, u2);
}

TEST(ZRVComponentContainerTest, CreationMayAskForOtherServices) {
  ZRVComponentContainer container(std::weak_ptr<ZRVContext>(), {&TestRegistrantComponents});
  auto composite = std::dynamic_pointer_cast<CompositeService>(
      container.instanceForProtocol(ZRVProtocol::Of<TestCompositeService>()));
  ASSERT_NE(composite, nullptr);
  // The nested request cached its instance, so a later request must give that same one.
  EXPECT_EQ(composite->part, container.instanceForProtocol(ZRVProtocol::Of<TestCachedService>()));
}

TEST(ZRVComponentContainerTest, UnregisteredProtocolIsAbsentWithoutLog) {
  // Installed before the container, so lines logged by its constructor would count too.
  tools::LogCapture sink;
  ZRVComponentContainer container(std::weak_ptr<ZRVContext>(), {&TestRegistrantComponents});
  EXPECT_EQ(container.instanceForProtocol(ZRVProtocol::Of<TestUnregisteredService>()), nullptr);
  EXPECT_EQ(container.instanceForProtocol(nullptr), nullptr);
  // The persistence key service answers none unless offered.
  EXPECT_EQ(container.instanceForProtocol(ZRVProtocol::Of<ZRVPersistenceKeyInterop>()), nullptr);
  EXPECT_TRUE(sink.Lines().empty());
  EXPECT_EQ(ZRVComponentType<TestCachedService>::instanceForProtocol(
                ZRVProtocol::Of<TestCachedService>(), nullptr),
            nullptr);
}

TEST(ZRVComponentContainerTest, DuplicateRegistrationKeepsTheFirst) {
  tools::LogCapture sink;
  // Registrants are read in list order, so TestRegistrantComponents claims TestCachedService first
  // and the second claim is logged and skipped.
  ZRVComponentContainer container(std::weak_ptr<ZRVContext>(),
                                  {&TestRegistrantComponents, &DuplicateRegistrantComponents});
  auto lines = sink.LinesContaining("I-COM000001");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("Attempted to register protocol TestCachedService, but it already "
                               "has an implementation."),
            std::string::npos);
  EXPECT_EQ(lines[0].severity, google::GLOG_ERROR);
  auto service = ZRVComponentType<TestCachedService>::instanceForProtocol(
      ZRVProtocol::Of<TestCachedService>(), &container);
  ASSERT_NE(service, nullptr);
  EXPECT_GT(service->tag(), 0);
  EXPECT_EQ(g_duplicate_created, 0);
}

TEST(ZRVComponentContainerTest, NonConformingInstanceIsLoggedAndStillReturned) {
  tools::LogCapture sink;
  ZRVComponentContainer container(std::weak_ptr<ZRVContext>(), {&TestRegistrantComponents});
  auto misfit = container.instanceForProtocol(ZRVProtocol::Of<TestMisfitService>());
  ASSERT_NE(misfit, nullptr);
  auto lines = sink.LinesContaining("I-COM000002");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("An instance conforming to TestMisfitService was requested, but "
                               "the instance provided does not conform to the protocol"),
            std::string::npos);
  // Cached as its creation function asked; the typed lookup refuses it.
  EXPECT_EQ(container.instanceForProtocol(ZRVProtocol::Of<TestMisfitService>()), misfit);
  // The object is no TestMisfitService, so the dynamic cast gives null.
  EXPECT_EQ(ZRVComponentType<TestMisfitService>::instanceForProtocol(
                ZRVProtocol::Of<TestMisfitService>(), &container),
            nullptr);
}

TEST(ZRVComponentContainerTest, EagerComponentsRunOnce) {
  auto context = ZRVContext::init();
  auto count_runs = [&] {
    std::lock_guard<std::mutex> lock(g_eager_mu);
    // Counts only this context, as other tests leave their own entries in the list.
    return std::count(g_eager_runs.begin(), g_eager_runs.end(), context);
  };
  EXPECT_EQ(count_runs(), 1);
  // The first call, inside init, emptied the list of eager protocols, so this one has nothing to
  // request.
  context->container()->instantiateEagerComponents();
  EXPECT_EQ(count_runs(), 1);
  EXPECT_EQ(context->container()->context(), context);
}

TEST(ZRVContextTest, DefaultContextIsCreatedOnceAcrossThreads) {
  std::shared_ptr<ZRVContext> seen[2];
  // The class mutex makes the later caller find the slot filled by the earlier one.
  std::thread a([&] { seen[0] = ZRVContext::defaultContext(); });
  std::thread b([&] { seen[1] = ZRVContext::defaultContext(); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(ZRVContext::defaultContext(), seen[0]);
  {
    std::lock_guard<std::mutex> lock(g_eager_mu);
    EXPECT_EQ(std::count(g_eager_runs.begin(), g_eager_runs.end(), seen[0]), 1);
  }
  EXPECT_EQ(seen[0]->name(), "__ZARVO_DEFAULT");

  g_offer_persistence_key = true;
  // The name is not stored in the context, so switching the flag changes the next answer.
  EXPECT_EQ(seen[0]->name(), "custom-context");
  // Put back, so later tests in the process get the default name.
  g_offer_persistence_key = false;
  EXPECT_EQ(seen[0]->name(), "__ZARVO_DEFAULT");
}

TEST(ZRVContextTest, DeleteEmptiesCacheAndDropsDefaultContext) {
  // May be the context an earlier test created. The test holds a reference, so it survives
  // deleteContext.
  auto context = ZRVContext::defaultContext();
  auto service = std::dynamic_pointer_cast<CachedService>(
      context->container()->instanceForProtocol(ZRVProtocol::Of<TestCachedService>()));
  ASSERT_NE(service, nullptr);
  context->deleteContext();
  EXPECT_EQ(service->emptied, 1);
  auto next = ZRVContext::defaultContext();
  EXPECT_NE(next, context);
  // Locked only after defaultContext returns: the eager creation function takes g_eager_mu on this
  // same thread, and a std::mutex must not be locked twice by one thread.
  std::lock_guard<std::mutex> lock(g_eager_mu);
  EXPECT_EQ(std::count(g_eager_runs.begin(), g_eager_runs.end(), next), 1);
}

}  // namespace
