/*
 * Edits and reads one user dictionary of key-value entries, turning key strings, or the value
 * alone, into encoded token keys before an edit. A refresh updates the token managers and
 * settings, then the dictionary, then the key generator; enabled_ records that the dictionary and
 * generator are there, and edits and lookups test it before using either. The dictionary is either
 * shared through the data manager under a data id, or owned by the accessor as an empty or copied
 * one. mutex_ guards the accessor's own state, the dictionary's mutex guards its entries, and
 * where both are held mutex_ is taken first.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// Both constructors pass this array with a literal count of 1, so adding a type here means
// changing that count in each of them.
constexpr proto::SettingType kMutableDictionaryAccessorSettingTypes[] = {
    proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING};
constexpr char kDefaultUserDictionaryClass[] = "DoubleTrieUserDictionary";

using WriterLock = std::unique_lock<std::shared_mutex>;
using ReaderLock = std::shared_lock<std::shared_mutex>;

// Gives the version named by the engine's and user's version setting, or an empty string when the
// setting is missing or does not parse; only the second case is logged. The holder is wrapped
// after the null check, and the wrapper keeps it for the rest of the function.
std::string GetDefaultAccessorVersion(absl::string_view engine_id, absl::string_view user_id,
                                      SettingManagerInterface* setting_manager) {
  SettingHolder* holder =
      setting_manager->RefAndGetSetting(engine_id, user_id, proto::VERSION_SETTING);
  if (holder == nullptr) return "";
  const ScopedTaggedRefcountedPtr<std::string> setting(holder);
  proto::VersionSetting parsed;
  if (setting->get() == nullptr || !parsed.ParseFromString(*setting->get())) {
    LOG(ERROR) << "Failed to parse version setting for accessor: " << engine_id;
    return "";
  }
  return parsed.version();
}

// The count of one generated key: the key's score times `count` (single
// precision, truncated), at least 1 unless `count` is 0.
int32_t ScaledCount(float score, int32_t count) {
  // A count of 0 stays 0 instead of being raised to 1 by the lower bound below. For other counts,
  // score 0.25 and count 10 give 2.5 and so 2, while score 0.05 and count 10 give 0.5 and so 1.
  if (count == 0) return 0;
  const float scaled = score * static_cast<float>(count);
  if (!(scaled >= 1.0f)) return 1;  // also NaN
  // 2147483520 is the largest float below 2^31. The next float is 2^31 itself, which would
  // overflow the cast; score 1 with the largest int32 count reaches it, because that count rounds
  // up to 2^31 as a float.
  if (scaled >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

// A file whose bytes do not load as a `class_name` user dictionary; a
// missing or unreadable file is not.
bool FileDoesNotLoad(const std::string& path, const std::string& class_name) {
  std::unique_ptr<DataModelInterface> probe =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(class_name);
  auto* dictionary = dynamic_cast<UserDictionary*>(probe.get());
  // A class name that yields no user dictionary says nothing about the bytes, so the answer is
  // false and the file stays where it is.
  if (dictionary == nullptr) return false;
  MemoryChunk bytes;
  if (!engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &bytes)) return false;
  // The returned status is dropped because the verdict comes from last_load_status, the same
  // status that ReloadMutableDictionary tests on the shared model.
  dictionary->LoadFromMemoryChunk(bytes, "").IgnoreError();
  return !dictionary->last_load_status().ok();
}

}  // namespace

// Works on the dictionary that the data manager holds under `data_id`. The version is settled
// first, since the setting client and both token managers are built from it; the dictionary itself
// is attached by the refresh at the end.
MutableDictionaryAccessor::MutableDictionaryAccessor(absl::string_view engine_id,
                                                     absl::string_view user_id,
                                                     absl::string_view data_id,
                                                     DataManagerInterface* data_manager,
                                                     SettingManagerInterface* setting_manager)
    : engine_id_(engine_id),
      data_id_(data_id),
      data_manager_(data_manager),
      negligible_target_chars_(" '") {
  std::string version;
  DictionaryHolder model(data_manager_->RefAndGetDataModel(data_id_));
  auto* user_dictionary =
      model != nullptr ? dynamic_cast<UserDictionary*>(model->get()) : nullptr;
  if (user_dictionary != nullptr) {
    // The model is shared with other holders, so even this short read of its version takes the
    // dictionary's mutex.
    absl::ReaderMutexLock lock(user_dictionary->mutex());
    version = user_dictionary->GetVersion();
  }
  if (!version.empty()) {
    // A version the dictionary carries is used only if settings are enrolled for it. Otherwise the
    // accessor runs with an empty version, and the dictionary keeps its own.
    if (!setting_manager->IsSettingVersionEnrolled(engine_id, user_id, version,
                                                   proto::VERSION_SETTING)) {
      version.clear();
    }
  } else {
    // A dictionary without a version takes the default one, which is also written into it, so that
    // the next accessor opened on it finds that version there.
    version = GetDefaultAccessorVersion(engine_id, user_id, setting_manager);
    if (user_dictionary != nullptr) {
      absl::WriterMutexLock lock(user_dictionary->mutex());
      user_dictionary->SetVersion(version);
    }
  }
  setting_client_ = std::make_unique<SettingClient>(
      setting_manager, engine_id, user_id, version, kMutableDictionaryAccessorSettingTypes, 1,
      this);
  // The token managers look up their data under the engine id combined with the version, while the
  // setting client gets the two separately.
  const std::string versioned = SettingManagerInterface::GetVersionedEngineID(engine_id, version);
  token_dictionary_manager_ = std::make_unique<TokenDictionaryManager>(
      data_manager_, setting_manager, versioned, user_id, /*forward_order=*/false);
  token_expander_manager_ =
      std::make_unique<TokenExpanderManager>(data_manager_, setting_manager, versioned, user_id);
  version_ = version;
  // InternalRefreshData takes no lock itself and expects mutex_ to be held exclusively.
  WriterLock lock(mutex_);
  InternalRefreshData();
}

