#include "i18n/input/engine/lib/internal/storage_persister.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/blob_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using tools::ReadFile;

namespace fs = std::filesystem;
using testing_models::BlobModel;
using testing_models::BlobModelFactory;

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MemoryChunkStoragePersisterTest, AppendsToItsTarget) {
  MemoryChunk target;
  ASSERT_TRUE(target.Resize(4));
  const MemoryChunk earlier = target;
  MemoryChunkStoragePersister persister(&target);
  EXPECT_EQ(target.GetSize(), 0u);  // emptied; the other handle keeps its bytes
  EXPECT_EQ(earlier.GetSize(), 4u);
  EXPECT_TRUE(persister.Append(nullptr, 0));
  EXPECT_FALSE(persister.Append(nullptr, 1));
  EXPECT_TRUE(persister.Append("abc", 3));
  EXPECT_TRUE(persister.Append("defghi", 6));
  EXPECT_EQ(Bytes(target), "abcdefghi");
  EXPECT_TRUE(persister.Flush());
  EXPECT_TRUE(persister.Close());
  EXPECT_FALSE(persister.Close());
  EXPECT_FALSE(persister.Flush());
  EXPECT_FALSE(persister.Append("x", 1));
  EXPECT_TRUE(persister.Append("x", 0));
  EXPECT_EQ(Bytes(target), "abcdefghi");

  MemoryChunkStoragePersister detached(nullptr);
  EXPECT_FALSE(detached.Append("x", 1));
  EXPECT_FALSE(detached.Flush());
}

class FileStoragePersisterTest : public testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  tools::TempDir dir_{"storage_persister_test"};
};

TEST_F(FileStoragePersisterTest, WritesTheFileOnClose) {
  FileStoragePersister persister;
  EXPECT_FALSE(persister.Append("x", 1));
  EXPECT_FALSE(persister.Flush());
  EXPECT_FALSE(persister.Close());
  ASSERT_TRUE(persister.Initialize(Path("model").string()));
  EXPECT_TRUE(persister.Append("abc", 3));
  EXPECT_TRUE(persister.Append(uint32_t{0x64636261}));
  EXPECT_TRUE(persister.Flush());
  EXPECT_FALSE(fs::exists(Path("model")));  // nothing at the path before Close
  ASSERT_TRUE(persister.Close());
  EXPECT_EQ(ReadFile(Path("model")), "abcabcd");
  EXPECT_EQ(fs::status(Path("model")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(persister.Close());
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"model"});

  EXPECT_FALSE(persister.Initialize((Path("missing") / "model").string()));
  EXPECT_FALSE(persister.Initialize(dir_.path().string() + "/"));
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"model"});
}

