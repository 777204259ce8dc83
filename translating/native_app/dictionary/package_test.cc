/*
 * Checks how package files are named, loaded and verified, using small files written to a
 * temporary folder. The name tests are pure string checks. The file tests write bytes, load them
 * through PackageFile and look at the return code, the bytes held and the log. The last test joins
 * both layers of checking: it builds a package with the writer, damages it on disk, and runs the
 * sanity checks on the loaded bytes together with the block checksums gathered by Load.
 */
#include "translating/native_app/dictionary/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "absl/strings/ascii.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

TEST(PackageNamesTest, BaseNamesOrderTheLanguages) {
  struct Case {
    const char* a;
    const char* b;
    std::string suffix;
    const char* expected;
  };
  // The pair is sorted but the source in the suffix is not, so both directions share the stem
  // "merged_dict_de_en_25" and differ only in "from_de" or "from_en".
  const Case cases[] = {
      {"de", "en", kMergedDictBoth, "merged_dict_de_en_25_both.bin"},
      {"en", "de", kMergedDictBoth, "merged_dict_de_en_25_both.bin"},
      {"de", "en", std::string(kMergedDictFrom) + "de" + kDictFileExtension,
       "merged_dict_de_en_25_from_de.bin"},
      {"en", "de", std::string(kMergedDictFrom) + "en" + kDictFileExtension,
       "merged_dict_de_en_25_from_en.bin"},
      {"en", "de", kMergedDictUpdate, "merged_dict_de_en_25_update.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPackageFileBaseName(kMergedDictPrefix, c.a, c.b, "25", c.suffix), c.expected)
        << c.a << " " << c.b;
  }
  EXPECT_EQ(GetLang1("ab", "a"), "a");
  EXPECT_EQ(GetLang2("ab", "a"), "ab");
  // With equal codes the comparison is false both ways; each function then returns its other
  // argument, which is the same text.
  EXPECT_EQ(GetLang1("a", "a"), "a");
  EXPECT_EQ(GetLang2("a", "a"), "a");
  // Byte order, not signed-char order.
  EXPECT_EQ(GetLang1("\xc3\xa9", "z"), "z");
  EXPECT_EQ(GetPackageFileName("/d/", "x"), "/d//x");
}

TEST(PackageNamesTest, LanguageCodeForms) {
  EXPECT_EQ(tavik::GetTavikLangFromQXSLang("sr"), "sr-Cyrl");
  EXPECT_EQ(tavik::GetTavikLangFromQXSLang("zh-CN"), "zh-Hans");
  EXPECT_EQ(tavik::GetTavikLangFromQXSLang("zh-TW"), "zh-Hant");
  EXPECT_EQ(tavik::GetTavikLangFromQXSLang("sr-Latn"), "sr-Latn");
  EXPECT_EQ(tavik::GetTavikLangFromQXSLang("de"), "de");
  // Both Chinese scripts collapse to "zh" here, so this name cannot be turned back into a script.
  // The merged dictionary code below keeps "zh-Hant" apart.
  EXPECT_EQ(tavik::GetDLCNameForTavikLang("sr-Cyrl"), "sr");
  EXPECT_EQ(tavik::GetDLCNameForTavikLang("zh-Hant"), "zh");
  EXPECT_EQ(tavik::GetDLCNameForTavikLang("zh-Hans"), "zh");
  EXPECT_EQ(tavik::GetDLCNameForTavikLang("sr-Latn"), "sr-Latn");
  EXPECT_EQ(tavik::GetDLCNameForTavikLang("zh-TW"), "zh-TW");
  EXPECT_EQ(DictionaryUtil::DictSpecLangToMergedDictLang("zh-Hans"), "zh");
  EXPECT_EQ(DictionaryUtil::DictSpecLangToMergedDictLang("sr-Cyrl"), "sr");
  EXPECT_EQ(DictionaryUtil::DictSpecLangToMergedDictLang("zh-Hant"), "zh-Hant");
  EXPECT_EQ(tavik::GetQXSToTavikLangs().size(), 3u);
}

class PackageFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    tools::WriteFile(path, bytes);
    return path;
  }

  // dir_ is initialized from temp_dir_, and members are built in declaration order, so temp_dir_
  // must stay first.
  tools::TempDir temp_dir_{"package_file"};
  const std::string dir_ = temp_dir_.path().string();
};

