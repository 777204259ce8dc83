// The data manager's interfaces: the manager as its callers see it, the
// creators that make a model from an enrolled data item, and the installers
// of InstallDataInStorage, with the registries that create them by name.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_INTERFACE_H_

#include <glog/logging.h>

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/tagged_refcounted_ptr.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "util/registration/registration.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using DataModelHolder = TaggedRefcountedPtr<DataModelInterface>;

class DataManagerInterface {
 public:
  virtual ~DataManagerInterface() = default;

  // Enrols `info` under `data_id`, replacing an earlier enrolment of the id.
  virtual bool EnrollData(absl::string_view data_id, const DataInfo& info) = 0;
  // Enrols the items of a serialized DataScheme.
  virtual bool EnrollDataScheme(absl::string_view data_scheme) = 0;
  // Runs the registered installer a serialized InstallDataParams names.
  virtual bool InstallDataInStorage(absl::string_view params) = 0;
  virtual bool IsDataEnrolled(absl::string_view data_id) = 0;
  virtual bool WithdrawData(absl::string_view data_id) = 0;
  virtual bool WithdrawDataScheme(absl::string_view data_scheme) = 0;
  // The enrolled, valid info of `data_id`, or null; it stays valid until the
  // id is enrolled again or withdrawn.
  virtual const DataInfo* GetDataInfo(absl::string_view data_id) const = 0;
  // The holder of the model of `data_id`, created on the first request, with
  // one reference added for the caller (released with DecRef); null when the
  // model cannot be made.
  virtual DataModelHolder* RefAndGetDataModel(absl::string_view data_id) = 0;
};

// Makes the model of one enrolled data item.
class DataModelCreatorInterface {
 public:
  // The manager operations a creator may use while it creates a model.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual DataModelHolder* RefAndGetDataModelUnlocked(absl::string_view data_id) = 0;
    virtual bool EnrollDataUnlocked(absl::string_view data_id, const DataInfo& info) = 0;
  };

  virtual ~DataModelCreatorInterface() = default;
  // A new model of the item `info` describes, or null.
  virtual std::unique_ptr<DataModelInterface> Create(const std::string& data_id,
                                                     const DataInfo* info) = 0;
  // Why the last Create gave no model (naming the file and what is wrong
  // with it where a file was read); OK when the creator cannot tell.
  virtual absl::Status last_error() const { return absl::OkStatus(); }
};

// Creators by name; their factories take the delegate.
using DataModelCreatorInterfaceRegisterer =
    util_registration::FactoryRegisterer<DataModelCreatorInterface,
                                         DataModelCreatorInterface::Delegate*>;

// Installs data into the device's storage (InstallDataInStorage).
class DataInstallerInterface {
 public:
  virtual ~DataInstallerInterface() = default;
  virtual bool Install(const proto::InstallDataParams& params) = 0;
};

using DataInstallerInterfaceRegisterer = util_registration::FactoryRegisterer<DataInstallerInterface>;

// A model fetched from a manager as the class its caller needs: the holder
// (one reference, released with the object) and the model as a T. Empty when
// the manager has no model for the id, or when the model is of another class
// (logged as an error: a scheme that names the wrong data for a setting).
template <typename T>
class TypedDataModel {
 public:
  TypedDataModel() = default;
  // `kind` names T in the error ("token dictionary").
  TypedDataModel(DataManagerInterface* manager, absl::string_view data_id, absl::string_view kind)
      : holder_(manager->RefAndGetDataModel(data_id)) {
    if (holder_ == nullptr) return;
    model_ = dynamic_cast<T*>(holder_->get());
    if (model_ == nullptr) {
      LOG(ERROR) << "The data model of " << data_id << " is not a " << kind
                 << "; it is skipped.";
      holder_.reset();
    }
  }

  T* get() const { return model_; }
  explicit operator bool() const { return model_ != nullptr; }
  DataModelHolder* holder() const { return holder_.get(); }
  // The manager has since replaced or withdrawn the data.
  bool IsObsolete() const { return holder_ != nullptr && holder_->IsObsolete(); }

 private:
  ScopedTaggedRefcountedPtr<DataModelInterface> holder_;
  T* model_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_INTERFACE_H_
