#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_FUZZ_INPUT_HANDLE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_FUZZ_INPUT_HANDLE_H_

#include <cstddef>

#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translating::native_app::mergeddict {

// A fuzzer's bytes as a file, read in place and not copied, as a mapped
// file is, so that a read past them is caught.
class InputHandle : public tolvane::device::mt::embedded::FileHandle {
 public:
  explicit InputHandle(absl::string_view bytes) : bytes_(bytes) {}
  const char* data() const override { return bytes_.data(); }
  size_t length() const override { return bytes_.size(); }

 private:
  absl::string_view bytes_;
};

}  // namespace translating::native_app::mergeddict

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_FUZZ_INPUT_HANDLE_H_
