/*
 * Passes small generated pipelines through the FlatBuffer file object to check that good buffers
 * are read in place, that bad ones give their exact errors, and that the owner of the bytes is
 * released at the right moment. SmallPipeline supplies the valid bytes, and several bad inputs are
 * those bytes with one field overwritten. Release is observed through a counter that the callbacks
 * increment. Tests that need files work in a temporary directory of their own.
 */
#include "tolvane/device/base/flatbuffer_file.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/pipeline_generated.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::HasSubstr;

using PipelineFile = FlatBufferFile<PipelineDef>;

// Builds a pipeline with one executable, whose table serves one test as a second root inside the
// same bytes. Equal names have to give equal bytes, since another test compares a used buffer with
// a fresh one.
std::vector<uint8_t> SmallPipeline(const std::string& name = "encoder") {
  tools::Pipeline pipeline;
  pipeline.name = name;
  tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = "exe";
  exe.target = tools::PipelineTarget{"fake", "cpu", 0};
  exe.variants.emplace_back().inputs.push_back({"in", tools::PipelineTensorAttr::Of(8, {2})});
  return tools::WritePipeline(pipeline);
}

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(FlatBufferFileTest, WrapsAndReadsAVerifiedPipelineInPlace) {
  const std::vector<uint8_t> bytes = SmallPipeline();
  auto file = PipelineFile::WrapBuffer("TVPD", bytes);
  ASSERT_TRUE(file.ok()) << file.status();
  const PipelineDef* root = (*file)->root();
  EXPECT_EQ(root->name()->str(), "encoder");
  const uint32_t offset = flatbuffers::ReadScalar<uint32_t>(bytes.data());
  // The root is the caller's own address plus the offset stored in the first four bytes, so
  // nothing was copied.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(root), bytes.data() + offset);
  file->reset();
  EXPECT_EQ(bytes, SmallPipeline()) << "destroying a wrapped file leaves the bytes alone";
}

TEST(FlatBufferFileTest, RefusesBadBuffersWithTheirMessages) {
  const std::vector<uint8_t> valid = SmallPipeline();
  std::vector<uint8_t> other_identifier = valid;
  std::memcpy(other_identifier.data() + 4, "XXXX", 4);
  std::vector<uint8_t> root_outside = valid;
  const uint32_t far = 1u << 20;
  std::memcpy(root_outside.data(), &far, 4);
  // Long enough and with the right identifier, so it gets past the first checks; its root offset
  // of 200 lies outside the 16 bytes, which leaves the refusal to the verifier.
  std::vector<uint8_t> sixteen(16, 0);
  std::memcpy(sixteen.data() + 4, "TVPD", 4);
  sixteen[0] = 200;  // root offset past the end

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* identifier;
    std::string message;  // empty: accepted
  } kCases[] = {
      {"15 bytes", std::vector<uint8_t>(15, 0), "TVPD",
       "Provided serialized flatbuffer buffer is too small to be legit at size=15"},
      {"16 bytes pass the size check", sixteen, "TVPD",
       "FlatBuffer failed to verify as expected type; possibly corrupt input"},
      {"another identifier", other_identifier, "TVPD",
       "Provided serialized buffer does not contain the expected type; magic bytes mismatch "
       "(expected TVPD)"},
      {"no identifier requested", other_identifier, nullptr, ""},
      {"root outside the buffer", root_outside, "TVPD",
       "FlatBuffer failed to verify as expected type; possibly corrupt input"},
      {"valid", valid, "TVPD", ""},
  };
  for (const auto& c : kCases) {
    auto file = PipelineFile::WrapBuffer(c.identifier, c.bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(file.ok()) << c.name << ": " << file.status();
    } else {
      // Status equality covers code and message. The 15 zero bytes lack the identifier too, so
      // their message shows that the size is checked first.
      EXPECT_EQ(file.status(), absl::InvalidArgumentError(c.message)) << c.name;
    }
  }
}

TEST(FlatBufferFileTest, BuffersTheVerifierCannotCheckAreRefusedBeforeReading) {
  // Nothing past the first bytes is read: the size alone refuses the buffer.
  const std::vector<uint8_t> head = SmallPipeline();
  // The smallest refused size, 2147483647, and the one above it. Both spans claim far more memory
  // than `head` has, so the size check must come before any access.
  for (uint64_t size : {uint64_t{FLATBUFFERS_MAX_BUFFER_SIZE}, uint64_t{1} << 31}) {
    auto file = PipelineFile::WrapBuffer("TVPD", absl::MakeConstSpan(head.data(), size));
    EXPECT_EQ(file.status(),
              absl::InvalidArgumentError(absl::StrCat(
                  "Provided serialized flatbuffer buffer is too large to verify at size=", size)));
  }
  tools::TempDir dir("flatbuffer_file");
  const std::string path = (dir.path() / "huge.tvpd").string();
  tools::WriteFile(path, AsString(head));
  // Grows the file to 2147483648 bytes, which LoadFile refuses from the size that stat reports.
  ASSERT_EQ(truncate(path.c_str(), off_t{1} << 31), 0);  // sparse: takes no disk
  EXPECT_EQ(PipelineFile::LoadFile("TVPD", path).status(),
            absl::InvalidArgumentError(
                "Provided serialized flatbuffer buffer is too large to verify at size=2147483648"));
}

