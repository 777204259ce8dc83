/*
 * Checks which class each data type leads to and what the creator reports for good, missing,
 * empty, damaged and unsupported files. The file cases run through one shared creator and compare
 * the exact code and message of last_error(), while a log capture confirms that no errors are
 * logged. FileModel stands for classes that open a file themselves, and TestDataModel for those
 * that read mapped bytes. The last test uses the warning of a failed mapping as a sign of whether
 * mapping was attempted at all.
 */
#include "i18n/input/engine/hmm/internal/storage/generic_data_model_creator.h"

#include <glog/logging.h>

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_models::TestDataModelImage;

TEST(DataTypeClassTest, ClassesOfDataTypes) {
  // Samples the table at places where a shifted row would show: its first and last rows, types
  // that share a class, and the header, specified and classless kinds. The last two rows are
  // values outside the enum: 44 is one past the final type, and -1 would index before the table.
  const struct {
    proto::DataType type;
    DataTypeClass::Source source;
    const char* name;
  } kCases[] = {
      {proto::UNKNOWN_DATA_TYPE, DataTypeClass::kNone, nullptr},
      {proto::STATIC_DICTIONARY_DATA, DataTypeClass::kNamed, "StaticDictionary"},
      {proto::USER_DICTIONARY_DATA, DataTypeClass::kNamed, "DoubleTrieUserDictionary"},
      {proto::OPTIONAL_DICTIONARY_DATA, DataTypeClass::kNamed, "DoubleTrieUserDictionary"},
      {proto::TOKEN_DICTIONARY_DATA, DataTypeClass::kHeader, nullptr},
      {proto::TOKEN_EXPANDER_DICTIONARY_DATA, DataTypeClass::kHeader, nullptr},
      {proto::DEPRECATED_BINARY_SEARCH_BIGRAM_MODEL_DATA, DataTypeClass::kNone, nullptr},
      {proto::RAIL_TWIDDLER_DATA, DataTypeClass::kNamed, "rail"},
      {proto::CONTEXT_ID_DICTIONARY_DATA, DataTypeClass::kNamed, "StaticDictionary"},
      {proto::SINGLE_TRIE_OPTIONAL_DICTIONARY_DATA, DataTypeClass::kNamed,
       "SingleTrieUserDictionary"},
      {proto::ARRAY_BIGRAM_MODEL_DATA, DataTypeClass::kNamed, "ArrayBigramModel"},
      {proto::SIMPLE_BINARY_SEARCH_BIGRAM_MODEL_DATA, DataTypeClass::kNamed, "SimpleBigramModel"},
      {proto::AUTOMATIC_DATA_TYPE, DataTypeClass::kHeader, nullptr},
      {proto::SPECIFIED_TYPE_NAME, DataTypeClass::kSpecified, nullptr},
      {proto::LSTM_LANGUAGE_MODEL_DATA_PIE, DataTypeClass::kNamed, "TFPieLstmLM"},
      {proto::COMPACT_LOUDS_REVERSE_NGRAM_MODEL_DATA, DataTypeClass::kNamed,
       "CompactLoudsReverseNgramModel"},
      {proto::POLYPHONE_DICTIONARY_DATA, DataTypeClass::kHeader, nullptr},
      {proto::CHAR_ID_TABLE_DATA, DataTypeClass::kNamed, "CharIDTable"},
      {static_cast<proto::DataType>(44), DataTypeClass::kNone, nullptr},
      {static_cast<proto::DataType>(-1), DataTypeClass::kNone, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    const DataTypeClass type_class = GetDataTypeClass(c.type);
    EXPECT_EQ(type_class.source, c.source);
    // Compares contents and treats two null pointers as equal, which the rows without a name need.
    EXPECT_STREQ(type_class.name, c.name);
  }
}

// A model that loads only through LoadFromFile.
class FileModel : public DataModelInterface {
 public:
  absl::Status LoadFromFile(const std::string& path, const std::string&) override {
    // InternalError is not one of the codes that mean "not read this way", so the creator must
    // turn it into DataLoss and keep the message. The content "bad" is the switch between the two
    // outcomes.
    if (tools::ReadFile(path) == "bad") return absl::InternalError("[FileModel] bad file");
    return absl::OkStatus();
  }
};
// The file cases below ask for the class by this registered name.
REGISTER_DATA_MODEL(FileModel, "CreatorTestFileModel", "CreatorTestFileModel");

// A named file is mapped; when the class reads no mapped bytes (or the file
// is not to be mapped, or cannot be), the class is asked to read the file
// itself. The creator logs no error: what is wrong goes to the caller, with
// the file's name and size.
TEST(GenericDataModelCreatorTest, NamedFiles) {
  tools::TempDir dir("creator_test");
  const std::string image = (dir.path() / "image").string();
  tools::WriteFile(image, TestDataModelImage("mapped"));
  const std::string plain = (dir.path() / "plain").string();
  tools::WriteFile(plain, "plain");
  const std::string bad = (dir.path() / "bad").string();
  tools::WriteFile(bad, "bad");
  // Never written, so that both stat and mapping fail on it.
  const std::string missing = (dir.path() / "missing").string();
  const std::string empty = (dir.path() / "empty").string();
  tools::WriteFile(empty, "");
  // The image cut short: its length record promises more than follows.
  const std::string truncated = (dir.path() / "truncated").string();
  const std::string whole = TestDataModelImage("a payload of some length");
  // Dropping 5 bytes leaves a file that still maps. The failure therefore comes from the model and
  // must be reported as DataLoss with the shortened size, not as a missing file.
  tools::WriteFile(truncated, whole.substr(0, whole.size() - 5));
  // A header type whose type-name header is damaged.
  const std::string header = (dir.path() / "header").string();
  std::string damaged_header = WithTypeNameHeader("TestDataModel", TestDataModelImage("x"));
  // Only the first byte changes, so the size stays the same and the fault lies in the header,
  // before any model class is chosen.
  damaged_header[0] = '\xff';
  tools::WriteFile(header, damaged_header);
  // The sizes are computed, not written out, so the expected messages stay right if the image
  // format changes.
  const std::string truncated_size = std::to_string(whole.size() - 5);
  const std::string header_size = std::to_string(damaged_header.size());

  // The codes follow the route taken. Mapped bytes that fail to load give DataLoss, a file that
  // yields no bytes gives NotFound, and a class that cannot read an unmapped file gives
  // FailedPrecondition. Rows with the same file but another class or file type show that the
  // route, not the file alone, decides the outcome.
  const struct {
    const char* name;
    DataInfo info;
    bool model;
    absl::StatusCode code;
    std::string error;  // the whole message of last_error()
  } kCases[] = {
      {"mapped", DataInfo("TestDataModel", image), true, absl::StatusCode::kOk, ""},
      {"not mapped", DataInfo("TestDataModel", image, DataInfo::NON_MMAP_FILE), false,
       absl::StatusCode::kFailedPrecondition,
       image + ": LoadFromFile is not implemented for this data model."},
      {"missing file", DataInfo("TestDataModel", missing), false, absl::StatusCode::kNotFound,
       missing + ": the file does not exist"},
      {"empty file", DataInfo("TestDataModel", empty), false, absl::StatusCode::kNotFound,
       empty + ": the file is empty (0 bytes)"},
      {"truncated image", DataInfo("TestDataModel", truncated), false,
       absl::StatusCode::kDataLoss,
       truncated + " (" + truncated_size + " bytes): [TestDataModel] "},
      {"damaged type-name header", DataInfo(proto::AUTOMATIC_DATA_TYPE, header), false,
       absl::StatusCode::kDataLoss,
       header + " (" + header_size + " bytes): the type-name header of the " + header_size +
           "-byte image is unreadable"},
      {"read by the class", DataInfo("CreatorTestFileModel", plain), true, absl::StatusCode::kOk,
       ""},
      {"refused by the class", DataInfo("CreatorTestFileModel", bad), false,
       absl::StatusCode::kDataLoss, bad + ": [FileModel] bad file"},
      {"header type, missing file", DataInfo(proto::AUTOMATIC_DATA_TYPE, missing), false,
       absl::StatusCode::kNotFound, missing + ": the file does not exist"},
      {"class not registered", DataInfo(proto::RAIL_TWIDDLER_DATA, image), false,
       absl::StatusCode::kDataLoss, image + " (" + std::to_string(TestDataModelImage("mapped").size()) +
                                        " bytes): no model class is registered as \"rail\""},
  };
  // Shared by all rows on purpose: "read by the class" comes after several failures and still
  // expects an OK status, which proves that success clears the previous error. The delegate can be
  // null because it is not called.
  GenericDataModelCreator creator(nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tools::LogCapture capture;
    EXPECT_EQ(creator.Create("id", &c.info) != nullptr, c.model);
    // Only the ERROR level has to be empty; a failed mapping may still leave a warning.
    EXPECT_THAT(capture.Texts(google::GLOG_ERROR), IsEmpty());
    EXPECT_EQ(creator.last_error().code(), c.code) << creator.last_error();
    // An expected text ending in a space is a prefix, used where the rest is the model's wording.
    // The code is tested first because back() must not be called on the empty text of the
    // successful rows.
    if (c.code == absl::StatusCode::kDataLoss && c.error.back() == ' ') {
      // The model's own words follow.
      EXPECT_THAT(std::string(creator.last_error().message()), ::testing::StartsWith(c.error));
    } else {
      EXPECT_EQ(creator.last_error().message(), c.error);
    }
  }
}

// The bytes are mapped only when a class is to be loaded from them.
TEST(GenericDataModelCreatorTest, NoClassMapsNothing) {
  GenericDataModelCreator creator(nullptr);
  // The path does not exist, so an attempt to map it would leave a warning; an empty log shows
  // that none was made.
  const DataInfo info(proto::DEPRECATED_BINARY_SEARCH_BIGRAM_MODEL_DATA, "/nonexistent/model");
  tools::LogCapture capture;
  EXPECT_EQ(creator.Create("id", &info), nullptr);
  EXPECT_THAT(capture.Lines(), IsEmpty());

  // The counterpart: the same path with a type that has a class must warn, or the empty log above
  // would prove nothing. ElementsAre with one matcher also requires exactly one warning, so the
  // second route does not map the file again.
  const DataInfo named(proto::FIXTABLE_TRIGRAM_MODEL_DATA, "/nonexistent/model");
  EXPECT_EQ(creator.Create("id", &named), nullptr);
  EXPECT_THAT(capture.Texts(google::GLOG_WARNING),
              ElementsAre(HasSubstr("Cannot create mmap from the file: /nonexistent/model")));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