// Works on a private dictionary instead of a shared one. With owns_dictionary_ set and no
// dictionary held yet, the refresh at the end creates an empty one, which reads version_ and the
// token dictionary manager, so both must be set before it. An empty `version` means the default
// from the version setting.
MutableDictionaryAccessor::MutableDictionaryAccessor(absl::string_view engine_id,
                                                     absl::string_view user_id,
                                                     DataManagerInterface* data_manager,
                                                     SettingManagerInterface* setting_manager,
                                                     absl::string_view version)
    : owns_dictionary_(true), engine_id_(engine_id), data_manager_(data_manager) {
  version_ = version.empty() ? GetDefaultAccessorVersion(engine_id, user_id, setting_manager)
                             : std::string(version);
  setting_client_ = std::make_unique<SettingClient>(
      setting_manager, engine_id, user_id, version_, kMutableDictionaryAccessorSettingTypes, 1,
      this);
  const std::string versioned = SettingManagerInterface::GetVersionedEngineID(engine_id, version_);
  token_dictionary_manager_ = std::make_unique<TokenDictionaryManager>(
      data_manager_, setting_manager, versioned, user_id, /*forward_order=*/false);
  token_expander_manager_ =
      std::make_unique<TokenExpanderManager>(data_manager_, setting_manager, versioned, user_id);
  WriterLock lock(mutex_);
  InternalRefreshData();
}

MutableDictionaryAccessor::~MutableDictionaryAccessor() = default;

// The static cast holds because a model gets into dictionary_ in two ways only:
// ReloadMutableDictionary, after a dynamic_cast check, and Hold, which takes a UserDictionary. The
// pointer lasts no longer than dictionary_ keeps that model, so use it under mutex_ and fetch it
// again after a reload.
UserDictionary* MutableDictionaryAccessor::dictionary() const {
  return dictionary_ != nullptr ? static_cast<UserDictionary*>(dictionary_->get()) : nullptr;
}

// The length limit is in bytes, not characters, and is exclusive: with a limit of 8, a value of 7
// bytes passes and one of 8 is refused. A limit of 0 means no limit.
bool MutableDictionaryAccessor::Accepts(absl::string_view value) const {
  return enabled_ &&
         (max_value_length_ == 0 || value.size() < static_cast<size_t>(max_value_length_));
}

void MutableDictionaryAccessor::RefreshData() {
  WriterLock lock(mutex_);
  InternalRefreshData();
}

// Switches to another user's shared dictionary, giving up an owned one if there is one. data_id_
// must be set before the reload, because MoveDamagedFileAside finds the file through the member.
// The reload is explicit since the refresh after it replaces a held dictionary only when it is
// obsolete.
void MutableDictionaryAccessor::ResetUser(absl::string_view user_id, absl::string_view data_id) {
  WriterLock lock(mutex_);
  setting_client_->ResetUserId(user_id);
  token_dictionary_manager_->ResetUserId(user_id);
  token_expander_manager_->ResetUserId(user_id);
  data_id_ = std::string(data_id);
  owns_dictionary_ = false;
  ReloadMutableDictionary(data_id_);
  InternalRefreshData();
}