TEST_F(FileStoragePersisterTest, AnUnfinishedWriteLeavesTheOldFile) {
  std::ofstream(Path("model"), std::ios::binary) << "old";
  fs::permissions(Path("model"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    FileStoragePersister persister;
    ASSERT_TRUE(persister.Initialize(Path("model").string()));
    ASSERT_TRUE(persister.Append("new bytes", 9));
  }  // destroyed without Close
  EXPECT_EQ(ReadFile(Path("model")), "old");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"model"});

  FileStoragePersister persister;
  ASSERT_TRUE(persister.Initialize(Path("model").string()));
  ASSERT_TRUE(persister.Append("new", 3));
  ASSERT_TRUE(persister.Close());
  EXPECT_EQ(ReadFile(Path("model")), "new");
  // A replaced file keeps its mode.
  EXPECT_EQ(fs::status(Path("model")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileStoragePersisterTest, ALiveMappingOfTheOldFileKeepsItsBytes) {
  const std::string old_bytes(3 * 4096, 'o');
  std::ofstream(Path("model"), std::ios::binary) << old_bytes;
  const MemoryChunk mapped =
      storage_utils::CreateMemoryChunkFromFileNameByMMap(Path("model").string());
  ASSERT_EQ(mapped.GetSize(), old_bytes.size());
  FileStoragePersister persister;
  ASSERT_TRUE(persister.Initialize(Path("model").string()));
  ASSERT_TRUE(persister.Append("short", 5));
  ASSERT_TRUE(persister.Close());
  // Truncating the mapped file in place would make these pages fault.
  EXPECT_EQ(Bytes(mapped), old_bytes);
  EXPECT_EQ(Bytes(storage_utils::CreateMemoryChunkFromFileNameByMMap(Path("model").string())),
            "short");
}

// What a save killed before its commit leaves is removed by the next
// persister of the same target, and nothing else is.
TEST_F(FileStoragePersisterTest, LeftoversOfUnfinishedSavesAreRemoved) {
  std::ofstream(Path("model"), std::ios::binary) << "old";
  std::ofstream(Path("outside"), std::ios::binary) << "pointee";
  fs::create_directory(Path(".model.Dir123"));
  fs::create_symlink(Path("outside"), Path(".model.Lnk123"));
  const struct {
    const char* name;
    bool removed;
  } kFiles[] = {
      {".model.AbC123", true},   {".model.zzzzzz", true},   {".model.000000", true},
      {".model.AbC12", false},   {".model.AbC1234", false}, {".model.Ab-123", false},
      {".model.Ab_123", false},  {".model..AbC12", false},  {".other.AbC123", false},
      {".model2.AbC123", false}, {"..model.AbC123", false}, {"model.AbC123", false},
      {".model.AbC123~", false}, {".mode.AbC123", false},   {".model.AbC1\xc3\xa4", false},
  };
  for (const auto& f : kFiles) std::ofstream(Path(f.name), std::ios::binary) << "words";
  // A save in progress in another process: its file is locked.
  const int live = open(Path(".model.Liv123").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);

  EXPECT_EQ(FileStoragePersister::RemoveLeftovers(Path("model").string()), 3);
  for (const auto& f : kFiles) EXPECT_EQ(fs::exists(Path(f.name)), !f.removed) << f.name;
  EXPECT_TRUE(fs::is_directory(Path(".model.Dir123")));
  EXPECT_TRUE(fs::is_symlink(Path(".model.Lnk123")));
  EXPECT_EQ(ReadFile(Path("outside")), "pointee");
  EXPECT_TRUE(fs::exists(Path(".model.Liv123")));
  EXPECT_EQ(ReadFile(Path("model")), "old");
  // Its lock gone, it is a leftover too.
  close(live);
  EXPECT_EQ(FileStoragePersister::RemoveLeftovers(Path("model").string()), 1);
  EXPECT_FALSE(fs::exists(Path(".model.Liv123")));
  EXPECT_EQ(FileStoragePersister::RemoveLeftovers(Path("model").string()), 0);
  EXPECT_EQ(FileStoragePersister::RemoveLeftovers(dir_.path().string() + "/"), 0);
}

TEST_F(FileStoragePersisterTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  std::ofstream(Path("model"), std::ios::binary) << "old";
  for (int run = 0; run < 3; ++run) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      FileStoragePersister persister;
      if (!persister.Initialize(Path("model").string()) || !persister.Append("the words", 9) ||
          !persister.Flush()) {
        _exit(1);
      }
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The killed save's copy is there until the next save begins.
    EXPECT_EQ(Entries(dir_.path()).size(), 2u);
  }
  // A save of another file beside it leaves it alone.
  FileStoragePersister other;
  ASSERT_TRUE(other.Initialize(Path("other").string()));
  ASSERT_TRUE(other.Close());
  EXPECT_EQ(Entries(dir_.path()).size(), 3u);

  // Two saves of the same file at once (one per thread, say) keep each
  // other's file; the first one's leftover goes.
  FileStoragePersister first;
  ASSERT_TRUE(first.Initialize(Path("model").string()));
  EXPECT_EQ(Entries(dir_.path()).size(), 3u);  // model, other, first's file
  ASSERT_TRUE(first.Append("first", 5));
  FileStoragePersister second;
  ASSERT_TRUE(second.Initialize(Path("model").string()));
  EXPECT_EQ(Entries(dir_.path()).size(), 4u);
  ASSERT_TRUE(first.Close());
  EXPECT_EQ(ReadFile(Path("model")), "first");
  ASSERT_TRUE(second.Append("second", 6));
  ASSERT_TRUE(second.Close());
  EXPECT_EQ(ReadFile(Path("model")), "second");
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"model", "other"}));
}

// ---------------------------------------------------------------------------
// Crash safety: a write killed or failing at any step leaves a file that
// loads as the old models or as the new ones, never anything else.

std::vector<BlobModel> Models(char fill, int count) {
  std::vector<BlobModel> models;
  for (int i = 0; i < count; ++i) models.emplace_back(std::string(6000 + 13 * i, fill + i));
  return models;
}

std::vector<std::string> Contents(const std::vector<BlobModel>& models) {
  std::vector<std::string> out;
  for (const BlobModel& model : models) out.push_back(model.bytes());
  return out;
}

