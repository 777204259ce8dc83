// A fresh directory under the system's temporary directory for the lifetime
// of a test; it is removed with everything in it when the object goes.
#ifndef TOOLS_TESTING_TEMP_DIR_H_
#define TOOLS_TESTING_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace tools {

class TempDir {
 public:
  // Creates "<temp>/<prefix>.XXXXXX" (mkdtemp). Throws std::system_error when
  // the directory cannot be created.
  explicit TempDir(const std::string& prefix);
  // Removes the directory and its contents, restoring the owner's access to
  // subdirectories a test has locked. Never throws.
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tools

#endif  // TOOLS_TESTING_TEMP_DIR_H_