// Needs mutex_ held exclusively. The order matters: creating an empty dictionary asks the token
// dictionary manager for its category, and the key generator is set up last, from the refreshed
// managers.
void MutableDictionaryAccessor::InternalRefreshData() {
  token_dictionary_manager_->RefreshData();
  token_expander_manager_->RefreshData();
  setting_client_->RefreshSetting();
  RefreshMutableDictionaryIfObsoleted();
  if (token_dictionary_manager_ != nullptr && dictionary() != nullptr) {
    // From here on enabled_ means that dictionary() and key_generator_ are both non-null. Other
    // methods test only the flag and then use the two without null checks, so a change that drops
    // either one must clear it.
    enabled_ = true;
    if (key_generator_ != nullptr) {
      key_generator_->RefreshData(token_dictionary_manager_.get(), token_expander_manager_.get());
    } else {
      // A new generator gets both setting values here, because OnSettingChanged may have run while
      // there was no generator to receive them.
      key_generator_ = std::make_unique<KeyGenerator>(
          token_dictionary_manager_.get(), token_expander_manager_.get(), negligible_target_chars_);
      key_generator_->SetNegligibleTargetChars(negligible_target_chars_);
      key_generator_->set_skip_reverse_initial(skip_reverse_initial_);
    }
  } else {
    enabled_ = false;
    key_generator_.reset();
  }
}

// An owned dictionary is created when missing but not replaced afterwards, since the data manager
// has no newer one to offer for it. A shared one is fetched again once its holder is marked
// obsolete.
void MutableDictionaryAccessor::RefreshMutableDictionaryIfObsoleted() {
  if (owns_dictionary_) {
    if (dictionary_ == nullptr) InternalNewEmptyDictionary();
  } else if (dictionary_ == nullptr || dictionary_->IsObsolete()) {
    ReloadMutableDictionary(data_id_);
  }
}

void MutableDictionaryAccessor::ReloadMutableDictionary(absl::string_view data_id) {
  // The old reference goes first. If the fetch below fails, no dictionary is left, and the next
  // InternalRefreshData disables the accessor.
  dictionary_.reset();
  DictionaryHolder model(data_manager_->RefAndGetDataModel(data_id));
  if (model == nullptr || model->get() == nullptr) return;
  const auto* user_dictionary = dynamic_cast<const UserDictionary*>(model->get());
  if (user_dictionary == nullptr) {
    LOG(ERROR) << "Data " << data_id << " is not a user dictionary.";
    return;
  }
  // This happens before the model is adopted, because a later save to the same path would
  // overwrite the damaged bytes. The model is adopted even after a failed load, so the user can go
  // on with it.
  if (!user_dictionary->last_load_status().ok()) MoveDamagedFileAside(*user_dictionary);
  // Copies of the user's words that saves killed before their commit left
  // beside the file.
  const DataInfo* info = data_manager_->GetDataInfo(data_id);
  if (info != nullptr && !info->data_path.empty()) {
    FileStoragePersister::RemoveLeftovers(info->data_path);
  }
  // The holder is moved in before the properties are read, as RefreshDictionaryProperties looks at
  // dictionary().
  dictionary_ = std::move(model);
  RefreshDictionaryProperties();
}

// Renames the data file out of the way if it still fails to load now. The model's own failed
// status is not enough, since the file may have been replaced since that load. If the rename
// fails, the file stays in place and the error is logged.
void MutableDictionaryAccessor::MoveDamagedFileAside(const UserDictionary& model) const {
  const DataInfo* info = data_manager_->GetDataInfo(data_id_);
  if (info == nullptr || info->data_path.empty()) return;
  const std::string path = info->data_path;
  // Checked again: the model may have been loaded before the file was
  // moved aside and persisted over (by this or another accessor).
  if (!FileDoesNotLoad(path, model.GetClassName())) return;
  // Looks for a free name, because rename would replace an existing file. With x.corrupt and
  // x.corrupt.1 present, the loop ends at x.corrupt.2. lstat does not follow links, so a dangling
  // link also counts as a taken name.
  std::string aside = path + ".corrupt";
  struct stat st;
  for (int n = 1; ::lstat(aside.c_str(), &st) == 0; ++n) {
    aside = absl::StrCat(path, ".corrupt.", n);
  }
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    LOG(ERROR) << "Could not move the damaged user dictionary " << path << " aside: errno "
               << errno;
    return;
  }
  LOG(ERROR) << "The user dictionary " << path << " does not load ("
             << model.last_load_status().message() << "); moved to " << aside;
}

