/*
 * Checks the file operations on real files under a per-test root, then the app version lookup and
 * the records of incompatible models kept in user defaults. The fixture supplies the root, the
 * defaults store and a bundle whose info a test can rewrite. Tests that save a record set the
 * bundle info first, because the app version stored in the record comes from it. Where log output
 * matters, a capture is created before the call that should write it.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/model/zrv_file_manager.h"
#include "toolkit/model/zrv_model_preferences_manager.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace {

namespace fs = std::filesystem;
using tools::WriteFile;

// A fresh data root, user-defaults file and main bundle per test.
class ZRVFileTest : public ::testing::Test {
 protected:
  void SetInfo(const std::string& json) { env_.WriteBundleInfo(json); }

  tools::ScopedAppEnvironment env_{"zrv_files"};
  // Members are initialised in declaration order, so `env_` has to stay above this member and
  // `defaults_`, which are both built from it.
  const fs::path root_ = env_.root();
  std::shared_ptr<platform::UserDefaults> defaults_ = env_.defaults();
};

TEST_F(ZRVFileTest, ApplicationSupportLiesUnderTheDataRoot) {
  EXPECT_EQ(ZRVFileManager::applicationSupportDirectoryURL(), root_ / "data" / "Application Support");
}

TEST_F(ZRVFileTest, RemoveTreatsMissingItemsAsSuccess) {
  // Starts with an old error, so the test can tell a cleared pointer from one that was left alone.
  platform::ErrorPtr error = platform::Error::Make("old", 1, "stale");
  EXPECT_TRUE(ZRVFileManager::removeItemIfExistsAtURL(root_ / "nothing", &error));
  EXPECT_EQ(error, nullptr);  // cleared

  WriteFile(root_ / "tree" / "a" / "file", "x");
  EXPECT_TRUE(ZRVFileManager::isFileReachableAtURL(root_ / "tree" / "a" / "file"));
  // The directory still has a subdirectory with a file in it, so this covers removal of a whole
  // tree.
  EXPECT_TRUE(ZRVFileManager::removeItemIfExistsAtURL(root_ / "tree", &error));
  EXPECT_FALSE(ZRVFileManager::isFileReachableAtURL(root_ / "tree"));
  // The tree is gone by now, so this is again the missing-item case, this time with no place for
  // an error.
  EXPECT_TRUE(ZRVFileManager::removeItemIfExistsAtURL(root_ / "tree", nullptr));
}

TEST_F(ZRVFileTest, RemoveEmptyDirectoryOnlyWhenEmpty) {
  fs::path full = root_ / "full";
  WriteFile(full / "one", "1");
  platform::ErrorPtr error;
  EXPECT_FALSE(ZRVFileManager::removeEmptyDirectoryAtURL(full, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), ZRVErrorDomain);
  EXPECT_EQ(error->code(), 13);
  EXPECT_EQ(error->localizedDescription(), "Directory " + full.string() + " is not empty");
  // The refusal must leave the contents untouched.
  EXPECT_TRUE(fs::exists(full / "one"));

  fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  error = nullptr;
  EXPECT_TRUE(ZRVFileManager::removeEmptyDirectoryAtURL(empty, &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_FALSE(fs::exists(empty));

  // Unlike removeItemIfExistsAtURL, this treats a missing directory as a failure, because it
  // cannot be listed. The repeat with a null pointer shows that the caller may ignore the error.
  EXPECT_FALSE(ZRVFileManager::removeEmptyDirectoryAtURL(root_ / "missing", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(ZRVFileManager::removeEmptyDirectoryAtURL(root_ / "missing", nullptr));
}

TEST_F(ZRVFileTest, MoveCreatesTheParentFirst) {
  WriteFile(root_ / "tmp" / "pkg", "package");
  // None of the three parent directories exists yet.
  fs::path to = root_ / "a" / "b" / "c" / "pkg";
  platform::ErrorPtr error;
  ASSERT_TRUE(ZRVFileManager::moveItemFromURL(root_ / "tmp" / "pkg", to, &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(fs::exists(to));
  EXPECT_FALSE(fs::exists(root_ / "tmp" / "pkg"));

  // A missing source or an existing destination fails with an error.
  EXPECT_FALSE(ZRVFileManager::moveItemFromURL(root_ / "tmp" / "pkg", root_ / "x", &error));
  ASSERT_NE(error, nullptr);
  WriteFile(root_ / "other", "o");
  // Cleared so that the error of the previous failure cannot satisfy the check after the next one.
  error = nullptr;
  // `to` still holds the package moved at the start, which makes this the case of an existing
  // destination.
  EXPECT_FALSE(ZRVFileManager::moveItemFromURL(root_ / "other", to, &error));
  ASSERT_NE(error, nullptr);
}

TEST_F(ZRVFileTest, SkipBackupFreeSpaceAndFileSize) {
  platform::ErrorPtr error;
  EXPECT_TRUE(ZRVFileManager::addSkipBackupAttributeToDirectoryAtURL(root_, &error));
  EXPECT_FALSE(ZRVFileManager::addSkipBackupAttributeToDirectoryAtURL(root_ / "missing", &error));
  EXPECT_NE(error, nullptr);

  // The failed call above left an error behind, and a successful call is then expected to leave
  // the pointer null.
  error = nullptr;
  std::optional<uint64_t> free_space = ZRVFileManager::freeSpaceSizeForDirectoryAtPath(root_, &error);
  ASSERT_TRUE(free_space.has_value());
  EXPECT_GT(*free_space, 0u);
  EXPECT_EQ(error, nullptr);

  WriteFile(root_ / "sized", std::string(12345, 'z'));
  EXPECT_EQ(ZRVFileManager::fileSizeAtURL(root_ / "sized"), 12345);
  // An empty file has size 0, which callers must be able to tell from the -1 of a failure.
  WriteFile(root_ / "zero", "");
  EXPECT_EQ(ZRVFileManager::fileSizeAtURL(root_ / "zero"), 0);
  EXPECT_EQ(ZRVFileManager::fileSizeAtURL(root_), -1);  // no file size for a directory

  tools::LogCapture sink;
  EXPECT_EQ(ZRVFileManager::fileSizeAtURL(root_ / "missing"), -1);
  auto lines = sink.LinesContaining("[Zarvo][I-ZRV016000] Failed to get file size at URL: " +
                                    (root_ / "missing").string() + ", error: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, google::GLOG_WARNING);
}

TEST_F(ZRVFileTest, AppVersionPrefersTheBundleVersion) {
  struct Case {
    const char* info;
    const char* version;
  };
  // The bundle version wins whether it is written as a string or as a number. An empty one counts
  // as absent, so the short version is used, and with neither the answer is "0".
  const Case cases[] = {
      {R"({"CFBundleVersion": "42", "CFBundleShortVersionString": "1.2"})", "42"},
      {R"({"CFBundleVersion": 42, "CFBundleShortVersionString": "1.2"})", "42"},
      {R"({"CFBundleVersion": "", "CFBundleShortVersionString": "1.2"})", "1.2"},
      {R"({"CFBundleShortVersionString": "1.2"})", "1.2"},
      {R"({})", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    // Rewrites the info of the same bundle for each case, so the version must be read afresh and
    // not remembered from the case before.
    SetInfo(c.info);
    EXPECT_EQ(ZRVModelDownloadUtilities::appVersion(), c.version);
  }
}

TEST_F(ZRVFileTest, IncompatibleModelRecords) {
  SetInfo(R"({"CFBundleVersion": "7"})");
  auto context = ZRVContext::defaultContext();
  ZRVModelPreferencesManager preferences(defaults_);
  ZRVRemoteModelInfo info("translate:de_en:_zip", "https://m/de_en.zip", std::string(64, 'c'));

  // The key ends in the model name and the given suffix, which keeps the records of different
  // models apart.
  EXPECT_EQ(preferences.userDefaultsKeyForModelInfo(info, context, "incompatible_model"),
            "com.norvale.ostrand.ml.cloud.__ZARVO_DEFAULT.translate:de_en:_zip.incompatible_model");
  EXPECT_FALSE(preferences.modelHashForIncompatibleModelInfo(info, context).has_value());
  EXPECT_FALSE(preferences.appVersionForIncompatibleModelInfo(info, context).has_value());

  tools::LogCapture sink;
  preferences.saveIncompatibleModelInfo(info, context);
  EXPECT_EQ(preferences.modelHashForIncompatibleModelInfo(info, context), std::string(64, 'c'));
  EXPECT_EQ(preferences.appVersionForIncompatibleModelInfo(info, context), "7");
  auto record = defaults_->objectForKey(
      "com.norvale.ostrand.ml.cloud.__ZARVO_DEFAULT.translate:de_en:_zip.incompatible_model");
  ASSERT_TRUE(record.has_value());
  // Compares the whole object, so an extra or missing field fails the test as well as a wrong
  // value.
  EXPECT_EQ(*record, (nlohmann::json{{"hash", std::string(64, 'c')},
                                     {"name", "translate:de_en:_zip"},
                                     {"app_version", "7"}}));
  // Saving the record also stores the version under a second key of its own, next to the copy
  // inside the record.
  EXPECT_EQ(defaults_->stringForKey(
                "com.norvale.ostrand.ml.cloud.__ZARVO_DEFAULT.translate:de_en:_zip."
                "previous_app_version"),
            "7");
  EXPECT_EQ(sink.LinesContaining("[I-ZRV003001] Saving an incompatible model with hash: " +
                                 std::string(64, 'c') +
                                 ", name: translate:de_en:_zip, app version: 7.")
                .size(),
            1u);

  // The record persists in the store's file.
  EXPECT_EQ(ZRVModelPreferencesManager(std::make_shared<platform::UserDefaults>(defaults_->file()))
                .modelHashForIncompatibleModelInfo(info, context),
            std::string(64, 'c'));

  // A version saved on its own replaces the "7" that the lookup gave before.
  preferences.saveAppVersion("8", info, context);
  EXPECT_EQ(preferences.appVersionForIncompatibleModelInfo(info, context), "8");

  // Another model has no record.
  ZRVRemoteModelInfo other("translate:en_fr:_zip", "https://m/en_fr.zip", std::string(64, 'c'));
  // The other model has the same hash as the saved one, so finding nothing shows that the lookup
  // does not go by hash.
  EXPECT_FALSE(preferences.modelHashForIncompatibleModelInfo(other, context).has_value());
}

TEST_F(ZRVFileTest, InvalidModelInfoIsNotSaved) {
  SetInfo(R"({"CFBundleVersion": "7"})");
  auto context = ZRVContext::defaultContext();
  ZRVModelPreferencesManager preferences(defaults_);
  tools::LogCapture sink;
  // An empty hash and a missing name are each enough to make the info invalid; both saves must
  // store nothing.
  ZRVRemoteModelInfo no_hash("translate:de_en:_zip", "https://m/de_en.zip", "");
  preferences.saveIncompatibleModelInfo(no_hash, context);
  ZRVRemoteModelInfo no_name(std::nullopt, "https://m/de_en.zip", std::string(64, 'c'));
  preferences.saveIncompatibleModelInfo(no_name, context);
  EXPECT_FALSE(preferences.modelHashForIncompatibleModelInfo(no_hash, context).has_value());
  EXPECT_FALSE(preferences.appVersionForIncompatibleModelInfo(no_hash, context).has_value());
  // Looks under the key with "(null)" in the name's place, so that a record for the nameless model
  // would not go unnoticed.
  EXPECT_FALSE(defaults_->objectForKey(
      "com.norvale.ostrand.ml.cloud.__ZARVO_DEFAULT.(null).incompatible_model"));
  EXPECT_EQ(sink.LinesContaining("[I-ZRV003000] Invalid model info: (ModelHash: , ModelName: "
                                 "translate:de_en:_zip, AppVersion: 7).")
                .size(),
            1u);
  // One line for each refused save; the lookups in between add none.
  EXPECT_EQ(sink.LinesContaining("I-ZRV003000").size(), 2u);
}

TEST_F(ZRVFileTest, SharedManagerUsesTheStandardDefaults) {
  auto shared = ZRVModelPreferencesManager::sharedManager();
  // Compares pointers, so both calls must give the very same instance and not merely equal ones.
  EXPECT_EQ(shared, ZRVModelPreferencesManager::sharedManager());
  EXPECT_NE(shared->userDefaults(), nullptr);
}

}  // namespace
