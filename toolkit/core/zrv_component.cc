/*
 * Builds the immutable records that describe a service: which protocol it serves, when it is
 * created, what it depends on and which function creates it. The static factories forward to the
 * public constructors through make_shared, and the shorter ones fill in defaults. The container
 * later reads the protocol, the timing and the creation function from these records.
 */
#include "toolkit/core/zrv_component.h"

#include <utility>

std::shared_ptr<ZRVDependency> ZRVDependency::dependencyWithProtocol(const ZRVProtocol* protocol) {
  // A dependency counts as required unless the caller says otherwise.
  return std::make_shared<ZRVDependency>(protocol, true);
}

std::shared_ptr<ZRVDependency> ZRVDependency::dependencyWithProtocol_isRequired(
    const ZRVProtocol* protocol, bool isRequired) {
  return std::make_shared<ZRVDependency>(protocol, isRequired);
}

ZRVComponent::ZRVComponent(const ZRVProtocol* protocol, int instantiationTiming,
                           std::vector<std::shared_ptr<ZRVDependency>> dependencies,
                           ZRVComponentCreationBlock creationBlock)
    : protocol_(protocol),
      instantiation_timing_(instantiationTiming),
      dependencies_(std::move(dependencies)),
      creation_block_(std::move(creationBlock)) {}

std::shared_ptr<ZRVComponent> ZRVComponent::componentWithProtocol_creationBlock(
    const ZRVProtocol* protocol, ZRVComponentCreationBlock creationBlock) {
  // With lazy timing the container runs the creation function only when the protocol is requested.
  return std::make_shared<ZRVComponent>(protocol, ZRVInstantiationTimingLazy,
                                        std::vector<std::shared_ptr<ZRVDependency>>(),
                                        std::move(creationBlock));
}

std::shared_ptr<ZRVComponent>
ZRVComponent::componentWithProtocol_instantiationTiming_dependencies_creationBlock(
    const ZRVProtocol* protocol, int instantiationTiming,
    std::vector<std::shared_ptr<ZRVDependency>> dependencies,
    ZRVComponentCreationBlock creationBlock) {
  return std::make_shared<ZRVComponent>(protocol, instantiationTiming, std::move(dependencies),
                                        std::move(creationBlock));
}
