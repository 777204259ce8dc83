/*
 * Reads and writes whole files in binary mode, so bytes pass through unchanged.
 */
#include "tools/testing/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tools {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffered bytes, so a write that fails only then still shows in the stream
  // state tested next.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tools
