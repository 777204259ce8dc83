/*
 * Runs the legacy migration on a temporary directory tree, either through a new context or by a
 * direct call with a chosen context name. The fixture points the application data directory at
 * that tree through an environment variable, so the roots the loader builds match legacy_ and
 * current_. Tests write small files, run a pass, then check the contents, the directories left and
 * the codes in the captured log. A separate test without the fixture checks the component and its
 * registration.
 */
#include "toolkit/migration/zrv_translate_legacy_migration.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/core/zrv_context.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tools::ReadFile;
using tools::WriteFile;

class ZRVLegacyMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before a test touches the loader, or the paths it builds would lie outside the
    // temporary tree.
    setenv("TRANSLATION_APP_DATA", (root_ / "data").c_str(), 1);
    legacy_ = root_ / "data" / "Application Support" / "com.norvale.ostrandml.nl.translate";
    current_ = root_ / "data" / "Application Support" / "com.norvale.zarvo.nl.translate";
  }
  void TearDown() override { unsetenv("TRANSLATION_APP_DATA"); }

  // Runs the migration as the toolkit does: a new context starts it on the
  // model-loader queue.
  void MigrateThroughContext() {
    std::shared_ptr<ZRVContext> context = ZRVContext::init();
    // The migration was queued while the context was made, so this empty block runs after it.
    // Without the wait, the checks in the tests would race with the moves.
    ZRVTranslateModelLoader::modelLoaderDispatchQueue()->sync([] {});
  }

  tools::TempDir temp_dir_{"zrv_migration"};
  // Members are initialised in the order they are declared, so temp_dir_ has to stay above this
  // line.
  const fs::path root_ = temp_dir_.path();
  fs::path legacy_;
  fs::path current_;
};

TEST_F(ZRVLegacyMigrationTest, MovesDictionaryFilesIntoTheCurrentLayout) {
  WriteFile(legacy_ / "de_en_OLDNAME" / "dict.de_en_25" / "dictionary.bin", "dictionary");
  WriteFile(legacy_ / "de_en_OLDNAME" / "dict.de_en_25" / "lexicon.bin", "lexicon");
  tools::LogCapture log;
  MigrateThroughContext();

  // The model name de_en, a joining underscore and the context name __ZARVO_DEFAULT give three
  // underscores in a row.
  const fs::path target = current_ / "de_en___ZARVO_DEFAULT" / "dict.de_en_25";
  EXPECT_EQ(ReadFile(target / "dictionary.bin"), "dictionary");
  EXPECT_EQ(ReadFile(target / "lexicon.bin"), "lexicon");
  EXPECT_FALSE(fs::exists(legacy_));
  EXPECT_TRUE(ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("de", ZRVContext::init()));
  auto migrated = log.LinesContaining("I-ZRV022010");
  ASSERT_EQ(migrated.size(), 1u);
  EXPECT_NE(migrated[0].text.find("Migrated legacy model at " + (legacy_ / "de_en_OLDNAME").string()),
            std::string::npos);
  // This prefix matches codes 022000 to 022009 but not 022010, the success line checked above.
  EXPECT_TRUE(log.LinesContaining("I-ZRV02200").empty());  // no failure logged

  // A later run finds nothing to do.
  tools::LogCapture again;
  MigrateThroughContext();
  // The shorter prefix also covers 022010, so even a success line would fail the test.
  EXPECT_TRUE(again.LinesContaining("I-ZRV0220").empty());
}

