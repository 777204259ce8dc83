// The data manager of an engine factory: the data items of its engines by
// data id, and the models made from them, created on first request and shared
// by reference count.
//
// Enrolling loads nothing. The first RefAndGetDataModel of an id creates the
// model through the item's registered creator ("GenericDataModelCreator" by
// default) and keeps it; later requests share it. A model that cannot be
// created is logged as an error with the creator's reason (the file and what
// is wrong with it) and handed to the requesting thread's LoadErrorCollector,
// if any; it is not remembered, so the next request tries again. Enrolling the id again, or
// withdrawing it, tags the holder handed out before as obsolete and drops the
// manager's reference: owners keep a working model until they let go, and
// fetch the new one when they notice the tag.
//
// Threads: one reader-writer mutex guards the enrolled items and the created
// models; GetDataInfo and IsDataEnrolled read under it, everything else holds
// it exclusively, but never while a model is created and loaded: the creator
// runs without it, on a private copy of the item, so loading one model does
// not stall the other callers. Requests for an id whose model is being
// created wait for it, so each enrolment is loaded once. A model whose item
// was enrolled again or withdrawn while it loaded goes to its caller already
// tagged obsolete and is not kept. A data scheme is enrolled (and withdrawn)
// as a whole under one hold of the mutex: nobody sees it half enrolled.
//
// The manager keeps its own close-on-exec duplicate of every descriptor it is
// given, and closes it on re-enrolment, withdrawal and destruction.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_H_

#include <condition_variable>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataManager : public DataManagerInterface, public DataModelCreatorInterface::Delegate {
 public:
  DataManager() = default;
  // Releases the manager's references to the models (owners keep theirs)
  // and closes the stored descriptors.
  ~DataManager() override;
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;

  // Validates `info` (DataInfo::IsValid) and enrols it; false, with the
  // earlier enrolment of the id untouched, when it is not valid or its
  // descriptor cannot be duplicated.
  bool EnrollData(absl::string_view data_id, const DataInfo& info) override;
  // Enrols every item of a serialized DataScheme, or none: false, with
  // nothing changed, when the scheme does not parse, its format version is
  // not 2, or any item cannot be enrolled (each failure is logged).
  bool EnrollDataScheme(absl::string_view data_scheme) override;
  bool InstallDataInStorage(absl::string_view params) override;
  bool IsDataEnrolled(absl::string_view data_id) override;
  bool WithdrawData(absl::string_view data_id) override;
  // Withdraws the data id of every item; false when the scheme does not parse
  // or an id was not enrolled (the others are withdrawn).
  bool WithdrawDataScheme(absl::string_view data_scheme) override;
  const DataInfo* GetDataInfo(absl::string_view data_id) const override;
  DataModelHolder* RefAndGetDataModel(absl::string_view data_id) override;

  // Collects, while it lives, why the models requested on the thread that
  // made it could not be had: one error per failed creation of an enrolled
  // item, naming the data id and (from the creator) the file and what is
  // wrong with it, one per request of an id under which nothing valid is
  // enrolled (NotFound; not logged, as an optional model may be absent), and
  // those that the engine's parts report (ReportLoadError). Collectors nest;
  // the innermost one collects. Used by whoever needs its models whole, e.g.
  // the engine factory.
  class LoadErrorCollector {
   public:
    LoadErrorCollector();
    ~LoadErrorCollector();
    LoadErrorCollector(const LoadErrorCollector&) = delete;
    LoadErrorCollector& operator=(const LoadErrorCollector&) = delete;

    const std::vector<absl::Status>& errors() const { return errors_; }

   private:
    friend class DataManager;
    LoadErrorCollector* const previous_;
    std::vector<absl::Status> errors_;
  };

  // Logs `error`, why a part of an engine that its settings name could not
  // be made (a correction model they describe wrongly), and hands it to this
  // thread's innermost collector, if any: the engine then does not load, as
  // when one of its models does not.
  static void ReportLoadError(const absl::Status& error);

  // The delegate operations of the creators. Creators run without the
  // manager's mutex (see above), so these take it like the operations above.
  // A creator asking for the model of the id it is creating gets null.
  DataModelHolder* RefAndGetDataModelUnlocked(absl::string_view data_id) override;
  bool EnrollDataUnlocked(absl::string_view data_id, const DataInfo& info) override;

 private:
  // A model being created without the mutex.
  struct Loading {
    std::thread::id thread;
    // The id was enrolled again or withdrawn meanwhile.
    bool stale = false;
  };

  // These run with mu_ held (shared for GetValidDataInfo, else exclusive).
  // Stores `info` (whose descriptor, if any, is already the manager's own).
  void EnrollLocked(const std::string& data_id, DataInfo info);
  bool WithdrawLocked(absl::string_view data_id);
  const DataInfo* GetValidDataInfo(absl::string_view data_id) const;
  // Tags the created model of the id obsolete and drops the manager's
  // reference.
  void UnrefCreatedData(absl::string_view data_id);
  void CloseFileDescriptors();

  // A standard mutex: its pthread calls are what ThreadSanitizer follows
  // (Debian's abseil is not built for it, so its Mutex would be invisible).
  mutable std::shared_mutex mu_;
  // Signalled when a model's creation ends.
  std::condition_variable_any loaded_;
  // Guarded by mu_.
  absl::node_hash_map<std::string, DataInfo> data_infos_;
  absl::node_hash_map<std::string, DataModelHolder*> created_data_;
  absl::flat_hash_map<std::string, Loading> loading_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_H_
