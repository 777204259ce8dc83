// Reads arbitrary bytes as a downloaded scheme file: as a data scheme (enrolled
// into a data manager, whose in-memory items are then created and the scheme
// withdrawn), as the data of the header data types, as install parameters,
// and as a setting scheme (enrolled into a setting manager, every setting
// fetched through a client and parsed as its message). Every input must end in
// a refused or accepted read, never a crash or a read outside the bytes.
// Named files are not mapped: the bytes name arbitrary paths.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/proto_bytes.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"
#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"
#include "i18n/input/engine/hmm/internal/storage/sub_state_decoder_setting.pb.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a small program

void ReadDataScheme(absl::string_view bytes) {
  DataManager manager;
  if (!manager.EnrollDataScheme(bytes)) return;
  proto::DataScheme scheme;
  if (!ParseFromBytes(bytes, &scheme)) abort();  // it was enrolled
  for (const proto::DataInfo& item : scheme.data_info()) {
    const DataInfo* info = manager.GetDataInfo(item.data_id());
    if (info == nullptr || !info->data_path.empty()) continue;
    if (DataModelHolder* holder = manager.RefAndGetDataModel(item.data_id())) holder->DecRef();
  }
  manager.WithdrawDataScheme(bytes);
}

void ReadHeaderData(absl::string_view bytes) {
  uint64_t used = 0;
  const std::unique_ptr<DataModelInterface> model = storage_utils::CreateModelWithNameHeader(
      i18n_input::engine::chunk_bytes::ChunkOf(bytes), "", &used);
  if (model != nullptr && used > bytes.size()) abort();
}

// Parses `setting` as M and checks that what it writes back reads the same.
template <typename M>
void ReadSetting(const std::string& setting) {
  M message;
  if (!ParseFromBytes(setting, &message)) return;
  const std::string written = SerializeDeterministically(message);
  M again;
  if (!ParseFromBytes(written, &again) || SerializeDeterministically(again) != written) abort();
}

class Reader : public SettingDelegate {
 public:
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override {
    std::vector<std::string> data_ids;
    switch (type) {
      case proto::DECODER_SETTING:
        ReadSetting<proto::DecoderSetting>(setting);
        break;
      case proto::GENERATION_MODEL_SETTING:
        ReadSetting<proto::GenerationModelSetting>(setting);
        break;
      case proto::TOKEN_DICTIONARY_DATA_SETTING: {
        proto::TokenDictionaryDataSetting token_setting;
        if (ParseFromBytes(setting, &token_setting)) {
          for (const auto& options : token_setting.dictionary_iterator_options()) {
            GetDictionaryIteratorOptions(options);
          }
        }
        break;
      }
      case proto::DECODING_DICTIONARY_DATA_SETTING:
      case proto::PREDICTION_DICTIONARY_DATA_SETTING:
        ReadSetting<proto::DictionaryDataSetting>(setting);
        break;
      case proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING:
        ReadSetting<proto::MutableDictionaryAccessorSetting>(setting);
        break;
      case proto::KEYBOARD_LAYOUT_SETTING:
        ReadSetting<proto::KeyboardLayoutSetting>(setting);
        break;
      case proto::VERSION_SETTING:
        ReadSetting<proto::VersionSetting>(setting);
        break;
      default:
        setting_utils::ParseDataIds(setting, &data_ids);
        break;
    }
  }
};

void ReadSettingScheme(absl::string_view bytes) {
  SettingManager manager;
  if (!manager.EnrollSettingScheme("engine", "user", bytes)) return;
  std::vector<proto::SettingType> types;
  for (int type = proto::SettingType_MIN; type <= proto::SettingType_MAX; ++type) {
    if (proto::SettingType_IsValid(type)) types.push_back(static_cast<proto::SettingType>(type));
  }
  proto::SettingScheme scheme;
  ParseFromBytes(bytes, &scheme);
  Reader reader;
  for (absl::string_view version : {absl::string_view(), absl::string_view(
                                                             scheme.version_setting().version())}) {
    SettingClient client(&manager, "engine", "user", version, types.data(),
                         static_cast<int>(types.size()), &reader);
    client.RefreshSetting();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadDataScheme(bytes);
  ReadHeaderData(bytes);
  DataManager().InstallDataInStorage(bytes);
  ReadSettingScheme(bytes);
  return 0;
}
