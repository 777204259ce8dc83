/*
 * Checks how a dictionary turns a DictSpec into the files it opens, and what Load and DoTranslate
 * give back when those files are missing, malformed or refused. The naming tests only construct a
 * dictionary and read its paths, checksums and optional flags, so nothing has to exist on disk for
 * them. The load tests write small files into a temporary directory, call Load and compare its
 * code and log lines: 1 when a required file is missing or cannot be named, 2 when the content is
 * refused. None of the files written here is a full package, so no dictionary in these tests ends
 * up loaded.
 */
#include "translating/native_app/dictionary/merged_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::service::DictSpec;
using offline::service::TranslateRequest;
using offline::service::TranslateResponse;

// The version is fixed at 25, which is why that number stands in each expected file name.
DictSpec SpecIn(const std::string& source, const std::string& target, const std::string& dir) {
  DictSpec spec;
  spec.set_source_language(source);
  spec.set_target_language(target);
  spec.set_version("25");
  spec.set_dictionary_dir(dir);
  return spec;
}

struct Paths {
  std::string both, from, ocr_from, update;
};

// The values fill Paths by position, so their order here must follow the order of its fields.
Paths PathsOf(const MergedDictionary& dict) {
  return {dict.GetPackageFile(PACKAGE_FILE_BOTH).path(),
          dict.GetPackageFile(PACKAGE_FILE_FROM).path(),
          dict.GetPackageFile(PACKAGE_FILE_OCR_FROM).path(),
          dict.GetPackageFile(PACKAGE_FILE_UPDATE).path()};
}

// Codes are sorted for the file names and lose their script part, while the from-file carries the
// source code. For zh-Hans to en this gives en_zh and from_zh.
TEST(MergedDictionaryNamesTest, FilesInTheDictionaryDirectory) {
  struct Case {
    const char* source;
    const char* target;
    const char* both;
    const char* from;
    const char* update;
    const char* lang1;
    const char* lang2;
  };
  const Case cases[] = {
      {"de", "en", "/m/merged_dict_de_en_25_both.bin", "/m/merged_dict_de_en_25_from_de.bin",
       "/m/merged_dict_de_en_25_update.bin", "de", "en"},
      {"en", "de", "/m/merged_dict_de_en_25_both.bin", "/m/merged_dict_de_en_25_from_en.bin",
       "/m/merged_dict_de_en_25_update.bin", "de", "en"},
      {"zh-Hans", "en", "/m/merged_dict_en_zh_25_both.bin",
       "/m/merged_dict_en_zh_25_from_zh.bin", "/m/merged_dict_en_zh_25_update.bin", "en", "zh"},
      // zh-Hant keeps its code as a package language but names "zh" files.
      {"en", "zh-Hant", "/m/merged_dict_en_zh_25_both.bin",
       "/m/merged_dict_en_zh_25_from_en.bin", "/m/merged_dict_en_zh_25_update.bin", "en",
       "zh-Hant"},
      {"sr-Cyrl", "en", "/m/merged_dict_en_sr_25_both.bin",
       "/m/merged_dict_en_sr_25_from_sr.bin", "/m/merged_dict_en_sr_25_update.bin", "en", "sr"},
  };
  for (const Case& c : cases) {
    MergedDictionary dict(SpecIn(c.source, c.target, "/m"));
    const Paths paths = PathsOf(dict);
    EXPECT_EQ(paths.both, c.both) << c.source;
    EXPECT_EQ(paths.from, c.from) << c.source;
    EXPECT_EQ(paths.ocr_from, "") << c.source;
    EXPECT_EQ(paths.update, c.update) << c.source;
    EXPECT_EQ(dict.GetLang1(), c.lang1);
    EXPECT_EQ(dict.GetLang2(), c.lang2);
    // Being optional depends on the spec, not on the type: without a lexicon package even the OCR
    // file, which has no path here, is not optional.
    for (int type = 0; type < kNumPackageFileTypes; ++type) {
      EXPECT_FALSE(dict.GetPackageFile(static_cast<PackageFileType>(type)).IsOptional());
    }
    EXPECT_FALSE(dict.IsFullyLoaded());
  }
}

