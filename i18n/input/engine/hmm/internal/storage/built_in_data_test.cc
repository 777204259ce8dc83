#include "i18n/input/engine/hmm/internal/storage/built_in_data.h"

#include <dlfcn.h>
#include <glog/logging.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"
#include "util/module/module.h"

// The blob compiled into this program (see CMakeLists.txt).
extern "C" const char _binary_data_manager_test_program_blob_start[];

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using testing_models::TestDataModel;
using testing_models::TestDataModelImage;
using testing_models::WithTypeNameHeader;

constexpr char kProgramBlob[] = "data_manager_test_program_blob";
constexpr char kBundleBlob[] = "data_manager_test_bundle_blob";
constexpr char kBundleLibrary[] = TEST_BUNDLE_LIBRARY;

std::string BlobBytes(const std::string& payload) {
  return WithTypeNameHeader(TestDataModel::kClassName, TestDataModelImage(payload));
}

// Whether the process's stack may hold code: a blob without its GNU-stack
// note would make the linker (or, for a library, the loader) ask for that.
bool StackIsExecutable() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (absl::EndsWith(line, "[stack]")) return line.substr(line.find(' ') + 1, 4)[2] == 'x';
  }
  return true;
}

TEST(BuiltInDataTest, BlobOfTheProgramIsViewedInPlace) {
  MemoryChunk chunk;
  ASSERT_TRUE(FindBuiltInData("", kProgramBlob, &chunk));
  EXPECT_EQ(chunk.GetConstBasePointer(), _binary_data_manager_test_program_blob_start);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk.GetConstBasePointer()) % 16, 0u);
  EXPECT_EQ(chunk_bytes::Bytes(chunk), BlobBytes("program blob bytes"));
  EXPECT_FALSE(StackIsExecutable());
}

// Whether the library `file_name` beside the program is loaded.
bool Loaded(const std::string& file_name) {
  void* handle =
      dlopen(util::ModulePathBesideProgram(file_name).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// A library that is none of the program's modules is never loaded, though
// it lies beside the program (this test's bundle library before it counts
// as one); the blob is then looked for in the images already loaded.
TEST(BuiltInDataTest, OnlyTheProgramsModulesAreLoaded) {
  const std::string bundle = kBundleLibrary;
  ASSERT_FALSE(Loaded(bundle));
  const std::string refused = "\" is none of the program's modules";
  const struct {
    std::string library;
    const char* blob;
    bool found;
    std::vector<std::string> errors;
  } kCases[] = {
      {"", "no_such_blob", false,
       {"Unable to load build-in data at: no_such_blob with bundle library file: ''."}},
      {bundle, kBundleBlob, false,
       {"Error when loading " + bundle + ": \"" + bundle + refused,
        "Unable to load build-in data at: data_manager_test_bundle_blob with bundle library "
        "file: '" + bundle + "'."}},
      {bundle, kProgramBlob, true, {"Error when loading " + bundle + ": \"" + bundle + refused}},
      {"/tmp/" + bundle, kProgramBlob, true,
       {"Error when loading /tmp/" + bundle + ": \"/tmp/" + bundle + refused}},
      {"..", kProgramBlob, true, {"Error when loading ..: \"..\"" + refused.substr(1)}},
      {"no_such_library.so", kProgramBlob, true,
       {"Error when loading no_such_library.so: \"no_such_library.so" + refused}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.library + " " + c.blob);
    tools::LogCapture capture;
    MemoryChunk chunk;
    EXPECT_EQ(FindBuiltInData(c.library, c.blob, &chunk), c.found);
    EXPECT_EQ(capture.Texts(google::GLOG_ERROR), c.errors);
  }
  // A data scheme that names such a library (as a downloaded package's can)
  // is refused.
  proto::DataScheme scheme;
  scheme.set_bundle_library_file(bundle);
  proto::DataInfo* item = scheme.add_data_info();
  item->set_data_type(proto::AUTOMATIC_DATA_TYPE);
  item->set_data_id("bundled");
  item->set_location_type(proto::SYMBOL_NAME_LOCATION);
  item->set_location(kBundleBlob);
  tools::LogCapture capture;
  DataManager manager;
  EXPECT_FALSE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_TRUE(capture.Contains(google::GLOG_ERROR,
                               "Error when loading " + bundle + ": \"" + bundle + refused));
  EXPECT_FALSE(Loaded(bundle));
}

// The test's bundle library counts as one of the program's modules.
class BundleLibraryTest : public ::testing::Test {
 protected:
  util::ScopedProgramModuleForTesting bundle_{kBundleLibrary};
};

TEST_F(BundleLibraryTest, BlobOfABundleLibraryBesideTheProgram) {
  MemoryChunk chunk;
  ASSERT_TRUE(FindBuiltInData(kBundleLibrary, kBundleBlob, &chunk));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk.GetConstBasePointer()) % 16, 0u);
  EXPECT_EQ(chunk_bytes::Bytes(chunk), BlobBytes("bundle blob bytes"));
  // The look-up let go of its handle, but the library stays loaded while the
  // process lives, so the chunk's bytes stay.
  void* handle = dlopen(util::ModulePathBesideProgram(kBundleLibrary).c_str(),
                        RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  dlclose(handle);
  EXPECT_FALSE(StackIsExecutable());
}

TEST_F(BundleLibraryTest, LibrariesAndBlobsThatAreNotFound) {
  const std::string bundle = kBundleLibrary;
  // Only what the library itself holds.
  tools::LogCapture capture;
  MemoryChunk chunk;
  EXPECT_FALSE(FindBuiltInData(bundle, kProgramBlob, &chunk));
  EXPECT_EQ(capture.Texts(google::GLOG_ERROR),
            std::vector<std::string>{"Unable to load build-in data at: "
                                     "data_manager_test_program_blob with bundle library file: '" +
                                     bundle + "'."});
  // A module of the program that is not there.
  const util::ScopedProgramModuleForTesting missing("no_such_library.so");
  capture.Clear();
  EXPECT_TRUE(FindBuiltInData("no_such_library.so", kProgramBlob, &chunk));
  const std::vector<std::string> errors = capture.Texts(google::GLOG_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(absl::StartsWith(errors[0], "Error when loading no_such_library.so: ")) << errors[0];
}

// Scheme items of built-in blobs are enrolled as memory items over the blobs.
TEST_F(BundleLibraryTest, SchemeItemsOfBlobs) {
  proto::DataScheme scheme;
  scheme.set_bundle_library_file(kBundleLibrary);
  proto::DataInfo* item = scheme.add_data_info();
  item->set_data_type(proto::AUTOMATIC_DATA_TYPE);
  item->set_data_id("bundled");
  item->set_location_type(proto::SYMBOL_NAME_LOCATION);
  item->set_location(kBundleBlob);
  DataManager manager;
  ASSERT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  const DataInfo* info = manager.GetDataInfo("bundled");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->file_type, DataInfo::MEMORY_CHUNK_FILE);
  ScopedTaggedRefcountedPtr<DataModelInterface> model(manager.RefAndGetDataModel("bundled"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(model->get())->bytes(), "bundle blob bytes");

  scheme.clear_bundle_library_file();
  item->set_location(kProgramBlob);
  ASSERT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  model.reset(manager.RefAndGetDataModel("bundled"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(model->get())->bytes(), "program blob bytes");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
