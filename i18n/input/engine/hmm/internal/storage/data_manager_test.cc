/*
 * Checks DataManager from enrolment to release: ids are enrolled singly or through a serialized
 * scheme, models are requested by id, and the tests look at the payload, reference count,
 * obsolescence and error log that result. The fixture writes TestDataModel images into a temporary
 * directory, and requests go through a scoped wrapper that drops its reference when it dies.
 * Expected counts therefore add the manager's own reference to those of the wrappers still alive.
 * Creators and installers defined here have to be registered under their names before the
 * enrolment or install call that mentions them, because an unknown name is refused there.
 */
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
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
using testing_models::TestDataModel;
using testing_models::TestDataModelImage;
using testing_models::WithTypeNameHeader;

using ScopedModel = ScopedTaggedRefcountedPtr<DataModelInterface>;

// The payload of a TestDataModel holder.
std::string Payload(const DataModelHolder* holder) {
  // `holder` must not be null, as it is dereferenced before the cast; tests that expect no model
  // compare Ref() with nullptr instead.
  const auto* model = dynamic_cast<const TestDataModel*>(holder->get());
  // The bytes are copied into a string, so the result stays usable after a temporary reference, as
  // in Payload(Ref("lm").get()), is dropped at the end of the expression. A model of another class
  // gives the marker text, which makes a comparison fail instead of crashing the test.
  return model != nullptr ? std::string(model->bytes()) : "<not a TestDataModel>";
}

class DataManagerTest : public ::testing::Test {
 protected:
  DataManagerTest() : dir_("data_manager_test") {}

  // A file holding a TestDataModel of `payload`.
  std::string WriteModel(const std::string& name, const std::string& payload) {
    const std::string path = (dir_.path() / name).string();
    tools::WriteFile(path, TestDataModelImage(payload));
    return path;
  }
  // Takes over the reference that RefAndGetDataModel added for its caller, so a Ref() used as a
  // temporary leaves the count as it was. When the manager has no model, the wrapper compares
  // equal to nullptr.
  ScopedModel Ref(const std::string& data_id) {
    return ScopedModel(manager_.RefAndGetDataModel(data_id));
  }
  bool EnrollScheme(const proto::DataScheme& scheme) {
    return manager_.EnrollDataScheme(scheme.SerializeAsString());
  }
  // The returned item belongs to `scheme`; callers use it to override a default, for instance
  // set_type_name("NoSuchModel") in the failing schemes.
  static proto::DataInfo* AddItem(proto::DataScheme* scheme, const std::string& data_id,
                                  proto::DataLocationType location_type,
                                  const std::string& location) {
    proto::DataInfo* item = scheme->add_data_info();
    item->set_data_type(proto::SPECIFIED_TYPE_NAME);
    item->set_type_name(TestDataModel::kClassName);
    item->set_data_id(data_id);
    item->set_location_type(location_type);
    item->set_location(location);
    return item;
  }

  // Declared before manager_, so it is destroyed after it: the directory object outlives the
  // manager that refers to paths inside it.
  tools::TempDir dir_;
  DataManager manager_;
};

TEST_F(DataManagerTest, ModelIsCreatedOnFirstRequestAndShared) {
  // The counter is shared by the whole process and other tests may have raised it already, so only
  // differences from this starting value are compared.
  const int64_t loads = TestDataModel::LoadCount();
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", WriteModel("lm", "words"))));
  EXPECT_TRUE(manager_.IsDataEnrolled("lm"));
  EXPECT_EQ(TestDataModel::LoadCount(), loads);  // enrolment loads nothing

  ScopedModel first = Ref("lm");
  ScopedModel second = Ref("lm");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->ref_count(), 3);  // the manager's and two callers'
  EXPECT_EQ(first->tag(), 0);
  EXPECT_EQ(Payload(first.get()), "words");
  // Two requests but one load: the second one got the model that the first had created.
  EXPECT_EQ(TestDataModel::LoadCount(), loads + 1);

  EXPECT_FALSE(manager_.IsDataEnrolled("other"));
  EXPECT_EQ(Ref("other"), nullptr);
}

