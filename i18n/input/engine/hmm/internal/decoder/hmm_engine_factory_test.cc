/*
 * Tests of how the factory turns enrolled data and settings into engines, and of how it migrates
 * user dictionaries. The fixture writes model files and two schemes into a temporary directory and
 * enrols them with the factory's own data and setting managers, which the engines then draw on.
 * The tests change what lies beneath: they damage files, ask for an unknown engine id or enrol a
 * version setting, and then check what the factory returns and logs. Scheme files have to be
 * enrolled before an engine is asked for.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"

#include <filesystem>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/accessor_data.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace {

using testing::kFixtureEngineId;
using testing::kFixtureUserId;


// The tests share no state: gtest makes a new object, and with it a new directory and factory, for
// each one.
class HmmEngineFactoryTest : public ::testing::Test {
 protected:
  // The files must be on disk before the schemes that describe them are enrolled. The data scheme
  // gets dir_ as the place of its model files, while the setting scheme is bound to
  // kFixtureUserId, so engines have to be made for that user. A failed ASSERT here makes gtest
  // skip the test body.
  void SetUp() override {
    testing::EngineFixture fixture = testing::DefaultEngineFixture();
    ASSERT_TRUE(testing::WriteEngineFixture(dir_, &fixture).ok());
    ASSERT_TRUE(EnrollDataSchemeFromFile(dir_ + "/" + testing::kFixtureDataScheme,
                                         BINARY_SCHEME_FILE, dir_, factory_.GetDataManager()));
    ASSERT_TRUE(EnrollSettingSchemeFromFile(dir_ + "/" + testing::kFixtureSettingScheme,
                                            BINARY_SCHEME_FILE, "", kFixtureUserId,
                                            factory_.GetSettingManager()));
  }

  // The pointer taken here counts as a reference itself and is subtracted. The data manager's own
  // reference stays in the result, so callers compare with a count taken earlier, not with 0. A
  // model that cannot be fetched counts as 0.
  int LanguageModelReferences() {
    ScopedTaggedRefcountedPtr<DataModelInterface> model(
        factory_.GetDataManager()->RefAndGetDataModel(testing::kFixtureLanguageModel));
    return model == nullptr ? 0 : model->ref_count() - 1;
  }

  // Order matters: dir_ is initialized from temp_, and members are destroyed in reverse, so
  // factory_ and its models go while the directory object still exists.
  tools::TempDir temp_{"hmm_engine_factory"};
  const std::string dir_ = temp_.path().string();
  HmmEngineFactory factory_;
};

// Engines of one engine id hold one shared language model: each adds one
// reference to the data manager's instance, and a destroyed engine drops it.
TEST_F(HmmEngineFactoryTest, EnginesShareTheEnrolledLanguageModel) {
  // The baseline makes the test independent of references held elsewhere. With a baseline of 1 the
  // counts run 2 after the first engine, 3 after the second and 2 again once the second is
  // destroyed.
  const int before = LanguageModelReferences();
  auto first = factory_.CreateEngine(kFixtureEngineId, kFixtureUserId);
  ASSERT_TRUE(first->initialized());
  EXPECT_EQ(LanguageModelReferences(), before + 1);
  auto second = factory_.CreateEngine(kFixtureEngineId, kFixtureUserId);
  EXPECT_EQ(LanguageModelReferences(), before + 2);
  second.reset();
  EXPECT_EQ(LanguageModelReferences(), before + 1);
}

// An engine id without settings still gives an engine, which stays
// uninitialized and refuses input.
// An engine whose settings name a model that does not load is not made: the
// error names every such model with its file and what is wrong with it, and
// the file fixed, the next engine is made.
TEST_F(HmmEngineFactoryTest, EngineWhoseModelsDoNotLoadIsRefused) {
  // Two different failures are set up, a file cut to half its size and a file that is gone, to
  // show that the first bad model does not hide the second. The original bytes are read first so
  // that they can be put back.
  const std::string lm = dir_ + "/" + testing::kFixtureLanguageModel;
  const std::string dictionary = dir_ + "/" + testing::kFixtureDictionary;
  const std::string lm_bytes = tools::ReadFile(lm);
  const std::string dictionary_bytes = tools::ReadFile(dictionary);
  tools::WriteFile(lm, lm_bytes.substr(0, lm_bytes.size() / 2));
  std::filesystem::remove(dictionary);

  absl::StatusOr<std::unique_ptr<HmmEngine>> engine =
      factory_.CreateEngineOrError(kFixtureEngineId, kFixtureUserId);
  ASSERT_FALSE(engine.ok());
  // The code tells a caller that the state of the data is at fault; the details are in the
  // message. For the cut file it gives the size found on disk, half the original, and the reader
  // that refused it.
  EXPECT_EQ(engine.status().code(), absl::StatusCode::kFailedPrecondition);
  const std::string message(engine.status().message());
  EXPECT_THAT(message, ::testing::StartsWith("The engine xx-en cannot be created: "));
  EXPECT_THAT(message, ::testing::HasSubstr(absl::StrCat(
                           "The data model \"words.lm\" does not load: ", lm, " (",
                           lm_bytes.size() / 2, " bytes): [ArrayBigramModelReader] ")));
  EXPECT_THAT(message, ::testing::HasSubstr("The data model \"words.dict\" does not load: " +
                                            dictionary + ": the file does not exist"));
  // Each model once, however often the engine asked for it.
  EXPECT_EQ(message.find("words.lm"), message.rfind("words.lm\" does not load"));
  // CreateEngine has no status to return, so the same failure comes back as null.
  EXPECT_EQ(factory_.CreateEngine(kFixtureEngineId, kFixtureUserId), nullptr);

  // The files are restored under the same paths and nothing is enrolled again. A failed load must
  // therefore not be remembered by the data manager, or this second attempt would fail as well.
  tools::WriteFile(lm, lm_bytes);
  tools::WriteFile(dictionary, dictionary_bytes);
  engine = factory_.CreateEngineOrError(kFixtureEngineId, kFixtureUserId);
  ASSERT_TRUE(engine.ok()) << engine.status();
  EXPECT_TRUE((*engine)->initialized());
}

// Missing settings and broken models are told apart: here the pointer is not null but
// initialized() is false, so a caller of CreateEngine has to check both.
TEST_F(HmmEngineFactoryTest, EngineWithoutSettingsExists) {
  // The capture must be running before the engine is made, because the error is logged during
  // creation.
  tools::LogCapture log;
  auto engine = factory_.CreateEngine("unknown", kFixtureUserId);
  ASSERT_NE(engine, nullptr);
  EXPECT_FALSE(engine->initialized());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Engine not initialized. Check whether decoder settings are specified "
                           "completely."));
  EXPECT_EQ(engine->Append({ScoredInput("ni", 0)}, kWholeStringInput), -1);
}

TEST_F(HmmEngineFactoryTest, NoVersionSettingMeansNoMigrationAndEmptyVersion) {
  EXPECT_FALSE(factory_.ShouldMigrateUserDictionary(kFixtureEngineId, kFixtureUserId,
                                                    testing::kFixtureDictionary));
  auto accessor = factory_.CreateDictionaryAccessor(kFixtureEngineId, kFixtureUserId);
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(accessor->GetSettingVersion(), "");
}

// A version setting that does not parse stands for the empty version, with
// an error naming the engine.
TEST_F(HmmEngineFactoryTest, UnparsableVersionSettingIsAnEmptyVersion) {
  // Enrolling accepts the malformed bytes; the error is expected from the later calls that read
  // the version, which is why the log capture starts after this line.
  ASSERT_TRUE(factory_.GetSettingManager()->EnrollSetting(kFixtureEngineId, kFixtureUserId,
                                                          proto::VERSION_SETTING, "\x0a\x09v"));
  tools::LogCapture log;
  EXPECT_FALSE(factory_.ShouldMigrateUserDictionary(kFixtureEngineId, kFixtureUserId, "no such data"));
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  // The result is ignored on purpose: the data id does not exist, and what counts is that the
  // unreadable version is reported under the engine's id.
  factory_.MigrateUserDictionary(kFixtureEngineId, kFixtureUserId, "no such data", &persister);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           std::string("Failed to parse version setting for accessor: ") +
                               kFixtureEngineId));
}

// A user dictionary of an older version than the version setting names is
// migrated: its entries reach a dictionary of the new version.
TEST_F(HmmEngineFactoryTest, MigratesAnOlderUserDictionary) {
  constexpr int kLanguage = 9;
  DataManager* data = factory_.GetDataManager();
  SettingManager* settings = factory_.GetSettingManager();
  // One character with one reading, the letter z, is all the entry inserted below needs. The
  // abbreviation table stays empty.
  const InMemoryTokenExpander readings(
      proto::RECONVERSION, kLanguage, -1, false,
      {{accessor_data::Char(U'\u4e2d'), {accessor_data::Letter('z')}, {0.0f}}});
  const InMemoryTokenExpander abbreviations(proto::REVERSE_INITIAL, kLanguage, -1, false, {});
  // The settings of the bare engine id and of its version "3.2", as a
  // setting scheme with that version enrols them.
  const std::string versioned = SettingManagerInterface::GetVersionedEngineID(kFixtureEngineId, "3.2");
  for (const std::string& engine : {std::string(kFixtureEngineId), versioned}) {
    ASSERT_TRUE(accessor_data::Enroll(temp_.path(), data, settings, engine, kFixtureUserId, kLanguage,
                                      readings, abbreviations));
  }
  ASSERT_TRUE(accessor_data::EnrollFile(
      temp_.path(), data, "old", "DoubleTrieUserDictionary",
      accessor_data::EmptyUserDictionaryImage("DoubleTrieUserDictionary")));
  uint32_t size = 0;
  {
    // The inner block ends the accessor's life before migration starts. No version setting is
    // enrolled yet, so the entry is written under the empty version; the size is kept for the
    // comparison at the end.
    MutableDictionaryAccessor old(kFixtureEngineId, kFixtureUserId, "old", data, settings);
    ASSERT_TRUE(old.InsertOrUpdate({"z"}, {kLanguage}, "\u4e2d", 3, true, true));
    size = old.GetDictionarySize();
  }
  // Without this check an insertion that stored nothing would let the final size comparison pass
  // as 0 against 0.
  ASSERT_GT(size, 0u);
  EXPECT_FALSE(factory_.ShouldMigrateUserDictionary(kFixtureEngineId, kFixtureUserId, "old"));

  proto::VersionSetting version;
  version.set_version("3.2");
  ASSERT_TRUE(settings->EnrollSetting(kFixtureEngineId, kFixtureUserId, proto::VERSION_SETTING,
                                      version.SerializeAsString()));
  // The dictionary is the same as in the check before; the newly enrolled version alone turns the
  // answer from false to true.
  EXPECT_TRUE(factory_.ShouldMigrateUserDictionary(kFixtureEngineId, kFixtureUserId, "old"));
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(factory_.MigrateUserDictionary(kFixtureEngineId, kFixtureUserId, "old", &persister));
  // Loading the persisted image into a separate dictionary shows that the bytes handed to the
  // persister are complete by themselves, version included, and that the entry count survived.
  DoubleTrieUserDictionary migrated;
  ASSERT_TRUE(migrated.LoadFromMemoryChunk(image, "").ok());
  EXPECT_EQ(migrated.GetVersion(), "3.2");
  EXPECT_EQ(migrated.Size(), size);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
