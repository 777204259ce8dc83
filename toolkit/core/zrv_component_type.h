// How callers find a service of a container.
#ifndef TOOLKIT_CORE_ZRV_COMPONENT_TYPE_H_
#define TOOLKIT_CORE_ZRV_COMPONENT_TYPE_H_

#include <memory>

#include "toolkit/core/zrv_component.h"
#include "toolkit/core/zrv_component_container.h"

// T is the interface the caller expects of the instance; the answer is none
// when the container has none for `protocol` or its instance is not a T.
template <typename T = ZRVObject>
class ZRVComponentType {
 public:
  static std::shared_ptr<T> instanceForProtocol(const ZRVProtocol* protocol,
                                                ZRVComponentContainer* container) {
    if (container == nullptr) return nullptr;
    return std::dynamic_pointer_cast<T>(container->instanceForProtocol(protocol));
  }
};

#endif  // TOOLKIT_CORE_ZRV_COMPONENT_TYPE_H_
