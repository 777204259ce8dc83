// The data a mutable dictionary accessor needs, for its tests and
// benchmarks: a token dictionary in which every ASCII letter is a source
// token (its id its code), the readings and abbreviations of characters as
// in-memory token expanders, and an empty user dictionary image. Enroll
// writes the models into a directory, enrols them with a data manager and
// names them in the token settings of an engine and user.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_ACCESSOR_DATA_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_ACCESSOR_DATA_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"

namespace i18n_input::engine::hmm::accessor_data {

inline uint64_t Char(char32_t code_point) {
  return token_utils::MakeCharacterTokenId(code_point, 0);
}
inline uint64_t Letter(char c) { return static_cast<uint64_t>(c); }

inline SimpleMappingTokenDictionary LetterTokens(int language) {
  std::vector<uint32_t> code_points;
  std::vector<uint64_t> ids;
  for (char c = 'A'; c <= 'z'; ++c) {
    if (c > 'Z' && c < 'a') continue;
    code_points.push_back(static_cast<uint32_t>(c));
    ids.push_back(Letter(c));
  }
  SimpleMappingTokenDictionary::MetaData meta;
  meta.language = language;
  return SimpleMappingTokenDictionary(meta, std::make_unique<FlatVector<32>>(code_points),
                                      std::make_unique<FlatVector<64>>(ids));
}

// An empty image of the user dictionary class `class_name` (empty when the
// class is unknown).
inline std::string EmptyUserDictionaryImage(const std::string& class_name) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(class_name);
  auto* d = dynamic_cast<UserDictionary*>(model.get());
  proto::LoadOption option;
  option.set_with_payload_encoder(true);
  if (d == nullptr || !d->Initialize(option)) return "";
  return chunk_bytes::PersistedBytes(*d);
}

// Writes `bytes` to dir/id and enrols it as a `class_name` model.
inline bool EnrollFile(const std::filesystem::path& dir, DataManager* data,
                       const std::string& id, const std::string& class_name,
                       const std::string& bytes) {
  tools::WriteFile(dir / id, bytes);
  return data->EnrollData(id, DataInfo(class_name, (dir / id).string()));
}

// Enrols the letter tokens of `language` ("tokens") and the expanders
// ("reconversion", "reverse_initial") and names them in the settings of
// `engine` and `user`.
inline bool Enroll(const std::filesystem::path& dir, DataManager* data, SettingManager* settings,
                   const std::string& engine, const std::string& user, int language,
                   const InMemoryTokenExpander& readings,
                   const InMemoryTokenExpander& abbreviations) {
  proto::DataIdList tokens;
  tokens.add_data_id("tokens");
  proto::DataIdList expanders;
  expanders.add_data_id("reconversion");
  expanders.add_data_id("reverse_initial");
  return EnrollFile(dir, data, "tokens", "SimpleMappingTokenDictionary",
                    chunk_bytes::PersistedBytes(LetterTokens(language))) &&
         EnrollFile(dir, data, "reconversion", "InMemoryTokenExpander",
                    chunk_bytes::PersistedBytes(readings)) &&
         EnrollFile(dir, data, "reverse_initial", "InMemoryTokenExpander",
                    chunk_bytes::PersistedBytes(abbreviations)) &&
         settings->EnrollSetting(engine, user, proto::TOKEN_DICTIONARY_DATA_SETTING,
                                 tokens.SerializeAsString()) &&
         settings->EnrollSetting(engine, user, proto::TOKEN_EXPANDER_DATA_SETTING,
                                 expanders.SerializeAsString());
}

}  // namespace i18n_input::engine::hmm::accessor_data

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_ACCESSOR_DATA_H_
