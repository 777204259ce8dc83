/*
 * Runs setting clients against a real SettingManager and records what reaches the delegate. The
 * fixture subscribes one client to three types, and a counting manager shows how many fetches each
 * refresh costs. Together the tests separate three things: whether a setting was fetched, whether
 * its holder was replaced, and whether its bytes changed. Only the last should reach the delegate.
 * A final test builds its own client to check versioned engine ids and the release of references.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Keeps the reported changes in call order and counts the closing calls, so a test can check both
// the order of types and that AfterSettingsChanged ran once per changing refresh. Clear starts a
// new step.
class RecordingDelegate : public SettingDelegate {
 public:
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override {
    changes.emplace_back(type, setting);
  }
  void AfterSettingsChanged() override { ++after; }

  void Clear() {
    changes.clear();
    after = 0;
  }

  std::vector<std::pair<proto::SettingType, std::string>> changes;
  int after = 0;
};

// Counts the fetches its clients make.
class CountingSettingManager : public SettingManager {
 public:
  SettingHolder* RefAndGetSetting(absl::string_view engine_id, absl::string_view user_id,
                                  int setting_type) override {
    // Counted even when the manager has nothing for the type, so a fetch that returns null shows
    // up too.
    ++fetches;
    return SettingManager::RefAndGetSetting(engine_id, user_id, setting_type);
  }
  int fetches = 0;
};

// The client walks its types in this order, and the expected change lists below rely on it.
constexpr proto::SettingType kTypes[] = {proto::DECODER_SETTING, proto::VERSION_SETTING,
                                         proto::LANGUAGE_MODEL_DATA_SETTING};

class SettingClientTest : public ::testing::Test {
 protected:
  SettingClientTest() : client_(&manager_, "e", "u", kTypes, 3, &delegate_) {}

  void EnrollScheme(const proto::SettingScheme& scheme) {
    // A failed ASSERT returns only from this helper; the calling test carries on.
    ASSERT_TRUE(manager_.EnrollSettingScheme("e", "u", scheme.SerializeAsString()));
  }

  CountingSettingManager manager_;
  RecordingDelegate delegate_;
  // Declared last so that it is destroyed first: its destructor releases holders, and it points to
  // the manager and the delegate above.
  SettingClient client_;
};

TEST_F(SettingClientTest, FirstRefreshReportsWhatIsThereThenNothing) {
  proto::SettingScheme scheme;
  scheme.mutable_decoder_setting()->set_viterbi_nbest(3);
  // Calling the mutable accessor marks the message as present even though no field is set.
  scheme.mutable_language_model_data_setting();  // present, empty bytes
  EnrollScheme(scheme);
  EXPECT_EQ(client_.GetSetting(proto::DECODER_SETTING), nullptr);  // nothing fetched yet

  EXPECT_TRUE(client_.RefreshSetting());
  // Only the decoder setting is reported. The language model setting is fetched and held, but its
  // empty bytes equal the nothing held before, so it is no change.
  EXPECT_THAT(delegate_.changes,
              ElementsAre(Pair(proto::DECODER_SETTING, scheme.decoder_setting().SerializeAsString())));
  EXPECT_EQ(delegate_.after, 1);
  // One fetch per subscribed type, including the version setting that the scheme lacks.
  EXPECT_EQ(manager_.fetches, 3);
  ASSERT_NE(client_.GetSetting(proto::LANGUAGE_MODEL_DATA_SETTING), nullptr);
  EXPECT_EQ(*client_.GetSetting(proto::LANGUAGE_MODEL_DATA_SETTING), "");
  EXPECT_EQ(client_.GetSetting(proto::VERSION_SETTING), nullptr);
  EXPECT_EQ(client_.GetSetting(proto::GENERATION_MODEL_SETTING), nullptr);  // not subscribed

  // Held settings that are not obsolete are not fetched again; the missing
  // one is, and is still missing.
  delegate_.Clear();
  EXPECT_FALSE(client_.RefreshSetting());
  EXPECT_THAT(delegate_.changes, IsEmpty());
  EXPECT_EQ(delegate_.after, 0);
  // Three fetches from the first refresh plus one for the version setting, whose holder is still
  // null.
  EXPECT_EQ(manager_.fetches, 4);
}

TEST_F(SettingClientTest, ObsoleteSettingsAreFetchedAndOnlyChangesReported) {
  proto::SettingScheme scheme;
  scheme.mutable_decoder_setting()->set_viterbi_nbest(3);
  // Map entries, which a plain write of the message puts in a different order
  // each time.
  auto* pairs = scheme.mutable_decoder_setting()
                    ->mutable_corrector_setting()
                    ->mutable_correction_model_setting()
                    ->mutable_misorder_pairs();
  // Adds 26 entries, from "a" to "aa" through "z" to "zz".
  for (char c = 'a'; c <= 'z'; ++c) (*pairs)[std::string(1, c)] = std::string(2, c);
  scheme.mutable_version_setting()->set_also_unversioned(true);
  EnrollScheme(scheme);
  client_.RefreshSetting();
  // A reference of the test's own keeps the first holder from being reused.
  ScopedTaggedRefcountedPtr<std::string> decoder(client_.FindSettingPtr(proto::DECODER_SETTING));
  decoder->IncRef();
  delegate_.Clear();

  // The same bytes again: new holders, no change.
  EnrollScheme(scheme);
  EXPECT_FALSE(client_.RefreshSetting());
  // A different holder proves that the setting was really fetched again; without this, the absence
  // of changes could just mean that nothing was refreshed.
  EXPECT_NE(client_.FindSettingPtr(proto::DECODER_SETTING), decoder.get());
  EXPECT_THAT(delegate_.changes, IsEmpty());
  EXPECT_EQ(delegate_.after, 0);

  // A scheme without the decoder setting withdraws it: reported as empty.
  proto::SettingScheme without_decoder;
  // The version setting stays present but loses also_unversioned, so its bytes change as well and
  // it is reported after the decoder setting.
  without_decoder.mutable_version_setting()->set_version("");
  EnrollScheme(without_decoder);
  EXPECT_TRUE(client_.RefreshSetting());
  EXPECT_THAT(delegate_.changes,
              ElementsAre(Pair(proto::DECODER_SETTING, ""),
                          Pair(proto::VERSION_SETTING,
                               without_decoder.version_setting().SerializeAsString())));
  EXPECT_EQ(delegate_.after, 1);
  // A withdrawn setting leaves a null holder, not a holder of empty bytes.
  EXPECT_EQ(client_.FindSettingPtr(proto::DECODER_SETTING), nullptr);
}

TEST_F(SettingClientTest, ResetUserIdFetchesEverythingAgain) {
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "for u"));
  ASSERT_TRUE(manager_.EnrollSetting("e", kDefaultUserId, proto::DECODER_SETTING, "default"));
  client_.RefreshSetting();
  delegate_.Clear();
  // Zeroed so that the count below covers the reset alone.
  manager_.fetches = 0;

  // The same user again: all three types are fetched although the decoder holder is current, and
  // equal bytes make the result false.
  EXPECT_FALSE(client_.ResetUserId("u"));
  EXPECT_EQ(manager_.fetches, 3);
  EXPECT_THAT(delegate_.changes, IsEmpty());

  // Another user without settings of its own falls back to the default user.
  EXPECT_TRUE(client_.ResetUserId("v"));
  // The bytes go from "for u" to "default". The other two types have nothing under either user, so
  // they are not reported.
  EXPECT_THAT(delegate_.changes, ElementsAre(Pair(proto::DECODER_SETTING, "default")));
  EXPECT_EQ(delegate_.after, 1);
}

TEST(SettingClientVersionTest, SubscribesUnderTheVersionedEngineId) {
  SettingManager manager;
  // Different bytes under "e#3" and "e" show which engine id the client asked for.
  manager.EnrollSetting("e#3", "u", proto::DECODER_SETTING, "three");
  manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "bare");
  RecordingDelegate delegate;
  const proto::SettingType types[] = {proto::DECODER_SETTING};
  // Declared outside the block so that the count can be read after the client is destroyed.
  SettingHolder* held = nullptr;
  {
    SettingClient client(&manager, "e", "u", "3", types, 1, &delegate);
    EXPECT_TRUE(client.RefreshSetting());
    EXPECT_THAT(delegate.changes, ElementsAre(Pair(proto::DECODER_SETTING, "three")));
    held = client.FindSettingPtr(proto::DECODER_SETTING);
    // One of the two references is the client's; the other keeps the holder alive for the check
    // after the block.
    EXPECT_EQ(held->ref_count(), 2);
  }
  // The client released its reference.
  EXPECT_EQ(held->ref_count(), 1);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
