// Reads arbitrary bytes as a package's scheme files: as a data scheme file
// enrolled under a package directory (every relative entry must end up
// inside it, and an absolute one is enrolled only when it lies inside it)
// and as a setting scheme buffer. Every input must end in a
// refused or accepted enrolment, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a small program

constexpr char kPackage[] = "/nonexistent-package";

// A file of this process's own for the scheme bytes, removed at exit.
const std::string& SchemePath() {
  static const std::string* const path = [] {
    auto* name = new std::string("/tmp/scheme_file_fuzzer." + std::to_string(getpid()) + ".jpg");
    std::atexit([] { unlink(SchemePath().c_str()); });
    return name;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(SchemePath(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  DataManager data_manager;
  if (EnrollDataSchemeFromFile(SchemePath(), AUTO_SCHEME_FILE, kPackage, &data_manager)) {
    proto::DataScheme scheme;
    if (!GetDataScheme("scheme.bin", bytes, AUTO_SCHEME_FILE, &scheme)) abort();
    // The enrolment of an id is that of its last item.
    absl::flat_hash_map<std::string, const proto::DataInfo*> last;
    for (const proto::DataInfo& item : scheme.data_info()) last[item.data_id()] = &item;
    for (const auto& [id, item] : last) {
      if (item->location_type() == proto::ABSOLUTE_PATH_LOCATION) {
        const DataInfo* info = data_manager.GetDataInfo(id);
        if (info == nullptr || info->data_path != item->location() ||
            !IsAbsolutePathInsideDirectory(item->location(), kPackage)) {
          abort();
        }
        continue;
      }
      if (item->location_type() != proto::RELATIVE_PATH_LOCATION &&
          item->location_type() != proto::NORVALEDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION) {
        continue;
      }
      const DataInfo* info = data_manager.GetDataInfo(id);
      if (info == nullptr || !IsPathInsideBaseDirectory(item->location()) ||
          info->data_path != std::string(kPackage) + "/" + item->location()) {
        abort();
      }
    }
  }
  SettingManager setting_manager;
  EnrollSettingSchemeFromBuffer("setting_scheme.jpg", bytes, AUTO_SCHEME_FILE, "", "u",
                                &setting_manager);
  return 0;
}