// A refused enrolment leaves the earlier one of the id in force.
TEST_F(DataManagerTest, InvalidInfoIsRefused) {
  const std::string path = WriteModel("lm", "words");
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", path)));
  tools::LogCapture capture;
  EXPECT_FALSE(manager_.EnrollData("lm", DataInfo(proto::UNKNOWN_DATA_TYPE, path)));
  EXPECT_FALSE(manager_.EnrollData("lm", DataInfo(proto::WORD_ID_TABLE_DATA, path,
                                                  DataInfo::NON_MMAP_FILE)));
  // ElementsAre wants exactly these two texts in this order, so a further error line from either
  // refusal would fail the test.
  EXPECT_THAT(capture.Texts(google::GLOG_ERROR),
              ElementsAre("Invalid data type.", "NON_MMAP_FILE is only supported for server use."));
  ASSERT_NE(manager_.GetDataInfo("lm"), nullptr);
  EXPECT_EQ(manager_.GetDataInfo("lm")->data_type, proto::SPECIFIED_TYPE_NAME);
  EXPECT_EQ(Payload(Ref("lm").get()), "words");
}

// Enrolling an id again while its model is held: the held holder becomes
// obsolete and keeps working; the next request builds the new model.
TEST_F(DataManagerTest, EnrollingAgainMakesTheHeldModelObsolete) {
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", WriteModel("old", "old"))));
  ScopedModel held = Ref("lm");
  ASSERT_NE(held, nullptr);
  // This constructor takes only the data type and the chunk. SPECIFIED_TYPE_NAME finds the class
  // through type_name, which is therefore filled in separately before enrolling.
  DataInfo memory(proto::SPECIFIED_TYPE_NAME, chunk_bytes::ChunkOf(TestDataModelImage("new")));
  memory.type_name = TestDataModel::kClassName;
  ASSERT_TRUE(manager_.EnrollData("lm", memory));
  EXPECT_TRUE(manager_.GetDataInfo("lm")->data_path.empty());  // a memory item now
  EXPECT_TRUE(held->IsObsolete());
  // The count was 2 before the second enrolment, the manager's reference and the one in `held`; it
  // is 1 once the manager drops its own.
  EXPECT_EQ(held->ref_count(), 1);  // the manager let go
  EXPECT_EQ(Payload(held.get()), "old");

  ScopedModel fresh = Ref("lm");
  ASSERT_NE(fresh, nullptr);
  // Comparing addresses means something here because `held` is still alive, so the new holder
  // cannot have been given the same memory.
  EXPECT_NE(fresh.get(), held.get());
  EXPECT_FALSE(fresh->IsObsolete());
  EXPECT_EQ(Payload(fresh.get()), "new");
}

TEST_F(DataManagerTest, WithdrawDropsTheItemAndItsModel) {
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", WriteModel("lm", "words"))));
  ScopedModel held = Ref("lm");
  EXPECT_TRUE(manager_.WithdrawData("lm"));
  EXPECT_TRUE(held->IsObsolete());
  EXPECT_EQ(Payload(held.get()), "words");
  EXPECT_FALSE(manager_.IsDataEnrolled("lm"));
  EXPECT_EQ(manager_.GetDataInfo("lm"), nullptr);
  EXPECT_EQ(Ref("lm"), nullptr);

  tools::LogCapture capture;
  // Withdrawing is not idempotent: a second call for the same id reports failure and logs it.
  EXPECT_FALSE(manager_.WithdrawData("lm"));
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, "Failed to find the data id: lm"));
}

// A model that cannot be made is not remembered: the next request tries
// again.
TEST_F(DataManagerTest, FailedModelsAreTriedAgain) {
  const std::string path = (dir_.path() / "lm").string();
  tools::WriteFile(path, "\xff\xff");  // shorter than its length field
  // Enrolment succeeds although the file is damaged, because the content is not read until a model
  // is requested.
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", path)));
  EXPECT_EQ(Ref("lm"), nullptr);
  // The file is repaired in place and the id is not enrolled again, so the next request can
  // succeed only if the earlier failure was not stored and the file is read anew.
  tools::WriteFile(path, TestDataModelImage("fixed"));
  EXPECT_EQ(Payload(Ref("lm").get()), "fixed");
}

