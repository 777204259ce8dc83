// The factory of component clients: ComponentFactory over ComponentClient
// with a map from service name to service id. Every client it creates is
// bound, before its initialisation, to the ids of the services its spec
// names (each name a '|'-separated list of alternatives; the first with an
// id wins). A name none of whose alternatives is known stops the process:
// clients are configured by the program, not by model packages.
//
// The service map holds "NONE" -> "NONE" after construction and every
// Clear(); it has its own reader/writer lock.
#ifndef NLP_COMPONENTS_COMPONENT_CLIENT_FACTORY_H_
#define NLP_COMPONENTS_COMPONENT_CLIENT_FACTORY_H_

#include <map>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "nlp/components/component_client.h"
#include "nlp/components/component_factory.h"

namespace nlp {

class ComponentClientFactory : public ComponentFactory<ComponentClient> {
 public:
  static constexpr char kComponentServiceNone[] = "NONE";

  ComponentClientFactory();
  ~ComponentClientFactory() override;

  // A process-wide factory, never destroyed.
  static ComponentClientFactory* GetSingletonFactory();

  // Adds service ids by name. A name that already has a different
  // non-empty id keeps it (logged); returns false when any entry
  // conflicted.
  bool AddServices(const std::map<std::string, std::string>& services);

  // Creates (or returns) the client of `spec`, bound to its services; any
  // failure stops the process.
  ComponentClient* CreateComponent(const std::string& spec);

  // Binds a new client to the ids of the services its spec names.
  void AddServiceIds(const ComponentClientSpec& spec, ComponentClient* client);

  // Destroys every client and resets the service map.
  void Clear();
  void ClearServiceMap();

  std::map<std::string, std::string> GetServiceMap() const;

 private:
  mutable absl::Mutex service_lock_;
  std::map<std::string, std::string> services_ ABSL_GUARDED_BY(service_lock_);
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_CLIENT_FACTORY_H_
