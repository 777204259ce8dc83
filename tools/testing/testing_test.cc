#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tools/testing/files.h"
#include "tools/testing/loopback_http_server.h"
#include "tools/testing/temp_dir.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, MakesFreshDirectoriesAndRemovesLockedTrees) {
  fs::path kept;
  {
    TempDir a("tools_testing");
    TempDir b("tools_testing");
    kept = a.path();
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(a.path().filename().string().rfind("tools_testing.", 0), 0u);
    // A subdirectory the test has made unreadable does not stop the clean-up.
    WriteFile(a.path() / "locked" / "inner" / "f", "x");
    fs::permissions(a.path() / "locked", fs::perms::owner_write, fs::perm_options::replace);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDirTest, ReportsAPrefixItCannotUse) {
  EXPECT_THROW(TempDir("no_such_dir/sub"), std::system_error);
}

TEST(FilesTest, WriteCreatesParentsReplacesAndReadsBack) {
  TempDir dir("tools_testing");
  const fs::path file = dir.path() / "a" / "b" / "f.bin";
  const std::string bytes("x\0y\xff", 4);
  WriteFile(file, "a much longer first version");
  WriteFile(file, bytes);
  EXPECT_EQ(ReadFile(file), bytes);
  WriteFile(file, "");
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(ReadFile(dir.path() / "missing"), "");
  // A file where a parent directory belongs.
  EXPECT_THROW(WriteFile(file / "g", "z"), fs::filesystem_error);
  // A directory where the file belongs.
  EXPECT_THROW(WriteFile(dir.path() / "a", "z"), std::runtime_error);
}

TEST(LoopbackHttpServerTest, ServesHandlersAddedBeforeAndAfterStart) {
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
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(hooked->load(), 3);
  }
  // Stopped with the object: the port no longer answers.
  httplib::Client client(base);
  client.set_connection_timeout(1, 0);
  EXPECT_FALSE(client.Get("/early"));
}

}  // namespace
}  // namespace tools