TEST_F(ZRVLegacyMigrationTest, StartUpMendsWhatAKilledProcessLeft) {
  // An install killed between its renames, and a download killed midway.
  WriteFile(current_ / ".de_en___ZARVO_DEFAULT.old.Ab12Cd" / "dict.de_en_25" / "model.bin", "old");
  const fs::path partial = root_ / "data" / "tmp" / "com.norvale.zarvo.modeldownloads" /
                           "orvml_model____ZARVO_DEFAULT__translate:de_en:_zip.part-AbCdEf";
  WriteFile(partial, "half a package");
  MigrateThroughContext();
  // Nothing stood under the plain name, so the copy set aside is put back there rather than
  // deleted.
  EXPECT_EQ(ReadFile(current_ / "de_en___ZARVO_DEFAULT" / "dict.de_en_25" / "model.bin"), "old");
  EXPECT_TRUE(
      ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("de", ZRVContext::init()));
  EXPECT_FALSE(fs::exists(current_ / ".de_en___ZARVO_DEFAULT.old.Ab12Cd"));
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(ZRVLegacyMigrationTest, TheFirstAnswerOfANewContextSeesTheRestoredModel) {
  WriteFile(current_ / ".de_en___ZARVO_DEFAULT.old.Ab12Cd" / "dict.de_en_25" / "model.bin", "old");
  // Earlier work still holds the model-loader queue while the context is
  // made, as it may at any start.
  ZRVTranslateModelLoader::modelLoaderDispatchQueue()->async(
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  // Start-up syncs its mending onto the queue, so this call waits out the sleep above. If the
  // mending were only queued, the question below could be answered before the model was back.
  std::shared_ptr<ZRVContext> context = ZRVContext::init();
  EXPECT_EQ(ZRVTranslateModelLoader::languagesWithAvailableModels(context),
            (std::vector<ZRVTranslateLanguage>{"de", "en"}));
}

TEST_F(ZRVLegacyMigrationTest, SkipsNamesWithFewerThanThreePartsAndKeepsThem) {
  WriteFile(legacy_ / "notes" / "readme.txt", "keep");
  WriteFile(legacy_ / "de_en" / "dict.de_en_25" / "x.bin", "two parts");
  // The name splits into three parts, so the directory check is what rejects it.
  WriteFile(legacy_ / "stray_file_here", "a file, not a directory");
  WriteFile(legacy_ / "en_iw_OLD" / "dict.en_iw_25" / "x.bin", "hebrew");
  tools::LogCapture log;
  // The direct call runs on this thread, so the checks can follow without waiting for the queue.
  ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName("ctx");

  EXPECT_EQ(ReadFile(current_ / "en_iw_ctx" / "dict.en_iw_25" / "x.bin"), "hebrew");
  EXPECT_EQ(ReadFile(legacy_ / "notes" / "readme.txt"), "keep");
  EXPECT_EQ(ReadFile(legacy_ / "de_en" / "dict.de_en_25" / "x.bin"), "two parts");
  EXPECT_FALSE(fs::exists(current_ / "de_en_ctx"));
  EXPECT_EQ(log.LinesContaining("I-ZRV022010").size(), 1u);
  // The root still holds the skipped entries.
  auto root_failure = log.LinesContaining("I-ZRV022009");
  // Exactly one, because en_iw_OLD and its dictionary directory were emptied and removed; only the
  // root could not go.
  ASSERT_EQ(root_failure.size(), 1u);
  EXPECT_NE(root_failure[0].text.find("Failed to delete legacy directory " + legacy_.string()),
            std::string::npos);
}

TEST_F(ZRVLegacyMigrationTest, ModelDirectoryWithoutDictionaryStopsTheMigration) {
  WriteFile(legacy_ / "de_en_OLDNAME" / "other" / "x.bin", "no dictionary");
  // This model is complete, but en_fr_LATER sorts after de_en_OLDNAME, so the pass ends before
  // reaching it. The test relies on that sorted order.
  WriteFile(legacy_ / "en_fr_LATER" / "dict.en_fr_25" / "y.bin", "later");
  tools::LogCapture log;
  ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName("__ZARVO_DEFAULT");
  EXPECT_EQ(ReadFile(legacy_ / "en_fr_LATER" / "dict.en_fr_25" / "y.bin"), "later");
  EXPECT_FALSE(fs::exists(current_ / "en_fr___ZARVO_DEFAULT"));
  EXPECT_TRUE(fs::exists(legacy_));
  // Stopping for a missing dictionary is silent: neither a failure nor a success is logged.
  EXPECT_TRUE(log.LinesContaining("I-ZRV0220").empty());
}

TEST_F(ZRVLegacyMigrationTest, FilesAlreadyPresentKeepTheCurrentCopy) {
  const fs::path target = current_ / "de_en___ZARVO_DEFAULT" / "dict.de_en_25";
  WriteFile(target / "a.bin", "current");
  // a.bin exists on both sides and b.bin only here, so one pass goes through both the deleting and
  // the moving branch.
  WriteFile(legacy_ / "de_en_OLD" / "dict.de_en_25" / "a.bin", "legacy");
  WriteFile(legacy_ / "de_en_OLD" / "dict.de_en_25" / "b.bin", "legacy b");
  ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName("__ZARVO_DEFAULT");
  EXPECT_EQ(ReadFile(target / "a.bin"), "current");
  EXPECT_EQ(ReadFile(target / "b.bin"), "legacy b");
  // The root can go only if the legacy a.bin was deleted; a copy left behind would have kept its
  // directories and the root.
  EXPECT_FALSE(fs::exists(legacy_));
}

TEST_F(ZRVLegacyMigrationTest, FailedMoveKeepsTheLegacyFiles) {
  // A file stands where the target model directory belongs: nothing can be
  // moved there.
  WriteFile(current_ / "de_en___ZARVO_DEFAULT", "in the way");
  WriteFile(legacy_ / "de_en_OLD" / "dict.de_en_25" / "a.bin", "model data");
  tools::LogCapture log;
  ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName("__ZARVO_DEFAULT");
  EXPECT_EQ(ReadFile(legacy_ / "de_en_OLD" / "dict.de_en_25" / "a.bin"), "model data");
  // One line for the one file that could not be moved.
  EXPECT_EQ(log.LinesContaining("I-ZRV022008").size(), 1u);
  // The legacy dictionary directory and the root stay (two removal failures).
  EXPECT_EQ(log.LinesContaining("I-ZRV022009").size(), 2u);
  // The success line needs both legacy directories removed, so a failed move rules it out.
  EXPECT_TRUE(log.LinesContaining("I-ZRV022010").empty());

  // Once the obstacle is gone the next run completes the move.
  fs::remove(current_ / "de_en___ZARVO_DEFAULT");
  ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName("__ZARVO_DEFAULT");
  EXPECT_EQ(ReadFile(current_ / "de_en___ZARVO_DEFAULT" / "dict.de_en_25" / "a.bin"), "model data");
  EXPECT_FALSE(fs::exists(legacy_));
}

TEST_F(ZRVLegacyMigrationTest, UnreadableRootIsLogged) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  WriteFile(legacy_ / "de_en_OLD" / "dict.de_en_25" / "a.bin", "model data");
  // Listing a directory needs read permission on it. The root still counts as reachable, so the
  // pass gets as far as the listing and fails there.
  fs::permissions(legacy_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::remove);
  tools::LogCapture log;
  ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName("__ZARVO_DEFAULT");
  EXPECT_EQ(log.LinesContaining("I-ZRV022005").size(), 1u);
  // Without the execute permission back on the root, the file below it could not be opened for the
  // next check.
  fs::permissions(legacy_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(ReadFile(legacy_ / "de_en_OLD" / "dict.de_en_25" / "a.bin"), "model data");
}

TEST(ZRVLegacyMigrationRegistrationTest, RegistersOneEagerComponent) {
  auto components = ZRVTranslateLegacyDataMigration::componentsToRegister();
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0]->protocol(), ZRVProtocol::Of<ZRVTranslateModelLoaderEarlyStartup>());
  EXPECT_EQ(components[0]->instantiationTiming(), ZRVInstantiationTimingEager);
  EXPECT_TRUE(components[0]->dependencies().empty());
  auto registrants = ZRVComponentContainer::registrants();
  // Registrants are compared by function address. The entry comes from the registration macro, so
  // this holds only when the registration file is linked into the test.
  EXPECT_NE(std::find(registrants.begin(), registrants.end(),
                      &ZRVTranslateLegacyDataMigration::componentsToRegister),
            registrants.end());
}

}  // namespace
