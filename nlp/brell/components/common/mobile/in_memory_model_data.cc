/*
 * Keeps a process-wide map from keys to model data, guarded by one mutex. Constructing a
 * ScopedInMemoryModel parses the image's task settings, fills the context from them, claims a free
 * key and stores that key as a context parameter. GetBytesForInput later goes from input name to
 * path, from the context's key to the model data, and from the path to the bytes. The destructor
 * uses the same parameter to remove the entry, so the parameter must stay unchanged while the
 * model lives.
 */
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"

#include <climits>
#include <map>
#include <memory>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {
namespace {

// The process-wide registry. Entries are shared so that a lookup can use
// the model data after the lock is released while its
// ScopedInMemoryModel is destroyed on another thread.
struct ModelRegistry {
  absl::Mutex mutex;
  std::map<std::string, std::shared_ptr<const InMemoryModelData>> models
      ABSL_GUARDED_BY(mutex);
};

ModelRegistry& Registry() {
  // Allocated once and never deleted, so models destroyed during program exit can still reach the
  // mutex and the map.
  static ModelRegistry* const registry = new ModelRegistry;
  return *registry;
}

constexpr int kMaxKeyAttempts = 100;

}  // namespace

constexpr char InMemoryModelData::kTaskSpecDataStoreEntryName[];

bool InMemoryModelData::GetTaskSpec(TaskSpec* spec) const {
  const DataBlobView bytes = GetData(kTaskSpecDataStoreEntryName);
  if (bytes.is_null()) {
    BRELL_LOG(ERROR) << "Can't find data blob for TaskSpec, i.e., entry "
                     << kTaskSpecDataStoreEntryName;
    return false;
  }
  // ParseFromArray takes an int length, so the size is checked before the cast can overflow.
  if (bytes.size() > static_cast<uint64_t>(INT_MAX) ||
      !spec->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    BRELL_LOG(ERROR) << "Error parsing TaskSpec";
    return false;
  }
  return true;
}

const std::string& ScopedInMemoryModel::ModelKeyParameterName() {
  static const std::string* const name = new std::string("MODEL-KEY-1@%");
  return *name;
}

ScopedInMemoryModel::ScopedInMemoryModel(const std::string& name,
                                         absl::string_view image) {
  auto data = std::make_shared<const InMemoryModelData>(image);
  TaskSpec spec;
  if (!data->GetTaskSpec(&spec)) {
    BRELL_LOG(ERROR) << "Unable to get TaskSpec";
    return;
  }
  if (!FillTaskContextFromSpec(this, spec)) {
    BRELL_LOG(ERROR) << "Unable to fill TaskContext from spec";
    return;
  }
  std::string key;
  {
    ModelRegistry& registry = Registry();
    absl::MutexLock lock(&registry.mutex);
    for (int attempt = 0; attempt < kMaxKeyAttempts; ++attempt) {
      // If "m" and "m_1" are taken, the third attempt gets "m_2". The check and the insertion
      // happen under one lock, so two threads can't claim the same key.
      const std::string candidate =
          attempt == 0 ? name : absl::StrCat(name, "_", attempt);
      if (registry.models.count(candidate) == 0) {
        // Moving inside the loop is sound because the break follows at once: the pointer is given
        // away at most one time.
        registry.models.emplace(candidate, std::move(data));
        key = candidate;
        break;
      }
    }
  }
  if (key.empty()) {
    BRELL_LOG(ERROR) << "Unable to register " << name;
    return;
  }
  BRELL_VLOG(1) << "Registered model under key " << key;
  // Set only after the insertion succeeded, so a model that failed earlier doesn't make the
  // destructor erase an entry it never added.
  SetParameter(ModelKeyParameterName(), key);
}

ScopedInMemoryModel::~ScopedInMemoryModel() {
  const std::string key = model_key();
  if (key.empty()) return;
  // Declared before the lock, so it is destroyed after it: if this is the last reference, the
  // model data is freed with the mutex already released.
  std::shared_ptr<const InMemoryModelData> data;
  ModelRegistry& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  auto it = registry.models.find(key);
  if (it != registry.models.end()) {
    data = std::move(it->second);
    registry.models.erase(it);
  }
}

DataBlobView GetBytesForInput(TaskContext* context,
                              const std::string& input_name) {
  const std::string path = context->GetInputPath(input_name);
  if (path.empty()) {
    BRELL_LOG(ERROR) << "No file name for TaskInput " << input_name;
    return DataBlobView();
  }
  const std::string key =
      context->Get(ScopedInMemoryModel::ModelKeyParameterName(), "");
  if (key.empty()) {
    BRELL_LOG(ERROR) << "No model key among TaskContext parameters";
    return DataBlobView();
  }
  std::shared_ptr<const InMemoryModelData> data;
  {
    ModelRegistry& registry = Registry();
    absl::MutexLock lock(&registry.mutex);
    auto it = registry.models.find(key);
    // Copying the shared pointer keeps the model data alive for the lookup below, which runs
    // without the lock even if the entry is erased meanwhile.
    if (it != registry.models.end()) data = it->second;
  }
  if (data == nullptr) {
    BRELL_LOG(ERROR) << "No model registered under key " << key
                     << "; most likely, this is an internal error";
    return DataBlobView();
  }
  return data->GetBytesForInputFile(path);
}

}  // namespace mobile
}  // namespace nlp_brell
