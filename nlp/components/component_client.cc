/*
 * Gives component clients their default behaviour: a lookup is one BatchLookup followed by Wait,
 * and questions about name and kind are passed on to the spec. The spec must be set before any of
 * those questions is asked.
 */
#include "nlp/components/component_client.h"

#include <glog/logging.h>

namespace nlp {

absl::Status ComponentClient::Initialize(const std::string&) {
  return absl::OkStatus();
}

void ComponentClient::BatchLookup(const std::string&,
                                  std::vector<std::string>*, bool*) const {
  LOG(FATAL) << "MUST BE IMPLEMENTED:" << GetName();
}

void ComponentClient::Wait() const {}

void ComponentClient::Lookup(const std::string& key,
                             std::vector<std::string>* values) const {
  // The flag is not read afterwards, because Wait is what marks the end of the lookup.
  bool done = false;
  BatchLookup(key, values, &done);
  Wait();
}

const ComponentClientSpec& ComponentClient::spec() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return *spec_;
}

std::string ComponentClient::GetName() const { return spec().GetName(); }
std::string ComponentClient::GetShortName() const {
  return spec().GetShortName();
}
bool ComponentClient::IsSequentialClient() const {
  return spec().IsSequentialClient();
}
bool ComponentClient::IsStartCondition() const {
  return spec().IsStartCondition();
}

}  // namespace nlp
