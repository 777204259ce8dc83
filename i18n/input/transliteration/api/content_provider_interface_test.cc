/*
 * Checks the base class's fill from disk with two small providers: one that keeps files in a map,
 * so a test can look at exactly what was stored, and one that inherits the refusing SetContent.
 * The fixture writes a complete model directory before each test, and the failure cases then
 * damage it or change the options. The checks cover the stored names and bytes as well as the
 * boolean result, since a failed fill may already have stored some files.
 */
#include "i18n/input/transliteration/api/content_provider_interface.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace transliteration {
namespace {

// Serves nothing; keeps the base SetContent.
class ReadOnlyProvider : public ContentProviderInterface {
 public:
  absl::string_view GetContent(absl::string_view) const override { return {}; }
};

// Keeps what it is given.
class MapProvider : public ContentProviderInterface {
 public:
  // An absent name gives a view with null data, while a stored empty file gives a view into an
  // existing string, so a caller can tell the two apart. The view points into the map's own
  // string: adding other names leaves it valid, but storing the same name again does not.
  absl::string_view GetContent(absl::string_view name) const override {
    const auto it = files.find(std::string(name));
    return it == files.end() ? absl::string_view() : absl::string_view(it->second);
  }
  bool SetContent(absl::string_view name, std::string contents) override {
    files[std::string(name)] = std::move(contents);
    return true;
  }
  std::map<std::string, std::string> files;
};

// Each test gets a fresh fixture, so files removed or overwritten by one test are whole again in
// the next. Within a test the changes add up from block to block.
class SetHmmDecoderDataTest : public ::testing::Test {
 protected:
  SetHmmDecoderDataTest() : dir_("content_provider_test") {
    engine::hmm::proto::DataScheme scheme;
    // One location lies directly in the model directory and one in a subdirectory, to show that
    // the relative path is kept whole as the stored name.
    for (const char* location : {"lm.bin", "dict/words.bin"}) {
      engine::hmm::proto::DataInfo* item = scheme.add_data_info();
      item->set_data_id(location);
      item->set_location_type(engine::hmm::proto::RELATIVE_PATH_LOCATION);
      item->set_location(location);
    }
    // The serialized bytes are kept because the provider must hold the data scheme exactly as it
    // was on disk, not a form rebuilt from the parsed message.
    scheme_ = scheme.SerializeAsString();
    Write("data_scheme.jpg", scheme_);
    Write("lm.bin", "LM");
    Write("dict/words.bin", "WORDS");
    Write("setting_scheme.jpg", "SETTINGS");
    options_.set_model_dir(dir_.path().string());
    options_.set_data_scheme_file("data_scheme.jpg");
    options_.set_setting_scheme_file("setting_scheme.jpg");
  }

  void Write(const std::string& name, const std::string& bytes) {
    tools::WriteFile(dir_.path() / name, bytes);
  }

  tools::TempDir dir_;
  std::string scheme_;
  proto::HmmDecoderOptions options_;
};

TEST_F(SetHmmDecoderDataTest, StoresTheSchemesAndTheDataFilesByName) {
  MapProvider provider;
  ASSERT_TRUE(provider.SetHmmDecoderData(options_));
  const std::map<std::string, std::string> expected = {{"data_scheme.jpg", scheme_},
                                                       {"lm.bin", "LM"},
                                                       {"dict/words.bin", "WORDS"},
                                                       {"setting_scheme.jpg", "SETTINGS"}};
  // Comparing the whole map also catches extra entries and names that still carry the model
  // directory.
  EXPECT_EQ(provider.files, expected);
}

TEST_F(SetHmmDecoderDataTest, FailsOnAMissingFileAnUnparsableSchemeOrAnEscapingPath) {
  {
    std::filesystem::remove(dir_.path() / "dict/words.bin");
    MapProvider provider;
    EXPECT_FALSE(provider.SetHmmDecoderData(options_));
    // The data files are read before the setting scheme, so the failure at dict/words.bin ends the
    // fill before setting_scheme.jpg is reached, although that file exists.
    EXPECT_EQ(provider.files.count("setting_scheme.jpg"), 0u);
  }
  {
    proto::HmmDecoderOptions options = options_;
    options.set_setting_scheme_file("nothing.jpg");
    MapProvider provider;
    EXPECT_FALSE(provider.SetHmmDecoderData(options));
  }
  {
    Write("data_scheme.jpg", "\xff\xff");
    MapProvider provider;
    EXPECT_FALSE(provider.SetHmmDecoderData(options_));
  }
  {
    engine::hmm::proto::DataScheme scheme;
    // The location steps out of the model directory through its parent. The path check comes
    // before the read, so the fill fails whether or not such a file exists, and nothing is stored
    // under that name.
    scheme.add_data_info()->set_location("../outside.bin");
    Write("data_scheme.jpg", scheme.SerializeAsString());
    MapProvider provider;
    EXPECT_FALSE(provider.SetHmmDecoderData(options_));
    EXPECT_EQ(provider.files.count("../outside.bin"), 0u);
  }
}

TEST_F(SetHmmDecoderDataTest, AProviderThatCannotStoreRefusesWithoutEndingTheProcess) {
  tools::LogCapture log;
  ReadOnlyProvider provider;
  EXPECT_FALSE(provider.SetContent("a", "b"));
  // The data scheme on disk is readable and well formed here, so the false result comes from the
  // refused store of the first file.
  EXPECT_FALSE(provider.SetHmmDecoderData(options_));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "SetContent is not implemented yet"));
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
