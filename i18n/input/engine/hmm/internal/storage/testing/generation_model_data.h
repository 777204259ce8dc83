// Data of a generation model for tests and benchmarks: static dictionaries
// written from plain entries, enrolled in a data manager, and the dictionary
// data setting that names them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_GENERATION_MODEL_DATA_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_GENERATION_MODEL_DATA_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/user_dictionary_writer.h"

namespace i18n_input::engine::hmm::generation_model_data {

// The 8 value payload bytes the generation model reads: quantized score,
// n-gram word id (3 bytes), attributes, value info (3 bytes).
std::string ValuePayload(uint8_t score, uint32_t ngram_word_id = 0, uint8_t attributes = 0,
                         uint32_t value_info = 0);

struct DictionarySpec {
  std::string data_id;
  proto::DictionaryDataSetting::DictionaryType type = proto::DictionaryDataSetting::SYSTEM_DICTIONARY;
  proto::DataSourceType source = proto::SYSTEM_DICTIONARY;
  std::vector<dictionary_writer::Entry> entries;
  dictionary_writer::Options options;
};

// Writes the static dictionary of `spec` to a new file in `dir` and enrols
// it as "StaticDictionary"; false when it cannot be written or enrolled.
bool EnrollDictionary(const DictionarySpec& spec, const std::filesystem::path& dir,
                      DataManager* data);

// Writes a double-trie user dictionary holding `entries` (its dictionary
// count the sum of their counts) to a new file in `dir` and enrols it as
// "DoubleTrieUserDictionary"; false when it cannot be written or enrolled.
bool EnrollUserDictionary(const std::string& data_id,
                          const std::vector<user_dictionary_writer::LearnedEntry>& entries,
                          const std::filesystem::path& dir, DataManager* data);

// The dictionary data setting naming `specs` in order.
proto::DictionaryDataSetting DataSettingOf(const std::vector<DictionarySpec>& specs);

}  // namespace i18n_input::engine::hmm::generation_model_data

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_GENERATION_MODEL_DATA_H_