// Fills property_, which decides the token order used by EncodeKey and by the decoding in Export.
// The dictionary's own payload comes before the setting, as its stored keys were written under
// that order. This locks the dictionary's mutex, which is not reentrant, so the caller must not
// hold it.
void MutableDictionaryAccessor::RefreshDictionaryProperties() {
  UserDictionary* held = dictionary();
  if (held != nullptr) {
    MemoryChunk payload;
    bool read;
    {
      absl::ReaderMutexLock lock(held->mutex());
      read = held->GetPropertyPayload(&payload);
    }
    internal::proto::DictionaryPropertyProto parsed;
    if (read && payload.GetSize() != 0 &&
        dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(payload, &parsed)) {
      property_ = parsed;
      return;
    }
  }
  // Reached when there is no dictionary, or when its payload is missing, empty or unparsable.
  property_ = GetPropertyFromSetting();
}

// A missing or unparsable setting gives a property message with its defaults. The refresh comes
// first so that the value read is current.
internal::proto::DictionaryPropertyProto MutableDictionaryAccessor::GetPropertyFromSetting() {
  internal::proto::DictionaryPropertyProto property;
  setting_client_->RefreshSetting();
  const std::string* setting =
      setting_client_->GetSetting(proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING);
  proto::MutableDictionaryAccessorSetting parsed;
  if (setting != nullptr && parsed.ParseFromString(*setting)) {
    property.set_reversed_token_keys(parsed.property_flag());
  }
  return property;
}

// Names the class for a new dictionary when none is held whose class could be reused. The built-in
// default applies only if the setting is missing or does not parse.
std::string MutableDictionaryAccessor::GetUserDictionaryClassNameFromSetting() {
  setting_client_->RefreshSetting();
  const std::string* setting =
      setting_client_->GetSetting(proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING);
  proto::MutableDictionaryAccessorSetting parsed;
  if (setting != nullptr && parsed.ParseFromString(*setting)) {
    return parsed.user_dictionary_class_name();
  }
  return kDefaultUserDictionaryClass;
}

// Appends to `entries` without clearing it. The filter bits combine, and an entry must pass each
// one that is set.
bool MutableDictionaryAccessor::Export(uint32_t filter,
                                       std::vector<MutableDictionaryEntry>* entries) const {
  ReaderLock lock(mutex_);
  if (!enabled_ || entries == nullptr) return false;
  UserDictionary* held = dictionary();
  absl::ReaderMutexLock dictionary_lock(held->mutex());
  // Declared after the lock, so the iterator is destroyed while the dictionary is still locked.
  scoped_destroyable_ptr<UserDictionary::TraverseIterator> it(held->Traverse());
  if (it == nullptr) return false;
  size_t visited = 0;
  size_t failed = 0;
  for (; !it->Done(); it->Next()) {
    ++visited;
    // The entry is filled in place at the end of the vector and popped again if it cannot be read
    // or is filtered out.
    entries->emplace_back();
    MutableDictionaryEntry& entry = entries->back();
    if (!GetMutableDictionaryEntry(*it, token_dictionary_manager_.get(), &entry)) {
      entries->pop_back();
      ++failed;
      continue;
    }
    if (((filter & kExportModifiedOnly) && !entry.modified) ||
        ((filter & kExportCompleteKeyOnly) && !entry.complete_key) ||
        ((filter & kExportNoFuzzy) && entry.expansion_type == MutableDictionaryEntry::FUZZY)) {
      entries->pop_back();
    }
  }
  // Filtered entries count as read. Of 5 entries with 2 unreadable and 3 filtered, the result is
  // true with nothing added; it is false only if there were entries and none could be read.
  return visited == 0 || failed < visited;
}

bool MutableDictionaryAccessor::GetMutableDictionaryEntry(
    const UserDictionary::TraverseIterator& iterator,
    const TokenDictionaryInterface* token_dictionary, MutableDictionaryEntry* entry) const {
  std::string key;
  bool target_key = false;
  int32_t expansion_type = 0;
  if (!iterator.GetData(&key, &entry->value, &entry->count, &entry->modified,
                        &entry->complete_key, &target_key, &expansion_type)) {
    return false;
  }
  entry->expansion_type = static_cast<MutableDictionaryEntry::TokenExpansionType>(expansion_type);
  // A target key is built from the value's own characters, not from key strings, so it is not
  // decoded, and the entry's keys and language ids are left as they were.
  if (target_key) return true;
  return token_coding_utils::DecodeTokensFromKeyString(
      token_dictionary, key, property_.reversed_token_keys(), &entry->keys, &entry->language_ids);
}

bool MutableDictionaryAccessor::Persist(StoragePersisterInterface* persister) const {
  ReaderLock lock(mutex_);
  if (!enabled_ || persister == nullptr) return false;
  UserDictionary* held = dictionary();
  absl::ReaderMutexLock dictionary_lock(held->mutex());
  return held->Persist(persister);
}

