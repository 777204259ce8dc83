// Files compiled into the program, read by path like files on disk.
//
// A library that carries data files lists them in a table of contents and
// registers the table under a mount point; a file named N under the mount
// point "/" can then be read at "/memfile/" + N:
//
//   const memfile::FileToc kToc[] = {
//       {"dir/a.binarypb", kBytesA, sizeof(kBytesA) - 1, {/* MD5 */}},
//       {nullptr, nullptr, 0, {}},
//   };
//   memfile::RegisterFileToc("/", kToc);
//   absl::StatusOr<absl::string_view> a = memfile::GetContents("/memfile/dir/a.binarypb");
//
// The bytes are the table's own (never copied) and must live for the
// process, as compiled-in arrays do. The store is created on first use, so a
// table may be registered from a static initializer of any translation unit.
// All functions are thread-safe.
#ifndef UTIL_MEMFILE_MEMFILE_H_
#define UTIL_MEMFILE_MEMFILE_H_

#include <cstddef>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace memfile {

// The prefix of every path of the store.
inline constexpr char kMemfileRoot[] = "/memfile";

// One compiled-in file. A table ends with an entry whose name is null.
struct FileToc {
  const char* name;
  const char* data;
  size_t size;
  unsigned char md5digest[16];  // MD5 of the `size` bytes at `data`
};

// The path at which a file named `name` of a table mounted at `mount_point`
// is read: "/memfile", then mount point and name joined with one "/"
// between each piece.
std::string MemfilePath(absl::string_view mount_point, absl::string_view name);

// Makes every file of `toc` readable under `mount_point`. Registering the
// same bytes at a path again changes nothing; other bytes at a path already
// taken are refused with an error log, and the first file stays.
void RegisterFileToc(absl::string_view mount_point, const FileToc* toc);

// The bytes of the file at `path`; NotFound when no file is registered
// there.
absl::StatusOr<absl::string_view> GetContents(absl::string_view path);

}  // namespace memfile

#endif  // UTIL_MEMFILE_MEMFILE_H_
