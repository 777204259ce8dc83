// The task context: the parameters and input paths of a small model, poured
// from its task settings while the model is set up and read by every
// component of the model during its set-up.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_TASK_CONTEXT_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_TASK_CONTEXT_H_

#include <map>
#include <string>

#include "nlp/brell/components/common/mobile/task_spec.pb.h"

namespace nlp_brell {
namespace mobile {

// A plain value (copyable); no lock: built and read by one thread.
class TaskContext {
 public:
  // Inserts or overwrites.
  void SetParameter(const std::string& name, const std::string& value);

  // The stored text (also when empty), else the default.
  std::string Get(const std::string& name, const char* default_value) const;
  std::string Get(const std::string& name,
                  const std::string& default_value) const;
  // The stored text parsed by LiteAtoi / LiteAtof; the default when absent
  // or not parseable.
  int Get(const std::string& name, int default_value) const;
  float Get(const std::string& name, float default_value) const;
  // The default when absent or empty; otherwise whether the value is exactly
  // "true".
  bool Get(const std::string& name, bool default_value) const;

  void SetInputPath(const std::string& input_name, const std::string& path);
  // The path, or the empty text.
  std::string GetInputPath(const std::string& input_name) const;

  const std::map<std::string, std::string>& parameters() const {
    return parameters_;
  }
  const std::map<std::string, std::string>& input_paths() const {
    return input_paths_;
  }

 private:
  const std::string* Find(const std::string& name) const;

  std::map<std::string, std::string> input_paths_;
  std::map<std::string, std::string> parameters_;
};

// Copies `spec` into `context`: the path of every single-part input, then
// every parameter in order. An input of several parts is an error: false at
// once (earlier input paths stay, no parameter is copied). False for a null
// context.
bool FillTaskContextFromSpec(TaskContext* context, const TaskSpec& spec);

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_TASK_CONTEXT_H_
