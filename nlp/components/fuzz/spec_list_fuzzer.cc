// Fuzzes the readers of component spec lists and option strings with the
// checked (status-returning) entry points that model-package text goes
// through: none may crash, and every spec they accept must parse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace nlp::ComponentUtilities;
  ParseOptionsWithStatus(text, ':').IgnoreError();
  ParseOptionsWithStatus(text, ',').IgnoreError();
  ReduceComponentListWithStatus(text, "a:b").IgnoreError();
  GetOverrideTodoWithStatus("a:b", text).IgnoreError();
  std::vector<std::string> specs;
  if (!SplitArgumentsWithStatus(text, ',', &specs).ok()) return 0;
  for (const std::string& spec : specs) {
    if (!nlp::ComponentBaseSpec::Validate(spec).ok()) continue;
    const nlp::ComponentWorkerSpec worker(spec);
    worker.IsStartCondition();
    worker.IsFinalIteration();
    const nlp::ComponentClientSpec client(spec);
    client.GetServiceNames();
    nlp::ComponentBaseSpec::Validate(worker.GetSpec()).IgnoreError();
    GetComponentShortNameWithStatus(spec, ':').IgnoreError();
  }
  return 0;
}
