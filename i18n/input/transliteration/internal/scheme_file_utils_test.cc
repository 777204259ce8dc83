/*
 * Checks the path of a scheme from bytes to manager: the format is chosen by flag or suffix, the
 * bytes are parsed, data locations are confined to the package directory, and the result is
 * enrolled. The schemes are built in code and serialized, then passed as a buffer or written to a
 * temporary folder and read back. The parsing and path functions are tested alone first; the
 * enrolment tests then use real managers and ask them what was stored. Refusals are checked from
 * two sides, the logged error and the manager, which must hold nothing of the refused scheme.
 */
#include "i18n/input/transliteration/internal/scheme_file_utils.h"

#include <glog/logging.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The data type is the same for every item, because these tests look at ids and locations. This is
// the message stored in a scheme; the DataInfo without `proto::` that the tests get back from a
// DataManager is a different type.
proto::DataInfo Item(const std::string& id, proto::DataLocationType type,
                     const std::string& location) {
  proto::DataInfo item;
  item.set_data_type(proto::STATIC_DICTIONARY_DATA);
  item.set_data_id(id);
  item.set_location_type(type);
  item.set_location(location);
  return item;
}

std::string SchemeBytes(std::initializer_list<proto::DataInfo> items) {
  proto::DataScheme scheme;
  // The data manager accepts version 2; DataSchemeFailures uses 3 for a version that it refuses.
  scheme.set_format_version(2);
  for (const proto::DataInfo& item : items) *scheme.add_data_info() = item;
  return scheme.SerializeAsString();
}

// A setting scheme with a decoder setting and, when not empty, an engine id.
std::string SettingSchemeBytes(const std::string& engine_id) {
  proto::SettingScheme scheme;
  if (!engine_id.empty()) scheme.set_engine_id(engine_id);
  // Gives the scheme one setting, so that SettingSchemeEngineIds can ask the manager whether a
  // DECODER_SETTING was enrolled under the expected id.
  scheme.mutable_decoder_setting()->set_max_input_length(64);
  return scheme.SerializeAsString();
}

TEST(SchemeFileUtilsTest, FormatFromString) {
  // The match is exact: "Binary" differs in case and "binary " has a trailing space, so both fall
  // through to AUTO_SCHEME_FILE. An unknown word thus gives the same value as "auto", and no error
  // is reported at this stage.
  const struct {
    const char* text;
    SchemeFileFormat format;
  } kCases[] = {
      {"binary", BINARY_SCHEME_FILE}, {"BINARY_SCHEME_FILE", BINARY_SCHEME_FILE},
      {"text", TEXTPB_SCHEME_FILE},   {"TEXTPB_SCHEME_FILE", TEXTPB_SCHEME_FILE},
      {"auto", AUTO_SCHEME_FILE},     {"Binary", AUTO_SCHEME_FILE},
      {"Text", AUTO_SCHEME_FILE},     {"", AUTO_SCHEME_FILE},
      {"binary ", AUTO_SCHEME_FILE},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SchemeFileFormatFromString(c.text), c.format) << c.text;
  }
}