// Why a model is not made goes to the collector of the requesting thread
// (the innermost one), naming the data id, the file and what is wrong, or
// that nothing is enrolled under the id; a model that loads and requests
// from other threads add nothing.
TEST_F(DataManagerTest, LoadErrorsGoToTheCollectorOfTheThread) {
  const std::string damaged = (dir_.path() / "damaged").string();
  tools::WriteFile(damaged, "\xff\xff");  // shorter than its length field
  const std::string missing = (dir_.path() / "missing").string();
  ASSERT_TRUE(manager_.EnrollData("damaged", DataInfo("TestDataModel", damaged)));
  ASSERT_TRUE(manager_.EnrollData("missing", DataInfo("TestDataModel", missing)));
  ASSERT_TRUE(manager_.EnrollData("good", DataInfo("TestDataModel", WriteModel("good", "g"))));

  // Without a collector the error is logged all the same.
  {
    tools::LogCapture capture;
    EXPECT_EQ(Ref("missing"), nullptr);
    EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, "The data model \"missing\" does not load: " +
                                                         missing + ": the file does not exist"));
  }
  // Collects from here on, so the request for "missing" above, made without a collector, does not
  // appear in its errors.
  DataManager::LoadErrorCollector outer;
  EXPECT_NE(Ref("good"), nullptr);
  EXPECT_EQ(Ref("absent"), nullptr);
  EXPECT_EQ(Ref("damaged"), nullptr);
  {
    // While this collector lives it takes the errors of this thread in place of `outer`, which is
    // why "missing" is absent from the outer list checked below.
    DataManager::LoadErrorCollector inner;
    EXPECT_EQ(Ref("missing"), nullptr);
    // This failure happens on a thread that has no collector of its own, so it must show up
    // neither in `inner` nor in `outer`.
    std::thread other([this] { EXPECT_EQ(Ref("damaged"), nullptr); });
    // Joined before the errors are read, so an entry wrongly added by the other thread would
    // already be there to be counted.
    other.join();
    ASSERT_EQ(inner.errors().size(), 1u);
    EXPECT_EQ(inner.errors()[0].code(), absl::StatusCode::kNotFound);
    EXPECT_EQ(inner.errors()[0].message(),
              "The data model \"missing\" does not load: " + missing + ": the file does not exist");
  }
  // Two entries in request order: "absent", then "damaged" as requested by this thread. "good"
  // loaded, "missing" went to `inner`, and the other thread's "damaged" was not collected.
  ASSERT_EQ(outer.errors().size(), 2u);
  EXPECT_EQ(outer.errors()[0].code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(outer.errors()[0].message(), "No data is enrolled under the data id \"absent\"");
  EXPECT_EQ(outer.errors()[1].code(), absl::StatusCode::kDataLoss);
  // Only the start of the message is compared, up to the bracketed class name; the 2 bytes are the
  // size of the damaged file written above. What follows is the model's own description of the
  // damage.
  EXPECT_THAT(std::string(outer.errors()[1].message()),
              ::testing::StartsWith("The data model \"damaged\" does not load: " + damaged +
                                    " (2 bytes): [TestDataModel] "));
}

// The manager keeps its own close-on-exec duplicate of a descriptor, so the
// caller may close its own; the duplicate is closed with the item.
TEST_F(DataManagerTest, DescriptorItemsUseTheManagersDuplicate) {
  const std::string path = (dir_.path() / "file").string();
  const std::string data = WithTypeNameHeader("TestDataModel", TestDataModelImage("window"));
  // The 24 filler bytes put the data at a non-zero offset, matching the 24 passed to DataInfo
  // below. Reading from the start of the file would meet filler instead of the type name header
  // that AUTOMATIC_DATA_TYPE needs.
  tools::WriteFile(path, std::string(24, 'x') + data);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(manager_.EnrollData(
      "window", DataInfo(proto::AUTOMATIC_DATA_TYPE, fd, 24, static_cast<int32_t>(data.size()))));
  // Closed before the model is requested, so the load below can work only through the manager's
  // duplicate.
  close(fd);
  // The number is copied out because the DataInfo it comes from is no longer valid once the id is
  // withdrawn.
  const int own = manager_.GetDataInfo("window")->fd;
  ASSERT_GE(own, 0);
  EXPECT_NE(fcntl(own, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(Payload(Ref("window").get()), "window");

  ASSERT_TRUE(manager_.WithdrawData("window"));
  // fcntl fails with -1 on a descriptor that is not open. Keep this check right after the
  // withdrawal, since the next open in the process may be given the same number.
  EXPECT_EQ(fcntl(own, F_GETFD), -1);

  tools::LogCapture capture;
  // Descriptor 1000 is expected not to be open in the test process, so duplicating it fails and
  // the id, withdrawn above, stays without an enrolment.
  EXPECT_FALSE(manager_.EnrollData("window", DataInfo(proto::AUTOMATIC_DATA_TYPE, 1000, 0, 8)));
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, "Dup fd failed."));
  EXPECT_FALSE(manager_.IsDataEnrolled("window"));
}

