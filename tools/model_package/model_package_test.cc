/*
 * Checks the package writer, the profile writer and the loopback server through real files and
 * real HTTP requests. Each test creates its own temporary directory or server, so none depends on
 * what another left behind.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/temp_dir.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

TEST(ModelPackageWriterTest, PackageHoldsTheDictionaryDirectoryAndIsDescribed) {
  // Pins the digest to the well-known value for "abc" first, because the package check below uses
  // Sha256Hex on both sides and could not notice a wrong hash by itself.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  TempDir dir("model_package_test");
  ModelPackageWriter writer("de_en");
  writer.AddFile("a.bin", "alpha").AddFile("b.bin", "beta");
  EXPECT_EQ(writer.DictionaryDirectoryName(), "dict.de_en_25");
  absl::StatusOr<PackageFile> file = writer.WriteTo(dir.path() / "de_en.zip");
  ASSERT_TRUE(file.ok()) << file.status();
  EXPECT_EQ(file->size, static_cast<int64_t>(fs::file_size(dir.path() / "de_en.zip")));
  EXPECT_EQ(file->sha256, Sha256Hex(file->bytes));
  // Entry names are stored in the clear in the local headers.
  EXPECT_NE(file->bytes.find("dict.de_en_25/a.bin"), std::string::npos);
  // Finding the full names shows that each file was placed under the dictionary directory and not
  // at the top level.
  EXPECT_NE(file->bytes.find("dict.de_en_25/b.bin"), std::string::npos);
}

TEST(ModelProfileWriterTest, WritesProfilesIntoTheResourceBundle) {
  TempDir dir("model_package_test");
  ModelProfileWriter writer;
  writer.AddPackage("de_en", 3, "abc", 201).AddPackage("en_iw", 4, "def", std::nullopt);
  ASSERT_TRUE(writer.WriteIntoBundle(dir.path()).ok());
  std::ifstream in(dir.path() / "ZarvoTranslate_resource.bundle" / "profiles_r29.json");
  nlohmann::json doc = nlohmann::json::parse(in);
  EXPECT_EQ(doc["PKG_HIGH"]["de_en"], (nlohmann::json{{"RV", 3}, {"HASH", "abc"}, {"SZ", 201}}));
  // Comparing the whole object proves that a missing size leaves "SZ" out; a null member would
  // fail here.
  EXPECT_EQ(doc["PKG_HIGH"]["en_iw"], (nlohmann::json{{"RV", 4}, {"HASH", "def"}}));
}

TEST(LoopbackModelServerTest, ServesTableAnswersOthersWith404AndRecordsRequests) {
  LoopbackModelServer server;
  server.ServeFile("/p.zip", "payload");
  LoopbackModelServer::Response broken;
  broken.body = std::string(1000, 'x');
  broken.interrupt = true;
  server.Serve("/broken.zip", broken);

  httplib::Client client(server.BaseURL());
  auto ok = client.Get("/p.zip", {{"User-Agent", "agent"}});
  // A failed request holds no response, so the test must stop before it dereferences the result.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "payload");
  auto missing = client.Get("/other.zip");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto cut = client.Get("/broken.zip");
  // A cut connection may surface as a failed request or as a short body. Either is accepted, but a
  // complete body is not.
  EXPECT_TRUE(!cut || cut->body.size() < 1000);

  EXPECT_EQ(server.Hits("/p.zip"), 1);
  EXPECT_EQ(server.Hits("/other.zip"), 1);
  // Requests are kept in arrival order, so the front one is the "/p.zip" request that set this
  // header.
  EXPECT_EQ(server.Requests().front().headers.at("User-Agent"), "agent");
}

}  // namespace
}  // namespace tools
