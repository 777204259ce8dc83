// A memory mapping of a whole file, read-only ("r") or read-write ("r+",
// shared). Failures are logged with the path and leave nothing mapped.
#ifndef I18N_CJK_JA_I18N_IKURO_BASE_MMAP_H_
#define I18N_CJK_JA_I18N_IKURO_BASE_MMAP_H_

#include <cstddef>
#include <string>

namespace i18n_ikuro {

class Mmap {
 public:
  Mmap() = default;
  ~Mmap();
  Mmap(const Mmap&) = delete;
  Mmap& operator=(const Mmap&) = delete;

  // Releases any earlier mapping first.
  bool Open(const std::string& path, const char* mode = "r");
  void Close();

  char* begin() { return static_cast<char*>(data_); }
  const char* begin() const { return static_cast<const char*>(data_); }
  char* end() { return begin() + size_; }
  const char* end() const { return begin() + size_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_BASE_MMAP_H_
