// The default data-model creator ("GenericDataModelCreator"): picks the
// registered model class from the item's data type, maps the bytes (a named
// file, a window of an open file, or the item's chunk) and lets the model
// load in place.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERIC_DATA_MODEL_CREATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERIC_DATA_MODEL_CREATOR_H_

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// How the class of a data type is found.
struct DataTypeClass {
  enum Source {
    kNone,       // no model
    kNamed,      // the class `name`
    kHeader,     // the class named by the type-name header of the data
    kSpecified,  // the class named by the data info's type_name
  };
  Source source = kNone;
  const char* name = nullptr;
};

// The class of `data_type`; kNone for types without one (and for values
// outside the enum).
DataTypeClass GetDataTypeClass(proto::DataType data_type);

class GenericDataModelCreator : public DataModelCreatorInterface {
 public:
  // The delegate is kept but not called.
  explicit GenericDataModelCreator(Delegate* delegate) : delegate_(delegate) {}

  // The data id is not used.
  std::unique_ptr<DataModelInterface> Create(const std::string& data_id,
                                             const DataInfo* info) override;
  // For an item read from a named file, the error names the file, its size
  // and what is wrong: missing, empty, an unreadable type-name header, or
  // the model's own load error.
  absl::Status last_error() const override { return last_error_; }

 private:
  absl::StatusOr<std::unique_ptr<DataModelInterface>> CreateOrError(const DataInfo& info) const;

  [[maybe_unused]] Delegate* delegate_;
  absl::Status last_error_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERIC_DATA_MODEL_CREATOR_H_