TEST(MergedDictionaryNamesTest, ChecksumsDirectoryFromPackagesAndFileMaps) {
  // With an empty dictionary directory the first package's path is used instead. Checksums are
  // keyed by bare file name, without the directory.
  DictSpec spec = SpecIn("de", "en", "");
  (*spec.mutable_file_checksums())["merged_dict_de_en_25_both.bin"] = "aa11";
  (*spec.mutable_file_checksums())["merged_dict_de_en_25_from_en.bin"] = "bb22";
  spec.mutable_packages()->mutable_package_1()->set_file_path("/pkg");
  {
    MergedDictionary dict(spec);
    EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_BOTH).path(), "/pkg/merged_dict_de_en_25_both.bin");
    EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_BOTH).sha256(), "aa11");
    EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_FROM).sha256(), "");  // the entry names from_en
    EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_UPDATE).sha256(), "");
    EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_OCR_FROM).sha256(), "");
    EXPECT_FALSE(dict.GetPackageFile(PACKAGE_FILE_BOTH).IsOptional());
  }

  // The dictionary directory wins over the first package.
  spec.set_dictionary_dir("/dir");
  EXPECT_EQ(MergedDictionary(spec).GetPackageFile(PACKAGE_FILE_UPDATE).path(),
            "/dir/merged_dict_de_en_25_update.bin");

  // A file map names files one by one; a file it lacks has no path.
  spec.clear_dictionary_dir();
  // Values in the map are used as the path unchanged, whether a file URI or an fd: form.
  auto* uris = spec.mutable_packages()->mutable_package_1()->mutable_vaultra_file_uri_map();
  (*uris->mutable_file_uris())["merged_dict_de_en_25_both.bin"] = "file:///x/both";
  (*uris->mutable_file_uris())["merged_dict_de_en_25_update.bin"] = "fd:7";
  spec.mutable_packages()->mutable_package_5()->set_file_path("/lexicon");
  MergedDictionary mapped(spec);
  const Paths paths = PathsOf(mapped);
  EXPECT_EQ(paths.both, "file:///x/both");
  EXPECT_EQ(paths.from, "");
  EXPECT_EQ(paths.update, "fd:7");
  // A lexicon package makes every file optional.
  for (int type = 0; type < kNumPackageFileTypes; ++type) {
    EXPECT_TRUE(mapped.GetPackageFile(static_cast<PackageFileType>(type)).IsOptional());
  }
  EXPECT_EQ(mapped.spec().packages().package_5().file_path(), "/lexicon");
}

class MergedDictionaryLoadTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    tools::WriteFile(dir_ + "/" + name, bytes);
  }
  // These contents are far too short for a package but are not empty, so Load reads all three and
  // fails only when it sets up the dictionary.
  void WriteAll() {
    Write("merged_dict_de_en_25_both.bin", "both");
    Write("merged_dict_de_en_25_from_de.bin", "from");
    Write("merged_dict_de_en_25_update.bin", "update");
  }

  // The first bytes of a package file whose header carries `date`.
  static std::string HeaderWithBuildDate(uint32_t date, uint16_t kind = 3) {
    // A date needs the full 2416 bytes; a test below shows that 2415 give 0. Kind and date are
    // stored low byte first: 20240131 is 0x0134D703, so bytes 76 to 79 hold 03, D7, 34, 01.
    std::string bytes(2416, '\0');
    const unsigned char signature[] = {0xa1, 0x59, 0xe9, 0xe8, 0xf1, 0x21};
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<char>(signature[i]);
    bytes[48] = static_cast<char>(kind & 0xff);
    bytes[49] = static_cast<char>(kind >> 8);
    for (int i = 0; i < 4; ++i) bytes[76 + i] = static_cast<char>((date >> (8 * i)) & 0xff);
    return bytes;
  }

  tools::TempDir temp_dir_{"merged_dict"};
  // Initialised from temp_dir_, so it has to be declared after it.
  const std::string dir_ = temp_dir_.path().string();
};

TEST_F(MergedDictionaryLoadTest, MissingRequiredFileFailsWithOne) {
  Write("merged_dict_de_en_25_both.bin", HeaderWithBuildDate(20240131));
  Write("merged_dict_de_en_25_from_de.bin", "from");
  tools::LogCapture log;
  MergedDictionary dict(SpecIn("de", "en", dir_));
  EXPECT_EQ(dict.Load(), 1);
  EXPECT_FALSE(dict.IsFullyLoaded());
  // Comparing the whole list checks the order and that no other error was logged: first the
  // missing file, then the date, which is reported although the load fails.
  EXPECT_EQ(log.Texts(google::GLOG_ERROR),
            (std::vector<std::string>{
                "Failed to load a new file: " + dir_ + "/merged_dict_de_en_25_update.bin",
                "Dictionary build date: 20240131"}));
}

TEST_F(MergedDictionaryLoadTest, BuildDateNeedsAWellFormedHeader) {
  struct Case {
    std::string both;
    const char* line;
  };
  std::string bad_signature = HeaderWithBuildDate(7);
  bad_signature[5] = 0;
  // Only the first header is complete. The others each break one condition, the kind, the length
  // or the last signature byte, and the date drops to 0.
  const Case cases[] = {
      {HeaderWithBuildDate(7), "Dictionary build date: 7"},
      {HeaderWithBuildDate(7, 2), "Dictionary build date: 0"},
      {HeaderWithBuildDate(7).substr(0, 2415), "Dictionary build date: 0"},
      {bad_signature, "Dictionary build date: 0"},
  };
  for (const Case& c : cases) {
    // Only the both-file is ever written, so Load returns 1 for each case; the date line is what
    // tells them apart.
    Write("merged_dict_de_en_25_both.bin", c.both);
    tools::LogCapture log;
    MergedDictionary dict(SpecIn("de", "en", dir_));
    EXPECT_EQ(dict.Load(), 1);
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.line)) << c.line;
  }
}