// Compaction changes the entries, so both locks are exclusive, unlike in Persist, which only
// reads.
bool MutableDictionaryAccessor::Compact(size_t limit) {
  WriterLock lock(mutex_);
  if (!enabled_) return false;
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  return held->Compact(limit);
}

uint32_t MutableDictionaryAccessor::GetDictionarySize() const {
  ReaderLock lock(mutex_);
  if (!enabled_) return 0;
  UserDictionary* held = dictionary();
  absl::ReaderMutexLock dictionary_lock(held->mutex());
  return held->Size();
}

int64_t MutableDictionaryAccessor::GetDictionaryCount() const {
  ReaderLock lock(mutex_);
  if (!enabled_) return 0;
  UserDictionary* held = dictionary();
  absl::ReaderMutexLock dictionary_lock(held->mutex());
  return held->GetDictionaryCount();
}

uint64_t MutableDictionaryAccessor::GetLastSyncTime() const {
  ReaderLock lock(mutex_);
  if (!enabled_) return 0;
  UserDictionary* held = dictionary();
  absl::ReaderMutexLock dictionary_lock(held->mutex());
  return held->GetLastSyncTime();
}

void MutableDictionaryAccessor::SetLastSyncTime(uint64_t time) {
  WriterLock lock(mutex_);
  if (!enabled_) return;
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  held->SetLastSyncTime(time);
}

// The order flag must be the one the stored keys were written with. Under another flag the same
// tokens can encode to a different key, and existing entries would not be found.
std::string MutableDictionaryAccessor::EncodeKey(const std::vector<TokenValue>& tokens) const {
  std::string key;
  token_coding_utils::EncodeReversedTokenValuesToKeyString(tokens, property_.reversed_token_keys(),
                                                           &key);
  return key;
}

// Builds the key a value gets from its own characters. It uses key_generator_ unchecked, so
// enabled_ must be true; `key` is written only on success.
bool MutableDictionaryAccessor::GetTargetTokenEncodedKey(absl::string_view value,
                                                         std::string* key) const {
  std::vector<TokenValue> tokens;
  // A value with a character that does not convert gets no target key
  // (rather than the key of the characters converted before it).
  if (!key_generator_->StripAndConvertToReversedTokens(value, /*strip=*/false, &tokens) ||
      tokens.empty()) {
    return false;
  }
  *key = EncodeKey(tokens);
  return true;
}

// Writes one entry per generated key, each with its own share of the count. The caller holds
// mutex_ and the dictionary's writer lock.
bool MutableDictionaryAccessor::InsertOrUpdate(absl::Span<const ScoredKey> scored_keys,
                                               absl::string_view value, int32_t count,
                                               bool modified) {
  bool any = false;
  UserDictionary* held = dictionary();
  for (const ScoredKey& key : scored_keys) {
    // `|=` does not short-circuit, so each key is tried even after one has succeeded, and one
    // success is enough for true.
    any |= held->InsertOrUpdate(EncodeKey(key.tokens), value, ScaledCount(key.score, count),
                                modified, key.all_complete, /*target_key=*/false,
                                key.expansion_type);
  }
  return any;
}

// Stores the value under the keys generated from `keys` and, if the setting asks for it, under its
// target key too. The result speaks for what the caller named: the generated keys, or the target
// key when `keys` is empty.
bool MutableDictionaryAccessor::InsertOrUpdate(const std::vector<std::string>& keys,
                                               const std::vector<int32_t>& language_ids,
                                               absl::string_view value, int32_t count,
                                               bool modified, bool full_key) {
  WriterLock lock(mutex_);
  if (!Accepts(value)) return false;
  const std::vector<ScoredKey> scored =
      key_generator_->GenerateForInitialKey(keys, language_ids, value, full_key);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  const bool key_result = !scored.empty() && InsertOrUpdate(scored, value, count, modified);
  bool target_result = false;
  std::string target;
  if (store_target_key_ && GetTargetTokenEncodedKey(value, &target)) {
    // The target entry gets the full count, not a scaled one. It is marked FUZZY beside given
    // keys, and UNDEFINED when it is the only thing asked for.
    target_result = held->InsertOrUpdate(
        target, value, count, modified, /*complete_key=*/false, /*target_key=*/true,
        keys.empty() ? MutableDictionaryEntry::UNDEFINED : MutableDictionaryEntry::FUZZY);
  }
  return keys.empty() ? target_result : key_result;
}

bool MutableDictionaryAccessor::InsertOrUpdate(const std::vector<std::string>& keys,
                                               absl::string_view value, int32_t count,
                                               bool modified) {
  return InsertOrUpdate(keys, std::vector<int32_t>(keys.size(), kDefaultLanguageId), value, count,
                        modified, /*full_key=*/true);
}