// The format decided by name and flag, and what each decision does with a
// valid wire-form scheme.
TEST(SchemeFileUtilsTest, DataSchemeFormatByNameAndFlag) {
  // An absolute location with no package around it is fine here: GetDataScheme only parses.
  // Checking and rewriting locations is left to EnrollDataSchemeFromFile.
  const std::string wire = SchemeBytes({Item("lm", proto::ABSOLUTE_PATH_LOCATION, "/lm.bin")});
  // An explicit format beats the suffix in both directions: a .dat name with the binary flag is
  // parsed, and a .jpg name with the text flag is refused although its bytes are valid. The name
  // "bin" has no dot, so it does not end in ".bin" and its format stays unknown.
  const struct {
    const char* name;
    SchemeFileFormat format;
    bool parsed;
    const char* error;  // the error logged, "" for none
  } kCases[] = {
      {"data_scheme.jpg", AUTO_SCHEME_FILE, true, ""},
      {"data_scheme.bin", AUTO_SCHEME_FILE, true, ""},
      {"dir/data_scheme.dat", BINARY_SCHEME_FILE, true, ""},
      {"data_scheme.txt", AUTO_SCHEME_FILE, false, "Text format is not supported."},
      {"data_scheme.textpb", AUTO_SCHEME_FILE, false, "Text format is not supported."},
      {"data_scheme.jpg", TEXTPB_SCHEME_FILE, false, "Text format is not supported."},
      {"data_scheme.dat", AUTO_SCHEME_FILE, false,
       "Unknown scheme file format for: data_scheme.dat"},
      {"bin", AUTO_SCHEME_FILE, false, "Unknown scheme file format for: bin"},
      {"", AUTO_SCHEME_FILE, false, "Unknown scheme file format for: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tools::LogCapture log;
    proto::DataScheme scheme;
    EXPECT_EQ(GetDataScheme(c.name, wire, c.format, &scheme), c.parsed);
    if (c.parsed) {
      ASSERT_EQ(scheme.data_info_size(), 1);
      EXPECT_EQ(scheme.data_info(0).location(), "/lm.bin");
    }
    // A successful parse must log no error at all, not merely lack a certain message.
    if (*c.error != '\0') {
      EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
    } else {
      EXPECT_TRUE(log.Texts(google::GLOG_ERROR).empty());
    }
  }
  tools::LogCapture log;
  proto::DataScheme scheme;
  // The suffix settles the format here, so the failure comes from the bytes, and the log names
  // both the kind of scheme and the file.
  EXPECT_FALSE(GetDataScheme("data_scheme.jpg", "\xff\xff\xff", AUTO_SCHEME_FILE, &scheme));
  EXPECT_TRUE(
      log.Contains(google::GLOG_ERROR, "Failed to parse binary data scheme file: data_scheme.jpg"));
}

TEST(SchemeFileUtilsTest, PathsInsideBaseDirectory) {
  // Only a component that is exactly ".." counts, so "..lm.bin" and "a/..b/c" are accepted. "a/.."
  // is refused although it would end at the base directory itself: the rule looks at components
  // and does not work out where the path leads.
  const struct {
    const char* path;
    bool inside;
  } kCases[] = {
      {"lm.bin", true},        {"data/lm.bin", true}, {"..lm.bin", true},
      {"a/..b/c", true},       {"", false},           {"/etc/passwd", false},
      {"../lm.bin", false},    {"a/../../b", false},  {"a/..", false},
      {"..", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsPathInsideBaseDirectory(c.path), c.inside) << c.path;
}

// gtest builds a new fixture object for each test, so every test starts with empty managers and
// its own folder. Within one test the managers are shared, and whatever one step enrols is still
// there for the next.
class SchemeEnrolmentTest : public ::testing::Test {
 protected:
  // Writing the same name again replaces the file, which the table tests use to give each row its
  // own scheme under one path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_.path() / name).string();
    tools::WriteFile(path, bytes);
    return path;
  }

  tools::TempDir dir_{"scheme_file_utils_test"};
  DataManager data_manager_;
  SettingManager setting_manager_;
};

TEST_F(SchemeEnrolmentTest, RelativeEntriesBecomeAbsoluteUnderTheBaseDirectory) {
  const std::string path = Write(
      "data_scheme.jpg",
      SchemeBytes(
          {Item("lm", proto::RELATIVE_PATH_LOCATION, "lm.bin"),
           Item("dict", proto::NORVALEDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION, "dicts/words.bin"),
           Item("abs", proto::ABSOLUTE_PATH_LOCATION, "/pkg/x/y.bin")}));
  // The scheme file lies in the temporary folder, so paths under /pkg prove that the given base
  // directory is used and not the file's folder. "lm.bin" becomes "/pkg/lm.bin", while the
  // absolute entry already lies below /pkg and is stored unchanged.
  ASSERT_TRUE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, "/pkg", &data_manager_));
  const struct {
    const char* id;
    const char* path;
  } kExpected[] = {
      {"lm", "/pkg/lm.bin"}, {"dict", "/pkg/dicts/words.bin"}, {"abs", "/pkg/x/y.bin"}};
  for (const auto& e : kExpected) {
    const DataInfo* info = data_manager_.GetDataInfo(e.id);
    ASSERT_NE(info, nullptr) << e.id;
    EXPECT_EQ(info->data_path, e.path);
    EXPECT_EQ(info->data_type, proto::STATIC_DICTIONARY_DATA);
  }
}

