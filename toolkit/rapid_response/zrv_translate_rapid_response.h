// The rapid-response rule files of one translation direction (a language
// towards English, or English towards the language): neural rapid-response
// rules, fallback-to-phrase-based rules and STT rapid-response rules. Their
// bytes come as base64 values of the remote configuration, with defaults from
// the resource bundle; they are written into the language's dictionary
// directory before an engine load and named in the engine's DictSpec.
#ifndef TOOLKIT_RAPID_RESPONSE_ZRV_TRANSLATE_RAPID_RESPONSE_H_
#define TOOLKIT_RAPID_RESPONSE_ZRV_TRANSLATE_RAPID_RESPONSE_H_

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/core/zrv_context.h"
#include "toolkit/remote_config/zrv_remote_config.h"
#include "toolkit/translate/zrv_translate_language.h"
#include "translating/offline/service/dict_spec.pb.h"

// The rule kinds.
enum ZRVRapidResponseKind : int {
  ZRVRapidResponseKindNmt = 0,   // neural rapid response
  ZRVRapidResponseKindPbmt = 1,  // fallback to phrase-based
  ZRVRapidResponseKindStt = 2,   // STT rapid response
};

// Largest rule file accepted, in decoded bytes.
inline constexpr size_t kZRVRapidResponseMaxFileSize = 16u << 20;

// The bundle directory and resource of the defaults.
inline constexpr char kZRVTranslateResourceBundleName[] = "ZarvoTranslate_resource.bundle";
inline constexpr char kZRVRapidResponseDefaultsResource[] =
    "generated_rapid_response_client_defaults";

class ZRVTranslateRapidResponse {
 public:
  using Path = std::filesystem::path;

  // The direction of `language` towards English (`toEnglish`) or from it, in
  // the language's dictionary directory of `context`. Values come from the
  // shared remote configuration unless `remoteConfig` is given.
  ZRVTranslateRapidResponse(const ZRVTranslateLanguage& language, bool toEnglish,
                            const std::shared_ptr<ZRVContext>& context,
                            std::shared_ptr<ZRVRemoteConfig> remoteConfig = nullptr);
  // The same with the dictionary directory given.
  ZRVTranslateRapidResponse(const ZRVTranslateLanguage& language, bool toEnglish,
                            Path modelDictionaryURL,
                            std::shared_ptr<ZRVRemoteConfig> remoteConfig = nullptr);

  // Starts a fetch of the configuration (when fetching is on), then writes
  // or removes the three rule files from the values active now. True when all
  // three are up to date.
  bool updateRapidResponseFiles();
  // Sets the path fields of the rule files that exist.
  void updateDictSpec(translating::offline::service::DictSpec* spec) const;

  // Switches fetching for the whole process (on at start).
  static void setRapidResponseFetchingEnabled(bool enabled);
  static bool isRapidResponseFetchingEnabled();

  // Installs the three base64 values as defaults of this direction's keys.
  void setConfigDefaultBase64ValuesWithNmt(const std::string& nmt, const std::string& pbmt,
                                           const std::string& stt);

  void fetchRapidResponse();
  // The defaults file's entries with string values; none when it is missing
  // or not a JSON object.
  std::optional<std::map<std::string, std::string>> rapidResponseDefaults() const;
  bool updateRapidResponseFileForKind(int kind);
  Path pathURLForKind(int kind) const;
  std::string fileNameForKind(int kind) const;
  std::string remoteConfigKeyForKind(int kind) const;

  const Path& modelDictionaryURL() const { return model_dictionary_url_; }
  // "<engine code>_en" towards English, "en_<engine code>" from it.
  const std::string& languagePair() const { return language_pair_; }

 private:
  std::shared_ptr<ZRVRemoteConfig> RemoteConfig() const;

  const Path model_dictionary_url_;
  const std::string language_pair_;
  const std::shared_ptr<ZRVRemoteConfig> remote_config_;
};

// Strict standard base64 (RFC 4648, section 4) with padding: none for any
// other character, a misplaced "=", a length that is not a multiple of four,
// or non-zero padding bits.
std::optional<std::string> ZRVDecodeBase64(const std::string& text);

#endif  // TOOLKIT_RAPID_RESPONSE_ZRV_TRANSLATE_RAPID_RESPONSE_H_