// Without key strings, the keys are generated from the value itself. The result covers those keys
// only; whether the target entry was stored does not show in it.
bool MutableDictionaryAccessor::InsertOrUpdate(absl::string_view value, int32_t count,
                                               bool modified) {
  WriterLock lock(mutex_);
  if (!Accepts(value) || count < 0) return false;
  const std::vector<ScoredKey> scored = key_generator_->GenerateForValue(value);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  const bool result = InsertOrUpdate(scored, value, count, modified);
  std::string target;
  if (store_target_key_ && GetTargetTokenEncodedKey(value, &target)) {
    held->InsertOrUpdate(target, value, count, modified, /*complete_key=*/false,
                         /*target_key=*/true, MutableDictionaryEntry::FUZZY);
  }
  return result;
}

// Shared body of AddCount and DecreaseCount, which differ in the dictionary method called and in
// the result when no key is generated. A count of 0 succeeds without touching the dictionary.
bool MutableDictionaryAccessor::ChangeCount(bool decrease, const std::vector<std::string>& keys,
                                            const std::vector<int32_t>& language_ids,
                                            absl::string_view value, int32_t count,
                                            bool full_key) {
  WriterLock lock(mutex_);
  if (!Accepts(value) || count < 0) return false;
  if (count == 0) return true;
  const auto change = decrease ? &UserDictionary::DecreaseCount : &UserDictionary::AddCount;
  const std::vector<ScoredKey> scored =
      key_generator_->GenerateForInitialKey(keys, language_ids, value, full_key);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  // Adding needs a key to succeed; decreasing only needs none to fail.
  bool key_result = decrease;
  for (const ScoredKey& key : scored) {
    // Each key changes by its scaled share: a change of 10 over scores 1 and 0.25 moves the counts
    // by 10 and 2.
    key_result = (held->*change)(EncodeKey(key.tokens), value, ScaledCount(key.score, count),
                                 key.all_complete, /*target_key=*/false, key.expansion_type);
    // The first failure ends the loop, but changes already made to earlier keys stay, and the
    // target key below is still handled.
    if (!key_result) break;
  }
  bool target_result = false;
  std::string target;
  if (store_target_key_ && GetTargetTokenEncodedKey(value, &target)) {
    target_result = (held->*change)(
        target, value, count, /*complete_key=*/false, /*target_key=*/true,
        keys.empty() ? MutableDictionaryEntry::UNDEFINED : MutableDictionaryEntry::FUZZY);
  }
  // With no key strings the answer rests on the target key, so it is false when target keys are
  // not stored, even for a decrease.
  return keys.empty() ? target_result : key_result;
}

bool MutableDictionaryAccessor::AddCount(const std::vector<std::string>& keys,
                                         const std::vector<int32_t>& language_ids,
                                         absl::string_view value, int32_t count, bool full_key) {
  return ChangeCount(/*decrease=*/false, keys, language_ids, value, count, full_key);
}

bool MutableDictionaryAccessor::AddCount(const std::vector<std::string>& keys,
                                         absl::string_view value, int32_t count) {
  return AddCount(keys, std::vector<int32_t>(keys.size(), kDefaultLanguageId), value, count,
                  /*full_key=*/true);
}

bool MutableDictionaryAccessor::DecreaseCount(const std::vector<std::string>& keys,
                                              const std::vector<int32_t>& language_ids,
                                              absl::string_view value, int32_t count) {
  return ChangeCount(/*decrease=*/true, keys, language_ids, value, count, /*full_key=*/true);
}

bool MutableDictionaryAccessor::DecreaseCount(const std::vector<std::string>& keys,
                                              absl::string_view value, int32_t count) {
  return DecreaseCount(keys, std::vector<int32_t>(keys.size(), kDefaultLanguageId), value, count);
}

// Acts on a single entry: the one under the unexpanded key or, without key strings, the one under
// the target key. Entries under expanded keys keep their modified flag.
bool MutableDictionaryAccessor::MarkAsUnmodified(const std::vector<std::string>& keys,
                                                 const std::vector<int32_t>& language_ids,
                                                 absl::string_view value) {
  WriterLock lock(mutex_);
  if (!Accepts(value)) return false;
  std::string key;
  if (!keys.empty()) {
    const std::vector<ScoredKey> scored =
        key_generator_->GenerateWithoutExpansion(keys, language_ids);
    // Anything but exactly one unexpanded key is refused, as there would be no single entry to
    // mark.
    if (scored.size() != 1) return false;
    key = EncodeKey(scored[0].tokens);
  } else if (!store_target_key_ || !GetTargetTokenEncodedKey(value, &key)) {
    return false;
  }
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  return held->MarkAsUnmodified(key, value);
}