TEST_F(SchemeEnrolmentTest, EmptyBaseDirectoryMeansTheSchemeFilesFolder) {
  // The folder the scheme names for itself is not used: the data set lies
  // beside its scheme file.
  proto::DataScheme scheme;
  // If this folder were used, "lm" would be enrolled as /own/lm.bin. It is cleared from the scheme
  // before the scheme reaches the data manager.
  scheme.set_base_directory("/own");
  *scheme.add_data_info() = Item("lm", proto::RELATIVE_PATH_LOCATION, "lm.bin");
  *scheme.add_data_info() =
      Item("abs", proto::ABSOLUTE_PATH_LOCATION, (dir_.path() / "sub/abs.bin").string());
  const std::string path = Write("data_scheme.bin", scheme.SerializeAsString());
  ASSERT_TRUE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, "", &data_manager_));
  const DataInfo* info = data_manager_.GetDataInfo("lm");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->data_path, (dir_.path() / "lm.bin").string());
  info = data_manager_.GetDataInfo("abs");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->data_path, (dir_.path() / "sub/abs.bin").string());

  // Outside the scheme file's folder.
  *scheme.add_data_info() = Item("own", proto::ABSOLUTE_PATH_LOCATION, "/own/lm.bin");
  // Replaces the file at `path`, now with a third item. That item lies in the folder the scheme
  // names for itself, and is refused all the same, since only the scheme file's folder counts.
  Write("data_scheme.bin", scheme.SerializeAsString());
  // `data_manager_` already holds "lm" from the first half, so only a new manager can show that
  // the refused scheme enrolled nothing.
  DataManager other;
  EXPECT_FALSE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, "", &other));
  EXPECT_FALSE(other.IsDataEnrolled("lm"));
}

// Which locations a data scheme read from a package directory may name.
TEST_F(SchemeEnrolmentTest, OnlyLocationsInsideThePackageDirectoryAreAccepted) {
  // Neither folder is created. The check compares paths as text, so the files named below need not
  // exist.
  const std::string package = (dir_.path() / "pkg").string();
  const std::string other = (dir_.path() / "other").string();
  const proto::DataLocationType kRelative = proto::RELATIVE_PATH_LOCATION;
  const proto::DataLocationType kAbsolute = proto::ABSOLUTE_PATH_LOCATION;
  // Two rows show why comparing string beginnings would not do. With the package at /t/pkg,
  // "/t/pkgx/lm.bin" begins with the same characters, but relative to the package it is
  // "../pkgx/lm.bin" and is refused. "/t/pkg/../pkg/lm.bin" would lead back inside, yet the ".."
  // component refuses it before the path is simplified.
  const struct {
    const char* name;
    proto::DataLocationType type;
    std::string location;
    std::string base;      // the base directory given, package when empty
    const char* enrolled;  // the path enrolled, relative to the package; null when refused
  } kCases[] = {
      {"relative", kRelative, "lm.bin", "", "lm.bin"},
      {"relative in a subfolder", kRelative, "models/lm.bin", "", "models/lm.bin"},
      {"relative, engine kind", proto::NORVALEDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION, "lm.bin", "",
       "lm.bin"},
      {"relative climbing out", kRelative, "../other/lm.bin", "", nullptr},
      {"relative climbing out from a subfolder", kRelative, "models/../../x.bin", "", nullptr},
      {"relative but absolute", kRelative, "/etc/passwd", "", nullptr},
      {"absolute inside", kAbsolute, package + "/lm.bin", "", "lm.bin"},
      {"absolute inside a subfolder", kAbsolute, package + "/models/lm.bin", "", "models/lm.bin"},
      {"absolute inside, base with a final slash", kAbsolute, package + "/lm.bin", package + "/",
       "lm.bin"},
      {"absolute outside", kAbsolute, "/etc/passwd", "", nullptr},
      {"absolute in another data set", kAbsolute, other + "/lm.bin", "", nullptr},
      {"absolute in a folder sharing the name's start", kAbsolute, package + "x/lm.bin", "",
       nullptr},
      {"absolute climbing out", kAbsolute, package + "/../other/lm.bin", "", nullptr},
      {"absolute climbing out and back", kAbsolute, package + "/../pkg/lm.bin", "", nullptr},
      {"absolute, the directory itself", kAbsolute, package, "", nullptr},
      {"absolute, the directory with a final slash", kAbsolute, package + "/", "", nullptr},
      {"absolute but relative", kAbsolute, "lm.bin", "", nullptr},
      {"empty absolute", kAbsolute, "", "", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The valid item comes first on purpose. It has already passed the check when the second item
    // is refused, and must still not be enrolled: all locations are resolved before the data
    // manager sees the scheme.
    const std::string path =
        Write("data_scheme.jpg",
              SchemeBytes({Item("ok", kRelative, "ok.bin"), Item("item", c.type, c.location)}));
    DataManager manager;
    tools::LogCapture log;
    const bool enrolled = EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE,
                                                   c.base.empty() ? package : c.base, &manager);
    EXPECT_EQ(enrolled, c.enrolled != nullptr);
    if (c.enrolled != nullptr) {
      const DataInfo* info = manager.GetDataInfo("item");
      ASSERT_NE(info, nullptr);
      // Both sides are normalized, so the comparison is about which file is named and not about
      // how slashes are written.
      EXPECT_EQ(std::filesystem::path(info->data_path).lexically_normal(),
                std::filesystem::path(package + "/" + c.enrolled).lexically_normal());
    } else {
      // One error for each refused scheme, since checking stops at the first bad location.
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "Data location outside the package directory"), 1);
      EXPECT_FALSE(manager.IsDataEnrolled("ok"));
      EXPECT_FALSE(manager.IsDataEnrolled("item"));
    }
  }
}

