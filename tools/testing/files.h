// Whole-file reads and writes for test fixtures.
#ifndef TOOLS_TESTING_FILES_H_
#define TOOLS_TESTING_FILES_H_

#include <filesystem>
#include <string>

namespace tools {

// The bytes of `path`; empty when the file cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces `path` with `bytes`, creating its parent directories. Throws
// std::runtime_error (or std::filesystem::filesystem_error) when it cannot.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tools

#endif  // TOOLS_TESTING_FILES_H_