TEST_F(DataManagerTest, SchemeFormatVersion) {
  // A scheme without a version is accepted, and so is version 2; its neighbours 1 and 3 are
  // refused, so an older scheme is turned away just as a newer one is.
  const struct {
    bool has_version;
    int version;
    bool enrolled;
  } kCases[] = {{false, 0, true}, {true, 2, true}, {true, 1, false}, {true, 3, false}};
  const std::string path = WriteModel("lm", "words");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    // Each case needs its own manager: with a shared one, "lm" from the accepted cases would still
    // be enrolled when the refused ones are checked.
    DataManager manager;
    proto::DataScheme scheme;
    if (c.has_version) scheme.set_format_version(c.version);
    AddItem(&scheme, "lm", proto::ABSOLUTE_PATH_LOCATION, path);
    tools::LogCapture capture;
    EXPECT_EQ(manager.EnrollDataScheme(scheme.SerializeAsString()), c.enrolled);
    EXPECT_EQ(manager.IsDataEnrolled("lm"), c.enrolled);
    if (!c.enrolled) {
      EXPECT_TRUE(capture.Contains(
          google::GLOG_ERROR, absl::StrCat("The format version of the model(", c.version,
                                           ") is incompatible with the hmm engine(2).")));
    }
  }
  tools::LogCapture capture;
  EXPECT_FALSE(manager_.EnrollDataScheme("\x0a\x09"));
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, "Unable to parse data scheme."));
}

TEST_F(DataManagerTest, SchemeItemsByLocationType) {
  WriteModel("relative", "relative");
  proto::DataScheme scheme;
  scheme.set_base_directory(dir_.path().string());
  AddItem(&scheme, "relative", proto::RELATIVE_PATH_LOCATION, "relative");
  AddItem(&scheme, "absolute", proto::ABSOLUTE_PATH_LOCATION, WriteModel("absolute", "absolute"))
      ->mutable_load_option()
      ->set_token_category(5);
  // No model is requested for this item, so "/o" need not exist; only the recorded creator name is
  // looked at.
  proto::DataInfo* other = AddItem(&scheme, "other", proto::ABSOLUTE_PATH_LOCATION, "/o");
  other->set_data_type(proto::WORD_ID_TABLE_DATA);
  other->set_creator_type_name("GenericDataModelCreator");
  ASSERT_TRUE(EnrollScheme(scheme));

  EXPECT_EQ(manager_.GetDataInfo("relative")->data_path, dir_.path().string() + "/relative");
  EXPECT_EQ(Payload(Ref("relative").get()), "relative");
  const DataInfo* absolute = manager_.GetDataInfo("absolute");
  EXPECT_EQ(absolute->type_name, "TestDataModel");
  EXPECT_TRUE(absolute->creator_type_name.empty());
  proto::LoadOption option;
  option.set_token_category(5);
  // The option is kept in serialized form and reaches the model as the same bytes, so both checks
  // compare with a separately built message that has the same category, 5.
  EXPECT_EQ(absolute->load_option, option.SerializeAsString());
  ScopedModel model = Ref("absolute");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(model->get())->load_option(), option.SerializeAsString());
  EXPECT_EQ(manager_.GetDataInfo("other")->creator_type_name, "GenericDataModelCreator");
  EXPECT_TRUE(manager_.GetDataInfo("relative")->load_option.empty());

  // The separator is always inserted.
  proto::DataScheme rooted;
  // No base directory is set in this scheme, so the path is built from nothing, "/" and "tmp/x",
  // which gives the absolute path "/tmp/x".
  AddItem(&rooted, "rooted", proto::RELATIVE_PATH_LOCATION, "tmp/x");
  ASSERT_TRUE(EnrollScheme(rooted));
  EXPECT_EQ(manager_.GetDataInfo("rooted")->data_path, "/tmp/x");
}

