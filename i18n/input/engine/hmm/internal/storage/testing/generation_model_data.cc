/*
 * Turns plain entries into dictionary files and makes them known to a data manager under the
 * caller's data ids. Both enrol functions build an image in memory, write it under an unused name
 * through WriteNewFile, and pass on only a class name and a path, so the file has to stay in place
 * for as long as it may be opened. DataSettingOf enrols nothing: it builds the separate setting
 * that refers to the same ids.
 */
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_data.h"

#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"

namespace i18n_input::engine::hmm::generation_model_data {

std::string ValuePayload(uint8_t score, uint32_t ngram_word_id, uint8_t attributes,
                         uint32_t value_info) {
  std::string bytes(8, '\0');
  bytes[0] = static_cast<char>(score);
  // Both 3-byte fields are stored low byte first and keep only the low 24 bits: an ngram_word_id
  // of 0x012345 fills bytes 1 to 3 with 45 23 01, and higher bits are dropped without an error.
  for (int i = 0; i < 3; ++i) {
    bytes[1 + i] = static_cast<char>(ngram_word_id >> (8 * i));
    bytes[5 + i] = static_cast<char>(value_info >> (8 * i));
  }
  bytes[4] = static_cast<char>(attributes);
  return bytes;
}

namespace {

// Writes `bytes` to a file of its own in `dir`: a model enrolled before may
// still map an earlier one.
std::filesystem::path WriteNewFile(const std::filesystem::path& dir, const std::string& name,
                                   const std::string& bytes) {
  std::filesystem::path path = dir / name;
  for (int i = 1; std::filesystem::exists(path); ++i) {
    path = dir / (name + "." + std::to_string(i));
  }
  tools::WriteFile(path, bytes);
  return path;
}

}  // namespace

bool EnrollDictionary(const DictionarySpec& spec, const std::filesystem::path& dir,
                      DataManager* data) {
  const auto dictionary = dictionary_writer::WriteStaticDictionary(spec.entries, spec.options);
  if (dictionary == nullptr) return false;
  const std::filesystem::path path =
      WriteNewFile(dir, spec.data_id, chunk_bytes::PersistedBytes(*dictionary));
  return data->EnrollData(spec.data_id, DataInfo("StaticDictionary", path.string()));
}

bool EnrollUserDictionary(const std::string& data_id,
                          const std::vector<user_dictionary_writer::LearnedEntry>& entries,
                          const std::filesystem::path& dir, DataManager* data) {
  proto::UserDictionaryMetaData metadata;
  int64_t count = 0;
  for (const auto& entry : entries) count += entry.count;
  metadata.set_dictionary_count(count);
  const std::filesystem::path path =
      WriteNewFile(dir, data_id, user_dictionary_writer::Image(entries, metadata));
  return data->EnrollData(data_id, DataInfo("DoubleTrieUserDictionary", path.string()));
}

proto::DictionaryDataSetting DataSettingOf(const std::vector<DictionarySpec>& specs) {
  proto::DictionaryDataSetting setting;
  for (const DictionarySpec& spec : specs) {
    // The setting owns the item, and items keep the order of `specs`. Nothing here checks that the
    // id has been enrolled.
    proto::DictionaryDataSetting::Item* item = setting.add_item();
    item->set_dictionary_type(spec.type);
    item->set_data_id(spec.data_id);
    item->set_data_source(spec.source);
  }
  return setting;
}

}  // namespace i18n_input::engine::hmm::generation_model_data
