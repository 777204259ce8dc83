// Writes seed schemes for the scheme file fuzz target into the directory
// named by the first argument: a data scheme with relative, engine-relative
// and absolute entries, and a setting scheme naming its engine.
#include <cstdio>
#include <fstream>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  using namespace i18n_input::engine::hmm;  // NOLINT: a small program
  proto::DataScheme data;
  data.set_format_version(2);
  const struct {
    proto::DataLocationType type;
    const char* location;
  } kItems[] = {
      {proto::RELATIVE_PATH_LOCATION, "lm.bin"},
      {proto::NORVALEDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION, "dicts/words.bin"},
      // Inside the package directory the fuzz target enrols under.
      {proto::ABSOLUTE_PATH_LOCATION, "/nonexistent-package/token.dict"},
  };
  for (const auto& item : kItems) {
    proto::DataInfo* info = data.add_data_info();
    info->set_data_type(proto::STATIC_DICTIONARY_DATA);
    info->set_data_id(item.location);
    info->set_location_type(item.type);
    info->set_location(item.location);
  }
  proto::SettingScheme settings;
  settings.set_engine_id("ko-t-i0-und");
  settings.mutable_decoder_setting()->set_max_input_length(64);
  settings.mutable_language_model_data_setting()->add_data_id("lm.bin");
  const struct {
    const char* name;
    std::string bytes;
  } kSeeds[] = {{"data_scheme.bin", data.SerializeAsString()},
                {"setting_scheme.bin", settings.SerializeAsString()}};
  for (const auto& seed : kSeeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out << seed.bytes;
    if (!out) return 1;
  }
  return 0;
}
