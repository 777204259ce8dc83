/*
 * Exercises the temporary directory, file, command, log, HTTP and app environment helpers against
 * the real file system, shell, glog and sockets. Where clean-up matters, the helper lives in an
 * inner block or a std::optional, and what it left behind is checked once it is gone. Paths and
 * addresses needed for those checks are copied out beforehand.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/command.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/loopback_http_server.h"
#include "tools/testing/temp_dir.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// Two directories with one prefix must differ, and the first must vanish although part of it is
// locked.
TEST(TempDirTest, MakesFreshDirectoriesAndRemovesLockedTrees) {
  fs::path kept;
  {
    TempDir a("tools_testing");
    TempDir b("tools_testing");
    kept = a.path();
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(a.path().filename().string().rfind("tools_testing.", 0), 0u);
    // A subdirectory the test has made unreadable does not stop the clean-up.
    WriteFile(a.path() / "locked" / "inner" / "f", "x");
    // With write access alone the owner can neither list nor enter the directory. For an ordinary
    // user the first removal then fails, and the destructor has to unlock the tree and try again.
    fs::permissions(a.path() / "locked", fs::perms::owner_write, fs::perm_options::replace);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDirTest, ReportsAPrefixItCannotUse) {
  // The slash makes the pattern name a parent directory that does not exist, so mkdtemp fails.
  EXPECT_THROW(TempDir("no_such_dir/sub"), std::system_error);
}

TEST(FilesTest, WriteCreatesParentsReplacesAndReadsBack) {
  TempDir dir("tools_testing");
  const fs::path file = dir.path() / "a" / "b" / "f.bin";
  // The explicit length keeps the zero byte inside the string; without it the text would end after
  // "x".
  const std::string bytes("x\0y\xff", 4);
  WriteFile(file, "a much longer first version");
  // Shorter than the first version, so leftover bytes would show if the file were not truncated.
  WriteFile(file, bytes);
  EXPECT_EQ(ReadFile(file), bytes);
  WriteFile(file, "");
  EXPECT_EQ(ReadFile(file), "");
  // A missing file reads like an empty one, so ReadFile alone cannot tell them apart.
  EXPECT_EQ(ReadFile(dir.path() / "missing"), "");
  // A file where a parent directory belongs.
  EXPECT_THROW(WriteFile(file / "g", "z"), fs::filesystem_error);
  // A directory where the file belongs.
  EXPECT_THROW(WriteFile(dir.path() / "a", "z"), std::runtime_error);
}

// Within a subshell `$$` still names the shell that std::system started, so the kill below ends
// that shell itself and WIFEXITED is false.
TEST(RunCommandTest, GivesInputAndKeepsOutputsAndStatus) {
  // The redirections are opened before the commands run, so the `cd` does not affect them, and
  // `exit 3` ends only the subshell, whose status the outer shell passes on.
  const CommandOutcome piped = RunCommand("cd / && tr a-z A-Z && echo oops >&2 && exit 3", "abc\n");
  EXPECT_EQ(piped.status, 3);
  EXPECT_EQ(piped.out, "ABC\n");
  EXPECT_EQ(piped.err, "oops\n");
  // A command ended by a signal has no exit status.
  EXPECT_EQ(RunCommand("kill -9 $$").status, -1);
}

TEST(LogCaptureTest, RecordsLinesFromEveryThreadWhileInstalled) {
  LOG(INFO) << "before";
  {
    LogCapture log;
    LOG(INFO) << "first line";
    // Joined before the next line is logged, which fixes this message as the second of four.
    std::thread([] { LOG(WARNING) << "from a worker"; }).join();
    LOG(ERROR) << "first line";
    LOG(INFO) << "last line";

    // "before" is not among the four, as no capture was installed then. The assertion stops the
    // test before a short list is indexed.
    ASSERT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(log.Lines()[1].severity, google::GLOG_WARNING);
    EXPECT_EQ(log.Lines()[1].text, "from a worker");
    // The same text logged as an error is left out, since Texts selects by severity.
    EXPECT_EQ(log.Texts(google::GLOG_INFO),
              (std::vector<std::string>{"first line", "last line"}));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "first line"));
    EXPECT_FALSE(log.Contains(google::GLOG_WARNING, "first line"));
    EXPECT_FALSE(log.Contains(google::GLOG_INFO, "first"));  // whole lines only
    auto first = log.LinesContaining("first");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].severity, google::GLOG_INFO);
    EXPECT_EQ(first[1].severity, google::GLOG_ERROR);

    LogCapture nested;  // both see what is logged while both are installed
    LOG(INFO) << "both";
    EXPECT_EQ(log.LinesContaining("both").size(), 1u);
    EXPECT_EQ(nested.Lines().size(), 1u);
  }
  // A new capture starts empty: it sees neither the lines of the removed ones nor "before".
  LogCapture after;
  LOG(INFO) << "after";
  ASSERT_EQ(after.Lines().size(), 1u);
  EXPECT_EQ(after.Lines()[0].text, "after");
}

TEST(LoopbackHttpServerTest, ServesHandlersAddedBeforeAndAfterStart) {
  // The handler runs on the server's side while the test reads the count, hence the atomic; the
  // handler's own shared pointer keeps the counter alive as long as the handler.
  auto hooked = std::make_shared<std::atomic<int>>(0);
  std::string base;
  {
    LoopbackHttpServer server([&](httplib::Server& s) {
      s.set_post_routing_handler(
          [hooked](const httplib::Request&, httplib::Response&) { ++*hooked; });
      s.Get("/early", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("early", "text/plain");
      });
    });
    // Added while the server is already listening, but before the client below sends its first
    // request.
    server.server().Get("/late", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("late", "text/plain");
    });
    base = server.BaseURL();
    EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.url("/x"), base + "/x");

    httplib::Client client(base);
    auto early = client.Get("/early");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->body, "early");
    auto late = client.Get("/late");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, "late");
    auto missing = client.Get("/missing");
    // The result is true for any response received, even a 404; it is false only when the request
    // itself failed.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // One each for "/early", "/late" and "/missing": the hook also runs for the 404.
    EXPECT_EQ(hooked->load(), 3);
  }
  // Stopped with the object: the port no longer answers.
  httplib::Client client(base);
  // Limits the wait for a connection to one second, in case the attempt is not refused at once.
  client.set_connection_timeout(1, 0);
  EXPECT_FALSE(client.Get("/early"));
}

// Sets or clears `name` for the duration of a test body's own set-up.
void SetOrUnset(const char* name, const char* value) {
  // A null value means that the variable was unset.
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(ScopedAppEnvironmentTest, InstallsAFreshEnvironmentAndPutsEverythingBack) {
  const char* outer = ::getenv("TRANSLATION_APP_DATA");
  // Copied into a string because the setenv calls that follow may invalidate the pointer.
  const std::optional<std::string> saved_data = outer ? std::optional<std::string>(outer) : std::nullopt;
  ::setenv("TRANSLATION_APP_DATA", "/before", 1);
  ::setenv("TOOLS_TESTING_SET", "old", 1);
  ::unsetenv("TOOLS_TESTING_UNSET");
  // Taken before the environment is installed, to compare with the path after it is gone.
  const fs::path default_bundle = platform::Bundle::mainBundle()->bundlePath();

  fs::path root;
  // A weak pointer observes the defaults without keeping them alive, so the check for expiry is
  // meaningful.
  std::weak_ptr<platform::UserDefaults> defaults;
  {
    ScopedAppEnvironment env("tools_testing");
    root = env.root();
    defaults = env.defaults();
    EXPECT_EQ(root.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(env.data(), root / "data");
    EXPECT_FALSE(fs::exists(env.data()));  // left to the code under test
    EXPECT_STREQ(::getenv("TRANSLATION_APP_DATA"), (root / "data").c_str());
    EXPECT_EQ(env.bundle(), root / "bundle");
    EXPECT_TRUE(fs::is_directory(env.bundle()));
    EXPECT_EQ(platform::Bundle::mainBundle()->bundlePath(), env.bundle());
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults(), env.defaults());
    EXPECT_EQ(env.defaults()->file(), root / "defaults.json");

    env.SetEnvironmentVariable("TOOLS_TESTING_SET", "new");
    env.SetEnvironmentVariable("TOOLS_TESTING_UNSET", "first");
    // Makes a second record for the same name, holding "first", so the check afterwards depends on
    // the records being undone in reverse order.
    env.SetEnvironmentVariable("TOOLS_TESTING_UNSET", "second");
    EXPECT_STREQ(::getenv("TOOLS_TESTING_SET"), "new");
    EXPECT_STREQ(::getenv("TOOLS_TESTING_UNSET"), "second");
  }
  EXPECT_FALSE(fs::exists(root));
  EXPECT_STREQ(::getenv("TRANSLATION_APP_DATA"), "/before");
  EXPECT_STREQ(::getenv("TOOLS_TESTING_SET"), "old");
  EXPECT_EQ(::getenv("TOOLS_TESTING_UNSET"), nullptr);  // set twice, still unset afterwards
  EXPECT_EQ(platform::Bundle::mainBundle()->bundlePath(), default_bundle);
  EXPECT_TRUE(defaults.expired());  // the standard store no longer holds it

  ::unsetenv("TOOLS_TESTING_SET");
  // The environment object has only put back "/before", which this test had set; here the value
  // from before the test returns.
  SetOrUnset("TRANSLATION_APP_DATA", saved_data ? saved_data->c_str() : nullptr);
  platform::Bundle::setMainBundlePath({});
}

// Runs two environments in turn through one std::optional and checks that nothing of the first
// shows in the second.
TEST(ScopedAppEnvironmentTest, StartsOverWithTheRootAsDataAndRereadsTheBundleInfo) {
  std::optional<ScopedAppEnvironment> env;
  env.emplace("tools_testing", ScopedAppEnvironment::DataRoot::kRoot);
  const fs::path first = env->root();
  EXPECT_EQ(env->data(), first);
  EXPECT_STREQ(::getenv("TRANSLATION_APP_DATA"), first.c_str());
  env->WriteBundleInfo("{\"CFBundleIdentifier\": \"com.norvale.translation.tools-test\"}");
  EXPECT_EQ(platform::Bundle::mainBundle()->bundleIdentifier(), "com.norvale.translation.tools-test");
  // The value comes first and the key second.
  env->defaults()->setString("value", "key");

  // As a fixture's TearDown() and SetUp() do within one test.
  env.reset();
  env.emplace("tools_testing", ScopedAppEnvironment::DataRoot::kRoot);
  EXPECT_NE(env->root(), first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_STREQ(::getenv("TRANSLATION_APP_DATA"), env->root().c_str());
  // The second bundle directory is new and has no "Info.json", so the identifier written for the
  // first must be gone.
  EXPECT_EQ(platform::Bundle::mainBundle()->bundleIdentifier(), "com.norvale.translation");
  // The new defaults use a file in the new root, so the string stored above is not found.
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->stringForKey("key"), std::nullopt);
}

TEST(ScopedAppEnvironmentTest, FailuresLeaveTheProcessAsItWas) {
  const char* before = ::getenv("TRANSLATION_APP_DATA");
  // The marker gives an absent variable a text of its own, so both states can be compared as
  // strings.
  const std::string before_text = before ? before : "<unset>";
  // The temporary directory is the first member to be built, so this throws before any
  // process-wide state is touched.
  EXPECT_THROW(ScopedAppEnvironment("no_such_dir/sub"), std::system_error);
  const char* after = ::getenv("TRANSLATION_APP_DATA");
  EXPECT_EQ(after ? after : "<unset>", before_text);

  ScopedAppEnvironment env("tools_testing");
  for (const char* name : {"", "TOOLS_TESTING=X"}) {
    // Names the failing case in the output, as both go through the same assertion.
    SCOPED_TRACE(name);
    EXPECT_THROW(env.SetEnvironmentVariable(name, "value"), std::invalid_argument);
  }
  // The name is checked before setenv is called, so "TOOLS_TESTING=X" has not created a variable
  // TOOLS_TESTING either.
  EXPECT_EQ(::getenv("TOOLS_TESTING"), nullptr);
}

}  // namespace
}  // namespace tools