bool MutableDictionaryAccessor::MarkAsUnmodified(const std::vector<std::string>& keys,
                                                 absl::string_view value) {
  return MarkAsUnmodified(keys, std::vector<int32_t>(keys.size(), kDefaultLanguageId), value);
}

// `&=` does not short-circuit, so a key that cannot be removed does not keep the later ones from
// being tried. No keys at all counts as failure. The caller holds the dictionary's writer lock.
bool MutableDictionaryAccessor::Remove(absl::Span<const ScoredKey> scored_keys,
                                       absl::string_view value) {
  if (scored_keys.empty()) return false;
  bool all = true;
  UserDictionary* held = dictionary();
  for (const ScoredKey& key : scored_keys) all &= held->Remove(EncodeKey(key.tokens), value);
  return all;
}

bool MutableDictionaryAccessor::Remove(const std::vector<std::string>& keys,
                                       const std::vector<int32_t>& language_ids,
                                       absl::string_view value) {
  WriterLock lock(mutex_);
  if (!Accepts(value)) return false;
  // Must come before the dictionary is locked below, because RemoveLocked takes that mutex itself.
  if (keys.empty()) return RemoveLocked(value);
  const std::vector<ScoredKey> own = key_generator_->GenerateWithoutExpansion(keys, language_ids);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  // The result is that of the unexpanded key alone. The expanded keys are removed next with their
  // result dropped, since some of them may have no entry or may repeat the key just removed.
  const bool result = Remove(own, value);
  Remove(key_generator_->GenerateForInitialKey(keys, language_ids, value, /*full_key=*/true),
         value);
  return result;
}

bool MutableDictionaryAccessor::Remove(const std::vector<std::string>& keys,
                                       absl::string_view value) {
  return Remove(keys, std::vector<int32_t>(keys.size(), kDefaultLanguageId), value);
}

bool MutableDictionaryAccessor::Remove(absl::string_view value) {
  WriterLock lock(mutex_);
  if (!Accepts(value)) return false;
  return RemoveLocked(value);
}

// Removes the value under each key it is found with. The caller holds mutex_ exclusively but not
// the dictionary's mutex, which is taken here twice: shared to collect the keys, then exclusively
// to remove them.
bool MutableDictionaryAccessor::RemoveLocked(absl::string_view value) {
  UserDictionary* held = dictionary();
  std::vector<std::string> keys;
  {
    absl::ReaderMutexLock dictionary_lock(held->mutex());
    // The inner scope destroys the iterator before anything is removed, so no traversal is open
    // while the entries change.
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
        held->GetTraverseByEntryValueIterator(DictionaryInterface::kExactMatch));
    if (it == nullptr || !it->Push(value)) return false;
    for (; !it->Done(); it->Next()) {
      std::string key;
      if (it->GetKey(&key)) keys.push_back(std::move(key));
    }
  }
  if (keys.empty()) return false;
  absl::WriterMutexLock dictionary_lock(held->mutex());
  // The dictionary is unlocked for a moment between the two steps, so another holder may already
  // have removed a key. The single results are therefore ignored, and true means that at least one
  // key was found.
  for (const std::string& key : keys) held->Remove(key, value);
  return true;
}

bool MutableDictionaryAccessor::Clear() {
  WriterLock lock(mutex_);
  if (!enabled_) return false;
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  if (!held->Clear()) return false;
  // Written again after the clear, so that the emptied dictionary carries the version this
  // accessor runs with.
  held->SetVersion(version_);
  return true;
}

// Copies by saving the dictionary to memory and loading the image into a new model of the same
// class. Returns null if any step fails. It does not lock mutex_, which DuplicateDictionary
// already holds when it calls.
std::unique_ptr<UserDictionary> MutableDictionaryAccessor::CopyMutableDictionary() const {
  if (!enabled_) return nullptr;
  const UserDictionary* held = dictionary();
  MemoryChunk image;
  {
    MemoryChunkStoragePersister persister(&image);
    absl::ReaderMutexLock dictionary_lock(held->mutex());
    if (!held->Persist(&persister)) return nullptr;
  }
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(held->GetClassName());
  auto* copy = dynamic_cast<UserDictionary*>(model.get());
  if (copy == nullptr) return nullptr;
  // Both the returned status and the model's own load status must be good, so a copy that loaded
  // only in part is not handed out.
  if (!copy->LoadFromMemoryChunk(image, "").ok() || !copy->last_load_status().ok()) {
    return nullptr;
  }
  // `copy` points to the same object, so ownership passes from one pointer to the other with
  // nothing in between that could fail.
  model.release();
  return std::unique_ptr<UserDictionary>(copy);
}