TEST(SchemeFileUtilsTest, AbsolutePathsInsideADirectory) {
  // A relative directory is taken from the working directory, so the expected paths have to be
  // built from it.
  const std::string cwd = std::filesystem::current_path().string();
  // "./pkg/" and "pkg" must mean the same folder: after normalizing, the final slash is dropped
  // before the comparison. "pkg/../other" may contain ".." because it is the directory and not the
  // checked path; it becomes "other", which does not hold pkg/lm.bin. The root contains "/lm.bin"
  // but not itself, and an empty directory contains nothing.
  const struct {
    std::string path;
    const char* directory;
    bool inside;
  } kCases[] = {
      {cwd + "/pkg/lm.bin", "pkg", true},
      {cwd + "/pkg/lm.bin", "./pkg/", true},
      {cwd + "/pkg/lm.bin", ".", true},
      {cwd + "/lm.bin", "pkg", false},
      {cwd + "/pkg/lm.bin", "pkg/../other", false},
      {"/lm.bin", "/", true},
      {"/", "/", false},
      {"/pkg/lm.bin", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsAbsolutePathInsideDirectory(c.path, c.directory), c.inside)
        << c.path << " in " << c.directory;
  }
}

TEST_F(SchemeEnrolmentTest, LocationsLeavingThePackageAreRefused) {
  // The empty location is refused too; joined to the base directory it would name the directory
  // itself instead of a file.
  for (const char* location : {"../secret.bin", "/etc/passwd", "a/../../b.bin", ""}) {
    SCOPED_TRACE(location);
    // With "/pkg" the base is given, with "" it is the scheme file's folder. The rule for relative
    // locations must hold either way.
    for (const char* base : {"/pkg", ""}) {
      const std::string path = Write(
          "data_scheme.jpg", SchemeBytes({Item("ok", proto::RELATIVE_PATH_LOCATION, "ok.bin"),
                                          Item("bad", proto::RELATIVE_PATH_LOCATION, location)}));
      tools::LogCapture log;
      EXPECT_FALSE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, base, &data_manager_));
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "Data location outside the package directory"), 1);
      // The manager is shared by all 4 x 2 = 8 rounds, so this also shows that no earlier round
      // left "ok" behind.
      EXPECT_FALSE(data_manager_.IsDataEnrolled("ok"));
      EXPECT_FALSE(data_manager_.IsDataEnrolled("bad"));
    }
  }
}

TEST_F(SchemeEnrolmentTest, DataSchemeFailures) {
  {
    // An unreadable file is an empty scheme: a warning, nothing enrolled.
    tools::LogCapture log;
    // Empty contents parse as a scheme without items, which is why the call returns true. The
    // suffix still matters: the format is resolved from the name even though nothing was read, and
    // an unknown suffix would make the call fail.
    const std::string missing = (dir_.path() / "missing.jpg").string();
    EXPECT_TRUE(EnrollDataSchemeFromFile(missing, AUTO_SCHEME_FILE, "/pkg", &data_manager_));
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Unable to load " + missing));
    EXPECT_TRUE(log.Texts(google::GLOG_ERROR).empty());
  }
  {
    // A version the engine does not read.
    proto::DataScheme scheme;
    // The file parses and its location is acceptable, so the refusal comes from the data manager's
    // EnrollDataScheme, whose result is passed on.
    scheme.set_format_version(3);
    *scheme.add_data_info() = Item("lm", proto::RELATIVE_PATH_LOCATION, "lm.bin");
    const std::string path = Write("v3.jpg", scheme.SerializeAsString());
    EXPECT_FALSE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, "/pkg", &data_manager_));
    EXPECT_FALSE(data_manager_.IsDataEnrolled("lm"));
  }
  {
    // The bytes are in binary form under a text name. Going by the suffix the file is refused;
    // with the binary flag the same file is enrolled.
    const std::string path =
        Write("data_scheme.txt", SchemeBytes({Item("lm", proto::RELATIVE_PATH_LOCATION, "lm")}));
    EXPECT_FALSE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, "/pkg", &data_manager_));
    EXPECT_TRUE(EnrollDataSchemeFromFile(path, BINARY_SCHEME_FILE, "/pkg", &data_manager_));
    EXPECT_TRUE(data_manager_.IsDataEnrolled("lm"));
  }
}