TEST(FlatBufferFileTest, LoadFileErrors) {
  tools::TempDir dir("flatbuffer_file");
  const std::string missing = (dir.path() / "missing.tvpd").string();
  const std::string empty = (dir.path() / "empty.tvpd").string();
  tools::WriteFile(empty, "");
  const std::string directory = dir.path().string();

  EXPECT_EQ(PipelineFile::LoadFile("TVPD", missing).status(),
            absl::NotFoundError("Unable to stat file " + missing + ": No such file or directory"));
  // The empty file is refused for its size of 0 without a read. A directory can be opened for
  // reading but not read with pread, so both end in the same message.
  for (const std::string& path : {empty, directory}) {
    EXPECT_EQ(PipelineFile::LoadFile("TVPD", path).status(),
              absl::UnavailableError("Mapping failed on file (ensure uncompressed): " + path));
  }
  const std::string garbage = (dir.path() / "garbage.tvpd").string();
  // With no identifier to compare, the refusal is left to the verifier: four x bytes read as a
  // root offset of 2021161080, far outside the 64 bytes.
  tools::WriteFile(garbage, std::string(64, 'x'));
  EXPECT_THAT(PipelineFile::LoadFile(nullptr, garbage).status().message(),
              HasSubstr("possibly corrupt input"));
}

TEST(FlatBufferFileTest, ALoadedFileSurvivesTheFileChangingOnDisk) {
  tools::TempDir dir("flatbuffer_file");
  const std::string path = (dir.path() / "encoder.tvpd").string();
  tools::WriteFile(path, AsString(SmallPipeline("encoder")));
  auto file = PipelineFile::LoadFile("TVPD", path);
  ASSERT_TRUE(file.ok()) << file.status();
  EXPECT_EQ(reinterpret_cast<uintptr_t>((*file)->root_ptr()) % 4, 0u);

  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  tools::WriteFile(path, AsString(SmallPipeline("replaced")));
  EXPECT_EQ((*file)->root()->name()->str(), "encoder");
  EXPECT_EQ((*file)->root()->executables()->Get(0)->name()->str(), "exe");
}

TEST(FlatBufferFileTest, OwnersOfTheBytesAreReleasedOnceWithTheFile) {
  int released = 0;
  {
    auto file = PipelineFile::FromString("TVPD", AsString(SmallPipeline()));
    ASSERT_TRUE(file.ok()) << file.status();
    EXPECT_EQ((*file)->root()->name()->str(), "encoder");

    // This callback only counts and does not keep `file` alive. `inner` is declared later and so
    // destroyed first, which keeps its root valid for its whole life.
    auto inner = FlatBufferFile<ExecutableDef>::Create(
        (*file)->root()->executables()->Get(0), [&released] { ++released; });
    EXPECT_EQ(inner->root()->name()->str(), "exe");
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);

  // A refused buffer does not take the callback: it is destroyed, not called.
  FlatBufferFileBase base;
  // Twenty zero bytes pass the size check and fail on the identifier. The temporary vector may go
  // after the call because no root is kept.
  EXPECT_FALSE(base.FromBuffer("TVPD", std::vector<uint8_t>(20, 0), [&released] { ++released; },
                               &PipelineFile::VerifierFnT)
                   .ok());
  EXPECT_EQ(base.root_ptr(), nullptr);
  EXPECT_EQ(released, 1);
}

TEST(FlatBufferFileTest, AShareGroupReleasesTheFileWithItsLastMember) {
  std::vector<uint8_t> bytes = SmallPipeline();
  int released = 0;
  // The file made by WrapBuffer is destroyed at the end of the statement, but its root points into
  // `bytes`, so the counting file made from that root is usable as long as `bytes` lives.
  auto file = [&] {
    return PipelineFile::Create(PipelineFile::WrapBuffer("TVPD", bytes).value()->root(),
                                [&released] { ++released; });
  };
  auto members = PipelineFile::CreateShareGroup(file(), 2);
  ASSERT_TRUE(members.ok());
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[1]->root()->name()->str(), "encoder");
  (*members)[0].reset();
  EXPECT_EQ(released, 0);
  (*members)[1].reset();
  EXPECT_EQ(released, 1);

  EXPECT_TRUE(PipelineFile::CreateShareGroup(file(), 0)->empty());
  EXPECT_EQ(released, 2) << "no members: the file goes at once";
}

TEST(FlatBufferFileTest, BuiltBuffersAndPlainRoots) {
  flatbuffers::FlatBufferBuilder builder;
  // A FlatBuffers string has to be finished before the table that refers to it is started, which
  // passing it as an argument ensures.
  builder.Finish(CreatePipelineDef(builder, builder.CreateString("built")),
                 PipelineDefIdentifier());
  flatbuffers::DetachedBuffer detached = builder.Release();
  const PipelineDef* root = GetPipelineDef(detached.data());
  {
    FlatBufferFileBase file;
    ASSERT_TRUE(file.CreateWithBackingBuffer(root, std::move(detached)).ok());
    EXPECT_EQ(static_cast<const PipelineDef*>(file.root_ptr())->name()->str(), "built");
  }
  // Wrap stores the address and its callback does nothing. The buffer went with `file` above, so
  // this part compares the pointer and does not read through it.
  FlatBufferFileBase wrapped;
  ASSERT_TRUE(wrapped.Wrap(root).ok());
  EXPECT_EQ(wrapped.root_ptr(), root);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
