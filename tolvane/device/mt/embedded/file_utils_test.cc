/*
 * Tests the engine's file access and its file handle against real files in a temporary directory:
 * naming a file by path, "file:" URI or "fd:" URI, mapping it, and extracting archives into a
 * destination. Calls go through the process-wide instance, while the files belong to the fixture
 * of a single test. Refusals are pinned down by status code and in places by message text, so
 * rewording an error can fail a test here. The archive tests extend the same fixture and compare
 * the destination's whole tree after a call, which also exposes leftovers of a failed or finished
 * extraction.
 */
#include "tolvane/device/mt/embedded/file_utils.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/zip/zip_writer.h"

namespace translating {
namespace offline {
namespace vaultra {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every file and directory under `dir`, relative, sorted.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> out;
  // The iterator throws when `dir` does not exist, so a test that expects an empty tree also
  // requires the directory itself to be there.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out.push_back(fs::relative(e.path(), dir).string());
  }
  // Directory iteration has no specified order; sorting lets callers compare with ElementsAre.
  std::sort(out.begin(), out.end());
  return out;
}

class FileUtilsTest : public ::testing::Test {
 protected:
  // Shared by all tests in the process, so a descriptor that a test opens stays registered until
  // that test closes it.
  const FileUtils& files_ = FileUtils::GetInstance();
  tools::TempDir dir_{"file_utils"};
};

TEST_F(FileUtilsTest, PathsAndFileUrisNameTheSameFile) {
  const fs::path path = dir_.path() / "a b.bin";
  tools::WriteFile(path, "bytes");
  // The name holds a space to tell the forms apart: it is accepted raw in a path or URI, and
  // "a%20b.bin" must be percent-decoded to reach the same file.
  for (const std::string& name :
       {path.string(), "file:" + path.string(), "file://" + path.string(),
        "file:" + (dir_.path() / "a%20b.bin").string()}) {
    absl::StatusOr<std::vector<uint8_t>> read = files_.Read(name);
    ASSERT_TRUE(read.ok()) << name << ": " << read.status();
    EXPECT_EQ(Text(*read), "bytes") << name;
  }
  tools::WriteFile(dir_.path() / "empty", "");
  EXPECT_EQ(files_.Read((dir_.path() / "empty").string()).value().size(), 0u);
  EXPECT_FALSE(files_.Read((dir_.path() / "missing").string()).ok());
  EXPECT_FALSE(files_.Read(dir_.path().string()).ok());  // a directory
  // The path exists, so only the host part can cause this refusal.
  EXPECT_FALSE(files_.Read("file://otherhost" + path.string()).ok());
}

TEST_F(FileUtilsTest, PathFromUriString) {
  struct Case {
    const char* name;
    const char* path;  // null: refused
  };
  const Case cases[] = {
      {"file:/a/b", "/a/b"}, {"file:///a/b", "/a/b"}, {"/a/b", "/a/b"},
      {"a/b", nullptr},      {"", nullptr},           {"fd:3", nullptr},
      {"file://h/a", nullptr},
  };
  for (const Case& c : cases) {
    absl::StatusOr<std::string> path = FileUtils::PathFromUriString(c.name);
    if (c.path == nullptr) {
      ASSERT_FALSE(path.ok()) << c.name;
      EXPECT_EQ(path.status().code(), absl::StatusCode::kInternal);
      EXPECT_EQ(path.status().message(), absl::StrCat("Could not convert ", c.name, " to posix path"));
    } else {
      // "?" matches no expected path, so a refused name shows up as a mismatch and the loop goes
      // on to the remaining cases.
      EXPECT_EQ(path.value_or("?"), c.path) << c.name;
    }
  }
}

TEST_F(FileUtilsTest, DescriptorUrisServeOnlyDescriptorsTheEngineOpened) {
  const fs::path path = dir_.path() / "f";
  tools::WriteFile(path, "through a descriptor");
  const std::string uri = files_.OpenFileDescriptor(path.string()).value();
  EXPECT_THAT(uri, ::testing::StartsWith("fd:"));
  EXPECT_EQ(Text(files_.Read(uri).value()), "through a descriptor");
  // Starts as true so that the false below proves Exists wrote it.
  bool is_directory = true;
  EXPECT_TRUE(files_.Exists(uri, &is_directory).ok());
  EXPECT_FALSE(is_directory);

  // Opens the very same file, so the refusal can only depend on who opened the descriptor. The
  // engine's own descriptor must still be open here: open() returns the lowest free number, and
  // closing the other first could hand out its number again.
  const int foreign = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  EXPECT_EQ(files_.Read(absl::StrCat("fd:", foreign)).status().code(),
            absl::StatusCode::kPermissionDenied);
  EXPECT_EQ(files_.Read("fd:0").status().code(), absl::StatusCode::kPermissionDenied);
  close(foreign);

  // A malformed number is reported differently from a well-formed number that the engine does not
  // own.
  const absl::Status bad = files_.Read("fd:x").status();
  EXPECT_EQ(bad.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(bad.message(), HasSubstr("Bad fd URI"));

  ASSERT_TRUE(files_.CloseFileDescriptor(uri).ok());
  // Closing withdraws the URI: it can no longer be read, and a second close is an error, not a
  // no-op.
  EXPECT_FALSE(files_.Read(uri).ok());
  EXPECT_FALSE(files_.CloseFileDescriptor(uri).ok());
}

TEST_F(FileUtilsTest, Exists) {
  tools::WriteFile(dir_.path() / "f", "x");
  // The flag goes from true to false to true through this test, so each successful call that
  // receives it has to change it.
  bool is_directory = true;
  const absl::Status empty = files_.Exists("", &is_directory);
  EXPECT_EQ(empty.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(empty.message(), "Empty path or uri");
  EXPECT_TRUE(is_directory);  // untouched

  EXPECT_TRUE(files_.Exists((dir_.path() / "f").string(), &is_directory).ok());
  EXPECT_FALSE(is_directory);
  EXPECT_TRUE(files_.Exists("file:" + dir_.path().string(), &is_directory).ok());
  EXPECT_TRUE(is_directory);
  EXPECT_TRUE(files_.Exists(dir_.path().string()).ok());
  EXPECT_EQ(files_.Exists((dir_.path() / "none").string()).code(), absl::StatusCode::kNotFound);
}

TEST_F(FileUtilsTest, HandlesKeepTheirMappingAfterTheMapIsGone) {
  tools::WriteFile(dir_.path() / "model.tflite", "model bytes");
  // Held through the shared base type, as in a ResourceMap, which checks that the mapping is
  // released correctly through that type's interface.
  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> kept;
  {
    tolvane::device::mt::embedded::ResourceMap resources;
    resources["model.tflite"] = FileHandle::Create((dir_.path() / "model.tflite").string()).value();
    kept = resources["model.tflite"];
  }
  // On POSIX, removing the name does not free the file's contents while a mapping still refers to
  // them, so the handle must still show every byte.
  fs::remove(dir_.path() / "model.tflite");
  EXPECT_EQ(std::string(kept->data(), kept->length()), "model bytes");
  EXPECT_EQ(kept->shared_from_this(), kept);

  const absl::Status missing = FileHandle::Create((dir_.path() / "none").string()).status();
  EXPECT_EQ(missing.code(), absl::StatusCode::kNotFound);
  EXPECT_THAT(missing.message(), HasSubstr("[file_handle]"));
}

TEST_F(FileUtilsTest, MappedRegionsReadTheirFileWithoutTheMapping) {
  const fs::path path = dir_.path() / "f";
  tools::WriteFile(path, "0123456789");
  const std::string descriptor = files_.OpenFileDescriptor(path.string()).value();
  for (const std::string& name : {path.string(), descriptor}) {
    std::unique_ptr<ReadOnlyMemoryRegion> region = files_.ReadMemoryMap(name).value();
    struct Case {
      uint64_t offset;
      size_t size;
      const char* expected;  // nullptr: refused
    };
    // The file has 10 bytes. Reading 4 at offset 3 gives bytes 3 to 6, and an empty read is
    // allowed exactly at the end (10) but not beyond it (11). Offset 9 with size 2 would end at
    // 11. The last case guards against wrapping: the largest uint64_t plus 1 is 0, which a plain
    // `offset + size <= length` check would accept.
    const Case cases[] = {
        {0, 10, "0123456789"}, {3, 4, "3456"}, {10, 0, ""},
        {9, 2, nullptr},       {11, 0, nullptr}, {~uint64_t{0}, 1, nullptr},
    };
    for (const Case& c : cases) {
      // Filled with dashes, which the file does not contain, so a read that reports success
      // without writing is noticed.
      std::string out(c.size, '-');
      EXPECT_EQ(region->ReadFromFile(c.offset, out.data(), c.size), c.expected != nullptr)
          << name << " " << c.offset << "+" << c.size;
      if (c.expected != nullptr) {
        EXPECT_EQ(out, c.expected) << name << " " << c.offset;
      }
    }
  }
  // The region reads through a descriptor of its own: closing the one it was
  // mapped from, or removing the file, leaves it readable.
  std::unique_ptr<ReadOnlyMemoryRegion> region = files_.ReadMemoryMap(descriptor).value();
  ASSERT_TRUE(files_.CloseFileDescriptor(descriptor).ok());
  fs::remove(path);
  std::string out(4, '-');
  ASSERT_TRUE(region->ReadFromFile(6, out.data(), 4));
  EXPECT_EQ(out, "6789");

  tools::WriteFile(dir_.path() / "empty", "");
  char byte;
  // Mapping an empty file succeeds; it is the one-byte read that must be refused.
  EXPECT_FALSE(
      files_.ReadMemoryMap((dir_.path() / "empty").string()).value()->ReadFromFile(0, &byte, 1));
}

class UnzipTest : public FileUtilsTest {
 protected:
  std::string Zip(const tools::ZipWriter& writer) {
    const fs::path zip = dir_.path() / absl::StrCat("archive", ++zips_, ".zip");
    // EXPECT, because the fatal ASSERT macros need a function returning void.
    EXPECT_TRUE(writer.WriteTo(zip).ok());
    return zip.string();
  }
  // Not created by the fixture, so Unzip has to create it.
  fs::path Destination() const { return dir_.path() / "out"; }
  int zips_ = 0;
};

TEST_F(UnzipTest, ExtractsEveryFileAndListsEveryEntry) {
  tools::ZipWriter w;
  // "deep/er/file" comes without directory entries, so its parents have to be created from the
  // file name alone; "dict.de_en_25/" is listed explicitly.
  w.AddDirectory("dict.de_en_25/")
      .AddFile("dict.de_en_25/merged_dict_de_en_25_both.bin", "both")
      .AddFile("top.txt", "top", tools::ZipWriter::Method::kStored)
      .AddFile("deep/er/file", "deep");
  auto names = files_.Unzip(Zip(w), "file:" + Destination().string());
  ASSERT_TRUE(names.ok()) << names.status();
  // The result mirrors the archive's entries, so "deep/" is absent here although the tree below
  // contains that directory.
  EXPECT_THAT(*names, ElementsAre("dict.de_en_25/", "dict.de_en_25/merged_dict_de_en_25_both.bin",
                                  "top.txt", "deep/er/file"));
  EXPECT_EQ(tools::ReadFile(Destination() / "dict.de_en_25/merged_dict_de_en_25_both.bin"),
            "both");
  EXPECT_EQ(tools::ReadFile(Destination() / "deep/er/file"), "deep");
  // No staging directory is left behind.
  EXPECT_THAT(Tree(Destination()),
              ElementsAre("deep", "deep/er", "deep/er/file", "dict.de_en_25",
                          "dict.de_en_25/merged_dict_de_en_25_both.bin", "top.txt"));

  // Only files are moved into place, so an archive of bare directories reports its entries but
  // leaves the destination empty.
  tools::ZipWriter dirs_only;
  dirs_only.AddDirectory("a/").AddDirectory("a/b/");
  const fs::path empty_destination = dir_.path() / "dirs";
  EXPECT_THAT(files_.Unzip(Zip(dirs_only), empty_destination.string()).value(),
              ElementsAre("a/", "a/b/"));
  EXPECT_TRUE(Tree(empty_destination).empty());
}

TEST_F(UnzipTest, FailedArchivesLeaveNothingBehind) {
  struct Case {
    const char* what;
    tools::ZipWriter writer;
    absl::StatusCode code;
    const char* message;  // with %s for the archive
  };
  std::vector<Case> cases;
  {
    Case c{"an entry climbing out", {}, absl::StatusCode::kInternal,
           "Illegal zip path ../x in zip file %s. Directory traversal is not allowed."};
    // The good entry comes before the bad one, so extraction can be under way when the failure
    // occurs and its output has to be cleaned up. The other cases use the same order.
    c.writer.AddFile("first.bin", "1").AddRawEntry("../x", "escape");
    cases.push_back(std::move(c));
  }
  {
    Case c{"a symbolic link", {}, absl::StatusCode::kInternal,
           "Could not open entry link in zip file %s."};
    c.writer.AddFile("first.bin", "1").AddSymlink("link", "/etc/passwd");
    cases.push_back(std::move(c));
  }
  {
    Case c{"a file already in the destination", {}, absl::StatusCode::kInternal,
           "Could not extract entry keep.txt in zip file %s."};
    // Here the entries themselves are valid; the clash with the existing file must neither replace
    // it nor leave "first.bin" behind.
    c.writer.AddFile("first.bin", "1").AddFile("keep.txt", "replacement");
    cases.push_back(std::move(c));
  }
  for (Case& c : cases) {
    // Read before Zip() increments the counter, so the first case extracts archive1.zip into
    // "out0" and the second archive2.zip into "out1"; no case sees another's files.
    const fs::path destination = dir_.path() / absl::StrCat("out", zips_);
    tools::WriteFile(destination / "keep.txt", "original");
    const std::string zip = Zip(c.writer);
    const absl::Status status = files_.Unzip(zip, destination.string()).status();
    EXPECT_EQ(status.code(), c.code) << c.what;
    EXPECT_THAT(std::string(status.message()),
                HasSubstr(absl::StrReplaceAll(c.message, {{"%s", zip}}))) << c.what;
    // The single expected name rules out both extracted files and a leftover staging directory.
    EXPECT_THAT(Tree(destination), ElementsAre("keep.txt")) << c.what;
    EXPECT_EQ(tools::ReadFile(destination / "keep.txt"), "original") << c.what;
  }

  tools::WriteFile(dir_.path() / "not.zip", "not a zip archive");
  const absl::Status not_zip =
      files_.Unzip((dir_.path() / "not.zip").string(), Destination().string()).status();
  // A file that exists but is no archive gives the same code as a missing one.
  EXPECT_EQ(not_zip.code(), absl::StatusCode::kNotFound);
  EXPECT_THAT(std::string(not_zip.message()),
              HasSubstr("Could not open zip file " + (dir_.path() / "not.zip").string() + "."));
  EXPECT_TRUE(Tree(Destination()).empty());
  // A relative archive name gets the same code as a failed path conversion.
  EXPECT_EQ(files_.Unzip("relative.zip", Destination().string()).status().code(),
            absl::StatusCode::kInternal);
}

}  // namespace
}  // namespace vaultra
}  // namespace offline
}  // namespace translating