TEST_F(MergedDictionaryLoadTest, InstalledPackageFailsInitialisationWithTwo) {
  WriteAll();
  tools::LogCapture log;
  MergedDictionary dict(SpecIn("de", "en", dir_));
  EXPECT_EQ(dict.Load(), 2);
  EXPECT_FALSE(dict.IsFullyLoaded());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Failed to cross-check loaded dict."));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Error when initializing a dictionary: 2"));
  // All three named files were read.
  EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_UPDATE).data().size(), 6u);
  EXPECT_EQ(dict.Unload(), 0);
  EXPECT_TRUE(dict.GetPackageFile(PACKAGE_FILE_BOTH).IsEmpty());

  // Without any files but with a lexicon package nothing is required.
  DictSpec optional = SpecIn("fr", "en", dir_);
  optional.mutable_packages()->mutable_package_5()->set_file_path("/lexicon");
  EXPECT_EQ(MergedDictionary(optional).Load(), 2);
}

TEST_F(MergedDictionaryLoadTest, BadFilesFailWithTheirCode) {
  WriteAll();
  // An empty file does exist, so the code is 2 and not the 1 of a missing file, and the load stops
  // before the cross-check.
  Write("merged_dict_de_en_25_from_de.bin", "");
  tools::LogCapture log;
  MergedDictionary dict(SpecIn("de", "en", dir_));
  EXPECT_EQ(dict.Load(), 2);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Failed to load: " + dir_ + "/merged_dict_de_en_25_from_de.bin"));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Dictionary build date: 0"));
  EXPECT_FALSE(log.Contains(google::GLOG_ERROR, "Failed to cross-check loaded dict."));

  // A file whose checksum cannot be confirmed is refused, also on a retry.
  WriteAll();
  DictSpec spec = SpecIn("de", "en", dir_);
  (*spec.mutable_file_checksums())["merged_dict_de_en_25_update.bin"] = std::string(64, '0');
  MergedDictionary checked(spec);
  EXPECT_EQ(checked.Load(), 2);
  // The refused bytes are dropped, so the second Load cannot pass on what the first one read.
  EXPECT_TRUE(checked.GetPackageFile(PACKAGE_FILE_UPDATE).IsEmpty());
  EXPECT_EQ(checked.Load(), 2);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Load: Checksum did not match: " + dir_ +
                               "/merged_dict_de_en_25_update.bin"));
}

TEST_F(MergedDictionaryLoadTest, CodesThatCannotNameAFileAreRefused) {
  WriteAll();
  // "../x" would name a file outside the directory.
  const DictSpec specs[] = {SpecIn("../x", "en", dir_), SpecIn("de", "en/..", dir_),
                            SpecIn("de", "", dir_), SpecIn("de", "en", dir_)};
  // The loop stops short of the fourth spec, which has valid codes and serves as the base for the
  // bad version below.
  for (size_t i = 0; i < 3; ++i) {
    MergedDictionary dict(specs[i]);
    EXPECT_EQ(dict.GetPackageFile(PACKAGE_FILE_BOTH).path(), "");
    EXPECT_EQ(dict.Load(), 1) << i;
  }
  DictSpec bad_version = specs[3];
  bad_version.set_version("25/../..");
  EXPECT_EQ(MergedDictionary(bad_version).Load(), 1);
}

TEST(MergedDictionaryTranslateTest, NotLoadedAnswersOnlyNotReady) {
  tools::LogCapture log;
  MergedDictionary dict(SpecIn("de", "en", "/nowhere"));
  TranslateRequest request;
  request.set_text("Hallo");
  request.set_with_transliteration(true);
  request.set_with_lexicon(true);
  const TranslateResponse response = dict.DoTranslate(request);
  TranslateResponse expected;
  expected.set_result(offline::service::RESULT_ERROR_NOT_READY);
  // Comparing serialized bytes shows that the result is the one field set: the requested
  // transliteration and lexicon leave no trace in the answer.
  EXPECT_EQ(response.SerializeAsString(), expected.SerializeAsString());
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Got a translate request without fully loaded dictionary."));
  EXPECT_FALSE(dict.IsFullyLoaded("de", "en"));
  EXPECT_TRUE(log.Contains(google::GLOG_INFO, "de -> en is not fully loaded."));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
