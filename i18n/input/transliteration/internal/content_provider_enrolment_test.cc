/*
 * Runs the enrolment against a provider backed by a map and a real data manager. The fixture
 * serves two model images and leaves the scheme itself to each test, which stores it under the
 * name the options give. The tests then look at three things: the models that can be loaded
 * afterwards, the errors logged, and whether an id is enrolled after a failure.
 */
#include "i18n/input/transliteration/internal/content_provider_enrolment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "tools/testing/log_capture.h"

namespace i18n_input {
namespace transliteration {
namespace {

namespace hmm = ::i18n_input::engine::hmm;
using hmm::testing_models::TestDataModel;
using hmm::testing_models::TestDataModelImage;

// Serves views into the map's own strings and an empty view for an unknown name. Adding other
// names leaves earlier views valid, as map nodes do not move, but assigning to an entry may
// invalidate the views of it.
class MapProvider : public ContentProviderInterface {
 public:
  absl::string_view GetContent(absl::string_view name) const override {
    const auto it = files.find(std::string(name));
    return it == files.end() ? absl::string_view() : absl::string_view(it->second);
  }
  std::map<std::string, std::string> files;
};

// The location is a key of MapProvider::files, and the id is what the manager is asked for later;
// the two are independent.
hmm::proto::DataInfo Item(const std::string& id, const std::string& location) {
  hmm::proto::DataInfo item;
  item.set_data_type(hmm::proto::SPECIFIED_TYPE_NAME);
  item.set_type_name(TestDataModel::kClassName);
  item.set_data_id(id);
  item.set_location_type(hmm::proto::RELATIVE_PATH_LOCATION);
  item.set_location(location);
  return item;
}

class EnrollDataSchemeByContentProviderTest : public ::testing::Test {
 protected:
  EnrollDataSchemeByContentProviderTest() {
    options_.set_data_scheme_file("data_scheme.jpg");
    provider_.files["a.bin"] = TestDataModelImage("first");
    provider_.files["b.bin"] = TestDataModelImage("second");
  }

  void SetScheme(const hmm::proto::DataScheme& scheme) {
    provider_.files["data_scheme.jpg"] = scheme.SerializeAsString();
  }

  proto::HmmDecoderOptions options_;
  // Declared before the manager, so it is destroyed after it and the bytes outlive the models
  // enrolled over them.
  MapProvider provider_;
  hmm::DataManager manager_;
};

TEST_F(EnrollDataSchemeByContentProviderTest, EnrolsEachItemOverTheProvidersBytesInPlace) {
  hmm::proto::DataScheme scheme;
  scheme.set_format_version(2);
  *scheme.add_data_info() = Item("first", "a.bin");
  hmm::proto::DataInfo* second = scheme.add_data_info();
  *second = Item("second", "b.bin");
  // Only this item gets a load option, so the comparison at the end has a field that was really
  // set to check against.
  second->mutable_load_option()->set_token_category(3);
  SetScheme(scheme);

  ASSERT_TRUE(EnrollDataSchemeByContentProvider(options_, provider_, &manager_));
  hmm::TypedDataModel<TestDataModel> first(&manager_, "first", "test model");
  hmm::TypedDataModel<TestDataModel> loaded(&manager_, "second", "test model");
  ASSERT_TRUE(first);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(first.get()->bytes(), "first");
  // Read where the provider holds it, not from a copy.
  EXPECT_EQ(loaded.get()->bytes().data(), provider_.files["b.bin"].data() + 4);
  EXPECT_EQ(loaded.get()->load_option(), second->load_option().SerializeAsString());
}

TEST_F(EnrollDataSchemeByContentProviderTest, RefusesWhatCannotBeEnrolled) {
  hmm::proto::DataScheme no_version;
  *no_version.add_data_info() = Item("first", "a.bin");
  // Copied from the scheme with one good item, so "first" precedes the missing "gone" and its
  // enrolment can be checked after the failure.
  hmm::proto::DataScheme missing_item = no_version;
  *missing_item.add_data_info() = Item("gone", "gone.bin");
  hmm::proto::DataScheme version_3 = no_version;
  version_3.set_format_version(3);

  const struct {
    const char* name;
    const hmm::proto::DataScheme* scheme;  // null: unparsable bytes
    bool enrolled;
    const char* error;
  } kCases[] = {
      {"no version", &no_version, true, nullptr},
      {"a missing item", &missing_item, false, "Unable to load build-in data at: gone.bin'."},
      {"version 3", &version_3, false,
       "The format version of the model(3) is incompatible with the hmm engine(2)."},
      {"unparsable", nullptr, false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A manager of its own for each case: "first", enrolled by the first case, would otherwise
    // still be there when version 3 is expected to enrol nothing.
    hmm::DataManager manager;
    if (c.scheme != nullptr) {
      SetScheme(*c.scheme);
    } else {
      // Both bytes have the varint continuation bit set, so read as a binary message the first tag
      // never ends.
      provider_.files["data_scheme.jpg"] = "\xff\xff";
    }
    tools::LogCapture log;
    EXPECT_EQ(EnrollDataSchemeByContentProvider(options_, provider_, &manager), c.enrolled);
    // A null error leaves the log unchecked, for the accepted scheme and for the unparsable one
    // alike.
    if (c.error != nullptr) {
      EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
    }
    // An item that is there is enrolled even when another one is missing.
    EXPECT_EQ(manager.IsDataEnrolled("first"), c.scheme != nullptr && c.scheme != &version_3);
  }
}

TEST_F(EnrollDataSchemeByContentProviderTest, NoSchemeNameEnrolsNothing) {
  // The provider still serves both images; the cleared name alone makes the call return true
  // before it asks for anything.
  options_.clear_data_scheme_file();
  EXPECT_TRUE(EnrollDataSchemeByContentProvider(options_, provider_, &manager_));
  EXPECT_FALSE(manager_.IsDataEnrolled("first"));
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