// Wraps the model in a new reference-counted holder and lets go of the previous one. Pointers
// obtained from dictionary() earlier must not be used after this.
void MutableDictionaryAccessor::Hold(std::unique_ptr<UserDictionary> model) {
  dictionary_.reset(new TaggedRefcountedPtr<DataModelInterface>(model.release()));
}

// Detaches the accessor from the shared dictionary: later edits go to the private copy, and
// refreshes no longer reload it from the data manager.
bool MutableDictionaryAccessor::DuplicateDictionary() {
  WriterLock lock(mutex_);
  if (!enabled_) return false;
  std::unique_ptr<UserDictionary> copy = CopyMutableDictionary();
  if (copy == nullptr) {
    // After a failed copy the accessor is disabled, so edits meant for a private copy do not reach
    // the shared dictionary. The next refresh can enable it again.
    enabled_ = false;
    return false;
  }
  Hold(std::move(copy));
  RefreshDictionaryProperties();
  owns_dictionary_ = true;
  return true;
}

// Builds the new dictionary completely before it replaces the held one, so a failure at any step
// leaves the old one in place. The class is that of the held dictionary, or else the one from the
// setting. The caller holds mutex_ exclusively.
bool MutableDictionaryAccessor::InternalNewEmptyDictionary() {
  std::unique_ptr<DataModelInterface> model;
  if (const UserDictionary* held = dictionary(); held != nullptr) {
    model = RegistererModelFactory<DataModelInterface>::CreateByTypeName(held->GetClassName());
  }
  if (model == nullptr) {
    model = RegistererModelFactory<DataModelInterface>::CreateByTypeName(
        GetUserDictionaryClassNameFromSetting());
  }
  auto* created = dynamic_cast<UserDictionary*>(model.get());
  if (created == nullptr) return false;
  model.release();
  std::unique_ptr<UserDictionary> empty(created);
  proto::LoadOption option;
  option.set_token_category(token_dictionary_manager_->GetCategory());
  option.set_with_payload_encoder(true);
  if (!empty->Initialize(option)) return false;
  // The property comes from the setting, not from the old dictionary, as there are no stored keys
  // to stay compatible with. It is saved in the new dictionary, where RefreshDictionaryProperties
  // will read it back.
  internal::proto::DictionaryPropertyProto property = GetPropertyFromSetting();
  MemoryChunk chunk;
  if (!dictionary_utils::SerializeDictionaryPropertyToMemoryChunk(property, &chunk)) {
    LOG(ERROR) << "Failed to set property chunk for new dictionary.";
    return false;
  }
  empty->SetPropertyPayload(chunk);
  empty->SetVersion(version_);
  // property_ changes together with the dictionary, so that keys encoded from now on match the
  // payload just stored.
  property_ = std::move(property);
  Hold(std::move(empty));
  owns_dictionary_ = true;
  return true;
}

bool MutableDictionaryAccessor::NewEmptyDictionary() {
  // The setting refresh runs under the lock too, so that the setting
  // change it may apply never overlaps another call.
  WriterLock lock(mutex_);
  setting_client_->RefreshSetting();
  if (!InternalNewEmptyDictionary()) return false;
  // Sets enabled_ and creates or updates the key generator, which the new dictionary needs before
  // it can take edits.
  InternalRefreshData();
  return true;
}

// Takes no lock on mutex_: the methods here that refresh the settings already hold it exclusively,
// and it is not recursive. A setting that does not parse leaves the previous values in force.
void MutableDictionaryAccessor::OnSettingChanged(proto::SettingType /*setting_type*/,
                                                 const std::string& serialized_setting) {
  proto::MutableDictionaryAccessorSetting setting;
  if (!setting.ParseFromString(serialized_setting)) return;
  negligible_target_chars_ = setting.negligible_target_chars();
  skip_reverse_initial_ = setting.skip_reverse_initial();
  // There may be no generator yet; InternalRefreshData passes these values on when it creates one.
  if (key_generator_ != nullptr) {
    key_generator_->SetNegligibleTargetChars(negligible_target_chars_);
    key_generator_->set_skip_reverse_initial(skip_reverse_initial_);
  }
  store_target_key_ = setting.store_target_key();
  max_value_length_ = setting.max_value_length();
  // A dictionary without a usable property payload takes its token order from this setting, so
  // property_ is worked out again.
  RefreshDictionaryProperties();
}

}  // namespace i18n_input::engine::hmm
