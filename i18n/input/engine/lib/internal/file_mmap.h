// File mappings for memory chunks: the mapping interface MMap, the mapping of
// a whole named file (FileMMap) and of a range of an open file
// (FileMMapByFileDescriptor), and the factory that makes them.
//
// Mappings are made with the POSIX calls directly: this is the input engine's
// own file layer. Files of 2 GiB or more are not supported (lengths and
// offsets are signed 32-bit counts); such a file is refused.
//
// A mapping sees the file as it is on disk. Replacing a file by renaming a
// new one over it (as FileStoragePersister does) leaves existing mappings on
// the old bytes; truncating a mapped file would make reads of the lost pages
// fault, which is why nothing in the engine writes a file in place.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_FILE_MMAP_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_FILE_MMAP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {

// The system page size, read once at start-up.
extern const int32_t kPageSize;

class MMap {
 public:
  enum AccessAttribute {
    READ_ONLY = 0,      // shared read-only mapping of a file opened read-only
    READ_WRITE = 1,     // shared read-write mapping: writes reach the file
    COPY_ON_WRITE = 2,  // private read-write mapping: writes stay in the process
  };

  virtual ~MMap() = default;
  virtual AccessAttribute GetAccessAttribute() const = 0;
  // The first byte the chunk is to see.
  virtual const void* GetBasePointer() const = 0;
  // The number of bytes the chunk is to see.
  virtual uint64_t GetSize() const = 0;
};

class MMapBase : public MMap {
 public:
  AccessAttribute GetAccessAttribute() const override { return access_; }
  const void* GetBasePointer() const override { return base_; }
  uint64_t GetSize() const override { return size_; }

 protected:
  AccessAttribute access_ = READ_ONLY;
  void* base_ = nullptr;
  uint64_t size_ = 0;
};

class FileMMapFactory {
 public:
  // The outcome of Create and CreateByFileDescriptor; the values are fixed.
  enum Status {
    FILE_CREATED = 0,        // the missing file was created with the size asked and mapped
    SUCCESS = 1,             // an existing file, or the descriptor's range, is mapped
    CREATE_FILE_FAILED = 3,  // creating the missing file failed
    FILE_STAT_FAILED = 7,    // the file's status cannot be read, or it is empty or too large
    FILE_NOT_FOUND = 9,      // the file does not exist and creation was not asked
    EMPTY_PATH = 10,
    ZERO_FILE_SIZE = 11,  // the file does not exist and the size asked is not positive
    MMAP_FAILED = 12,     // the system mapping call failed, or the range is not in the file
    OPEN_FAILED = 13,
    NEGATIVE_OFFSET = 15,
    NEGATIVE_LENGTH = 16,
  };

  // Maps the whole file at `path`. A missing file is created (mode 0600,
  // `file_size` zero bytes) when `create_if_missing` is set. Null on failure;
  // `status` (which may be null) tells the outcome either way.
  static std::unique_ptr<MMap> Create(absl::string_view path, MMap::AccessAttribute access,
                                      bool create_if_missing, int32_t file_size, Status* status);
  // Maps bytes [offset, offset + length) of the open file `fd`, which stays
  // the caller's (never closed here) and must stay open while the mapping
  // lives. The range must lie inside the file.
  static std::unique_ptr<MMap> CreateByFileDescriptor(int32_t fd, int32_t offset, int32_t length,
                                                      MMap::AccessAttribute access, Status* status);
};

// The whole named file; the file stays open while it is mapped.
class FileMMap : public MMapBase {
 public:
  explicit FileMMap(absl::string_view path) : path_(path) {}
  ~FileMMap() override { Reset(); }
  FileMMap(const FileMMap&) = delete;
  FileMMap& operator=(const FileMMap&) = delete;

  // Opens (read-write for READ_WRITE, else read-only) and maps the file.
  // Fails with OPEN_FAILED, FILE_STAT_FAILED (unreadable status, empty, or
  // 2 GiB or more) or MMAP_FAILED; `status` may be null.
  bool Initialize(AccessAttribute access, FileMMapFactory::Status* status);
  // Unmaps and closes.
  void Reset();

 private:
  std::string path_;
  int32_t fd_ = -1;
};

// A range of an open file. The system mapping starts at the page that holds
// the range's first byte; the base pointer is that byte.
class FileMMapByFileDescriptor : public MMapBase {
 public:
  FileMMapByFileDescriptor(int32_t fd, int32_t offset, int32_t length)
      : fd_(fd), offset_(offset), length_(length) {}
  ~FileMMapByFileDescriptor() override { Reset(); }
  FileMMapByFileDescriptor(const FileMMapByFileDescriptor&) = delete;
  FileMMapByFileDescriptor& operator=(const FileMMapByFileDescriptor&) = delete;

  // Maps the range; fails with MMAP_FAILED when the range does not lie inside
  // the file or the system call fails. `status` may be null.
  bool Initialize(AccessAttribute access, FileMMapFactory::Status* status);
  // Unmaps; the descriptor is left open.
  void Reset();

 private:
  int32_t fd_;
  int32_t offset_;
  int32_t length_;
  void* mapped_address_ = nullptr;
  uint64_t mapped_length_ = 0;
};

// mmap of `length` bytes of `fd` from `offset` (a multiple of the page
// size): read-write for READ_WRITE and COPY_ON_WRITE, else read-only;
// private for COPY_ON_WRITE, else shared. Stores the address on success.
bool CreateMMapWithFileDescriptor(int32_t fd, int64_t offset, uint64_t length,
                                  MMap::AccessAttribute access, void** address);

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_FILE_MMAP_H_
