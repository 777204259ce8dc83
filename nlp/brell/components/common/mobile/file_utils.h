// File reading of the small-model framework: read-only memory mappings and
// whole-file reads. Every failure is logged at error severity and reported
// as false or the null handle.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FILE_UTILS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FILE_UTILS_H_

#include <cstddef>
#include <string>

namespace nlp_brell {
namespace mobile {

// A mapped range; a null start means failure.
struct MmapHandle {
  const void* start = nullptr;
  size_t num_bytes = 0;
  bool ok() const { return start != nullptr; }
};

// Maps the file read-only and private. An empty file cannot be mapped.
MmapHandle MmapFile(const std::string& path);
MmapHandle MmapFile(int fd);
// Maps `size` bytes from byte `start` of the file; the handle points at
// `start` inside a mapping that begins at the page boundary below it.
MmapHandle MmapFile(int fd, size_t start, size_t size);
// True for the null handle and after a successful unmapping.
bool Unmap(MmapHandle handle);

// Unmaps its handle when destroyed.
class ScopedMmap {
 public:
  explicit ScopedMmap(const std::string& path) : handle_(MmapFile(path)) {}
  explicit ScopedMmap(int fd) : handle_(MmapFile(fd)) {}
  ~ScopedMmap() { Unmap(handle_); }
  ScopedMmap(const ScopedMmap&) = delete;
  ScopedMmap& operator=(const ScopedMmap&) = delete;

  const MmapHandle& handle() const { return handle_; }

 private:
  MmapHandle handle_;
};

namespace file_utils {

// The whole file into `content`; false for a file that cannot be mapped
// (an empty one included).
bool GetFileContent(const std::string& path, std::string* content);
// Whether the path names an ordinary file (a directory).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

}  // namespace file_utils
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FILE_UTILS_H_
