// File-system helpers of the app: where its directories live and the few file
// operations the toolkit needs.
//
// Every directory of the app lies under one data root: the directory named by
// TRANSLATION_APP_DATA, else $XDG_DATA_HOME/translation-app, else
// $HOME/.local/share/translation-app. What the app stores there is its user's
// alone: directories are created owner-only (0700), and a symbolic link below
// the data root is never followed to create or write something.
#ifndef PLATFORM_FOUNDATION_FILE_MANAGER_H_
#define PLATFORM_FOUNDATION_FILE_MANAGER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace platform {

// Domain of errors from file operations; the code is the errno value.
inline constexpr char kPosixErrorDomain[] = "posix";

class FileManager {
 public:
  using Path = std::filesystem::path;

  static Path DataRoot();
  static Path ApplicationSupportDirectory();  // <root>/Application Support
  static Path CachesDirectory();              // <root>/Caches
  static Path TemporaryDirectory();           // <root>/tmp
  static Path PreferencesDirectory();         // <root>/Preferences

  static bool FileExists(const Path& path);
  static bool IsDirectory(const Path& path);
  static std::optional<uint64_t> FileSize(const Path& path);

  // Bytes available to the user on the file system holding `path` (or its
  // nearest existing ancestor).
  static std::optional<uint64_t> FreeSpace(const Path& path);

  // Creates `path` and its missing parents, each with mode 0700. Fails
  // (ELOOP) when a directory on the way below the data root is a symbolic
  // link, and (ENOTDIR) when something other than a directory is in the way.
  static bool CreateDirectories(const Path& path, ErrorPtr* error);

  // Moves `from` to `to`, creating the missing parents of `to`. Fails when
  // `to` already exists.
  static bool MoveItem(const Path& from, const Path& to, ErrorPtr* error);

  // Removes a file or a whole directory; a missing item is a success.
  static bool RemoveItemIfExists(const Path& path, ErrorPtr* error);

  // Replaces `path` with `contents` so readers see the old or the new file,
  // never a part: writes a sibling file with `mode`, syncs it and renames it.
  // Missing parents are created as CreateDirectories does.
  static bool WriteFileAtomically(const Path& path, const std::string& contents,
                                  unsigned mode, ErrorPtr* error);

  static std::optional<std::string> ReadFile(const Path& path, ErrorPtr* error);

  // An error of the posix domain for `err`, naming the operation and path.
  static ErrorPtr PosixError(int err, const std::string& what, const Path& path);
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_FILE_MANAGER_H_
