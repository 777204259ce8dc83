// Plain file reading and writing without newline translation. A file that
// cannot be opened is an error status naming the path in double quotes and
// the system's error text.
#ifndef I18N_CJK_JA_I18N_IKURO_BASE_FILESYSTEM_H_
#define I18N_CJK_JA_I18N_IKURO_BASE_FILESYSTEM_H_

#include <fstream>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace i18n_ikuro {

class ReadableFile {
 public:
  static absl::StatusOr<std::unique_ptr<ReadableFile>> Open(const std::string& path);

  // Reads up to the next line feed (not kept); false at the end.
  bool ReadLine(std::string* line);
  // Reads the rest of the file.
  void ReadAll(std::string* output);

 private:
  std::ifstream stream_;
};

class WritableFile {
 public:
  static absl::StatusOr<std::unique_ptr<WritableFile>> Open(const std::string& path);

  // Each returns whether the stream has not failed.
  bool WriteString(absl::string_view text);
  bool Write(const char* bytes, size_t count);
  bool WriteLine(absl::string_view text);

 private:
  std::ofstream stream_;
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_BASE_FILESYSTEM_H_