// A scheme is enrolled whole or not at all: one item that cannot be enrolled
// leaves every id as it was.
TEST_F(DataManagerTest, SchemeWithAFailingItemEnrolsNothing) {
  ASSERT_TRUE(manager_.EnrollData("first", DataInfo("TestDataModel", WriteModel("old", "old"))));
  ScopedModel held = Ref("first");
  // The number that ends the first two errors is the enum value of the item's location type. The
  // third case has a supported location and fails on its class name alone.
  const struct {
    const char* name;
    proto::DataLocationType location_type;
    const char* type_name;
    const char* error;
  } kCases[] = {
      {"memory file", proto::MEMORY_FILE_LOCATION, "TestDataModel",
       "Unsupported data location type: 4"},
      {"unknown location", proto::UNKNOWN_DATA_LOCATION_TYPE, "TestDataModel",
       "Unsupported data location type: 0"},
      {"unknown class", proto::ABSOLUTE_PATH_LOCATION, "NoSuchModel",
       "Invalid data type: NoSuchModel"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    proto::DataScheme scheme;
    // The bad item stands between two good ones. "first" would already be replaced if items took
    // effect one by one, and "last" would be enrolled if a bad item were merely passed over.
    AddItem(&scheme, "first", proto::ABSOLUTE_PATH_LOCATION, WriteModel("new", "new"));
    AddItem(&scheme, "bad", c.location_type, "/bad")->set_type_name(c.type_name);
    AddItem(&scheme, "last", proto::ABSOLUTE_PATH_LOCATION, WriteModel("last", "last"));
    tools::LogCapture capture;
    EXPECT_FALSE(EnrollScheme(scheme));
    EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, c.error));
    EXPECT_TRUE(capture.Contains(google::GLOG_ERROR,
                                 "The data scheme is not enrolled: 1 of 3 items cannot be."));
    EXPECT_FALSE(manager_.IsDataEnrolled("bad"));
    EXPECT_FALSE(manager_.IsDataEnrolled("last"));
    // `held` would have become obsolete if the scheme had replaced "first", even for a moment.
    EXPECT_FALSE(held->IsObsolete());
    EXPECT_EQ(Payload(Ref("first").get()), "old");
  }
}

TEST_F(DataManagerTest, WithdrawScheme) {
  proto::DataScheme scheme;
  AddItem(&scheme, "a", proto::ABSOLUTE_PATH_LOCATION, WriteModel("a", "a"));
  AddItem(&scheme, "b", proto::ABSOLUTE_PATH_LOCATION, WriteModel("b", "b"));
  ASSERT_TRUE(EnrollScheme(scheme));
  ASSERT_TRUE(manager_.EnrollData("kept", DataInfo("TestDataModel", WriteModel("k", "k"))));
  ASSERT_TRUE(manager_.WithdrawData("b"));
  // Withdrawing a scheme is not all or nothing as enrolling one is: false says that some id was
  // not enrolled, yet "a" has been withdrawn all the same.
  EXPECT_FALSE(manager_.WithdrawDataScheme(scheme.SerializeAsString()));  // b is gone
  EXPECT_FALSE(manager_.IsDataEnrolled("a"));
  EXPECT_TRUE(manager_.IsDataEnrolled("kept"));
  EXPECT_FALSE(manager_.WithdrawDataScheme("\x0a\x09"));
}

