/*
 * Checks the extractor end to end against real archive files in a temporary directory. The fixture
 * builds an archive with ZipWriter, some tests then patch its raw bytes, and Unzip extracts it
 * into dest_ and hands back the error. Results are judged by listing directories: Tree turns a
 * directory into a comparable map, and Outside reduces the rest of the test's directory to the
 * names that should not be there. Tests that loop over cases reuse one fixture, so leftovers in
 * dest_ carry into the next case unless the loop removes them.
 */
#include "platform/zip/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/zip/zip_writer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tools::ReadFile;
using tools::WriteFile;
using tools::ZipWriter;

// Every path under `dir` (relative, directories with a trailing "/"), with the
// contents of regular files.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing directory gives an empty map, because the iterator below would throw on it. Callers
  // rely on this when the extraction never created the destination.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    // Links are tested first because is_directory() follows them and would report a link to a
    // directory as a directory. The "-> " prefix lets a test recognise a link by its value.
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = ReadFile(e.path());
    }
  }
  return out;
}

// Starts at the highest byte and shifts down to the lowest, so bytes 50 4b 05 06 give 0x06054b50.
// The cast to uint8_t stops a byte of 0x80 or more from sign-extending and setting the upper bits.
uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// Overwrites four bytes in place. The length stays the same, so offsets taken earlier remain valid
// after a patch.
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Offsets of the first entry of an archive written by ZipWriter (no comment).
struct FirstEntry {
  size_t central;  // its central directory record
  size_t local;    // its local header
  size_t data;     // its data
};
// Walks backwards from the end: the end record is 22 bytes when it has no comment, its offset 16
// points to the central directory, and offset 42 of the first record there points to the local
// header. The archive must hold an entry, and a failed signature check is reported without
// stopping the function.
FirstEntry LocateFirstEntry(const std::string& zip) {
  size_t eocd = zip.size() - 22;
  EXPECT_EQ(Le32(zip, eocd), 0x06054b50u);
  size_t central = Le32(zip, eocd + 16);
  size_t local = Le32(zip, central + 42);
  // The fixed part of a local header is 30 bytes, followed by the name and the extra field, whose
  // lengths are at 26 and 28. With the name "dict/data" and no extra field, the data starts 30 + 9
  // = 39 bytes after the header.
  size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
  return {central, local, data};
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed mask keeps the mode checks independent of the environment. 022 leaves the read bits
    // for group and others alone, so a file created as 0666 would show up as 0644 and fail the
    // test for 0600.
    old_umask_ = umask(022);
    fs::create_directories(root_ / "zips");
    dest_ = root_ / "out" / "dest";  // Neither exists yet.
  }
  // The mask belongs to the whole process, so it has to be put back for the tests that run
  // afterwards.
  void TearDown() override { umask(old_umask_); }

  // Calls with the default name share one path, so a test that needs two archives at once must
  // name them. The check is an EXPECT because ASSERT macros cannot be used in a function that
  // returns a value.
  fs::path Write(const ZipWriter& w, const std::string& name = "p.zip") {
    fs::path p = root_ / "zips" / name;
    EXPECT_TRUE(w.WriteTo(p).ok());
    return p;
  }

  // Extracts and returns the error (null on success).
  ErrorPtr Unzip(const fs::path& zip, const ZipLimits& limits = {}) {
    ErrorPtr error;
    bool ok = ZipArchive::UnzipFileAtPath(zip, dest_, &error, limits);
    // Holds the two results together: success must leave the error null, and failure must set it.
    EXPECT_EQ(ok, error == nullptr);
    if (error != nullptr) {
      EXPECT_EQ(error->domain(), "zip");
    }
    return error;
  }

  // What lies in the test's directory outside the destination, its parent and
  // the zips.
  std::set<std::string> Outside() {
    std::set<std::string> out;
    for (const auto& [path, bytes] : Tree(root_)) {
      // rfind with position 0 is a prefix test. "out/" is compared whole, so that something like
      // "out/evil", where an entry "../evil" would land, is still reported.
      if (path.rfind("zips/", 0) == 0 || path.rfind("out/dest/", 0) == 0 || path == "out/") {
        continue;
      }
      out.insert(path);
    }
    return out;
  }

  // Must be declared before root_, which is initialised from it; members are initialised in
  // declaration order.
  tools::TempDir temp_dir_{"zip_archive_test"};
  const fs::path root_ = temp_dir_.path();
  fs::path dest_;
  mode_t old_umask_ = 0;
};

