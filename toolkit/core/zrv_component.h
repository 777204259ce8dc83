// The building blocks of the toolkit's component registry: service objects, the
// protocol objects that name the services, dependencies and registrations.
#ifndef TOOLKIT_CORE_ZRV_COMPONENT_H_
#define TOOLKIT_CORE_ZRV_COMPONENT_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Base of every object that the component container hands out. Service
// interfaces derive from it virtually, so an implementation of several
// interfaces is one ZRVObject.
class ZRVObject {
 public:
  virtual ~ZRVObject() = default;
};

// A protocol object: the name of a service interface and the test whether an
// object conforms to it. There is one protocol object per interface, so two
// protocols are the same protocol exactly when they are the same object.
//
// An interface declares its name as `static constexpr char kProtocolName[]`
// and its protocol object is ZRVProtocol::Of<Interface>().
class ZRVProtocol {
 public:
  using ConformanceTest = bool (*)(const ZRVObject& object);

  ZRVProtocol(const ZRVProtocol&) = delete;
  ZRVProtocol& operator=(const ZRVProtocol&) = delete;

  template <typename Interface>
  static const ZRVProtocol* Of() {
    static const ZRVProtocol* const protocol = new ZRVProtocol(
        Interface::kProtocolName,
        [](const ZRVObject& object) { return dynamic_cast<const Interface*>(&object) != nullptr; });
    return protocol;
  }

  const std::string& name() const { return name_; }
  bool isConformedBy(const ZRVObject& object) const { return conforms_(object); }

 private:
  ZRVProtocol(std::string name, ConformanceTest conforms)
      : name_(std::move(name)), conforms_(conforms) {}

  const std::string name_;
  const ConformanceTest conforms_;
};

// A dependency declared by a registration. The container keeps it and never
// consults it.
class ZRVDependency {
 public:
  static std::shared_ptr<ZRVDependency> dependencyWithProtocol(const ZRVProtocol* protocol);
  static std::shared_ptr<ZRVDependency> dependencyWithProtocol_isRequired(
      const ZRVProtocol* protocol, bool isRequired);

  ZRVDependency(const ZRVProtocol* protocol, bool isRequired)
      : protocol_(protocol), is_required_(isRequired) {}

  const ZRVProtocol* protocol() const { return protocol_; }
  bool isRequired() const { return is_required_; }

 private:
  const ZRVProtocol* const protocol_;
  const bool is_required_;
};

class ZRVComponentContainer;

// When a component is instantiated.
enum ZRVInstantiationTiming : int {
  ZRVInstantiationTimingLazy = 0,
  // Requested once when the container's context is created.
  ZRVInstantiationTimingEager = 1,
};

// Creates a component's instance, or none. Sets `*isCacheable` (false on
// entry) when the container shall keep the instance.
using ZRVComponentCreationBlock =
    std::function<std::shared_ptr<ZRVObject>(ZRVComponentContainer& container, bool* isCacheable)>;

// One registration: a service protocol and how to create its instance.
// Immutable once created.
class ZRVComponent {
 public:
  // Lazy, without dependencies.
  static std::shared_ptr<ZRVComponent> componentWithProtocol_creationBlock(
      const ZRVProtocol* protocol, ZRVComponentCreationBlock creationBlock);
  static std::shared_ptr<ZRVComponent> componentWithProtocol_instantiationTiming_dependencies_creationBlock(
      const ZRVProtocol* protocol, int instantiationTiming,
      std::vector<std::shared_ptr<ZRVDependency>> dependencies,
      ZRVComponentCreationBlock creationBlock);

  ZRVComponent(const ZRVProtocol* protocol, int instantiationTiming,
               std::vector<std::shared_ptr<ZRVDependency>> dependencies,
               ZRVComponentCreationBlock creationBlock);

  const ZRVProtocol* protocol() const { return protocol_; }
  int instantiationTiming() const { return instantiation_timing_; }
  const std::vector<std::shared_ptr<ZRVDependency>>& dependencies() const { return dependencies_; }
  const ZRVComponentCreationBlock& creationBlock() const { return creation_block_; }

 private:
  const ZRVProtocol* const protocol_;
  const int instantiation_timing_;
  const std::vector<std::shared_ptr<ZRVDependency>> dependencies_;
  const ZRVComponentCreationBlock creation_block_;
};

// A registering class: its static componentsToRegister(), registered with
// ZRVComponentContainer::registerAsComponentRegistrant from a static
// initializer of the class's source file.
using ZRVComponentRegistrant = std::vector<std::shared_ptr<ZRVComponent>> (*)();

// Adopted by a service instance that wants to hear before the container
// empties its cache.
class ZRVComponentLifecycleMaintainer : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "ZRVComponentLifecycleMaintainer";
  virtual void containerWillBeEmptied(ZRVComponentContainer& container) = 0;
};

// A service that supplies the persistence key (the name) of its context.
class ZRVPersistenceKeyInterop : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "ZRVPersistenceKeyInterop";
  virtual std::string persistenceKey() const = 0;
};

#endif  // TOOLKIT_CORE_ZRV_COMPONENT_H_
