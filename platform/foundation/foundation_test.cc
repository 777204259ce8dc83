/*
 * Exercises the foundation classes through their public interface: notifications, stored
 * preferences, file operations, bundles, device information, progress and errors. Tests that touch
 * the disk work in a temporary directory or a scoped app environment. Several of them change state
 * shared by the whole process, such as environment variables, the umask, the standard defaults or
 * the main bundle path, so they must not run in parallel within one process. The file tests check
 * both results and the errno codes carried by errors, because callers can tell failures apart by
 * those.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/progress.h"
#include "platform/foundation/user_defaults.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(NotificationCenterTest, PostsSynchronouslyToMatchingObservers) {
  NotificationCenter center;
  auto target = std::make_shared<int>(0);
  auto sender = std::make_shared<int>(1);
  auto other_sender = std::make_shared<int>(2);
  // Collects the handlers' output in call order; the final comparison therefore checks which
  // observers ran, in what order and how often.
  std::vector<std::string> seen;
  std::thread::id handler_thread;
  center.addObserver(target, "a", nullptr, [&](const Notification& n) {
    seen.push_back("any:" + n.name + ":" + *n.userInfoValue<std::string>("k"));
    handler_thread = std::this_thread::get_id();
  });
  // Bound to one sender, so it answers the first post but not the one from other_sender.
  center.addObserver(target, "a", sender.get(), [&](const Notification& n) {
    seen.push_back("sender:" + n.name);
  });
  // Registered under another name; a "b" in the result would mean that names are not being
  // matched.
  center.addObserver(target, "b", nullptr, [&](const Notification&) { seen.push_back("b"); });

  // Joining at once makes the handlers' writes visible here, so seen and handler_thread can be
  // read without a lock.
  std::thread([&] { center.post("a", sender, {{"k", std::string("v")}}); }).join();
  EXPECT_NE(handler_thread, std::this_thread::get_id());  // ran on the posting thread
  center.post("a", other_sender, {{"k", std::string("w")}});
  // The first post reaches both "a" observers in order of registration, the second only the one
  // that accepts any sender.
  EXPECT_EQ(seen, (std::vector<std::string>{"any:a:v", "sender:a", "any:a:w"}));
}

TEST(NotificationCenterTest, ObserversHoldTheirTargetWeakly) {
  NotificationCenter center;
  auto target = std::make_shared<int>(0);
  std::weak_ptr<int> weak = target;
  int calls = 0;
  center.addObserver(target, "n", nullptr, [&](const Notification&) { ++calls; });
  center.post("n");
  EXPECT_EQ(calls, 1);
  // Drops the only strong reference; the handler stays registered until the next post finds the
  // target expired.
  target.reset();
  EXPECT_TRUE(weak.expired());  // the centre kept nothing alive
  center.post("n");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, RemovedObserversAndReentrantPosts) {
  NotificationCenter center;
  auto target = std::make_shared<int>(0);
  int inner = 0;
  NotificationCenter::Token t = center.addObserver(target, "outer", nullptr, [&](const Notification&) {
    // Posting from a handler would deadlock if the centre still held its non-recursive mutex while
    // calling it.
    center.post("inner");  // a handler may post again
  });
  center.addObserver(target, "inner", nullptr, [&](const Notification&) { ++inner; });
  center.post("outer");
  EXPECT_EQ(inner, 1);
  // Removal by token takes away this one registration; the "inner" observer of the same target
  // stays.
  center.removeObserver(t);
  center.post("outer");
  EXPECT_EQ(inner, 1);
  // Removal by address takes the remaining registration, so even a direct "inner" post leaves the
  // count at 1.
  center.removeObserver(target.get());
  center.post("inner");
  EXPECT_EQ(inner, 1);
}

TEST(UserDefaultsTest, ValuesSurviveARestartAndTheFileIsPrivate) {
  tools::TempDir dir("foundation_test");
  // The prefs directory does not exist yet, so the first write also has to create it.
  fs::path file = dir.path() / "prefs" / "defaults.json";
  {
    UserDefaults defaults(file);
    defaults.setString("hash", "k.hash");
    defaults.setInteger(42, "k.int");
    defaults.setBool(true, "k.bool");
    defaults.setString("gone", "k.removed");
    // Removing a key that was just stored must reach the file too, or the reread would bring
    // "gone" back.
    defaults.removeObjectForKey("k.removed");
  }
  // A second object on the same file plays the part of a restarted app: it knows only what the
  // first one wrote.
  UserDefaults reread(file);
  EXPECT_EQ(reread.stringForKey("k.hash"), "hash");
  EXPECT_EQ(reread.integerForKey("k.int"), 42);
  EXPECT_TRUE(reread.boolForKey("k.bool"));
  EXPECT_FALSE(reread.objectForKey("k.removed").has_value());
  // Absent keys and keys of another type read as empty values.
  EXPECT_FALSE(reread.stringForKey("k.int").has_value());
  EXPECT_EQ(reread.integerForKey("missing"), 0);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left beside the store.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(UserDefaultsTest, ACorruptFileStartsEmptyAndIsReplacedOnWrite) {
  tools::TempDir dir("foundation_test");
  fs::path file = dir.path() / "defaults.json";
  // Opens like an object but does not parse, so the constructor must fall back to an empty store
  // instead of throwing.
  tools::WriteFile(file, "{not json");
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.objectForKey("a").has_value());
  defaults.setString("x", "a");
  // A fresh store reads the file again, which shows that the write replaced the broken text with
  // valid JSON.
  EXPECT_EQ(UserDefaults(file).stringForKey("a"), "x");
}

TEST(UserDefaultsTest, TheStandardStoreCanBeReplaced) {
  tools::TempDir dir("foundation_test");
  auto mine = std::make_shared<UserDefaults>(dir.path() / "d.json");
  UserDefaults::setStandardUserDefaults(mine);
  EXPECT_EQ(UserDefaults::standardUserDefaults(), mine);
  // Null clears the slot, and the next request builds a default store. As `mine` is still held
  // here, the new object cannot reuse its address and pass for it.
  UserDefaults::setStandardUserDefaults(nullptr);
  EXPECT_NE(UserDefaults::standardUserDefaults(), mine);
}

TEST(FileManagerTest, DirectoriesLieUnderTheConfiguredDataRoot) {
  tools::TempDir dir("foundation_test");
  const char* saved = getenv("TRANSLATION_APP_DATA");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv; afterwards `saved`
  // only tells whether the variable was set.
  std::string saved_value = saved ? saved : "";
  setenv("TRANSLATION_APP_DATA", dir.path().c_str(), 1);
  EXPECT_EQ(FileManager::ApplicationSupportDirectory(), dir.path() / "Application Support");
  EXPECT_EQ(FileManager::TemporaryDirectory(), dir.path() / "tmp");
  // Each step removes the variable of higher priority so that the next choice in DataRoot comes
  // into play.
  unsetenv("TRANSLATION_APP_DATA");
  setenv("XDG_DATA_HOME", "/x", 1);
  EXPECT_EQ(FileManager::DataRoot(), fs::path("/x/translation-app"));
  unsetenv("XDG_DATA_HOME");
  // Only the last component is compared, since the part before it depends on HOME.
  EXPECT_EQ(FileManager::DataRoot().filename(), "translation-app");
  if (saved) setenv("TRANSLATION_APP_DATA", saved_value.c_str(), 1);
}

TEST(FileManagerTest, MoveCreatesParentsAndRefusesToOverwrite) {
  tools::TempDir dir("foundation_test");
  tools::WriteFile(dir.path() / "a.txt", "a");
  tools::WriteFile(dir.path() / "b.txt", "b");
  ErrorPtr error;
  // Neither x nor x/y exists, so the move has to create both.
  EXPECT_TRUE(FileManager::MoveItem(dir.path() / "a.txt", dir.path() / "x" / "y" / "a.txt", &error));
  EXPECT_TRUE(FileManager::FileExists(dir.path() / "x" / "y" / "a.txt"));
  // The destination is the file moved just before; refusing here is what keeps its contents.
  EXPECT_FALSE(FileManager::MoveItem(dir.path() / "b.txt", dir.path() / "x" / "y" / "a.txt", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), kPosixErrorDomain);
  EXPECT_EQ(error->code(), EEXIST);
  // The source is checked before anything else, so z is neither created nor blamed.
  EXPECT_FALSE(FileManager::MoveItem(dir.path() / "missing", dir.path() / "z", &error));
  EXPECT_EQ(error->code(), ENOENT);
}

TEST(FileManagerTest, RemovalOfAMissingItemSucceeds) {
  tools::TempDir dir("foundation_test");
  tools::WriteFile(dir.path() / "d" / "f", "f");
  ErrorPtr error;
  EXPECT_TRUE(FileManager::RemoveItemIfExists(dir.path() / "d", &error));
  EXPECT_FALSE(FileManager::FileExists(dir.path() / "d"));
  EXPECT_TRUE(FileManager::RemoveItemIfExists(dir.path() / "d", &error));
  // Still null after both calls: a success leaves the caller's error untouched, even when there
  // was nothing to remove.
  EXPECT_EQ(error, nullptr);
}

TEST(FileManagerTest, SizesAndFreeSpace) {
  tools::TempDir dir("foundation_test");
  tools::WriteFile(dir.path() / "f", "12345");
  // Five characters, five bytes; the directory and the missing file below have no size at all,
  // which differs from a size of 0.
  EXPECT_EQ(FileManager::FileSize(dir.path() / "f"), 5u);
  EXPECT_FALSE(FileManager::FileSize(dir.path()).has_value());
  EXPECT_FALSE(FileManager::FileSize(dir.path() / "none").has_value());
  // Three missing levels make the query climb from there past yet and not to the temporary
  // directory, which exists.
  auto free_space = FileManager::FreeSpace(dir.path() / "not" / "yet" / "there");
  ASSERT_TRUE(free_space.has_value());
  EXPECT_GT(*free_space, 0u);
}

TEST(FileManagerTest, AtomicWriteReplacesContentsWithTheGivenMode) {
  tools::TempDir dir("foundation_test");
  fs::path f = dir.path() / "sub" / "f.json";
  ErrorPtr error;
  ASSERT_TRUE(FileManager::WriteFileAtomically(f, "one", 0600, &error));
  // Uses another mode on purpose: the file is replaced rather than rewritten, so the 0600 of the
  // first write must not survive.
  ASSERT_TRUE(FileManager::WriteFileAtomically(f, "two", 0644, &error));
  EXPECT_EQ(FileManager::ReadFile(f, &error), "two");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // f.json is a regular file, so it cannot serve as the parent directory of x.
  EXPECT_FALSE(FileManager::WriteFileAtomically(dir.path() / "sub" / "f.json" / "x", "", 0600, &error));
  EXPECT_FALSE(FileManager::ReadFile(dir.path() / "none", &error).has_value());
  EXPECT_EQ(error->code(), ENOENT);
}

TEST(FileManagerTest, DirectoriesAreOwnerOnlyAndLinksBelowTheDataRootAreRefused) {
  tools::ScopedAppEnvironment env("foundation_test");
  const mode_t old_umask = ::umask(0);  // what the process allows must not matter
  ErrorPtr error;
  fs::path file = FileManager::ApplicationSupportDirectory() / "a" / "b" / "f";
  // The result is kept and asserted only after the umask is restored, because a failed ASSERT
  // leaves the test at once.
  bool written = FileManager::WriteFileAtomically(file, "x", 0600, &error);
  ::umask(old_umask);
  ASSERT_TRUE(written) << error->localizedDescription();
  // Climbs from b through every directory up to, but not including, the environment's root, so the
  // data root is checked as well.
  for (fs::path dir = file.parent_path(); dir != env.root(); dir = dir.parent_path()) {
    struct stat st;
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }

  // A directory elsewhere, reached through links inside and outside the data root.
  fs::create_directories(env.root() / "elsewhere");
  fs::create_directory_symlink(env.root() / "elsewhere", env.data() / "linked");
  fs::create_directory_symlink(env.root() / "elsewhere", env.root() / "outside");
  fs::create_directory_symlink(env.root() / "elsewhere",
                               FileManager::ApplicationSupportDirectory() / "a" / "inner");
  // `created` is the expected outcome. The refused cases put the link in the middle of the path,
  // at its very end and several levels deep; the last one follows a link that lies beside the data
  // root.
  struct Case {
    fs::path path;
    bool created;
  } cases[] = {
      {env.data() / "linked" / "x", false},
      {env.data() / "linked", false},
      {FileManager::ApplicationSupportDirectory() / "a" / "inner" / "deeper", false},
      {env.root() / "outside" / "x", true},  // not below the data root
  };
  for (const Case& c : cases) {
    // Cleared for each case so that an error left by an earlier one cannot satisfy the checks.
    error = nullptr;
    EXPECT_EQ(FileManager::CreateDirectories(c.path, &error), c.created) << c.path;
    if (!c.created) {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), ELOOP);
      // Writing and moving create the parent through CreateDirectories, so they must refuse the
      // same links; the null error pointer must be accepted too.
      EXPECT_FALSE(FileManager::WriteFileAtomically(c.path / "f", "x", 0600, nullptr));
      EXPECT_FALSE(FileManager::MoveItem(file, c.path / "f", nullptr));
    }
  }
  // Only "x", made through the link outside the data root.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.root() / "elsewhere"),
                          fs::directory_iterator()),
            1);

  // The data root itself may be a link.
  tools::TempDir other("foundation_test");
  fs::create_directory_symlink(other.path(), env.root() / "root-link");
  // DataRoot reads the environment on every call, so the new root takes effect at once.
  env.SetEnvironmentVariable("TRANSLATION_APP_DATA", (env.root() / "root-link").string());
  EXPECT_TRUE(FileManager::CreateDirectories(FileManager::CachesDirectory() / "c", &error));
  EXPECT_TRUE(fs::is_directory(other.path() / "Caches" / "c"));

  // Something other than a directory in the way.
  tools::WriteFile(FileManager::CachesDirectory() / "plain", "");
  // The walk meets the regular file at plain and stops there, before it gets to d.
  EXPECT_FALSE(
      FileManager::CreateDirectories(FileManager::CachesDirectory() / "plain" / "d", &error));
  EXPECT_EQ(error->code(), ENOTDIR);
}

TEST(BundleTest, FindsResourcesAndInfoValues) {
  tools::TempDir dir("foundation_test");
  tools::WriteFile(dir.path() / "Info.json", R"({"CFBundleIdentifier": "com.example.app", "CFBundleVersion": "42"})");
  // A bundle inside the bundle: a plain directory that is itself looked up as a resource by name
  // and extension.
  tools::WriteFile(dir.path() / "ZarvoTranslate_resource.bundle" / "profiles_r29.json", "{}");
  Bundle::setMainBundlePath(dir.path());
  auto main = Bundle::mainBundle();
  EXPECT_EQ(main->bundleIdentifier(), "com.example.app");
  EXPECT_EQ(*main->objectForInfoDictionaryKey("CFBundleVersion"), "42");
  auto inner_path = main->pathForResource("ZarvoTranslate_resource", "bundle");
  ASSERT_TRUE(inner_path.has_value());
  auto inner = Bundle::bundleWithPath(*inner_path);
  ASSERT_NE(inner, nullptr);
  // The test puts no Info.json into the inner bundle, yet an identifier is still expected from it.
  EXPECT_EQ(inner->bundleIdentifier(), "com.norvale.translation");
  EXPECT_TRUE(inner->pathForResource("profiles_r29", "json").has_value());
  EXPECT_FALSE(inner->pathForResource("missing", "json").has_value());
  // A name that would lead out of the bundle's directory is not a resource, although that
  // directory exists.
  EXPECT_FALSE(inner->pathForResource("..", "").has_value());
  EXPECT_EQ(Bundle::bundleWithPath(dir.path() / "none"), nullptr);
  // Compares the bundles by value, so the two calls need not return the same object.
  EXPECT_EQ(*Bundle::bundleForClass<tools::TempDir>(), *main);
  // Resets the process-wide path, so later tests do not see this temporary directory as the main
  // bundle.
  Bundle::setMainBundlePath({});
}

TEST(DeviceTest, TheSystemNamesItsReleaseAndMachine) {
  // The values differ from machine to machine, so only their presence can be checked.
  EXPECT_FALSE(Device::systemRelease().empty());
  EXPECT_FALSE(Device::machine().empty());
}

TEST(ProgressTest, FractionFollowsUnits) {
  auto p = Progress::discreteProgressWithTotalUnitCount(0);
  // A total of 0 must give 0 instead of a division by zero.
  EXPECT_EQ(p->fractionCompleted(), 0.0);
  p->setTotalUnitCount(1200);
  p->setCompletedUnitCount(300);
  // 300 of 1200 units is a quarter.
  EXPECT_DOUBLE_EQ(p->fractionCompleted(), 0.25);
}

TEST(ErrorTest, CarriesUserInfoAndUnderlyingError) {
  auto cause = Error::Make("http", 404, "not found");
  // The error's own code 5 differs from the cause's 404, so the checks below can tell the two
  // apart.
  auto e = Error::Make("d", 5, "desc", {{"status", int64_t{404}}, {"url", std::string("u")}}, cause);
  EXPECT_EQ(*e->intForKey("status"), 404);
  // The key exists but holds a string; asking for the wrong type gives null, not a conversion.
  EXPECT_EQ(e->intForKey("url"), nullptr);
  EXPECT_EQ(*e->stringForKey("url"), "u");
  EXPECT_EQ(e->underlyingError()->code(), 404);
  EXPECT_EQ(e->localizedDescription(), "desc");
}

}  // namespace
}  // namespace platform
