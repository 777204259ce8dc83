/*
 * Keeps one process-wide map from path to the bytes of a compiled-in file. RegisterFileToc builds
 * each key with MemfilePath and adds it; GetContents looks up the path exactly as given, so
 * callers must use the joined form.
 */
#include "util/memfile/memfile.h"

#include <glog/logging.h>

#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"
#include "absl/synchronization/mutex.h"

namespace memfile {
namespace {

class Store {
 public:
  static Store& Get() {
    // Never deleted, so static destructors can still read files.
    static Store* const store = new Store();
    return *store;
  }

  void Add(std::string path, absl::string_view bytes) {
    absl::MutexLock lock(&mu_);
    const auto [it, inserted] = files_.emplace(std::move(path), bytes);
    if (inserted) return;
    // Compares address and length, not content. The log takes the path from the map, since `path`
    // may have been moved from.
    if (it->second.data() != bytes.data() || it->second.size() != bytes.size()) {
      LOG(ERROR) << "Built-in file " << it->first << " is registered twice; keeping the first.";
    }
  }

  absl::StatusOr<absl::string_view> Find(absl::string_view path) const {
    absl::MutexLock lock(&mu_);
    const auto it = files_.find(path);
    if (it == files_.end()) {
      return absl::NotFoundError(absl::StrCat("No built-in file at ", path));
    }
    // The view outlives the lock: entries are never removed or replaced, and the bytes belong to
    // the table.
    return it->second;
  }

 private:
  mutable absl::Mutex mu_;
  absl::flat_hash_map<std::string, absl::string_view> files_ ABSL_GUARDED_BY(mu_);
};

}  // namespace

std::string MemfilePath(absl::string_view mount_point, absl::string_view name) {
  std::string path = kMemfileRoot;
  for (absl::string_view piece : {mount_point, name}) {
    // Strips every slash at both ends but keeps inner ones. A mount point of "/" becomes empty and
    // adds nothing.
    while (absl::ConsumePrefix(&piece, "/")) {
    }
    while (absl::ConsumeSuffix(&piece, "/")) {
    }
    if (!piece.empty()) absl::StrAppend(&path, "/", piece);
  }
  return path;
}

void RegisterFileToc(absl::string_view mount_point, const FileToc* toc) {
  for (const FileToc* entry = toc; entry->name != nullptr; ++entry) {
    Store::Get().Add(MemfilePath(mount_point, entry->name),
                     absl::string_view(entry->data, entry->size));
  }
}

absl::StatusOr<absl::string_view> GetContents(absl::string_view path) {
  return Store::Get().Find(path);
}

}  // namespace memfile