TEST_F(ZipArchiveTest, GoodPackageExtractsByteExactly) {
  std::string binary;
  // 31 is odd, so each run of 256 bytes holds every byte value once: 0, 31, 62 and so on, with i =
  // 9 giving 279 % 256 = 23. The 40 runs make 10240 bytes, including NULs and line endings that a
  // text conversion would spoil.
  for (int i = 0; i < 256 * 40; ++i) binary += static_cast<char>(i * 31 % 256);
  ZipWriter w;
  // Mixes the accepted forms: directories with and without a trailing slash, a nested file whose
  // parents have no entries, a name with "./" and a doubled slash, and entries made by DOS and by
  // unix.
  w.AddDirectory("dict.de_en_25/")
      .AddFile("dict.de_en_25/model.bin", binary)
      .AddFile("dict.de_en_25/stored.bin", binary, ZipWriter::Method::kStored)
      .AddFile("dict.de_en_25/empty", "")
      .AddFile("dict.de_en_25/sub/deeper/notes.txt", "nested\n")  // No directory entries.
      .AddDirectory("dict.de_en_25/emptydir")
      .AddFile("./dict.de_en_25//dotted", "dot")
      .AddEntry({"dos.txt", "from dos", ZipWriter::Method::kStored, ZipWriter::kMadeByDos, 0x20})
      .AddEntry({"dict.de_en_25/setuid", "s", ZipWriter::Method::kStored, ZipWriter::kMadeByUnix,
                 ZipWriter::UnixAttributes(S_IFREG | 04755)});
  ASSERT_EQ(Unzip(Write(w)), nullptr);

  // Parents without an entry of their own, such as "sub/deeper/", are expected too, and
  // "./dict.de_en_25//dotted" lands at its plain path.
  std::map<std::string, std::string> want = {
      {"dict.de_en_25/", ""},
      {"dict.de_en_25/model.bin", binary},
      {"dict.de_en_25/stored.bin", binary},
      {"dict.de_en_25/empty", ""},
      {"dict.de_en_25/sub/", ""},
      {"dict.de_en_25/sub/deeper/", ""},
      {"dict.de_en_25/sub/deeper/notes.txt", "nested\n"},
      {"dict.de_en_25/emptydir/", ""},
      {"dict.de_en_25/dotted", "dot"},
      {"dict.de_en_25/setuid", "s"},
      {"dos.txt", "from dos"},
  };
  EXPECT_EQ(Tree(dest_), want);
  for (const auto& [path, bytes] : want) {
    SCOPED_TRACE(path);
    // The mask 07777 keeps the setuid, setgid and sticky bits, so the entry stored with 04755
    // passes only if it comes out as exactly 0600.
    auto mode = static_cast<unsigned>(fs::status(dest_ / path).permissions()) & 07777;
    EXPECT_EQ(mode, path.back() == '/' ? 0700u : 0600u);
  }
  EXPECT_EQ(Outside(), std::set<std::string>{});
}

TEST_F(ZipArchiveTest, OverwritesExistingFilesAndKeepsOthers) {
  // The old content is longer than the new, so a file that was not truncated would keep a visible
  // tail. Its mode is also widened to 0755, to show that overwriting brings it back to 0600.
  WriteFile(dest_ / "dict.de_en_25" / "model.bin", "an older and much longer model file");
  fs::permissions(dest_ / "dict.de_en_25" / "model.bin", fs::perms(0755));
  WriteFile(dest_ / "dict.de_en_25" / "stale.bin", "left over");
  ZipWriter w;
  w.AddDirectory("dict.de_en_25").AddFile("dict.de_en_25/model.bin", "new");
  ASSERT_EQ(Unzip(Write(w)), nullptr);
  EXPECT_EQ(Tree(dest_), (std::map<std::string, std::string>{
                             {"dict.de_en_25/", ""},
                             {"dict.de_en_25/model.bin", "new"},
                             {"dict.de_en_25/stale.bin", "left over"},
                         }));
  EXPECT_EQ(static_cast<int>(fs::status(dest_ / "dict.de_en_25" / "model.bin").permissions()),
            0600);
  // The same archive again gives the same tree.
  ASSERT_EQ(Unzip(Write(w)), nullptr);
  // The second run meets the files and directories the first one made, so both must be accepted as
  // already there.
  EXPECT_EQ(ReadFile(dest_ / "dict.de_en_25" / "model.bin"), "new");
}