TEST_F(PackageFileTest, LoadCodes) {
  tools::LogCapture log;
  // The explicit length keeps the zero byte and the "c" after it; built from the literal alone,
  // the string would stop at "ab".
  const std::string full = Write("full.bin", std::string("ab\0c", 4));
  PackageFile file(PACKAGE_FILE_BOTH, full, false, "");
  EXPECT_TRUE(file.FileExists());
  EXPECT_TRUE(file.IsEmpty());
  EXPECT_EQ(file.Load(), 0);
  EXPECT_EQ(file.data(), (std::vector<uint8_t>{'a', 'b', 0, 'c'}));
  EXPECT_TRUE(log.Contains(google::GLOG_INFO, "Load: No checksum: " + full));

  // A later read failure keeps the bytes held, readable after the file is gone.
  std::filesystem::remove(full);
  EXPECT_FALSE(file.FileExists());
  // Load replaces the held region only after the new mapping succeeded, so this failure returns
  // before touching the old one.
  EXPECT_EQ(file.Load(), 1);
  EXPECT_EQ(file.data(), (std::vector<uint8_t>{'a', 'b', 0, 'c'}));
  EXPECT_EQ(file.Unload(), 0);
  EXPECT_TRUE(file.IsEmpty());
  EXPECT_EQ(file.type(), PACKAGE_FILE_BOTH);
  EXPECT_EQ(file.path(), full);

  PackageFile empty(PACKAGE_FILE_FROM, Write("empty.bin", ""), true, "");
  EXPECT_TRUE(empty.IsOptional());
  // The file can be opened, so this is code 2 and not 1: the emptiness check runs after the
  // mapping.
  EXPECT_EQ(empty.Load(), 2);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Load: empty file buffer"));

  PackageFile directory(PACKAGE_FILE_UPDATE, dir_, false, "");
  EXPECT_FALSE(directory.FileExists());
  EXPECT_EQ(directory.Load(), 1);

  // An empty path returns code 1 before any file access is tried.
  PackageFile unnamed(PACKAGE_FILE_OCR_FROM, "", false, "");
  EXPECT_FALSE(unnamed.FileExists());
  EXPECT_EQ(unnamed.Load(), 1);
}

// The replacement is written under another name and renamed over the first. Writing into "f.bin"
// itself could change the bytes that are still mapped.
TEST_F(PackageFileTest, UnloadedFileIsReadAgain) {
  const std::string path = Write("f.bin", "one");
  PackageFile file(PACKAGE_FILE_BOTH, path, false, "");
  ASSERT_EQ(file.Load(), 0);
  // Installs put new files in place by renaming: the held bytes stay as
  // they were until the next load.
  std::filesystem::rename(Write("g.bin", "second"), path);
  EXPECT_EQ(std::string(file.data().begin(), file.data().end()), "one");
  file.Unload();
  ASSERT_EQ(file.Load(), 0);
  EXPECT_EQ(std::string(file.data().begin(), file.data().end()), "second");
}

TEST_F(PackageFileTest, ChecksumsAreVerified) {
  const std::string path = Write("f.bin", "abc");
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(DictionaryUtil::GetSHA256Checksum("abc", 3), digest);
  struct Case {
    std::string sha256;
    int32_t code;
    const char* line;
  };
  // The last case drops one digit, leaving 63 characters: the comparison needs equal lengths, so a
  // partial digest does not pass.
  const Case cases[] = {
      {digest, 0, "Load: Checksum matched: "},
      // Written in upper case, the digest still names the same bytes.
      {absl::AsciiStrToUpper(digest), 0, "Load: Checksum matched: "},
      {std::string(64, '0'), 2, "Load: Checksum did not match: "},
      {digest.substr(1), 2, "Load: Checksum did not match: "},
  };
  for (const Case& c : cases) {
    tools::LogCapture log;
    PackageFile file(PACKAGE_FILE_BOTH, path, false, c.sha256);
    // The region is stored before the digest is compared, so a caller must go by the code; bytes
    // being present does not mean they matched.
    EXPECT_EQ(file.Load(), c.code) << c.sha256;
    EXPECT_EQ(file.data().size(), 3u);  // the bytes stay either way
    EXPECT_TRUE(log.Contains(c.code == 0 ? google::GLOG_INFO : google::GLOG_ERROR, c.line + path))
        << c.sha256;
  }
}

