// Append-only byte sinks that models persist themselves into.
//
// MemoryChunkStoragePersister appends to a chunk. FileStoragePersister writes
// a file so that a reader never sees a partly written one: the bytes go to a
// temporary file in the target's directory, and only a successful Close
// syncs that file and renames it over the target. Until then, and after any
// failure, the file that was at the path stays as it was (also for existing
// mappings of it, which keep seeing the old bytes).
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_PERSISTER_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_PERSISTER_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {

class StoragePersisterInterface {
 public:
  virtual ~StoragePersisterInterface() = default;
  // Appends `length` bytes; false when they could not all be appended.
  virtual bool Append(const void* data, uint64_t length) = 0;
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
};

// Appends to a caller-owned chunk, which it empties when constructed. The
// chunk grows by powers of two; its size is always the number of bytes
// appended.
class MemoryChunkStoragePersister : public StoragePersisterInterface {
 public:
  // `target` may be null: every non-empty Append then fails.
  explicit MemoryChunkStoragePersister(MemoryChunk* target);

  // True at once for length 0; false for null data, no target, or when the
  // chunk cannot grow.
  bool Append(const void* data, uint64_t length) override;
  // True while a target is attached.
  bool Flush() override;
  // Detaches the target; true when one was attached.
  bool Close() override;

 private:
  MemoryChunk* target_;
};

// Writes one file, replacing the file at its path atomically on Close.
//
//   FileStoragePersister persister;
//   if (!persister.Initialize(path) || !model.Persist(&persister) ||
//       !persister.Close()) { /* the old file is still there */ }
//
// A persister destroyed without a successful Close, or one that an Append or
// Flush failed on, never replaces the file: its temporary file is removed.
// A new file is created with mode 0600; a replaced one keeps its mode.
//
// The temporary file is ".<name>.XXXXXX" beside the target (six letters or
// digits), locked (flock) by its persister until it is renamed or removed.
// A process killed during a save leaves it behind, a copy of what was being
// saved; RemoveLeftovers, which Initialize calls, removes such files of its
// own target that no persister holds any more, and nothing else.
class FileStoragePersister : public StoragePersisterInterface {
 public:
  FileStoragePersister() = default;
  // Discards what was written since Initialize unless Close succeeded.
  ~FileStoragePersister() override;
  FileStoragePersister(const FileStoragePersister&) = delete;
  FileStoragePersister& operator=(const FileStoragePersister&) = delete;

  // Closes any file begun before (as Close does, result ignored) and begins
  // writing a new one for `path`: false when the temporary file cannot be
  // created in the path's directory.
  bool Initialize(absl::string_view path);

  // False without an open file or when not all bytes were written.
  bool Append(const void* data, uint64_t length) override;
  // Flushes the stream; false without an open file or when that fails.
  bool Flush() override;
  // Commits: flushes (on failure the file stays open and false is returned),
  // syncs, closes and renames the temporary file over the path. False, with
  // the temporary file removed and the old file kept, when anything failed
  // since Initialize; false without an open file.
  bool Close() override;

  // Appends the 4 bytes of `value` in host (little-endian) order.
  virtual bool Append(uint32_t value);

  // Removes the temporary files that unfinished saves of the file at `path`
  // left in its directory: regular files named ".<name>.XXXXXX" whose lock
  // no live persister holds. Other files, symbolic links and the temporary
  // files of saves in progress (in any process) stay. The number removed.
  static int RemoveLeftovers(absl::string_view path);

 private:
  // Closes and removes the temporary file.
  void Discard();

  FILE* stream_ = nullptr;
  std::string path_;
  std::string temp_path_;
  bool failed_ = false;  // an Append or Flush failed since Initialize
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_PERSISTER_H_