TEST_F(ZipArchiveTest, EmptyArchiveCreatesTheDestination) {
  // With no entries to create directories for, the destination and its missing parent have to come
  // from the extraction itself.
  ASSERT_EQ(Unzip(Write(ZipWriter())), nullptr);
  EXPECT_TRUE(fs::is_directory(dest_));
  EXPECT_TRUE(Tree(dest_).empty());
}

TEST_F(ZipArchiveTest, HostileArchivesFailWithTheirCodeAndStayInside) {
  struct Case {
    std::string label;
    // Adds the hostile entries after a harmless one. The root lets a case aim at an absolute path
    // within the test's own directory, where an escape can be seen and is cleaned up.
    std::function<void(ZipWriter&, const fs::path& root)> add;
    ZipLimits limits;
    ZipErrorCode code;
  };
  // The length is given because the constructor from a plain C string would stop at the NUL and
  // leave just "a".
  const std::string kNul("a\0b", 3);
  const Case cases[] = {
      {"dot-dot", [](ZipWriter& w, const fs::path&) { w.AddRawEntry("../evil", "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"absolute",
       [](ZipWriter& w, const fs::path& root) {
         w.AddRawEntry((root / "abs").string(), "x");
       },
       {}, kZipErrorUnsafeEntryName},
      {"inner dot-dot",
       [](ZipWriter& w, const fs::path&) { w.AddRawEntry("a/../../x", "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"dot-dot directory", [](ZipWriter& w, const fs::path&) { w.AddDirectory("../up"); }, {},
       kZipErrorUnsafeEntryName},
      {"backslash", [](ZipWriter& w, const fs::path&) { w.AddRawEntry("a\\b", "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"backslash dot-dot",
       [](ZipWriter& w, const fs::path&) { w.AddRawEntry("..\\..\\x", "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"nul", [kNul](ZipWriter& w, const fs::path&) { w.AddRawEntry(kNul, "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"empty", [](ZipWriter& w, const fs::path&) { w.AddRawEntry("", "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"only dots", [](ZipWriter& w, const fs::path&) { w.AddRawEntry("./.", "x"); }, {},
       kZipErrorUnsafeEntryName},
      {"symlink",
       [](ZipWriter& w, const fs::path& root) {
         // The second entry goes through the link, so an extractor that created the link would
         // write into its target.
         w.AddSymlink("dict/link", (root / "target").string());
         w.AddFile("dict/link/x", "through the link");
       },
       {}, kZipErrorLinkEntry},
      {"deflated symlink",
       [](ZipWriter& w, const fs::path&) {
         w.AddSymlink("dict/up", "../..", ZipWriter::Method::kDeflated);
       },
       {}, kZipErrorLinkEntry},
      {"fifo",
       [](ZipWriter& w, const fs::path&) {
         w.AddEntry({"dict/fifo", "", ZipWriter::Method::kStored, ZipWriter::kMadeByUnix,
                     ZipWriter::UnixAttributes(S_IFIFO | 0644)});
       },
       {}, kZipErrorUnsupportedEntry},
      {"too many entries",
       [](ZipWriter& w, const fs::path&) {
         // Together with "dict/ok" this makes five entries against a cap of three.
         for (int i = 0; i < 4; ++i) w.AddFile("dict/f" + std::to_string(i), "x");
       },
       {3, uint64_t{1} << 20}, kZipErrorTooManyEntries},
      {"too large",
       [](ZipWriter& w, const fs::path&) {
         // The total is 4 + 3 * 1000 = 3004 bytes against a cap of 2500: after two of these files
         // it stands at 2004, and the third passes the cap. Repeated letters deflate to very
         // little, so the cap must count expanded bytes.
         for (int i = 0; i < 3; ++i) w.AddFile("dict/f" + std::to_string(i), std::string(1000, 'z'));
       },
       {100, 2500}, kZipErrorTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts without a destination, so nothing found later can come from the case
    // before.
    fs::remove_all(root_ / "out");
    ZipWriter w;
    w.AddFile("dict/ok", "fine");
    c.add(w, root_);
    ErrorPtr error = Unzip(Write(w), c.limits);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), c.code) << error->localizedDescription();
    EXPECT_EQ(Outside(), std::set<std::string>{});
    // symlink_status does not follow links, so even a dangling link at this path would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "abs")));
    std::map<std::string, std::string> tree = Tree(dest_);
    for (const auto& [path, bytes] : tree) {
      EXPECT_EQ(bytes.rfind("-> ", 0), std::string::npos) << path << " is a link";
    }
  }
}

TEST_F(ZipArchiveTest, ErrorsDescribeTheEntry) {
  struct Case {
    std::function<void(ZipWriter&)> add;
    ZipLimits limits;
    std::string description;
    // Empty when the error should carry no entry name, as with the entry cap, which concerns the
    // archive as a whole.
    std::string entry;
  };
  const Case cases[] = {
      {[](ZipWriter& w) { w.AddRawEntry("../evil", "x"); }, {},
       "The zip entry \"../evil\" has an unsafe name.", "../evil"},
      {[](ZipWriter& w) { w.AddRawEntry(std::string("a\0\x1f", 3), "x"); }, {},
       "The zip entry \"a\\x00\\x1f\" has an unsafe name.", "a\\x00\\x1f"},
      {[](ZipWriter& w) { w.AddSymlink("l", "/"); }, {},
       "The zip entry \"l\" is a symbolic link.", "l"},
      {[](ZipWriter& w) { w.AddFile("a", "1").AddFile("b", "2"); }, {1, 100},
       "The zip archive has more than 1 entries.", ""},
      {[](ZipWriter& w) { w.AddFile("a", "12345"); }, {10, 4},
       "The zip archive expands to more than 4 bytes.", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ZipWriter w;
    c.add(w);
    fs::path zip = Write(w);
    ErrorPtr error = Unzip(zip, c.limits);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), c.description);
    const std::string* entry = error->stringForKey(kZipErrorEntryKey);
    // A missing key is compared as an empty string, which covers the errors that name no entry.
    EXPECT_EQ(entry == nullptr ? "" : *entry, c.entry);
    ASSERT_NE(error->stringForKey(kZipErrorPathKey), nullptr);
    EXPECT_EQ(*error->stringForKey(kZipErrorPathKey), zip.string());
    ASSERT_NE(error->stringForKey(kZipErrorDestinationKey), nullptr);
    EXPECT_EQ(*error->stringForKey(kZipErrorDestinationKey), dest_.string());
  }
}

// Symbolic links and hard links already inside the destination must not lead
// writes outside it.
TEST_F(ZipArchiveTest, DoesNotWriteThroughLinksInTheDestination) {
  ZipWriter w;
  // One archive serves all the cases; only what is planted in the destination differs.
  w.AddFile("dict/file", "new content");
  fs::path zip = Write(w);
  struct Case {
    std::string label;
    // Sets up the destination and the outside target before the extraction.
    std::function<void(const fs::path& root, const fs::path& dest)> plant;
    bool succeeds;
  };
  const Case cases[] = {
      {"directory symlink",
       [](const fs::path& root, const fs::path& dest) {
         fs::create_directories(root / "outside_dir");
         fs::create_directories(dest);
         fs::create_directory_symlink(root / "outside_dir", dest / "dict");
       },
       false},
      {"file symlink",
       [](const fs::path& root, const fs::path& dest) {
         WriteFile(root / "outside_file", "original");
         fs::create_directories(dest / "dict");
         fs::create_symlink(root / "outside_file", dest / "dict" / "file");
       },
       false},
      {"dangling file symlink",
       [](const fs::path& root, const fs::path& dest) {
         fs::create_directories(dest / "dict");
         // The target never exists, so a plain open with O_CREAT would follow the link and create
         // the file outside.
         fs::create_symlink(root / "outside_new", dest / "dict" / "file");
       },
       false},
      {"hard link",
       [](const fs::path& root, const fs::path& dest) {
         WriteFile(root / "outside_file", "original");
         fs::create_directories(dest / "dict");
         // Both names share one inode, so writing in place would change outside_file as well.
         // Extraction may succeed here, but only by giving the entry a new file.
         fs::create_hard_link(root / "outside_file", dest / "dict" / "file");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root_ / "out");
    // Removing "out" deletes the links but not what they point to, so the outside targets are
    // cleared separately.
    fs::remove_all(root_ / "outside_dir");
    fs::remove_all(root_ / "outside_file");
    c.plant(root_, dest_);
    // Taken after planting, so the planted targets count as expected and only changes made by the
    // extraction show up.
    std::set<std::string> before = Outside();
    std::map<std::string, std::string> outside_before = Tree(root_ / "outside_dir");
    std::string file_before = ReadFile(root_ / "outside_file");

    ErrorPtr error = Unzip(zip);
    if (c.succeeds) {
      EXPECT_EQ(error, nullptr);
      EXPECT_EQ(ReadFile(dest_ / "dict" / "file"), "new content");
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), kZipErrorWriteFailure) << error->localizedDescription();
    }
    // Names alone would miss a changed file, so the contents of both targets are compared as well.
    EXPECT_EQ(Outside(), before);
    EXPECT_EQ(Tree(root_ / "outside_dir"), outside_before);
    EXPECT_EQ(ReadFile(root_ / "outside_file"), file_before);
    EXPECT_FALSE(fs::exists(root_ / "outside_new"));
  }
}

TEST_F(ZipArchiveTest, DamagedEntryDataFailsAsCorrupt) {
  // 46 bytes long; the cases below that alter the recorded size work from this number.
  const std::string payload = "0123456789abcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    std::string label;
    ZipWriter::Method method;
    std::function<void(std::string& zip, const FirstEntry& at)> damage;
    std::string description;  // Empty: any description.
  };
  const Case cases[] = {
      {"stored data byte", ZipWriter::Method::kStored,
       [](std::string& zip, const FirstEntry& at) { zip[at.data + 5] ^= 0x01; },
       "The zip entry \"dict/data\" is damaged: CRC mismatch."},
      {"deflated data byte", ZipWriter::Method::kDeflated,
       [](std::string& zip, const FirstEntry& at) { zip[at.data + 3] ^= 0x40; }, ""},
      {"recorded CRC", ZipWriter::Method::kDeflated,
       [](std::string& zip, const FirstEntry& at) {
         // The CRC is changed in both the local header and the central record. If they differed,
         // the extraction would fail on the invalid local header before showing anything about the
         // data check.
         PutLe32(zip, at.local + 14, Le32(zip, at.local + 14) ^ 1);
         PutLe32(zip, at.central + 16, Le32(zip, at.central + 16) ^ 1);
       },
       "The zip entry \"dict/data\" is damaged: CRC mismatch."},
      {"recorded size too large", ZipWriter::Method::kDeflated,
       [](std::string& zip, const FirstEntry& at) {
         // Records 46 + 7 = 53 bytes, more than the data expands to, again in both headers so that
         // they agree.
         PutLe32(zip, at.local + 22, Le32(zip, at.local + 22) + 7);
         PutLe32(zip, at.central + 24, Le32(zip, at.central + 24) + 7);
       },
       "The zip entry \"dict/data\" is damaged: size mismatch."},
      {"recorded size too small", ZipWriter::Method::kDeflated,
       [](std::string& zip, const FirstEntry& at) {
         // Records 46 - 7 = 39 bytes, fewer than the data expands to. The expected message is the
         // CRC one, not the size one.
         PutLe32(zip, at.local + 22, Le32(zip, at.local + 22) - 7);
         PutLe32(zip, at.central + 24, Le32(zip, at.central + 24) - 7);
       },
       "The zip entry \"dict/data\" is damaged: CRC mismatch."},
      {"local header disagrees", ZipWriter::Method::kStored,
       [](std::string& zip, const FirstEntry& at) {
         // Only the local header is patched, so it no longer matches the central record although
         // the data is intact.
         PutLe32(zip, at.local + 14, Le32(zip, at.local + 14) ^ 1);
       },
       "The zip entry \"dict/data\" is damaged: its local header is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZipWriter w;
    w.AddFile("dict/data", payload, c.method);
    fs::path zip = Write(w);
    std::string bytes = ReadFile(zip);
    // The offsets are found in the undamaged bytes, before the patch is applied to the copy in
    // memory.
    c.damage(bytes, LocateFirstEntry(bytes));
    WriteFile(zip, bytes);
    ErrorPtr error = Unzip(zip);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kZipErrorCorruptEntry) << error->localizedDescription();
    if (!c.description.empty()) {
      EXPECT_EQ(error->localizedDescription(), c.description);
    }
  }
}

// Every truncation and a flipped bit in every byte of a small package end in a
// clear result, never a crash or a write outside the destination.
TEST_F(ZipArchiveTest, TruncatedAndBitFlippedArchivesFailCleanly) {
  ZipWriter w;
  w.AddDirectory("dict.de_en_25")
      .AddFile("dict.de_en_25/a", "alpha alpha alpha alpha")
      .AddFile("dict.de_en_25/b", "beta", ZipWriter::Method::kStored);
  const std::string good = ReadFile(Write(w, "good.zip"));
  const fs::path zip = root_ / "zips" / "damaged.zip";
  // Every code except kZipErrorCannotOpen, since the damaged file always exists and is a regular,
  // readable one.
  const std::set<int64_t> known = {kZipErrorBadArchive,      kZipErrorCorruptEntry,
                                   kZipErrorUnsafeEntryName, kZipErrorLinkEntry,
                                   kZipErrorTooManyEntries,  kZipErrorTooLarge,
                                   kZipErrorWriteFailure,    kZipErrorUnsupportedEntry};
  // Stops one byte short of the full size, so each prefix lacks at least the end of the closing
  // record and must fail.
  for (size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE("truncated to " + std::to_string(size));
    WriteFile(zip, good.substr(0, size));
    ErrorPtr error = Unzip(zip);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->code() == kZipErrorBadArchive || error->code() == kZipErrorCorruptEntry)
        << error->localizedDescription();
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // Flips one bit per byte and rotates through the positions: byte 10 gets bit 2, a mask of 4.
    const int bit = static_cast<int>(at % 8);
    SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(at));
    fs::remove_all(root_ / "out");
    std::string bytes = good;
    bytes[at] ^= static_cast<char>(1 << bit);
    WriteFile(zip, bytes);
    // Tighter limits than the defaults, 1000 entries and 1 MiB, bound the work when a flip changes
    // a count or a size.
    ErrorPtr error = Unzip(zip, {1000, 1 << 20});
    // Success is accepted too, as a flip may land in a field that does not affect the extraction.
    // What must hold either way is that nothing appears outside.
    if (error != nullptr) {
      EXPECT_TRUE(known.count(error->code())) << error->code();
    }
    EXPECT_EQ(Outside(), std::set<std::string>{});
  }
}

TEST_F(ZipArchiveTest, UnreadableOrForeignFilesFail) {
  const fs::path missing = root_ / "zips" / "missing.zip";
  ErrorPtr error = Unzip(missing);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kZipErrorCannotOpen);
  EXPECT_EQ(error->localizedDescription(),
            "Cannot open the zip archive at " + missing.string() + " (No such file or directory).");
  // The archive has to be opened before the destination is created, so a wrong path leaves no
  // empty directory behind.
  EXPECT_FALSE(fs::exists(dest_));

  error = Unzip(root_ / "zips");  // A directory.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kZipErrorCannotOpen);

  const fs::path text = root_ / "zips" / "text.zip";
  WriteFile(text, "this is not a zip archive\n");
  error = Unzip(text);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kZipErrorBadArchive);
  EXPECT_EQ(error->localizedDescription(),
            "The file at " + text.string() + " is not a zip archive or is damaged.");

  // A caller may pass no error out-parameter.
  EXPECT_FALSE(ZipArchive::UnzipFileAtPath(missing, dest_, nullptr));
}

TEST_F(ZipArchiveTest, DestinationThatIsAFileFails) {
  // The file occupies the destination's own path, so no directory can be created or entered there
  // and the failure counts as a write failure, not as a bad archive.
  WriteFile(dest_, "a file");
  ZipWriter w;
  w.AddFile("a", "x");
  ErrorPtr error = Unzip(Write(w));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kZipErrorWriteFailure);
}

}  // namespace
}  // namespace platform