// A package file of several blocks: two payload segments with patterned
// bytes, and the offset of the second.
std::string ManyBlockPackage(uint32_t* second_segment) {
  tools::MergedDictWriter w("de", "en");
  // 9000 bytes reach past two blocks of 4096, and the doubled payload adds 18000. Together they
  // exceed the six blocks (24576 bytes) the test below asks for.
  std::string payload(9000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
  w.AddPayload(38, 256, payload);
  *second_segment = w.SegmentOffset(w.AddPayload(40, 256, payload + payload));
  return w.Build().value();
}

// The package checks over the loaded file, with its block checksums.
bool ChecksPass(const PackageFile& file) {
  // The area carries a pointer to the file's block checksums, so `file` must stay loaded while the
  // checks run. The order matters too: segments are extracted only once the file check passes, and
  // their own sums are checked last.
  std::vector<MemoryArea> areas = {{file.data().data(), static_cast<uint32_t>(file.data().size()),
                                    &file.block_checksums()}};
  std::vector<SegmentArea> segments;
  return SanityCheckFiles(areas) && ExtractSegments(areas, &segments) &&
         SanityCheckSegments(segments);
}

TEST_F(PackageFileTest, ChecksFromTheFileCatchDamageAnywhere) {
  tools::LogCapture log;  // the failing checks log
  uint32_t second = 0;
  const std::string intact = ManyBlockPackage(&second);
  ASSERT_GT(intact.size(), 6u * BlockChecksums::kBlockSize);
  {
    PackageFile file(PACKAGE_FILE_BOTH, Write("intact.bin", intact), false, "");
    ASSERT_EQ(file.Load(), 0);
    // The sums were read from the file: they cover all of it.
    EXPECT_TRUE(file.block_checksums().Covers(file.data().data(),
                                              static_cast<uint32_t>(file.data().size())));
    EXPECT_TRUE(ChecksPass(file));
    file.Unload();
    // Unload resets the checksums along with the bytes, so stale sums cannot vouch for a region
    // that is gone.
    EXPECT_FALSE(file.block_checksums().Covers(nullptr, 0));
  }
  struct Case {
    const char* what;
    size_t at;
    int delta;
    size_t compensate_at;  // gets -delta, keeping the file's sum; 0 for none
  };
  const size_t last = intact.size() - 20;
  const Case cases[] = {
      {"first segment, inside a whole block", 4096 + 100, 1, 0},
      {"a block's first byte", 2 * 4096, 1, 0},
      {"the last block", last, 1, 0},
      // The file's sum still holds: only the segments' sums see it.
      {"two segments, compensated", 5000, 1, second + 5000},
      {"whole blocks of both segments, compensated", 4096 + 8, 2, second + 2 * 4096},
  };
  for (const Case& c : cases) {
    std::string damaged = intact;
    damaged[c.at] = static_cast<char>(damaged[c.at] + c.delta);
    if (c.compensate_at != 0) {
      // The sums add 32-bit words, so a change cancels only at the same byte position within a
      // word. Adding 1 at 5000 and taking 1 at second + 5000 works when `second` is a multiple of
      // 4, provided neither byte wraps.
      ASSERT_EQ((c.compensate_at - c.at) % 4, 0u) << c.what;
      damaged[c.compensate_at] = static_cast<char>(damaged[c.compensate_at] - c.delta);
    }
    // `file` ends with each round, which drops its mapping before the next round rewrites
    // "damaged.bin".
    PackageFile file(PACKAGE_FILE_BOTH, Write("damaged.bin", damaged), false, "");
    // Without an expected digest Load records block sums but compares them with nothing, so
    // damaged bytes still load with code 0.
    ASSERT_EQ(file.Load(), 0) << c.what;
    EXPECT_FALSE(ChecksPass(file)) << c.what;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
