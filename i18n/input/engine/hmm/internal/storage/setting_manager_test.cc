/*
 * Checks the setting manager through its public methods: how schemes are split and versioned, what
 * replacing and withdrawing do to holders already handed out, and when the default user stands in.
 * Most tests share a fixture whose helpers wrap each returned holder in a scoped pointer, so the
 * reference added for the caller is given back. Reference counts and obsolete tags are read from
 * holders kept across a change, since the map no longer leads to them afterwards.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

#include <glog/logging.h>

#include <map>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/full_schemes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using testing_models::Wire;

using ScopedSetting = ScopedTaggedRefcountedPtr<std::string>;

// GoogleTest builds a new fixture for each test, so every test starts with an empty manager.
class SettingManagerTest : public ::testing::Test {
 protected:
  // The scoped pointer takes over the reference that RefAndGetSetting added and adds none itself,
  // which the exact counts below rely on.
  ScopedSetting Get(const std::string& engine_id, const std::string& user_id, int type) {
    return ScopedSetting(manager_.RefAndGetSetting(engine_id, user_id, type));
  }
  // The bytes stored for the key (after the fallback user); "<none>" when none.
  std::string Bytes(const std::string& engine_id, const std::string& user_id, int type) {
    ScopedSetting setting = Get(engine_id, user_id, type);
    return setting != nullptr ? *setting->get() : "<none>";
  }

  SettingManager manager_;
};

// The engine id is not checked: an empty one with version "2" still gives "#2".
TEST(SettingManagerInterfaceTest, VersionedEngineIds) {
  EXPECT_EQ(SettingManagerInterface::GetVersionedEngineID("zh-t-i0", ""), "zh-t-i0");
  EXPECT_EQ(SettingManagerInterface::GetVersionedEngineID("zh-t-i0", "2"), "zh-t-i0#2");
  EXPECT_EQ(SettingManagerInterface::GetVersionedEngineID("", "2"), "#2");
}

// Field N of a scheme is stored, as the bytes of its sub-message, under
// setting type N + 18; the scheme's version setting (field 24, flag set)
// puts everything under both engine ids.
TEST_F(SettingManagerTest, SchemeFieldsAreStoredUnderTheirSettingTypes) {
  ASSERT_TRUE(manager_.EnrollSettingScheme("e", "u", testing_models::FullSettingScheme().str()));
  const std::map<int, Wire> sub_settings = testing_models::FullSubSettings();
  // One sub-setting for each row of the manager's field table. The exact count keeps the loop
  // below from passing on a shorter list.
  ASSERT_EQ(sub_settings.size(), 27u);
  for (const std::string engine_id : {"e", "e#s1"}) {
    for (const auto& sub_setting : sub_settings) {
      SCOPED_TRACE(sub_setting.first);
      EXPECT_EQ(Bytes(engine_id, "u", sub_setting.first + 18), sub_setting.second.str());
    }
  }
  // Looks the decoder setting up by its enum name, which ties the sum N + 18 to the enum; the loop
  // alone would not notice if the two drifted apart.
  EXPECT_EQ(Bytes("e", "u", proto::DECODER_SETTING), testing_models::FullDecoderSetting().str());
  EXPECT_THAT(manager_.GetEnrolledEngineIds(), ElementsAre("e", "e#s1"));
}

// Each case enrolls one scheme for engine "e" and states whether its settings must then be found
// under "e" (bare) and under "e#2" (versioned).
TEST_F(SettingManagerTest, VersionSettingChoosesTheEngineIds) {
  const struct {
    const char* name;
    bool has_version_setting;
    const char* version;
    bool also_unversioned;
    bool bare;
    bool versioned;
  } kCases[] = {
      {"no version setting", false, "", false, true, false},
      {"version 2", true, "2", false, false, true},
      {"version 2, also unversioned", true, "2", true, true, true},
      {"empty version", true, "", false, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A manager per case, not the fixture's. The first case stores a decoder setting under "e",
    // and the second, which writes just to "e#2", would leave it there and fail its check.
    SettingManager manager;
    proto::SettingScheme scheme;
    scheme.mutable_decoder_setting()->set_viterbi_nbest(3);
    if (c.has_version_setting) {
      // Calling the mutable accessor makes the version setting present even when the version is
      // empty, as the last case needs.
      scheme.mutable_version_setting()->set_version(c.version);
      scheme.mutable_version_setting()->set_also_unversioned(c.also_unversioned);
    }
    ASSERT_TRUE(manager.EnrollSettingScheme("e", "u", scheme.SerializeAsString()));
    EXPECT_EQ(manager.IsSettingEnrolled("e", "u", proto::DECODER_SETTING), c.bare);
    EXPECT_EQ(manager.IsSettingVersionEnrolled("e", "u", "2", proto::DECODER_SETTING),
              c.versioned);
    // The version setting is itself stored as a setting. Under "e" it is expected in the third and
    // fourth cases: the first has none, and the second stores it under "e#2" alone.
    EXPECT_EQ(manager.IsSettingEnrolled("e", "u", proto::VERSION_SETTING),
              c.bare && c.has_version_setting);
  }
}

// A scheme replaces the whole set of settings of its (engine id, user id):
// what it lacks is withdrawn, and the holders handed out before are tagged
// obsolete while they keep their bytes. A present but empty sub-setting is
// stored as the empty string.
TEST_F(SettingManagerTest, SchemeReplacesTheSettingsOfItsKey) {
  proto::SettingScheme first;
  first.mutable_decoder_setting()->set_viterbi_nbest(3);
  first.mutable_language_model_data_setting()->add_data_id("lm");
  ASSERT_TRUE(manager_.EnrollSettingScheme("e", "u", first.SerializeAsString()));
  // These two holders are kept across the second scheme, one for a setting it drops and one for a
  // setting it repeats.
  ScopedSetting decoder = Get("e", "u", proto::DECODER_SETTING);
  ScopedSetting model = Get("e", "u", proto::LANGUAGE_MODEL_DATA_SETTING);
  ASSERT_NE(decoder, nullptr);
  ASSERT_NE(model, nullptr);
  // One reference is the map's and one is held here; after the withdrawal below, just the latter
  // is left.
  EXPECT_EQ(decoder->ref_count(), 2);

  proto::SettingScheme second;
  second.mutable_language_model_data_setting()->add_data_id("lm");
  // Sets no field, but the call alone makes the sub-setting present, so it is stored with no
  // bytes.
  second.mutable_generation_model_setting();
  ASSERT_TRUE(manager_.EnrollSettingScheme("e", "u", second.SerializeAsString()));
  EXPECT_TRUE(decoder->IsObsolete());
  EXPECT_EQ(decoder->ref_count(), 1);
  EXPECT_EQ(*decoder->get(), first.decoder_setting().SerializeAsString());
  EXPECT_FALSE(manager_.IsSettingEnrolled("e", "u", proto::DECODER_SETTING));
  // Enrolled again, even with the same bytes.
  EXPECT_TRUE(model->IsObsolete());
  EXPECT_EQ(Bytes("e", "u", proto::LANGUAGE_MODEL_DATA_SETTING), *model->get());
  EXPECT_TRUE(manager_.IsSettingEnrolled("e", "u", proto::GENERATION_MODEL_SETTING));
  EXPECT_EQ(Bytes("e", "u", proto::GENERATION_MODEL_SETTING), "");
}

TEST_F(SettingManagerTest, UnparsableSchemeChangesNothing) {
  // The bytes need not be a valid message, as EnrollSetting stores them unread.
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "kept"));
  // Must exist before the failing call, or the logged error would be missed.
  tools::LogCapture capture;
  EXPECT_FALSE(manager_.EnrollSettingScheme("e", "u", std::string("\x52\x05\x08", 3)));
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, "Parsing from setting scheme failed."));
  EXPECT_EQ(Bytes("e", "u", proto::DECODER_SETTING), "kept");
}

// The fallback belongs to RefAndGetSetting: "bob" gets the default user's bytes, yet
// IsSettingEnrolled denies that he has the setting.
TEST_F(SettingManagerTest, DefaultUserStandsInForLookupsOnly) {
  ASSERT_TRUE(manager_.EnrollSetting("e", kDefaultUserId, proto::DECODER_SETTING, "default"));
  ASSERT_TRUE(manager_.EnrollSetting("e", "alice", proto::DECODER_SETTING, "alice"));
  EXPECT_EQ(Bytes("e", "alice", proto::DECODER_SETTING), "alice");
  EXPECT_EQ(Bytes("e", "bob", proto::DECODER_SETTING), "default");
  EXPECT_FALSE(manager_.IsSettingEnrolled("e", "bob", proto::DECODER_SETTING));
  // Asking for the default user directly ends after one lookup, while "bob" below misses twice;
  // both yield null.
  EXPECT_EQ(Bytes("e", kDefaultUserId, proto::VERSION_SETTING), "<none>");
  EXPECT_EQ(Bytes("e", "bob", proto::VERSION_SETTING), "<none>");
  // The fallback changes the user and keeps the engine id, so another engine's settings are not
  // found.
  EXPECT_EQ(Bytes("other", "alice", proto::DECODER_SETTING), "<none>");
}

TEST_F(SettingManagerTest, EnrollAndWithdrawSingleSettings) {
  EXPECT_FALSE(manager_.EnrollSetting("e", "u", proto::UNKNOWN_SETTING_TYPE, "x"));
  EXPECT_FALSE(manager_.IsSettingEnrolled("e", "u", proto::UNKNOWN_SETTING_TYPE));
  EXPECT_FALSE(manager_.WithdrawSetting("e", "u", proto::UNKNOWN_SETTING_TYPE));
  EXPECT_TRUE(manager_.WithdrawSetting("e", "u", proto::DECODER_SETTING));  // not there

  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "one"));
  ScopedSetting held = Get("e", "u", proto::DECODER_SETTING);
  // Equal bytes are not compared: enrolling them again still makes a new holder and tags the old
  // one.
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "one"));
  EXPECT_TRUE(held->IsObsolete());
  ScopedSetting fresh = Get("e", "u", proto::DECODER_SETTING);
  // The old holder is still referenced here, so its address cannot have been reused and different
  // pointers mean different holders.
  EXPECT_NE(fresh.get(), held.get());
  EXPECT_FALSE(fresh->IsObsolete());

  EXPECT_TRUE(manager_.WithdrawSetting("e", "u", proto::DECODER_SETTING));
  EXPECT_TRUE(fresh->IsObsolete());
  EXPECT_EQ(*fresh->get(), "one");
  EXPECT_FALSE(manager_.IsSettingEnrolled("e", "u", proto::DECODER_SETTING));

  // Enrolled under an id written out by hand, then reached through the versioned methods, which
  // compose "e", "#" and "7" into the same key.
  ASSERT_TRUE(manager_.EnrollSetting("e#7", "u", proto::DECODER_SETTING, "seven"));
  EXPECT_TRUE(manager_.IsSettingVersionEnrolled("e", "u", "7", proto::DECODER_SETTING));
  ScopedSetting seven(manager_.RefAndGetSettingVersion("e", "u", "7", proto::DECODER_SETTING));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(*seven->get(), "seven");
  EXPECT_TRUE(manager_.WithdrawSettingVersion("e", "u", "7", proto::DECODER_SETTING));
  EXPECT_FALSE(manager_.IsSettingEnrolled("e#7", "u", proto::DECODER_SETTING));
}

// Twenty calls fill 16 keys, as "ko" is listed twice: four ids, two users, two types. In byte
// order the capital Z comes before the small letters, and "ko" before "ko#2", which it begins.
TEST_F(SettingManagerTest, EnrolledEngineIdsAreDistinctAndInByteOrder) {
  for (const char* engine_id : {"zh", "ko", "Zh", "ko#2", "ko"}) {
    for (const char* user_id : {"a", "b"}) {
      manager_.EnrollSetting(engine_id, user_id, proto::DECODER_SETTING, "d");
      manager_.EnrollSetting(engine_id, user_id, proto::VERSION_SETTING, "v");
    }
  }
  EXPECT_THAT(manager_.GetEnrolledEngineIds(), ElementsAre("Zh", "ko", "ko#2", "zh"));
}

// The manager's references go with it; the holders its callers own stay.
TEST(SettingManagerLifetimeTest, HoldersOutliveTheManager) {
  // Declared outside the inner block, so that it outlives the manager.
  ScopedSetting held;
  {
    SettingManager manager;
    manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "bytes");
    held.reset(manager.RefAndGetSetting("e", "u", proto::DECODER_SETTING));
    EXPECT_EQ(held->ref_count(), 2);
  }
  EXPECT_EQ(held->ref_count(), 1);
  // Destroying the manager is not a withdrawal, so the tag stays unset.
  EXPECT_FALSE(held->IsObsolete());
  EXPECT_EQ(*held->get(), "bytes");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
