/*
 * Builds the merged configuration of a service and answers method and store queries from it. Load
 * looks in a process-wide cache first; on a miss it reads the base, lays the service's entries
 * over a copy of it, and caches the result. Cached configurations are shared between readers as
 * pointers to const, so they must not change once they are in the cache. Indexing and queries both
 * form their keys with LocaleTagInfo::TranslitTag and must keep agreeing, or configured tags would
 * no longer be found.
 */
#include "nlp/plimm/translit/api/config_reader.h"

#include <glog/logging.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/synchronization/mutex.h"
#include "nlp/plimm/translit/api/builtin_files.h"
#include "nlp/plimm/translit/api/locale_tag_info.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "util/memfile/memfile.h"

namespace translit {
namespace api {

// The map answers the tag lookups; of the merged message itself, the queries read only the default
// store.
struct IndexedConfig {
  Config config;
  absl::flat_hash_map<std::string, Entry> entries_by_tag;
  // The files read, with their number of entries, as each Load reports them.
  std::vector<std::pair<std::string, int>> files;
};

namespace {

std::string ConfigFilePath(absl::string_view name) {
  return absl::StrCat(kConfigPath, "/", name, ".binarypb");
}

absl::StatusOr<Config> ReadConfig(absl::string_view name) {
  RegisterBuiltinConfigFiles();
  const std::string path = ConfigFilePath(name);
  absl::StatusOr<absl::string_view> bytes = memfile::GetContents(path);
  // The status is held apart from the bytes so that a missing file and one that does not parse
  // leave through the same annotated error below.
  absl::Status status = bytes.status();
  Config config;
  if (status.ok() && !config.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) {
    status = absl::DataLossError("Config does not parse");
  }
  if (!status.ok()) {
    return AnnotateStatus(status, absl::StrCat("Failed to read config binary proto from ", path));
  }
  return config;
}

// Adds the entries of `config` to the index, a later entry replacing an
// earlier one of the same tag.
void AddEntries(const Config& config, absl::flat_hash_map<std::string, Entry>* entries_by_tag) {
  // The source tag goes in as the language with an empty script, because it may already carry its
  // script, as "sd_deva" does. A target is part of the key, so hi and hi with und_x_xsampa are
  // separate entries.
  for (const Entry& entry : config.entries()) {
    (*entries_by_tag)[LocaleTagInfo::TranslitTag(entry.src_tag(), "", entry.tgt_tag())] = entry;
  }
}

// The configurations built so far, by service ("" for the base alone).
absl::Mutex& CacheMutex() {
  // Allocated on first use and never destroyed, so the cache also works in static initializers and
  // during program exit.
  static auto* mu = new absl::Mutex();
  return *mu;
}
absl::flat_hash_map<std::string, std::shared_ptr<const IndexedConfig>>& Cache() {
  static auto* cache = new absl::flat_hash_map<std::string, std::shared_ptr<const IndexedConfig>>();
  return *cache;
}
// Returns null when nothing is cached. The returned pointer shares ownership, so it stays valid
// after the lock is released.
std::shared_ptr<const IndexedConfig> Cached(const std::string& key) {
  absl::MutexLock lock(&CacheMutex());
  auto it = Cache().find(key);
  return it == Cache().end() ? nullptr : it->second;
}
std::shared_ptr<const IndexedConfig> Keep(const std::string& key,
                                          std::shared_ptr<const IndexedConfig> config) {
  absl::MutexLock lock(&CacheMutex());
  // The first configuration stored for a key wins. Files are read outside the lock, so two threads
  // may build the same one; both must go on with the returned pointer to share a single copy.
  return Cache().try_emplace(key, std::move(config)).first->second;
}

}  // namespace

const IndexedConfig& ConfigReader::loaded() const {
  // Before a successful Load the queries see an empty configuration: romanizations give
  // METHOD_ICU, other tags an error, and the store is kDefaultModelStore.
  static const IndexedConfig* const empty = new IndexedConfig();
  return loaded_ != nullptr ? *loaded_ : *empty;
}

absl::Status ConfigReader::Load(absl::string_view service) {
  // "default" and the empty name share one key, so the base is never merged over itself.
  const std::string key = service == kDefaultConfigName ? std::string() : std::string(service);
  std::shared_ptr<const IndexedConfig> loaded = Cached(key);
  if (loaded == nullptr) {
    std::shared_ptr<const IndexedConfig> base = Cached("");
    if (base == nullptr) {
      absl::StatusOr<Config> config = ReadConfig(kDefaultConfigName);
      // Returns before loaded_ is touched, so a reader keeps what it had loaded earlier.
      if (!config.ok()) return config.status();
      auto indexed = std::make_shared<IndexedConfig>();
      AddEntries(*config, &indexed->entries_by_tag);
      // The entry count has to be taken before the next line moves the message away.
      indexed->files.emplace_back(ConfigFilePath(kDefaultConfigName), config->entries_size());
      indexed->config = *std::move(config);
      base = Keep("", std::move(indexed));
    }
    loaded = base;
    // A service without its own file (or with a damaged one) uses the base
    // alone, and is looked for again at the next Load.
    if (!key.empty()) {
      absl::StatusOr<Config> overrides = ReadConfig(key);
      if (overrides.ok()) {
        // The service's entries come after the base's: indexed over them.
        auto indexed = std::make_shared<IndexedConfig>(*base);
        // Works on the copy, since the base is shared with other readers. For translate_ondevice
        // the message ends up with 88 + 4 = 92 entries, while the map holds ja once, with the
        // service's method.
        AddEntries(*overrides, &indexed->entries_by_tag);
        indexed->files.emplace_back(ConfigFilePath(key), overrides->entries_size());
        indexed->config.MergeFrom(*overrides);
        loaded = Keep(key, std::move(indexed));
      }
    }
  }
  // Runs for cached configurations too, so each successful Load logs the same lines whether or not
  // it read anything.
  for (const auto& [path, entries] : loaded->files) {
    LOG(INFO) << "Read the config for " << entries << " input language-scripts from: " << path;
  }
  loaded_ = std::move(loaded);
  return absl::OkStatus();
}

absl::StatusOr<MethodType> ConfigReader::GetMethodType(absl::string_view language,
                                                       absl::string_view src_script,
                                                       absl::string_view tgt_script) const {
  const std::string tag = LocaleTagInfo::TranslitTag(language, src_script, tgt_script);
  const IndexedConfig& config = loaded();
  const auto it = config.entries_by_tag.find(tag);
  if (it != config.entries_by_tag.end()) {
    const MethodType method = it->second.method();
    // The unsigned cast makes negative values huge: -1 becomes 4294967295, is not below
    // METHOD_ICU, and is returned as stored. Only values from 0 up to just below METHOD_ICU read
    // as METHOD_FST.
    return static_cast<uint32_t>(method) < METHOD_ICU ? METHOD_FST : method;
  }
  // Reached only without an entry, so a configured tag wins over the romanization rule. With the
  // built-in base, ru gives METHOD_ICU this way, while en is an error.
  if (LocaleTagInfo::IsRomanize(language, src_script, tgt_script)) return METHOD_ICU;
  return absl::InvalidArgumentError(absl::StrFormat("Translit tag '%s' is not configured.", tag));
}

absl::StatusOr<std::string> ConfigReader::GetModelStore(absl::string_view language,
                                                        absl::string_view src_script,
                                                        absl::string_view tgt_script) const {
  // Joins language and script first, then passes the result with an empty script, the same form in
  // which AddEntries indexes source tags: ru with Latn finds the entry ru_latn.
  const std::string tag = LocaleTagInfo::TranslitTag(
      LocaleTagInfo::SrcLangScript(language, src_script), "", tgt_script);
  const IndexedConfig& config = loaded();
  const auto it = config.entries_by_tag.find(tag);
  // An entry without a store falls through to the defaults: ja under translate_ondevice has an
  // entry, yet gets its store from the service's default, compact.
  if (it != config.entries_by_tag.end() && !it->second.store().empty()) return it->second.store();
  if (!config.config.default_store().empty()) return config.config.default_store();
  return std::string(kDefaultModelStore);
}

}  // namespace api
}  // namespace translit