TEST_F(SchemeEnrolmentTest, SettingSchemeEngineIds) {
  // The id given by the caller wins over the one in the scheme: "ko-en" in the file with "zh-en"
  // given is enrolled under "zh-en". The scheme's own id is used only when none is given, and with
  // neither the scheme is refused.
  const struct {
    const char* scheme_engine_id;
    const char* given_engine_id;
    const char* enrolled_under;  // "" when refused
  } kCases[] = {
      {"ko-en", "", "ko-en"},
      {"ko-en", "zh-en", "zh-en"},
      {"", "zh-en", "zh-en"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.scheme_engine_id) + "/" + c.given_engine_id);
    SettingManager manager;
    const std::string bytes = SettingSchemeBytes(c.scheme_engine_id);
    const std::string path = Write("setting_scheme.jpg", bytes);
    tools::LogCapture log;
    const bool from_file = EnrollSettingSchemeFromFile(path, AUTO_SCHEME_FILE, c.given_engine_id,
                                                       "default_user_id", &manager);
    // Enrols the same bytes a second time in the same manager, so the file and the buffer must
    // lead to the same id and the same result.
    const bool from_buffer = EnrollSettingSchemeFromBuffer(
        "setting_scheme.jpg", bytes, AUTO_SCHEME_FILE, c.given_engine_id, "default_user_id",
        &manager);
    const bool enrolled = *c.enrolled_under != '\0';
    EXPECT_EQ(from_file, enrolled);
    EXPECT_EQ(from_buffer, enrolled);
    if (enrolled) {
      EXPECT_TRUE(manager.IsSettingEnrolled(c.enrolled_under, "default_user_id",
                                            proto::DECODER_SETTING));
      // Two successful calls leave a single engine id. For the "ko-en"/"zh-en" row this also shows
      // that the scheme's own id was not enrolled beside the given one.
      EXPECT_EQ(manager.GetEnrolledEngineIds().size(), 1u);
    } else {
      // One error from the file call and one from the buffer call.
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "Engine id not specified."), 2);
      EXPECT_TRUE(manager.GetEnrolledEngineIds().empty());
    }
  }
}

TEST_F(SchemeEnrolmentTest, SettingSchemeFailures) {
  // Carries its own engine id, so the empty id passed below is no reason to fail, and each row is
  // refused for its format or its bytes alone.
  const std::string good = SettingSchemeBytes("ko-en");
  const struct {
    const char* name;
    std::string bytes;
    SchemeFileFormat format;
    std::string error;
  } kCases[] = {
      {"setting_scheme.txt", good, AUTO_SCHEME_FILE, "Text format is not supported."},
      {"setting_scheme.jpg", good, TEXTPB_SCHEME_FILE, "Text format is not supported."},
      {"setting_scheme.cfg", good, AUTO_SCHEME_FILE,
       "Unknown scheme file format for: setting_scheme.cfg"},
      {"setting_scheme.jpg", "\x0a\x05ko", AUTO_SCHEME_FILE,
       "Failed to parse binary setting scheme file: setting_scheme.jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tools::LogCapture log;
    EXPECT_FALSE(EnrollSettingSchemeFromBuffer(c.name, c.bytes, c.format, "", "u",
                                               &setting_manager_));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
    // The file road reports the path it was given.
    const std::string path = Write(c.name, c.bytes);
    // Drops the buffer call's errors, so that the count below covers the file call only.
    log.Clear();
    EXPECT_FALSE(EnrollSettingSchemeFromFile(path, c.format, "", "u", &setting_manager_));
    // The file call logs the full path where the table has the bare name, so the expected text is
    // cut at its colon: "Failed to parse binary setting scheme file: setting_scheme.jpg" loses the
    // name. A message without a colon is kept whole, because find then returns npos and substr
    // takes everything.
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.error.substr(0, c.error.find(':'))), 1);
  }
  tools::LogCapture log;
  const std::string missing = (dir_.path() / "missing.jpg").string();
  // Unlike a data scheme, a setting scheme that cannot be read is an error and gives false. The
  // engine id is given, so the absent file is the only cause.
  EXPECT_FALSE(EnrollSettingSchemeFromFile(missing, AUTO_SCHEME_FILE, "ko-en", "u",
                                           &setting_manager_));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Unable to load " + missing));
  // Covers every attempt in this test, since all of them used the same manager.
  EXPECT_TRUE(setting_manager_.GetEnrolledEngineIds().empty());
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
