/*
 * Keeps the enrolled data items of an engine factory and makes their models on demand. Enrolment
 * validates an item, stores it under its id and detaches the model made from the earlier item; a
 * later request creates the model outside the mutex and publishes it in created_data_. While that
 * runs, an entry in loading_ holds back other requests for the id and records whether the item was
 * replaced meanwhile. Failures go to the log, to the requesting thread's innermost error
 * collector, or to both.
 */
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/built_in_data.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/proto_bytes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// A scheme that carries no version is accepted; one that carries another is refused.
constexpr int32_t kDataSchemeFormatVersion = 2;
constexpr char kDefaultCreator[] = "GenericDataModelCreator";

// A close-on-exec duplicate of `fd`, or -1.
int32_t DuplicateDescriptor(int32_t fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// The info of one scheme item; false, logged, when its location cannot be
// read.
bool ToDataInfo(const proto::DataScheme& scheme, const proto::DataInfo& item, DataInfo* info) {
  switch (item.location_type()) {
    case proto::RELATIVE_PATH_LOCATION:
      *info = DataInfo(item.data_type(), absl::StrCat(scheme.base_directory(), "/", item.location()));
      break;
    case proto::SYMBOL_NAME_LOCATION: {
      MemoryChunk chunk;
      // The chunk stands for data found by symbol name, so such an item needs neither a path nor a
      // descriptor.
      if (!FindBuiltInData(scheme.bundle_library_file(), item.location(), &chunk)) return false;
      *info = DataInfo(item.data_type(), chunk);
      break;
    }
    case proto::ABSOLUTE_PATH_LOCATION:
      *info = DataInfo(item.data_type(), item.location());
      break;
    default:
      LOG(ERROR) << "Unsupported data location type: " << item.location_type();
      return false;
  }
  // These fields are set after the switch because its cases assign a whole new DataInfo, which
  // would wipe them.
  info->type_name = item.type_name();
  if (item.has_load_option()) info->load_option = item.load_option().SerializeAsString();
  if (item.has_creator_type_name()) info->creator_type_name = item.creator_type_name();
  return true;
}

// The innermost collector of this thread, if any.
thread_local DataManager::LoadErrorCollector* t_load_errors = nullptr;

}  // namespace

// The collectors of a thread form a stack linked through previous_. They must be destroyed on the
// thread that made them and in reverse order, or t_load_errors would point at the wrong one.
DataManager::LoadErrorCollector::LoadErrorCollector() : previous_(t_load_errors) {
  t_load_errors = this;
}

DataManager::LoadErrorCollector::~LoadErrorCollector() { t_load_errors = previous_; }

void DataManager::ReportLoadError(const absl::Status& error) {
  LOG(ERROR) << error.message();
  // An outer collector gets no copy of the error.
  if (t_load_errors != nullptr) t_load_errors->errors_.push_back(error);
}

DataManager::~DataManager() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  for (auto& created : created_data_) {
    // Null entries are ids whose model was detached by UnrefCreatedData and not created again.
    if (created.second != nullptr) created.second->DecRef();
  }
  created_data_.clear();
  CloseFileDescriptors();
}

bool DataManager::EnrollData(absl::string_view data_id, const DataInfo& info) {
  VLOG(1) << "Enroll data with data id: " << data_id << "\n" << info.DebugString();
  if (!info.IsValid()) return false;
  // Validation and duplication run before the mutex is taken, so a refused item leaves the tables
  // untouched. The stored copy gets its own descriptor, and the caller may close the one it
  // passed.
  DataInfo own = info;
  if (info.fd >= 0) {
    own.fd = DuplicateDescriptor(info.fd);
    if (own.fd < 0) {
      LOG(ERROR) << "Dup fd failed.";
      return false;
    }
  }
  std::unique_lock<std::shared_mutex> lock(mu_);
  EnrollLocked(std::string(data_id), std::move(own));
  return true;
}

bool DataManager::EnrollDataUnlocked(absl::string_view data_id, const DataInfo& info) {
  return EnrollData(data_id, info);
}

void DataManager::EnrollLocked(const std::string& data_id, DataInfo info) {
  DataInfo& entry = data_infos_[data_id];
  // The old descriptor is read before the assignment overwrites it. For a new id, operator[] makes
  // a default entry whose fd is -1, so nothing is closed.
  const int32_t old_fd = entry.fd;
  entry = std::move(info);
  if (old_fd != -1) close(old_fd);
  UnrefCreatedData(data_id);
}

