/*
 * Turns base64 values of the remote configuration into rule files in a dictionary directory and
 * enters the paths of existing files in a DictSpec. An update offers the bundled defaults to the
 * configuration, starts a fetch without waiting for it, and then writes or removes one file per
 * kind, stopping at the first failure. updateDictSpec looks at the disk alone, so an update has to
 * come before it for the spec to match the current values. The kind number ties together table
 * row, file name, configuration key and spec field.
 */
#include "toolkit/rapid_response/zrv_translate_rapid_response.h"

#include <atomic>
#include <utility>

#include <nlohmann/json.hpp>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "toolkit/model/zrv_file_manager.h"

using platform::ErrorPtr;

namespace {

// One switch for all objects, atomic so that different threads can set and read it. Switched off,
// it holds back the bundled defaults as well as the fetch.
std::atomic<bool> g_fetching_enabled{true};

// Message codes of the rule files, after those of the configuration client.
constexpr long kLogCodeInvalidValue = ZRVLogCodeRemoteConfig + 2;
constexpr long kLogCodeWriteFailed = ZRVLogCodeRemoteConfig + 3;

// File name "<prefix><language pair>.pb.bin" and configuration key
// "<prefix><language pair>" of each kind.
struct KindNames {
  const char* file_prefix;
  const char* key_prefix;
};

// Indexed by the ZRVRapidResponseKind value, so the rows must keep the order Nmt, Pbmt, Stt, and
// ValidKind's bound must grow with the table.
constexpr KindNames kKinds[] = {
    {"nmt_rapid_response_", "nl_translate_rapid_response_nmt_"},
    {"fallback_to_pb_", "nl_translate_rapid_response_pbmt_"},
    {"stt_rapid_response_", "nl_translate_rapid_response_stt_"},
};

bool ValidKind(int kind) { return kind >= 0 && kind < 3; }

// A language without an internal code goes in under its own name. "he" has the internal code "iw"
// and so becomes "iw_en" or "en_iw".
std::string LanguagePair(const ZRVTranslateLanguage& language, bool to_english) {
  const std::string code = ZRVTranslateInternalLanguageCodeForLanguage(language).value_or(language);
  return to_english ? absl::StrFormat("%s_en", code) : absl::StrFormat("en_%s", code);
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Collects six bits per character and emits a byte whenever eight are pending. "YWI=" has three
// data characters, 18 bits: two bytes, "ab", and two left-over bits, which must be zero. Empty
// text gives an empty string, not a failure.
std::optional<std::string> ZRVDecodeBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // At most two are counted, so "Y===" leaves an "=" among the data and fails in the loop. In
  // "ab=c" this counts one although the last character is no padding; the loop still reaches the
  // "=" and rejects it.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const size_t data_length = text.size() - padding;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < data_length; ++i) {
    int value = Base64Value(static_cast<unsigned char>(text[i]));
    if (value < 0) return std::nullopt;  // any other character, "=" inside included
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // What is left must be padding bits, all zero.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// toEnglish plays no part in finding the directory, so both directions of a language share one,
// and the language pair in the file names keeps them apart.
ZRVTranslateRapidResponse::ZRVTranslateRapidResponse(const ZRVTranslateLanguage& language,
                                                     bool toEnglish,
                                                     const std::shared_ptr<ZRVContext>& context,
                                                     std::shared_ptr<ZRVRemoteConfig> remoteConfig)
    : ZRVTranslateRapidResponse(language, toEnglish,
                                ZRVTranslateModelLoader::modelDictionaryURLForLanguage(language, context),
                                std::move(remoteConfig)) {}

ZRVTranslateRapidResponse::ZRVTranslateRapidResponse(const ZRVTranslateLanguage& language,
                                                     bool toEnglish, Path modelDictionaryURL,
                                                     std::shared_ptr<ZRVRemoteConfig> remoteConfig)
    : model_dictionary_url_(std::move(modelDictionaryURL)),
      language_pair_(LanguagePair(language, toEnglish)),
      remote_config_(std::move(remoteConfig)) {}

std::shared_ptr<ZRVRemoteConfig> ZRVTranslateRapidResponse::RemoteConfig() const {
  return remote_config_ != nullptr ? remote_config_ : ZRVRemoteConfig::remoteConfig();
}

void ZRVTranslateRapidResponse::setRapidResponseFetchingEnabled(bool enabled) {
  g_fetching_enabled = enabled;
}

bool ZRVTranslateRapidResponse::isRapidResponseFetchingEnabled() { return g_fetching_enabled; }

std::string ZRVTranslateRapidResponse::fileNameForKind(int kind) const {
  if (!ValidKind(kind)) return "";
  return absl::StrCat(kKinds[kind].file_prefix, language_pair_, ".pb.bin");
}

std::string ZRVTranslateRapidResponse::remoteConfigKeyForKind(int kind) const {
  if (!ValidKind(kind)) return "";
  return absl::StrCat(kKinds[kind].key_prefix, language_pair_);
}

// An invalid kind has an empty name, which makes this the directory itself, so a caller that
// writes or removes must check the kind first.
ZRVTranslateRapidResponse::Path ZRVTranslateRapidResponse::pathURLForKind(int kind) const {
  return model_dictionary_url_ / fileNameForKind(kind);
}

void ZRVTranslateRapidResponse::setConfigDefaultBase64ValuesWithNmt(const std::string& nmt,
                                                                    const std::string& pbmt,
                                                                    const std::string& stt) {
  RemoteConfig()->setDefaults({
      {remoteConfigKeyForKind(ZRVRapidResponseKindNmt), nmt},
      {remoteConfigKeyForKind(ZRVRapidResponseKindPbmt), pbmt},
      {remoteConfigKeyForKind(ZRVRapidResponseKindStt), stt},
  });
}

std::optional<std::map<std::string, std::string>> ZRVTranslateRapidResponse::rapidResponseDefaults()
    const {
  std::shared_ptr<const platform::Bundle> main = platform::Bundle::bundleForClass<ZRVTranslateRapidResponse>();
  if (main == nullptr) return std::nullopt;
  std::shared_ptr<const platform::Bundle> resources =
      platform::Bundle::bundleWithPath(main->bundlePath() / kZRVTranslateResourceBundleName);
  if (resources == nullptr) return std::nullopt;
  std::optional<Path> path = resources->pathForResource(kZRVRapidResponseDefaultsResource, "json");
  if (!path) return std::nullopt;
  ErrorPtr error;
  std::optional<std::string> data = platform::FileManager::ReadFile(*path, &error);
  if (!data) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // ends at the next check.
  nlohmann::json json = nlohmann::json::parse(*data, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  std::map<std::string, std::string> defaults;
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (it.value().is_string()) defaults[it.key()] = it.value().get<std::string>();
  }
  return defaults;
}

void ZRVTranslateRapidResponse::fetchRapidResponse() {
  if (!g_fetching_enabled) return;
  std::shared_ptr<ZRVRemoteConfig> config = RemoteConfig();
  if (std::optional<std::map<std::string, std::string>> defaults = rapidResponseDefaults()) {
    config->setDefaults(*defaults);
  }
  // Not waited for: the update that follows works with what is active when it reads, and values
  // fetched later serve a later update.
  config->fetchAndActivate();
}

bool ZRVTranslateRapidResponse::updateRapidResponseFiles() {
  fetchRapidResponse();
  // The order matters on failure: a bad Nmt value leaves the Pbmt and Stt files as they were.
  for (int kind : {ZRVRapidResponseKindNmt, ZRVRapidResponseKindPbmt, ZRVRapidResponseKindStt}) {
    if (!updateRapidResponseFileForKind(kind)) return false;
  }
  return true;
}

bool ZRVTranslateRapidResponse::updateRapidResponseFileForKind(int kind) {
  if (!ValidKind(kind)) return false;
  const std::string key = remoteConfigKeyForKind(kind);
  const std::string value = RemoteConfig()->configValueForKey(key);
  const Path path = pathURLForKind(kind);
  ErrorPtr error;
  if (value.empty()) {
    return ZRVFileManager::removeItemIfExistsAtURL(path, &error);
  }
  // A value that cannot be a rule file must not leave an older one in use.
  std::optional<std::string> bytes;
  // The length is checked first, so a huge value is never decoded. The limit of 16777216 bytes
  // allows 5592406 groups, 22369624 characters, which can still decode to 16777218 bytes; hence
  // the second check on the decoded size.
  if (value.size() <= (kZRVRapidResponseMaxFileSize + 2) / 3 * 4) bytes = ZRVDecodeBase64(value);
  if (!bytes || bytes->size() > kZRVRapidResponseMaxFileSize) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeInvalidValue,
           "Rapid-response value of %s is not valid base64 of at most %d bytes; removing %s", key,
           kZRVRapidResponseMaxFileSize, path.filename().string());
    ZRVFileManager::removeItemIfExistsAtURL(path, &error);
    return false;
  }
  // The directory may not exist yet; if it cannot be made, the write is not tried. Mode 0600 lets
  // only the owner read and write the file.
  if (!platform::FileManager::CreateDirectories(model_dictionary_url_, &error) ||
      !platform::FileManager::WriteFileAtomically(path, *bytes, 0600, &error)) {
    ZRVLog(ZRVLogLevelError, kLogCodeWriteFailed, "Failed to write rapid-response file %s: %s",
           path.string(), error ? error->localizedDescription() : "(null)");
    return false;
  }
  return true;
}

void ZRVTranslateRapidResponse::updateDictSpec(translating::offline::service::DictSpec* spec) const {
  if (spec == nullptr) return;
  for (int kind : {ZRVRapidResponseKindNmt, ZRVRapidResponseKindPbmt, ZRVRapidResponseKindStt}) {
    const Path path = pathURLForKind(kind);
    // A field whose file is missing is left as it is, not cleared, so a reused spec keeps an old
    // path.
    if (!ZRVFileManager::isFileReachableAtURL(path)) continue;
    switch (kind) {
      case ZRVRapidResponseKindNmt:
        spec->set_nmt_rapid_response_file(path.string());
        break;
      case ZRVRapidResponseKindPbmt:
        spec->set_fallback_to_pb_file(path.string());
        break;
      case ZRVRapidResponseKindStt:
        spec->set_stt_rapid_response_file(path.string());
        break;
    }
  }
}