// The models of the file as the engine loads them; none when any record is
// refused.
std::optional<std::vector<std::string>> Load(const fs::path& path) {
  const MemoryChunk chunk = storage_utils::CreateMemoryChunkFromFileNameByMMap(path.string());
  std::vector<std::string> contents;
  for (uint64_t cursor = 0; cursor < chunk.GetSize();) {
    std::unique_ptr<BlobModel> model =
        storage_utils::CreateModelWithNameHeaderAligned<BlobModel, BlobModelFactory>(chunk, 8,
                                                                                     &cursor);
    if (model == nullptr) return std::nullopt;
    contents.push_back(model->bytes());
  }
  if (contents.empty()) return std::nullopt;
  return contents;
}

// Forwards to a file persister and kills the process at one step: an
// append, or the Close that commits.
class KillingPersister : public StoragePersisterInterface {
 public:
  KillingPersister(FileStoragePersister* inner, int kill_at) : inner_(inner), left_(kill_at) {}
  bool Append(const void* data, uint64_t length) override {
    Step();
    return inner_->Append(data, length);
  }
  bool Flush() override { return inner_->Flush(); }
  bool Close() override {
    Step();
    return inner_->Close();
  }

 private:
  void Step() {
    if (left_-- == 0) raise(SIGKILL);
  }

  FileStoragePersister* inner_;
  int left_;
};

// Persists `models` to `path` through `persister` and commits; true when
// every step succeeded.
bool PersistAll(const std::vector<BlobModel>& models, const std::string& path,
                FileStoragePersister* file, StoragePersisterInterface* persister) {
  if (!file->Initialize(path)) return false;
  for (const BlobModel& model : models) {
    if (!storage_utils::PersistModelWithNameHeader8BytesAligned(model, persister)) return false;
  }
  return persister->Close();
}

// Runs `child` in a forked process and returns its wait status.
template <typename Child>
int RunInChild(Child child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class CrashSafetyTest : public FileStoragePersisterTest {
 protected:
  void SetUp() override {
    FileStoragePersister file;
    ASSERT_TRUE(PersistAll(old_models_, Path("model").string(), &file, &file));
    ASSERT_EQ(Load(Path("model")), Contents(old_models_));
  }

  const std::vector<BlobModel> old_models_ = Models('a', 3);
  const std::vector<BlobModel> new_models_ = Models('n', 5);
};

TEST_F(CrashSafetyTest, AProcessKilledAtAnyStepLeavesTheOldFile) {
  // Six appends a model (the name's length, bytes and fill, the image's
  // length and bytes, its fill), then the Close.
  const int steps = 6 * static_cast<int>(new_models_.size()) + 1;
  for (int kill_at = 0; kill_at < steps; ++kill_at) {
    SCOPED_TRACE(kill_at);
    const int status = RunInChild([&] {
      FileStoragePersister file;
      KillingPersister killing(&file, kill_at);
      return PersistAll(new_models_, Path("model").string(), &file, &killing);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Load(Path("model")), Contents(old_models_));
  }
  // Killed right after the commit: the new file.
  const int status = RunInChild([&] {
    FileStoragePersister file;
    const bool ok = PersistAll(new_models_, Path("model").string(), &file, &file);
    if (ok) raise(SIGKILL);
    return ok;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(Load(Path("model")), Contents(new_models_));
}

TEST_F(CrashSafetyTest, AWriteThatFailsMidwayLeavesTheOldFile) {
  // A file-size limit makes the writes of the temporary file fail at a given
  // byte, as a full disk does.
  MemoryChunk image;
  MemoryChunkStoragePersister measure(&image);
  for (const BlobModel& model : new_models_) {
    ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(model, &measure));
  }
  const uint64_t size = image.GetSize();
  std::vector<uint64_t> limits = {0, 1, size - 1};
  for (uint64_t limit = 4000; limit < size; limit += 4000) limits.push_back(limit);
  for (uint64_t limit : limits) {
    SCOPED_TRACE(limit);
    const int status = RunInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit cap = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return true;  // reported as a wrong outcome
      FileStoragePersister file;
      return PersistAll(new_models_, Path("model").string(), &file, &file);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failed write was reported as success";
    EXPECT_EQ(Load(Path("model")), Contents(old_models_));
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"model"});
  }
  const int status = RunInChild([&] {
    const rlimit cap = {size, size};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return false;
    FileStoragePersister file;
    return PersistAll(new_models_, Path("model").string(), &file, &file);
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Load(Path("model")), Contents(new_models_));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