bool DataManager::EnrollDataScheme(absl::string_view data_scheme) {
  proto::DataScheme scheme;
  if (!ParseFromBytes(data_scheme, &scheme)) {
    LOG(ERROR) << "Unable to parse data scheme.";
    return false;
  }
  if (scheme.has_format_version() && scheme.format_version() != kDataSchemeFormatVersion) {
    LOG(ERROR) << "The format version of the model(" << scheme.format_version()
               << ") is incompatible with the hmm engine(" << kDataSchemeFormatVersion << ").";
    return false;
  }
  // Every item is read and checked before any is enrolled.
  std::vector<std::pair<std::string, DataInfo>> items;
  items.reserve(scheme.data_info_size());
  int failed = 0;
  // The loop goes on after a failure so that one attempt logs every bad item.
  for (const proto::DataInfo& item : scheme.data_info()) {
    DataInfo info;
    if (!ToDataInfo(scheme, item, &info)) {
      ++failed;
      continue;
    }
    VLOG(1) << "Enroll data with data id: " << item.data_id() << "\n" << info.DebugString();
    if (!info.IsValid()) {
      ++failed;
      continue;
    }
    items.emplace_back(item.data_id(), std::move(info));
  }
  if (failed > 0) {
    LOG(ERROR) << "The data scheme is not enrolled: " << failed << " of "
               << scheme.data_info_size() << " items cannot be.";
    return false;
  }
  std::unique_lock<std::shared_mutex> lock(mu_);
  // Scheme items are paths or memory chunks with fd -1, so no descriptor needs duplicating here.
  // If an id occurs twice, the later item wins.
  for (auto& item : items) EnrollLocked(item.first, std::move(item.second));
  return true;
}

bool DataManager::InstallDataInStorage(absl::string_view params) {
  // The mutex stays held through Install and is not recursive, so an installer must not call back
  // into this manager.
  std::unique_lock<std::shared_mutex> lock(mu_);
  proto::InstallDataParams install_params;
  if (!ParseFromBytes(params, &install_params)) {
    LOG(ERROR) << "Unable to parse data params to install.";
    return false;
  }
  if (!install_params.has_installer_type()) {
    LOG(ERROR) << "Data installer type is required.";
    return false;
  }
  if (!DataInstallerInterfaceRegisterer::IsValidName(install_params.installer_type())) {
    LOG(ERROR) << "The installer type name " << install_params.installer_type()
               << " is incorrect.";
    return false;
  }
  std::unique_ptr<DataInstallerInterface> installer =
      DataInstallerInterfaceRegisterer::CreateByName(install_params.installer_type());
  if (installer == nullptr || !installer->Install(install_params)) {
    LOG(ERROR) << "Unable to install the data.";
    return false;
  }
  return true;
}

// Tells whether an item is stored, not whether its model has been or can be created.
bool DataManager::IsDataEnrolled(absl::string_view data_id) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return data_infos_.contains(data_id);
}

bool DataManager::WithdrawData(absl::string_view data_id) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  return WithdrawLocked(data_id);
}

bool DataManager::WithdrawLocked(absl::string_view data_id) {
  auto it = data_infos_.find(data_id);
  if (it == data_infos_.end()) {
    LOG(ERROR) << "Failed to find the data id: " << data_id;
    return false;
  }
  UnrefCreatedData(data_id);
  if (it->second.fd != -1) close(it->second.fd);
  data_infos_.erase(it);
  return true;
}

bool DataManager::WithdrawDataScheme(absl::string_view data_scheme) {
  proto::DataScheme scheme;
  if (!ParseFromBytes(data_scheme, &scheme)) {
    LOG(ERROR) << "Unable to parse data scheme.";
    return false;
  }
  std::unique_lock<std::shared_mutex> lock(mu_);
  bool all = true;
  for (const proto::DataInfo& item : scheme.data_info()) {
    // The withdrawal stands left of && so that it runs even after an earlier id failed. With ids a
    // and b where a is not enrolled, b is still withdrawn and the result is false.
    all = WithdrawLocked(item.data_id()) && all;
  }
  return all;
}

const DataInfo* DataManager::GetDataInfo(absl::string_view data_id) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // The pointer outlives the lock. Enrolling other ids does not move the entry, as node_hash_map
  // keeps addresses stable, but enrolling this id again rewrites it and withdrawing it destroys
  // it.
  return GetValidDataInfo(data_id);
}

const DataInfo* DataManager::GetValidDataInfo(absl::string_view data_id) const {
  auto it = data_infos_.find(data_id);
  if (it == data_infos_.end() || !it->second.IsValid()) return nullptr;
  return &it->second;
}

void DataManager::UnrefCreatedData(absl::string_view data_id) {
  auto loading = loading_.find(data_id);
  // A model still being created has no holder to tag yet; the flag makes RefAndGetDataModel tag it
  // once it is done.
  if (loading != loading_.end()) loading->second.stale = true;
  auto created = created_data_.find(data_id);
  if (created == created_data_.end() || created->second == nullptr) return;
  // The tag is set first because DecRef may drop the last reference, after which the holder must
  // not be touched.
  created->second->set_tag(DataModelHolder::kObsoleteTag);
  created->second->DecRef();
  // The slot stays in the map as null, so lookups in created_data_ must test the pointer as well
  // as the iterator.
  created->second = nullptr;
}