// What a class of this system is registered under decides whether a data
// type gives a model.
TEST_F(DataManagerTest, DataTypesWithoutARegisteredClassGiveNoModel) {
  const std::string image = TestDataModelImage("x");
  // In the header cases the class is named in front of the image, by its registered name or an
  // alias; the last two cases pass the bare image.
  const struct {
    const char* name;
    proto::DataType type;
    std::string data;
    bool model;
  } kCases[] = {
      {"token dictionary", proto::TOKEN_DICTIONARY_DATA, WithTypeNameHeader("TestDataModel", image),
       true},
      {"expander by alias", proto::TOKEN_EXPANDER_DICTIONARY_DATA,
       WithTypeNameHeader("TestDataModelAlias", image), true},
      {"automatic", proto::AUTOMATIC_DATA_TYPE, WithTypeNameHeader("TestDataModel", image), true},
      {"polyphone", proto::POLYPHONE_DICTIONARY_DATA, WithTypeNameHeader("TestDataModel", image),
       true},
      {"header of 200 bytes", proto::TOKEN_DICTIONARY_DATA,
       chunk_bytes::Le32(200) + std::string(200, 'A') + image, false},
      {"header naming nothing", proto::AUTOMATIC_DATA_TYPE, WithTypeNameHeader("Nothing", image),
       false},
      {"fixed-table trigram", proto::FIXTABLE_TRIGRAM_MODEL_DATA, image, false},
      {"deprecated bigram", proto::DEPRECATED_BINARY_SEARCH_BIGRAM_MODEL_DATA, image, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Enrolment succeeds even for the cases that give no model, as the failure shows only on
    // request. A type_name that is not registered is refused earlier, at enrolment, as the failing
    // scheme test shows.
    ASSERT_TRUE(manager_.EnrollData(c.name, DataInfo(c.type, chunk_bytes::ChunkOf(c.data))));
    EXPECT_EQ(Ref(c.name) != nullptr, c.model);
  }
}

TEST_F(DataManagerTest, InstallDataInStorage) {
  class Installer : public DataInstallerInterface {
   public:
    bool Install(const proto::InstallDataParams& params) override {
      return params.first_argument() == "ok";
    }
  };
  DataInstallerInterfaceRegisterer::RegisterStatically(
      "TestInstaller", __FILE__, [] { return std::unique_ptr<DataInstallerInterface>(new Installer); });
  // A null type leaves the field unset, which separates a missing installer type from one that is
  // set but not registered.
  const auto params = [](const char* type, const char* argument) {
    proto::InstallDataParams p;
    if (type != nullptr) p.set_installer_type(type);
    p.set_first_argument(argument);
    return p.SerializeAsString();
  };
  const struct {
    std::string params;
    bool installed;
    const char* error;
  } kCases[] = {
      {"\x0a\x09", false, "Unable to parse data params to install."},
      {params(nullptr, "ok"), false, "Data installer type is required."},
      {params("Elsewhere", "ok"), false, "The installer type name Elsewhere is incorrect."},
      {params("TestInstaller", "no"), false, "Unable to install the data."},
      {params("TestInstaller", "ok"), true, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.params);
    tools::LogCapture capture;
    EXPECT_EQ(manager_.InstallDataInStorage(c.params), c.installed);
    if (c.error != nullptr) {
      // Exactly one error per failed call: the first failing step ends it, so "Elsewhere" logs its
      // name as incorrect and not also that the data was not installed.
      EXPECT_THAT(capture.Texts(google::GLOG_ERROR), ElementsAre(c.error));
    } else {
      EXPECT_THAT(capture.Texts(google::GLOG_ERROR), IsEmpty());
    }
  }
}

// Accepts whatever data it is given without reading it, so it loads from any file WriteModel
// makes. It serves as a model class that is not TestDataModel.
class OtherModel : public DataModelInterface {
 public:
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk&, const std::string&) override {
    return 0;
  }
};
// Without this registration, enrolling an item with this type name would be refused as an invalid
// data type.
REGISTER_DATA_MODEL(OtherModel, "DataManagerTestOtherModel", "DataManagerTestOtherModel");

// A model fetched for a caller that needs another class is skipped with an
// error instead of being cast blindly.
TEST_F(DataManagerTest, ModelOfTheWrongClassIsSkipped) {
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", WriteModel("lm", "words"))));
  ASSERT_TRUE(manager_.EnrollData("other", DataInfo("DataManagerTestOtherModel",
                                                    WriteModel("other", ""))));
  tools::LogCapture capture;
  {
    // The manager does hand out a holder here; the cast to OtherModel fails, and the constructor
    // drops the reference again.
    TypedDataModel<OtherModel> wrong(&manager_, "lm", "other model");
    EXPECT_FALSE(wrong);
    EXPECT_EQ(wrong.get(), nullptr);
    EXPECT_THAT(capture.Texts(google::GLOG_ERROR),
                ElementsAre("The data model of lm is not a other model; it is skipped."));
    EXPECT_FALSE(TypedDataModel<OtherModel>(&manager_, "missing", "other model"));
    TypedDataModel<TestDataModel> right(&manager_, "lm", "test model");
    ASSERT_TRUE(right);
    EXPECT_EQ(right.get()->bytes(), "words");
    // The manager's reference and that of `right`. `wrong` is still in scope but holds nothing,
    // otherwise this would be 3.
    EXPECT_EQ(right.holder()->ref_count(), 2);
    EXPECT_TRUE(TypedDataModel<OtherModel>(&manager_, "other", "other model"));
  }
  // Nothing kept a reference: the manager's alone is left.
  ScopedModel lm = Ref("lm");
  // The manager's reference plus the one `lm` has just taken.
  EXPECT_EQ(lm->ref_count(), 2);
}

