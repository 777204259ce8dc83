/*
 * Hands out type ids and turns a registry's requests into empty slots. The ids index the outer
 * vector of a WorkspaceSet, so Reset has to follow the requests that the set is to serve.
 */
#include "nlp/brell/components/common/mobile/fel/workspace.h"

#include <atomic>

namespace nlp_brell {
namespace mobile {

int GetFreshTypeId() {
  // Being local, the counter is ready at the first call, whichever static initializer makes it.
  static std::atomic<int> next_id(0);
  return next_id.fetch_add(1);
}

// The one workspace class: its id is fixed here, during static
// initialization.
template struct TypeId<VectorIntWorkspace>;

std::string WorkspaceRegistry::DebugString() const {
  std::string text;
  for (const auto& entry : workspace_names_) {
    auto type = workspace_types_.find(entry.first);
    for (const std::string& name : entry.second) {
      text += "\n  ";
      text += type == workspace_types_.end() ? std::string() : type->second;
      text += " :: ";
      text += name;
    }
  }
  return text;
}

void WorkspaceSet::Reset(const WorkspaceRegistry& registry) {
  workspaces_.clear();
  // Ids serve as indexes, so ids without requests get an empty list.
  workspaces_.resize(registry.MaxId() + 1);
  for (const auto& entry : registry.WorkspaceNames()) {
    workspaces_[entry.first].resize(entry.second.size());
  }
}

}  // namespace mobile
}  // namespace nlp_brell
