/*
 * Keeps serialized settings in one map behind a mutex and hands out reference-counted holders to
 * them. Enrolling puts a new holder in place of the old one instead of changing its bytes, so a
 * client that still has the old holder keeps reading the same value. A scheme is parsed first,
 * then split by a fixed field table into map entries, one per setting it has and engine id it
 * applies to. The public methods take the mutex and call the Internal ones, which must not call
 * back into them, because std::mutex is not recursive.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

#include <glog/logging.h>

#include <vector>

#include "absl/strings/str_cat.h"
#include "google/protobuf/message_lite.h"
#include "i18n/input/engine/hmm/internal/storage/proto_bytes.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using proto::SettingScheme;

// Scheme field N is stored under setting type N + 18.
constexpr int kSettingTypeOffset = 18;

// The sub-setting of a scheme field, or null when the field is absent.
using SubSetting = const google::protobuf::MessageLite* (*)(const SettingScheme&);

// One row of the table that splits a scheme. The setting type is computed from the number, so a
// row needs no type of its own.
struct SchemeField {
  int number;
  // The result points into the scheme passed in and is valid only while that scheme lives and is
  // not changed.
  SubSetting get;
};

// EnrollSettingScheme sees a scheme only through these rows: a sub-setting without one is neither
// stored nor withdrawn, so a new scheme field needs a row too.
const std::vector<SchemeField>& SchemeFields() {
// Both spellings must name the same field, or a setting lands under the type of another. The cast
// makes the lambda return a MessageLite pointer; without it the deduced return type would be the
// concrete message and the lambda would not convert to SubSetting.
#define FIELD(camel, name)                                                                \
  SchemeField {                                                                           \
    SettingScheme::k##camel##FieldNumber, [](const SettingScheme& scheme) {               \
      return scheme.has_##name() ? static_cast<const google::protobuf::MessageLite*>(    \
                                       &scheme.name())                                    \
                                 : nullptr;                                               \
    }                                                                                     \
  }
  // Built on first use, which C++ guards against concurrent callers, and never deleted, so the
  // table stays usable during static destruction.
  static const std::vector<SchemeField>* const fields = new std::vector<SchemeField>{
      FIELD(TokenDictionaryDataSetting, token_dictionary_data_setting),
      FIELD(TokenExpanderDataSetting, token_expander_data_setting),
      FIELD(DecodingDictionaryDataSetting, decoding_dictionary_data_setting),
      FIELD(PredictionDictionaryDataSetting, prediction_dictionary_data_setting),
      FIELD(LanguageModelDataSetting, language_model_data_setting),
      FIELD(ContextModelSetting, context_model_setting),
      FIELD(TwiddlerDataSetting, twiddler_data_setting),
      FIELD(PhoneticMappingsSetting, phonetic_mappings_setting),
      FIELD(DecoderSetting, decoder_setting),
      FIELD(PredictionLanguageModelDataSetting, prediction_language_model_data_setting),
      FIELD(GenerationModelSetting, generation_model_setting),
      FIELD(MutableDictionaryAccessorSetting, mutable_dictionary_accessor_setting),
      FIELD(ForwardTokenDictionaryDataSetting, forward_token_dictionary_data_setting),
      FIELD(GestureDecoderSetting, gesture_decoder_setting),
      FIELD(EmojiDictionaryDataSetting, emoji_dictionary_data_setting),
      FIELD(PredictionLstmModelDataSetting, prediction_lstm_model_data_setting),
      FIELD(GestureLstmModelDataSetting, gesture_lstm_model_data_setting),
      FIELD(KeyboardLayoutSetting, keyboard_layout_setting),
      FIELD(TouchSpatialDecoderSetting, touch_spatial_decoder_setting),
      FIELD(StringInputLstmModelDataSetting, string_input_lstm_model_data_setting),
      FIELD(Seq2SeqInputDecoderSetting, seq2seq_input_decoder_setting),
      FIELD(BlacklistDataSetting, blacklist_data_setting),
      FIELD(VersionSetting, version_setting),
      FIELD(TokenLanguageModelDataSetting, token_language_model_data_setting),
      FIELD(RerankLstmModelDataSetting, rerank_lstm_model_data_setting),
      FIELD(AnnotationDictionaryDataSetting, annotation_dictionary_data_setting),
      FIELD(PredictionNgramModelDataSetting, prediction_ngram_model_data_setting),
  };
#undef FIELD
  return *fields;
}

}  // namespace

// An empty version adds no "#", so the versioned methods then act on the plain engine id. The
// parts are not escaped: "e" with version "7" and "e#7" without one give the same id.
std::string SettingManagerInterface::GetVersionedEngineID(absl::string_view engine_id,
                                                          absl::string_view version) {
  return version.empty() ? std::string(engine_id) : absl::StrCat(engine_id, "#", version);
}

bool SettingManagerInterface::IsSettingVersionEnrolled(absl::string_view engine_id,
                                                       absl::string_view user_id,
                                                       absl::string_view version,
                                                       int setting_type) {
  return IsSettingEnrolled(GetVersionedEngineID(engine_id, version), user_id, setting_type);
}

bool SettingManagerInterface::WithdrawSettingVersion(absl::string_view engine_id,
                                                     absl::string_view user_id,
                                                     absl::string_view version, int setting_type) {
  return WithdrawSetting(GetVersionedEngineID(engine_id, version), user_id, setting_type);
}

// The versioned id is looked up like any other engine id. In SettingManager the default user is
// therefore tried under that same id, and settings of the unversioned engine do not stand in.
SettingHolder* SettingManagerInterface::RefAndGetSettingVersion(absl::string_view engine_id,
                                                                absl::string_view user_id,
                                                                absl::string_view version,
                                                                int setting_type) {
  return RefAndGetSetting(GetVersionedEngineID(engine_id, version), user_id, setting_type);
}

// Does not tag the holders obsolete, unlike a withdrawal: a client that outlives the manager sees
// its setting as still current.
SettingManager::~SettingManager() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& setting : settings_) setting.second->DecRef();
  settings_.clear();
}

// Copies the views, so the key does not depend on the caller's buffers. The engine id sits at
// first.first, where GetEnrolledEngineIds reads it.
SettingManager::SettingKey SettingManager::GetSettingKey(absl::string_view engine_id,
                                                         absl::string_view user_id,
                                                         int setting_type) {
  return {{std::string(engine_id), std::string(user_id)}, setting_type};
}

bool SettingManager::EnrollSetting(absl::string_view engine_id, absl::string_view user_id,
                                   int setting_type, absl::string_view setting) {
  // Scheme types start above 18, so with this test no entry gets the unknown type, and
  // RefAndGetSetting finds nothing for it without a test of its own.
  if (setting_type == proto::UNKNOWN_SETTING_TYPE) return false;
  std::lock_guard<std::mutex> lock(mu_);
  InternalEnrollSetting(GetSettingKey(engine_id, user_id, setting_type), setting);
  return true;
}

void SettingManager::InternalEnrollSetting(const SettingKey& key, absl::string_view setting) {
  // A new key gets a null pointer here, which tells a first enrollment from a replacement. The
  // reference lets the last line fill the same slot without a second lookup.
  SettingHolder*& holder = settings_[key];
  if (holder != nullptr) {
    // Tag before DecRef: the map may own the last reference, and the holder must not be touched
    // after that is gone.
    holder->set_tag(SettingHolder::kObsoleteTag);
    holder->DecRef();
  }
  // The new holder starts with one reference, which belongs to the map. The bytes are copied, so
  // the caller's view may end after the call.
  holder = new SettingHolder(new std::string(setting));
}

bool SettingManager::EnrollSettingScheme(absl::string_view engine_id, absl::string_view user_id,
                                         absl::string_view setting_scheme) {
  SettingScheme scheme;
  // Parsing comes before the lock and before any change to the map, so a bad scheme leaves the
  // stored settings as they were.
  if (!ParseFromBytes(setting_scheme, &scheme)) {
    LOG(ERROR) << "Parsing from setting scheme failed.";
    return false;
  }
  std::vector<std::string> engine_ids;
  const proto::VersionSetting& version = scheme.version_setting();
  // For engine "e", version "2" gives just "e#2", and with also_unversioned both "e" and "e#2"; an
  // empty or absent version gives "e". An id left out is not touched at all, so its earlier
  // settings stay.
  if (!scheme.has_version_setting() || version.version().empty() || version.also_unversioned()) {
    engine_ids.emplace_back(engine_id);
  }
  if (scheme.has_version_setting() && !version.version().empty()) {
    engine_ids.push_back(GetVersionedEngineID(engine_id, version.version()));
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& id : engine_ids) {
    for (const SchemeField& field : SchemeFields()) {
      // The version setting, field 24, goes under type 24 + 18 = 42, for example.
      const SettingKey key = GetSettingKey(id, user_id, field.number + kSettingTypeOffset);
      const google::protobuf::MessageLite* setting = field.get(scheme);
      // Presence decides, not content: a sub-setting that is present but empty is stored as an
      // empty string, not withdrawn.
      if (setting != nullptr) {
        // The same scheme gives the same bytes, so that clients see no
        // change where there is none.
        InternalEnrollSetting(key, SerializeDeterministically(*setting));
      } else {
        InternalWithdrawSetting(key);
      }
    }
  }
  return true;
}

bool SettingManager::IsSettingEnrolled(absl::string_view engine_id, absl::string_view user_id,
                                       int setting_type) {
  if (setting_type == proto::UNKNOWN_SETTING_TYPE) return false;
  std::lock_guard<std::mutex> lock(mu_);
  return settings_.contains(GetSettingKey(engine_id, user_id, setting_type));
}

bool SettingManager::WithdrawSetting(absl::string_view engine_id, absl::string_view user_id,
                                     int setting_type) {
  if (setting_type == proto::UNKNOWN_SETTING_TYPE) return false;
  std::lock_guard<std::mutex> lock(mu_);
  InternalWithdrawSetting(GetSettingKey(engine_id, user_id, setting_type));
  return true;
}

// An absent key is no error, which lets EnrollSettingScheme call this for every field the scheme
// lacks without looking first.
void SettingManager::InternalWithdrawSetting(const SettingKey& key) {
  auto it = settings_.find(key);
  if (it == settings_.end()) return;
  // The same order as on replacement: tag, release, then drop the map's pointer, all under one
  // hold, so no lookup can meet a released holder.
  it->second->set_tag(SettingHolder::kObsoleteTag);
  it->second->DecRef();
  settings_.erase(it);
}

SettingHolder* SettingManager::RefAndGetSetting(absl::string_view engine_id,
                                                absl::string_view user_id, int setting_type) {
  std::lock_guard<std::mutex> lock(mu_);
  return InternalRefAndGetSetting(engine_id, user_id, setting_type);
}

// Calls itself for the default user, not RefAndGetSetting, which would lock mu_ a second time.
SettingHolder* SettingManager::InternalRefAndGetSetting(absl::string_view engine_id,
                                                        absl::string_view user_id,
                                                        int setting_type) {
  auto it = settings_.find(GetSettingKey(engine_id, user_id, setting_type));
  if (it != settings_.end()) {
    // The caller's reference is added while mu_ is held. Otherwise a withdrawal on another thread
    // could release the last one between the lookup and this line.
    it->second->IncRef();
    return it->second;
  }
  // Ends the recursion: the second call has the default user, so there are at most two lookups.
  if (user_id == kDefaultUserId) return nullptr;
  return InternalRefAndGetSetting(engine_id, kDefaultUserId, setting_type);
}

std::set<std::string> SettingManager::GetEnrolledEngineIds() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::set<std::string> ids;
  // An engine has one entry per user and setting type; the set folds these into one id and sorts
  // them. The ids are copies, usable after the lock is released.
  for (const auto& setting : settings_) ids.insert(setting.first.first.first);
  return ids;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
