// Workspaces: per-object values that feature functions compute once (in
// Preprocess) and read on every evaluation. Functions request a workspace
// by class and name from a registry while the extractor is set up; a
// workspace set holds the workspaces of one object.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_WORKSPACE_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_WORKSPACE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nlp_brell {
namespace mobile {

class Workspace {
 public:
  Workspace() = default;
  virtual ~Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
};

// The next value of a process-wide counter starting at 0.
int GetFreshTypeId();

// The type id of a workspace class, assigned during static initialization.
template <typename W>
struct TypeId {
  static const int type_id;
};
template <typename W>
const int TypeId<W>::type_id = GetFreshTypeId();

// A list of int32 values, one per token for the per-character features.
class VectorIntWorkspace : public Workspace {
 public:
  explicit VectorIntWorkspace(int size) : elements_(size) {}
  VectorIntWorkspace(int size, int value) : elements_(size, value) {}
  explicit VectorIntWorkspace(const std::vector<int>& elements)
      : elements_(elements) {}

  static std::string TypeName() { return "Vector"; }

  int size() const { return static_cast<int>(elements_.size()); }
  int element(int i) const { return elements_[i]; }
  void set_element(int i, int value) { elements_[i] = value; }
  const std::vector<int>& elements() const { return elements_; }

 private:
  std::vector<int> elements_;
};

class WorkspaceRegistry {
 public:
  // The index of the workspace `name` of class W; two requests of one name
  // share the workspace.
  template <typename W>
  int Request(const std::string& name) {
    const int id = TypeId<W>::type_id;
    if (id > max_workspace_id_) max_workspace_id_ = id;
    workspace_types_[id] = W::TypeName();
    std::vector<std::string>& names = workspace_names_[id];
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      if (names[i] == name) return i;
    }
    names.push_back(name);
    return static_cast<int>(names.size()) - 1;
  }

  int MaxId() const { return max_workspace_id_; }
  const std::map<int, std::vector<std::string>>& WorkspaceNames() const {
    return workspace_names_;
  }

  // "\n  <type name> :: <workspace name>" per requested workspace.
  std::string DebugString() const;

 private:
  std::map<int, std::string> workspace_types_;
  std::map<int, std::vector<std::string>> workspace_names_;
  int max_workspace_id_ = 0;
};

class WorkspaceSet {
 public:
  // Drops every workspace and makes an empty slot per requested workspace.
  void Reset(const WorkspaceRegistry& registry);

  template <typename W>
  bool Has(int index) const {
    const int id = TypeId<W>::type_id;
    if (id < 0 || id >= static_cast<int>(workspaces_.size())) return false;
    if (index < 0 || index >= static_cast<int>(workspaces_[id].size())) {
      return false;
    }
    return workspaces_[id][index] != nullptr;
  }

  // The workspace in the slot; it must be there (Has).
  template <typename W>
  const W& Get(int index) const {
    return static_cast<const W&>(*workspaces_[TypeId<W>::type_id][index]);
  }

  // Stores a workspace in an existing slot, taking ownership.
  template <typename W>
  void Set(int index, W* workspace) {
    workspaces_[TypeId<W>::type_id][index].reset(workspace);
  }

 private:
  std::vector<std::vector<std::unique_ptr<Workspace>>> workspaces_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_WORKSPACE_H_
