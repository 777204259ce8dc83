/*
 * Stores parameters and input paths as text in two maps and converts a parameter only when it is
 * read. Every Get overload goes through Find and falls back to the caller's default, so a missing
 * or unparseable value raises no error. FillTaskContextFromSpec loads a context through the same
 * setters that callers use.
 */
#include "nlp/brell/components/common/mobile/task_context.h"

#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"

namespace nlp_brell {
namespace mobile {

void TaskContext::SetParameter(const std::string& name,
                               const std::string& value) {
  parameters_[name] = value;
}

// Null means absent, which keeps a stored empty text distinct from a missing one. The pointer
// refers into the map, so a later SetParameter on the same name changes the text behind it.
const std::string* TaskContext::Find(const std::string& name) const {
  auto it = parameters_.find(name);
  return it == parameters_.end() ? nullptr : &it->second;
}

std::string TaskContext::Get(const std::string& name,
                             const char* default_value) const {
  const std::string* value = Find(name);
  return value != nullptr ? *value : std::string(default_value);
}

std::string TaskContext::Get(const std::string& name,
                             const std::string& default_value) const {
  const std::string* value = Find(name);
  return value != nullptr ? *value : default_value;
}

int TaskContext::Get(const std::string& name, int default_value) const {
  const std::string* value = Find(name);
  int parsed;
  // The null test must come first because the value is dereferenced next; `parsed` is read only
  // after a successful conversion.
  if (value == nullptr || !LiteAtoi(*value, &parsed)) return default_value;
  return parsed;
}

float TaskContext::Get(const std::string& name, float default_value) const {
  const std::string* value = Find(name);
  float parsed;
  if (value == nullptr || !LiteAtof(*value, &parsed)) return default_value;
  return parsed;
}

bool TaskContext::Get(const std::string& name, bool default_value) const {
  const std::string* value = Find(name);
  if (value == nullptr || value->empty()) return default_value;
  // A default of true does not survive other text: a stored "1" gives false.
  return *value == "true";
}

void TaskContext::SetInputPath(const std::string& input_name,
                               const std::string& path) {
  input_paths_[input_name] = path;
}

std::string TaskContext::GetInputPath(const std::string& input_name) const {
  auto it = input_paths_.find(input_name);
  return it == input_paths_.end() ? std::string() : it->second;
}

bool FillTaskContextFromSpec(TaskContext* context, const TaskSpec& spec) {
  if (context == nullptr) return false;
  for (const TaskInput& input : spec.input()) {
    // An input without parts is not an error; its path is simply not set, so GetInputPath gives
    // the empty text.
    if (input.part_size() == 0) continue;
    if (input.part_size() > 1) {
      BRELL_LOG(ERROR) << "Unsupported: TaskInput " << input.name() << " has "
                       << input.part_size() << " > 1 files";
      return false;
    }
    context->SetInputPath(input.name(), input.part(0).file_path());
  }
  // Runs only after every input has passed. A repeated name overwrites, so the last value stays.
  for (const TaskSpec_Parameter& parameter : spec.parameter()) {
    context->SetParameter(parameter.name(), parameter.value());
  }
  return true;
}

}  // namespace mobile
}  // namespace nlp_brell
