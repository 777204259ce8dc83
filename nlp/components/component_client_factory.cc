/*
 * Creates component clients and binds them to service ids taken from a map of service names.
 * Services have to be added before a client that names them is created, since names are resolved
 * once, during creation. The base class handles parsing, sharing and registration, and calls back
 * into AddServiceIds for the binding. The service map has a lock of its own, separate from the one
 * over the components.
 */
#include "nlp/components/component_client_factory.h"

#include <glog/logging.h>

#include <set>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"

namespace nlp {
namespace {

std::string Listing(const std::map<std::string, std::string>& services) {
  std::string out;
  for (const auto& entry : services) {
    absl::StrAppend(&out, "\n", entry.first, "\t", entry.second);
  }
  return out;
}

}  // namespace

constexpr char ComponentClientFactory::kComponentServiceNone[];

ComponentClientFactory::ComponentClientFactory() { ClearServiceMap(); }

// Clearing here destroys the clients while the service map and its lock still exist. The base
// destructor clears again, but only after these members are gone.
ComponentClientFactory::~ComponentClientFactory() { Clear(); }

ComponentClientFactory* ComponentClientFactory::GetSingletonFactory() {
  static ComponentClientFactory* const kFactory = new ComponentClientFactory;
  return kFactory;
}

bool ComponentClientFactory::AddServices(
    const std::map<std::string, std::string>& services) {
  absl::MutexLock lock(&service_lock_);
  bool ok = true;
  for (const auto& entry : services) {
    auto it = services_.find(entry.first);
    // An empty id counts as not set and may be filled in, and adding the same id again is no
    // conflict. With a mapped to 1, adding a as 2 and b as 3 keeps 1 for a, still adds b and
    // returns false.
    if (it != services_.end() && !it->second.empty() &&
        it->second != entry.second) {
      LOG(WARNING) << "service with different id has already been added. "
                   << "service_name: " << entry.first
                   << "\tservice_id: " << it->second;
      ok = false;
      continue;
    }
    LOG(INFO) << "Add service to client: '" << entry.first << "'\t'"
              << entry.second << "'";
    services_[entry.first] = entry.second;
  }
  return ok;
}

ComponentClient* ComponentClientFactory::CreateComponent(
    const std::string& spec) {
  absl::StatusOr<ComponentClient*> client =
      CreateComponentWithStatus<ComponentClientSpec>(
          spec, [this](const ComponentClientSpec& parsed,
                       ComponentClient* created) {
            AddServiceIds(parsed, created);
          });
  CHECK(client.ok()) << "status_or is OK " << client.status();
  return *client;
}

void ComponentClientFactory::AddServiceIds(const ComponentClientSpec& spec,
                                           ComponentClient* client) {
  absl::ReaderMutexLock lock(&service_lock_);
  // Being a set, this holds one entry when two names lead to the same id.
  std::set<std::string> ids;
  bool found_all_services = true;
  for (const std::string& name : spec.GetServiceNames()) {
    bool found = false;
    // For "lex|dict" with only dict known, lex is passed over and the id of dict is taken. Empty
    // parts are skipped, so a name without any real part counts as not found.
    for (absl::string_view alternative :
         absl::StrSplit(name, '|', absl::SkipEmpty())) {
      LOG(INFO) << "Lookup service_name: '" << alternative << "'";
      auto it = services_.find(std::string(alternative));
      if (it == services_.end() || it->second.empty()) continue;
      LOG(INFO) << "Found matching service_id: " << it->second;
      ids.insert(it->second);
      found = true;
      break;
    }
    if (!found) {
      LOG(WARNING) << "Could not find service for '" << name << "' "
                   << "using spec '" << spec.GetSpec() << "'. Available "
                   << "services are: " << Listing(services_);
      // The loop goes on after a miss, so every missing name is logged before the check below
      // stops the process.
      found_all_services = false;
    }
  }
  CHECK(found_all_services)
      << "found_all_services Missing services. See list above for available "
         "ones.";
  client->SetServiceIds(std::move(ids));
}

void ComponentClientFactory::Clear() {
  // The base runs the callback while holding its component lock, so the order is component lock
  // first, service lock second. Code that holds the service lock must not call into the component
  // map, or the two could deadlock.
  ComponentFactory<ComponentClient>::Clear([this] { ClearServiceMap(); });
}

void ComponentClientFactory::ClearServiceMap() {
  absl::MutexLock lock(&service_lock_);
  services_.clear();
  // The entry maps to a non-empty id because AddServiceIds treats an empty one as missing.
  services_[kComponentServiceNone] = kComponentServiceNone;
}

std::map<std::string, std::string> ComponentClientFactory::GetServiceMap()
    const {
  absl::ReaderMutexLock lock(&service_lock_);
  return services_;
}

}  // namespace nlp