// A creator reaches the manager through its delegate while it runs; asking
// for the id it is creating gives null instead of waiting on itself.
class ForwardingCreator : public DataModelCreatorInterface {
 public:
  explicit ForwardingCreator(Delegate* delegate) : delegate_(delegate) {}
  std::unique_ptr<DataModelInterface> Create(const std::string& data_id,
                                             const DataInfo* info) override {
    EXPECT_EQ(delegate_->RefAndGetDataModelUnlocked(data_id), nullptr);
    // Its data is the model of another id, enrolled on the way.
    const std::string source = data_id + ".source";
    DataInfo source_info = *info;
    // With the creator name left in, the source item would be made by a ForwardingCreator too,
    // which would enrol "lm.source.source" and so on without end. Cleared, the item is loaded
    // directly from the same file.
    source_info.creator_type_name.clear();
    EXPECT_TRUE(delegate_->EnrollDataUnlocked(source, source_info));
    // Keeps a reference to the source model until Create returns, so its bytes stay valid while
    // the new payload is put together.
    ScopedModel model(delegate_->RefAndGetDataModelUnlocked(source));
    if (model == nullptr) return nullptr;
    auto copy = std::make_unique<TestDataModel>();
    EXPECT_TRUE(copy->LoadFromMemoryChunk(
                        chunk_bytes::ChunkOf(TestDataModelImage(
                            absl::StrCat("via ", dynamic_cast<TestDataModel*>(model->get())->bytes()))),
                        "")
                    .ok());
    return copy;
  }

 private:
  // Not owned; it has to outlive the creator's calls to it.
  Delegate* delegate_;
};

TEST_F(DataManagerTest, CreatorsUseTheDelegate) {
  DataModelCreatorInterfaceRegisterer::RegisterStatically(
      "ForwardingCreator", __FILE__, [](DataModelCreatorInterface::Delegate* delegate) {
        return std::unique_ptr<DataModelCreatorInterface>(new ForwardingCreator(delegate));
      });
  DataInfo info("TestDataModel", WriteModel("lm", "words"));
  info.creator_type_name = "ForwardingCreator";
  ASSERT_TRUE(manager_.EnrollData("lm", info));
  tools::LogCapture capture;
  // The request runs ForwardingCreator, which enrols "lm.source" from the same file, reads "words"
  // from its model and returns a new model with "via " in front.
  EXPECT_EQ(Payload(Ref("lm").get()), "via words");
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR,
                               "The data model of lm is requested while it is being created."));
  // What a creator enrols through the delegate stays enrolled after the creation has finished.
  EXPECT_TRUE(manager_.IsDataEnrolled("lm.source"));

  info.creator_type_name = "NoSuchCreator";
  // The creator name is checked when the item is enrolled, not when its model is first requested.
  EXPECT_FALSE(manager_.EnrollData("x", info));
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR, "Invalid data model creator type: NoSuchCreator"));
}

// The manager's references go with it (without tagging); its callers keep
// theirs, and their models keep working.
TEST_F(DataManagerTest, ModelsOutliveTheManager) {
  // Declared outside the block so that the reference survives the manager destroyed at its end.
  ScopedModel held;
  {
    DataManager manager;
    ASSERT_TRUE(manager.EnrollData("lm", DataInfo("TestDataModel", WriteModel("lm", "words"))));
    held.reset(manager.RefAndGetDataModel("lm"));
    ASSERT_NE(held, nullptr);
  }
  // Two references while the manager lived, its own and this one; its destruction leaves one.
  EXPECT_EQ(held->ref_count(), 1);
  EXPECT_FALSE(held->IsObsolete());
  EXPECT_EQ(Payload(held.get()), "words");
}

TEST_F(DataManagerTest, EnrolmentIsTracedAtVerbosityOne) {
  tools::ScopedVerbosity verbose(1);
  tools::LogCapture capture;
  // The path need not exist, since enrolling does not open the file.
  ASSERT_TRUE(manager_.EnrollData("lm", DataInfo("TestDataModel", "/models/lm")));
  const auto lines = capture.LinesContaining("Enroll data with data id: lm\nData info ");
  // The searched text spans a line break, so this also checks that the id and the data info are
  // written as one log record.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, google::GLOG_INFO);
  EXPECT_THAT(lines[0].text, HasSubstr("\n  data_path: /models/lm\n"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
