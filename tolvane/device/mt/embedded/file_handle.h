// A read-only file shared by the models built over it.
//
// Model files (neural models, pipelines, vocabularies, subword models, the
// lexicon, romanizer files) are opened once, memory-mapped read-only and
// handed around as shared, immutable handles: the `length()` bytes at
// `data()` stay valid and unchanged for the handle's whole life, and the
// last holder releases the file. Handles may be read from any thread.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_FILE_HANDLE_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_FILE_HANDLE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

class FileHandle : public std::enable_shared_from_this<FileHandle> {
 public:
  virtual ~FileHandle() = default;
  // The address of the first byte.
  virtual const char* data() const = 0;
  // The number of bytes.
  virtual size_t length() const = 0;
};

// A handle over bytes held in memory (a file read whole, tests, fuzzers).
class StringFileHandle : public FileHandle {
 public:
  explicit StringFileHandle(std::string bytes) : bytes_(std::move(bytes)) {}
  const char* data() const override { return bytes_.data(); }
  size_t length() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// A package's files by base name, as its file-URI map and the model messages
// spell them. Built once at load time and only read afterwards; a consumer
// that keeps a model alive copies the handles it needs.
using ResourceMap = absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>>;

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_FILE_HANDLE_H_
