// Models held as memory images, registered process-wide under a key so
// that the components of a model can fetch their task inputs by name while
// they are set up:
//
//   ScopedInMemoryModel model("sort-reordering", image);  // registers
//   DataBlobView network = GetBytesForInput(&model, "network");
//
// The image bytes belong to the caller and must outlive the
// ScopedInMemoryModel (and every view fetched through it); the registered
// model data belongs to the registry and is removed when the
// ScopedInMemoryModel that registered it is destroyed.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_IN_MEMORY_MODEL_DATA_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_IN_MEMORY_MODEL_DATA_H_

#include <string>

#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/memory_image_reader.h"
#include "nlp/brell/components/common/mobile/task_context.h"
#include "nlp/brell/components/common/mobile/task_spec.pb.h"

namespace nlp_brell {
namespace mobile {

class InMemoryModelData : public memory_image::DataStore {
 public:
  // The key of the serialized task settings.
  static constexpr char kTaskSpecDataStoreEntryName[] = "TASK-SPEC-#@";

  explicit InMemoryModelData(absl::string_view image)
      : memory_image::DataStore(image) {}

  // Parses the entry "TASK-SPEC-#@" into `spec` (an empty blob is an empty
  // TaskSpec). False, logged, when the entry is missing or does not
  // parse.
  bool GetTaskSpec(TaskSpec* spec) const;
  DataBlobView GetBytesForInputFile(const std::string& file) const {
    return GetData(file);
  }
};

// A task context filled from the image's task settings, whose
// parameter "MODEL-KEY-1@%" names the key under which the image is
// registered: the name, else the first free of name_1 ... name_99. An
// image whose task settings cannot be read is not registered and the
// context stays empty.
class ScopedInMemoryModel : public TaskContext {
 public:
  static const std::string& ModelKeyParameterName();

  ScopedInMemoryModel(const std::string& name, absl::string_view image);
  ~ScopedInMemoryModel();

  ScopedInMemoryModel(const ScopedInMemoryModel&) = delete;
  ScopedInMemoryModel& operator=(const ScopedInMemoryModel&) = delete;

  // The registry key; empty when nothing is registered.
  std::string model_key() const { return Get(ModelKeyParameterName(), ""); }
};

// The bytes of the task input `input_name` of the model registered under
// the context's model key: the entry named by the input's path. The null
// view, logged, when the context has no path for the input or no model
// key, or no model is registered under the key.
DataBlobView GetBytesForInput(TaskContext* context,
                              const std::string& input_name);

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_IN_MEMORY_MODEL_DATA_H_
