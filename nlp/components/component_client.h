// Component clients: registrable components that look values up in one or
// more named services (registry group "nlp::ComponentClient"). A client is
// created by nlp::ComponentClientFactory from a client spec, which binds it
// to the ids of the services its spec names before it is initialised.
#ifndef NLP_COMPONENTS_COMPONENT_CLIENT_H_
#define NLP_COMPONENTS_COMPONENT_CLIENT_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"

namespace nlp {

class ComponentClient : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "nlp::ComponentClient";

  ComponentClient() = default;
  ~ComponentClient() override = default;
  ComponentClient(const ComponentClient&) = delete;
  ComponentClient& operator=(const ComponentClient&) = delete;

  // OK by default.
  virtual absl::Status Initialize(const std::string& options);
  // Looks `key` up, appending to `values`; `done` may be set. Stops the
  // process by default: a client class must implement it.
  virtual void BatchLookup(const std::string& key,
                           std::vector<std::string>* values,
                           bool* done) const;
  // Waits for outstanding lookups; nothing by default.
  virtual void Wait() const;

  // BatchLookup, then Wait.
  void Lookup(const std::string& key, std::vector<std::string>* values) const;

  // The spec's answers; a client without a spec stops the process.
  std::string GetName() const;
  std::string GetShortName() const;
  bool IsSequentialClient() const;
  bool IsStartCondition() const;

  std::set<std::string> GetServiceIds() const { return service_ids_; }

  // Given by the factory.
  void SetSpec(std::unique_ptr<ComponentClientSpec> spec) {
    spec_ = std::move(spec);
  }
  void SetServiceIds(std::set<std::string> ids) {
    service_ids_ = std::move(ids);
  }

 private:
  const ComponentClientSpec& spec() const;

  std::unique_ptr<ComponentClientSpec> spec_;
  std::set<std::string> service_ids_;
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_CLIENT_H_
