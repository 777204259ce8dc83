// Writes seed inputs for the scheme fuzz target into the directory named by
// the first argument: data schemes of every location type (the blobs named by
// no library), the data of a header data type, install parameters, and a
// setting scheme with a setting of every kind.
#include <cstdio>
#include <fstream>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a small program

// The rows differ only in data type, location type and location; the loop gives every item the
// same type name, token category and creator. The result is the bare serialized message, because
// the fuzz target enrolls the input bytes as they are and then parses the same bytes again.
std::string DataScheme() {
  proto::DataScheme scheme;
  scheme.set_format_version(2);
  scheme.set_base_directory("/nonexistent");
  const struct {
    proto::DataType type;
    proto::DataLocationType location_type;
    const char* location;
  } kItems[] = {
      {proto::SPECIFIED_TYPE_NAME, proto::SYMBOL_NAME_LOCATION, "missing_blob"},
      {proto::TOKEN_DICTIONARY_DATA, proto::RELATIVE_PATH_LOCATION, "token.dict"},
      {proto::LOUDS_8_NGRAM_MODEL_DATA, proto::ABSOLUTE_PATH_LOCATION, "/nonexistent/lm"},
      {proto::AUTOMATIC_DATA_TYPE, proto::MEMORY_FILE_LOCATION, "memory"},
  };
  for (const auto& item : kItems) {
    proto::DataInfo* info = scheme.add_data_info();
    info->set_data_type(item.type);
    // The location doubles as the id. The target looks items up by id, so each row needs a
    // location that no other row uses.
    info->set_data_id(item.location);
    info->set_location_type(item.location_type);
    info->set_location(item.location);
    info->set_type_name(testing_models::TestDataModel::kClassName);
    info->mutable_load_option()->set_token_category(3);
    info->set_creator_type_name("GenericDataModelCreator");
  }
  return scheme.SerializeAsString();
}

// Each setting kind is a separate sub-message, which the target fetches by type and parses. The
// ids used here, such as "token" and "system", match none in DataScheme(): the two seeds are
// separate inputs.
std::string SettingScheme() {
  proto::SettingScheme scheme;
  scheme.set_engine_id("zh-t-i0-pinyin");
  scheme.mutable_token_dictionary_data_setting()->add_data_ids("token");
  auto* options = scheme.mutable_token_dictionary_data_setting()->add_dictionary_iterator_options();
  options->set_option_flag_1(true);
  options->set_data_id("token");
  scheme.mutable_language_model_data_setting()->add_data_id("lm");
  auto* item = scheme.mutable_decoding_dictionary_data_setting()->add_item();
  item->set_dictionary_type(proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
  item->set_data_id("system");
  // This enumerator belongs to the proto namespace, while the one of the same name two lines up is
  // nested in DictionaryDataSetting.
  item->set_data_source(proto::SYSTEM_DICTIONARY);
  proto::DecoderSetting* decoder = scheme.mutable_decoder_setting();
  decoder->set_max_input_length(64);
  decoder->set_viterbi_nbest(5);
  decoder->add_no_token_candidate_languages(9);
  decoder->add_sub_state_decoder()->set_decoder_type(
      proto::SubStateDecoderSetting::BFS_DICTIONARY_STATE_DECODER);
  decoder->mutable_token_decoder_setting()->set_token_decoder_name("BFSTokenDecoder");
  // A protobuf map has no fixed serialization order; with a single pair the seed's bytes do not
  // depend on it.
  decoder->mutable_corrector_setting()->mutable_correction_model_setting()->mutable_misorder_pairs()
      ->insert({"ng", "gn"});
  decoder->add_candidate_separator_rule()->set_separator(" ");
  auto* dictionary = scheme.mutable_generation_model_setting()->add_dictionary_setting();
  dictionary->set_data_id("system");
  scheme.mutable_mutable_dictionary_accessor_setting()->set_store_target_key(true);
  auto* key = scheme.mutable_keyboard_layout_setting()->mutable_keyboard_layout()->add_keys();
  key->set_code('a');
  key->set_x(10);
  // Calling the mutable accessor is enough to mark the field as present, so an empty message is
  // still written.
  scheme.mutable_gesture_decoder_setting();
  // The target refreshes a client once with an empty version and once with the version read from
  // the scheme, so a non-empty value here makes the two passes differ.
  scheme.mutable_version_setting()->set_version("2");
  scheme.mutable_version_setting()->set_also_unversioned(true);
  return scheme.SerializeAsString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  proto::InstallDataParams install;
  install.set_installer_type("Installer");
  install.set_first_argument("first");
  // The seeds carry no selector byte: the target hands every input to all of its readers, and each
  // file is shaped to get past one of them.
  const struct {
    const char* name;
    std::string bytes;
  } kSeeds[] = {
      {"data_scheme.bin", DataScheme()},
      {"setting_scheme.bin", SettingScheme()},
      {"header_data.bin",
       testing_models::WithTypeNameHeader(testing_models::TestDataModel::kClassName,
                                          testing_models::TestDataModelImage("payload"))},
      {"install_params.bin", install.SerializeAsString()},
  };
  for (const auto& seed : kSeeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out << seed.bytes;
    // A failed open also leaves the stream in a failed state, so a directory that does not exist
    // ends the run here with status 1.
    if (!out) return 1;
  }
  return 0;
}