DataModelHolder* DataManager::RefAndGetDataModel(absl::string_view data_id) {
  const std::string id(data_id);
  DataInfo info;  // the creator's own copy, with its own descriptor
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    auto loading = loading_.find(id);
    // Waiting here would block the thread on its own unfinished work. A creator may still ask for
    // a different id, which gets its own entry in loading_.
    if (loading != loading_.end() && loading->second.thread == std::this_thread::get_id()) {
      LOG(ERROR) << "The data model of " << id << " is requested while it is being created.";
      return nullptr;
    }
    // Another caller is creating it: wait for that.
    loaded_.wait(lock, [this, &id] { return !loading_.contains(id); });
    // After a wait, a successful creation is found here and shared. After a failed one there is
    // nothing, and this caller goes on to try the creation itself.
    auto created = created_data_.find(id);
    if (created != created_data_.end() && created->second != nullptr) {
      // The reference is taken under the mutex, so a withdrawal cannot release the holder between
      // the lookup and the return.
      created->second->IncRef();
      return created->second;
    }
    const DataInfo* enrolled = GetValidDataInfo(id);
    if (enrolled == nullptr || enrolled->data_type == proto::UNKNOWN_DATA_TYPE) {
      // Not an error in itself (an optional model); a collector hears of it.
      if (t_load_errors != nullptr) {
        t_load_errors->errors_.push_back(absl::NotFoundError(
            absl::StrCat("No data is enrolled under the data id \"", id, "\"")));
      }
      return nullptr;
    }
    info = *enrolled;
    if (info.fd != -1) {
      // Enrolling the id again closes the manager's descriptor, possibly while the creator is
      // still reading; the duplicate stays open until this call closes it.
      info.fd = DuplicateDescriptor(enrolled->fd);
      if (info.fd < 0) {
        LOG(ERROR) << "Dup fd failed.";
        return nullptr;
      }
    }
    // The mark is set under the same hold of the mutex as the lookups above, so two threads cannot
    // both decide to create the model.
    loading_[id] = Loading{std::this_thread::get_id(), false};
  }

  // Validation at enrolment keeps an unknown creator name out.
  std::unique_ptr<DataModelCreatorInterface> creator =
      DataModelCreatorInterfaceRegisterer::CreateByNameOrDie(
          info.creator_type_name.empty() ? kDefaultCreator : info.creator_type_name, this);
  std::unique_ptr<DataModelInterface> model = creator->Create(id, &info);
  if (model == nullptr) {
    // The error is fetched before creator.reset() below, as it belongs to the creator.
    const absl::Status cause = creator->last_error();
    const absl::Status error(
        cause.ok() ? absl::StatusCode::kInternal : cause.code(),
        absl::StrCat("The data model \"", id, "\" does not load: ",
                     cause.ok() ? "its creator made no model" : cause.message()));
    LOG(ERROR) << error.message();
    if (t_load_errors != nullptr) t_load_errors->errors_.push_back(error);
  }
  creator.reset();
  if (info.fd != -1) close(info.fd);

  std::unique_lock<std::shared_mutex> lock(mu_);
  // The entry is looked up afresh because flat_hash_map may have moved it while the mutex was
  // free. It must still exist: only the thread that added it erases it.
  auto loading = loading_.find(id);
  const bool stale = loading->second.stale;
  loading_.erase(loading);
  // One condition variable serves all ids, so every waiter is woken and tests its own id. This
  // also happens when creation failed, or the waiters would stay blocked.
  loaded_.notify_all();
  if (model == nullptr) return nullptr;
  auto* holder = new DataModelHolder(model.release());
  if (stale) {
    // Made from data that has since been replaced: the caller's alone.
    holder->set_tag(DataModelHolder::kObsoleteTag);
    return holder;
  }
  created_data_[id] = holder;
  // Two owners now hold the model, the manager through created_data_ and the caller. The stale
  // path above skips this, since there the caller is the sole owner.
  holder->IncRef();
  return holder;
}

DataModelHolder* DataManager::RefAndGetDataModelUnlocked(absl::string_view data_id) {
  return RefAndGetDataModel(data_id);
}

void DataManager::CloseFileDescriptors() {
  for (auto& entry : data_infos_) {
    if (entry.second.fd != -1) close(entry.second.fd);
    // Resetting to -1 keeps a descriptor from being closed twice, which could hit an unrelated
    // file that has since been given the same number.
    entry.second.fd = -1;
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
