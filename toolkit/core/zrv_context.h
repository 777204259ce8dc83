// A toolkit context: a name and the component container that creates the
// context's services. The app uses only the default context, created on
// first use.
#ifndef TOOLKIT_CORE_ZRV_CONTEXT_H_
#define TOOLKIT_CORE_ZRV_CONTEXT_H_

#include <memory>
#include <string>

#include "toolkit/core/zrv_component_container.h"

// The name of the default context.
inline constexpr char kZRVDefaultContextName[] = "__ZARVO_DEFAULT";

class ZRVContext : public std::enable_shared_from_this<ZRVContext> {
 public:
  // The default context, created (with its container and eager components)
  // on the first call.
  static std::shared_ptr<ZRVContext> defaultContext();

  // A new context: creates its container, then the eager components.
  static std::shared_ptr<ZRVContext> init();

  ZRVContext(const ZRVContext&) = delete;
  ZRVContext& operator=(const ZRVContext&) = delete;

  // The persistence key of the context's ZRVPersistenceKeyInterop service,
  // else "__ZARVO_DEFAULT".
  std::string name();

  const std::shared_ptr<ZRVComponentContainer>& container() const { return container_; }

  // Empties the container's cache and drops the default context (whichever
  // context receives the call).
  void deleteContext();

 private:
  ZRVContext() = default;

  std::shared_ptr<ZRVComponentContainer> container_;
};

#endif  // TOOLKIT_CORE_ZRV_CONTEXT_H_
