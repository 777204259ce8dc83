#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

#include <cstring>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/user_dictionary_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace user_dictionary_test {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using user_dictionary_writer::LearnedEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr int64_t kToday = 20000;

proto::LoadOption Option(int32_t token_category, bool with_payload_encoder) {
  proto::LoadOption option;
  option.set_token_category(token_category);
  option.set_with_payload_encoder(with_payload_encoder);
  return option;
}

// A double-trie user dictionary whose clock stands at `*day`.
std::unique_ptr<DoubleTrieUserDictionary> NewDictionary(const int64_t* day) {
  auto dictionary = std::make_unique<DoubleTrieUserDictionary>();
  dictionary->set_clock([day] { return *day * 86400 + 3600; });
  return dictionary;
}

struct Data {
  int32_t count = -1;
  bool modified = false;
  bool complete_key = false;
  bool target_key = false;
  uint16_t day = 0;
  int32_t type = -1;
};

Data DataOf(const UserDictionary& d, const std::string& key, const std::string& value) {
  Data data;
  if (!d.GetUserDictionaryData(key, value, &data.count, &data.modified, &data.complete_key,
                               &data.target_key, &data.day, &data.type)) {
    data.count = -1;
  }
  return data;
}

// (key, value) of every entry a key iterator shows for a prefix.
std::vector<std::pair<std::string, std::string>> Listed(DictionaryInterface::Iterator* raw,
                                                        const std::string& prefix) {
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(raw);
  std::vector<std::pair<std::string, std::string>> out;
  if (it == nullptr || !it->Push(prefix)) return out;
  for (; !it->Done(); it->Next()) {
    std::string key, value;
    it->GetKey(&key);
    it->GetValue(&value);
    out.emplace_back(key, value);
  }
  return out;
}

std::string Persisted(const UserDictionary& d) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(d.Persist(&persister));
  return Bytes(chunk);
}

class UserDictionaryTest : public ::testing::Test {
 protected:
  UserDictionaryTest() { EXPECT_TRUE(d_->Initialize(Option(0, false))); }

  int64_t day_ = kToday;
  std::unique_ptr<DoubleTrieUserDictionary> d_ = NewDictionary(&day_);
};

// ---------------------------------------------------------------------------
// The file.

TEST_F(UserDictionaryTest, NewDictionaryImageAndRoundTrip) {
  auto d = NewDictionary(&day_);
  ASSERT_TRUE(d->Initialize(Option(3, true)));
  EXPECT_EQ(d->GetVersion(), "");
  const std::string image = Persisted(*d);
  EXPECT_EQ(image.size(), d->GetSerializedSizeInBytes());
  EXPECT_EQ(image.substr(0, 32),
            std::string("\x96\xA4\xCB\xA7\0\0\0\0\x03\0\0\0\x01\0\0\0"
                        "\x06\0\0\0\x08\0\x10\0\x20\x01\0\0\0\0\0\0",
                        32));
  EXPECT_EQ(image.size() % 8, 0u);

  ASSERT_TRUE(d->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  const std::string with_entry = Persisted(*d);
  DoubleTrieUserDictionary loaded;
  const absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(ChunkOf(with_entry + "tail"), "");
  ASSERT_TRUE(used.ok());
  EXPECT_EQ(*used, with_entry.size());
  EXPECT_TRUE(loaded.last_load_status().ok());
  EXPECT_EQ(loaded.GetVersion(), "3.1");
  EXPECT_EQ(loaded.GetSupportedTokenCategory(), 3);
  EXPECT_EQ(loaded.GetDictionaryCount(), 5);
  EXPECT_EQ(DataOf(loaded, "ka", "A").count, 5);
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), with_entry.size());
  EXPECT_EQ(Persisted(loaded), with_entry);
}

TEST_F(UserDictionaryTest, LegacyFilesOfEveryVersion) {
  const std::vector<LearnedEntry> entries = {
      {"ka", "A", 4, true, true, false, 100, 0},
      {"kb", "B", 1, false, false, false, 101, 2},
  };
  const struct {
    uint32_t major, minor;
    std::string property;
  } cases[] = {{0, 0, ""}, {1, 1, "props"}, {2, 0, ""}, {2, 1, "props"}, {2, 3, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    const std::unique_ptr<PayloadEncoderInterface> encoder =
        c.major <= 1 ? std::unique_ptr<PayloadEncoderInterface>(new PayloadEncoderV10)
                     : std::unique_ptr<PayloadEncoderInterface>(new PayloadEncoderV21);
    const auto underlying = user_dictionary_writer::Underlying(entries, *encoder, 2);
    ASSERT_NE(underlying, nullptr);
    const std::string image = user_dictionary_writer::LegacyImage(
        c.major, c.minor, 4, 77, c.property,
        user_dictionary_writer::LegacyMutableDictionaryImage(*underlying));
    DoubleTrieUserDictionary d;
    const absl::StatusOr<uint64_t> used = d.LoadFromMemoryChunk(ChunkOf(image), "");
    ASSERT_TRUE(d.last_load_status().ok()) << d.last_load_status();
    EXPECT_EQ(*used, image.size());
    EXPECT_EQ(d.GetVersion(), std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(d.GetDictionaryCount(), 4);
    EXPECT_EQ(d.GetLastSyncTime(), 77u);
    MemoryChunk property;
    EXPECT_TRUE(d.GetPropertyPayload(&property));
    EXPECT_EQ(Bytes(property), c.property);
    // V10 payloads know no type: a key that is not complete reads as type 2.
    const Data a = DataOf(d, "ka", "A");
    EXPECT_EQ(a.count, 4);
    EXPECT_TRUE(a.modified && a.complete_key);
    EXPECT_EQ(a.day, 100);
    EXPECT_EQ(DataOf(d, "kb", "B").type, 2);
    // Only version 3 is written; such a dictionary is migrated instead.
    MemoryChunk out;
    MemoryChunkStoragePersister persister(&out);
    EXPECT_FALSE(d.Persist(&persister));
    EXPECT_EQ(d.GetSerializedSizeInBytes(), 0u);
  }
}

TEST_F(UserDictionaryTest, DamagedImagesComeUpEmptyButNeverSilently) {
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  ASSERT_TRUE(d_->InsertOrUpdate("kb", "B", 2, true, true, false, 0));
  const std::string good = Persisted(*d_);
  auto with = [&good](size_t offset, char byte) {
    std::string bad = good;
    bad[offset] = byte;
    return bad;
  };
  const struct {
    std::string name;
    std::string bytes;
    std::string status;
  } cases[] = {
      {"empty", "", "Empty chunk."},
      {"short header", good.substr(0, 15), "Failed to read header."},
      {"major byte", with(8, 2), "Unsupported header version."},
      {"minor byte", with(12, 2), "Unsupported header version."},
      {"upper checksum byte", with(4, 1), "Unsupported header version."},
      {"major 4", user_dictionary_writer::Header(4, 0) + good.substr(16), "Unsupported header version."},
      {"metadata length", with(19, 0x7F), "Failed to read meta_data."},
      {"metadata only", good.substr(0, 32), "Failed to load mutable dictionary."},
      {"body cut", good.substr(0, good.size() - 9), "Failed to load mutable dictionary."},
      {"body byte", with(good.size() / 2, static_cast<char>(good[good.size() / 2] ^ 0x5A)),
       "Failed to load mutable dictionary."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::LogCapture log;
    DoubleTrieUserDictionary fresh;
    const absl::StatusOr<uint64_t> used = fresh.LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_TRUE(used.ok());
    EXPECT_EQ(fresh.last_load_status(), absl::InternalError(c.status));
    EXPECT_TRUE(fresh.is_loaded());
    EXPECT_EQ(*used, fresh.GetSerializedSizeInBytes());
    EXPECT_EQ(fresh.Size(), 0u);
    EXPECT_EQ(fresh.GetVersion(), "");
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Using default token category 0"));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "starting an empty dictionary"), 1);

    // A loaded dictionary keeps its entries and answers the error.
    const absl::StatusOr<uint64_t> reloaded = d_->LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    EXPECT_EQ(reloaded.status(), absl::InternalError(c.status));
    EXPECT_EQ(d_->Size(), 2u);
    EXPECT_EQ(DataOf(*d_, "ka", "A").count, 5);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "keeps its contents"), 1);
  }

  // A load option's token category is used for the empty dictionary.
  DoubleTrieUserDictionary fresh;
  tools::LogCapture log;
  ASSERT_TRUE(fresh.LoadFromMemoryChunk(ChunkOf("x"), Option(4, true).SerializeAsString()).ok());
  EXPECT_EQ(fresh.GetSupportedTokenCategory(), 4);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Using default token category"), 0);
  // ... and the hand-over of the payload encoder is remembered.
  EXPECT_EQ(Persisted(fresh).substr(16, 16),
            std::string("\x06\0\0\0\x08\0\x10\0\x20\x01\0\0\0\0\0\0", 16));
}

TEST_F(UserDictionaryTest, VersionsAndMetadata) {
  const struct {
    std::vector<std::string> calls;
    std::vector<bool> results;
    std::string version;
  } cases[] = {
      {{""}, {true}, "3.1"},
      {{"3.0", "2.5"}, {true, false}, "3.0"},
      {{"3", "3.1.0", "a.1", "3.2"}, {false, false, false, true}, "3.2"},
  };
  for (const auto& c : cases) {
    auto d = NewDictionary(&day_);
    for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(d->SetVersion(c.calls[i]), c.results[i]);
    EXPECT_EQ(d->GetVersion(), c.version);
  }

  ASSERT_TRUE(d_->SetVersion("3.7"));
  d_->SetLastSyncTime(1234);
  d_->SetPropertyPayload(ChunkOf("property"));
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  DoubleTrieUserDictionary loaded;
  ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(Persisted(*d_)), "").ok());
  EXPECT_EQ(loaded.GetVersion(), "3.7");
  EXPECT_EQ(loaded.GetLastSyncTime(), 1234u);
  MemoryChunk property = ChunkOf("xyz");
  loaded.GetPropertyPayload(&property);
  EXPECT_EQ(Bytes(property), "property");

  // Clear keeps the property payload and unsets the version.
  ASSERT_TRUE(loaded.Clear());
  EXPECT_EQ(loaded.GetVersion(), "");
  EXPECT_EQ(loaded.Size(), 0u);
  EXPECT_EQ(loaded.GetDictionaryCount(), 0);
  EXPECT_EQ(loaded.GetLastSyncTime(), 0u);
  loaded.GetPropertyPayload(&property);
  EXPECT_EQ(Bytes(property), "property");

  // A version that is not read back is not written.
  ASSERT_TRUE(loaded.SetVersion("4.0"));
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  EXPECT_FALSE(loaded.Persist(&persister));

  // Not loaded: reads answer 0, writes do nothing.
  DoubleTrieUserDictionary unloaded;
  unloaded.SetLastSyncTime(5);
  unloaded.SetPropertyPayload(ChunkOf("p"));
  EXPECT_EQ(unloaded.GetLastSyncTime(), 0u);
  EXPECT_EQ(unloaded.GetDictionaryCount(), 0);
  property = ChunkOf("ab");
  EXPECT_TRUE(unloaded.GetPropertyPayload(&property));
  EXPECT_EQ(Bytes(property), std::string(2, '\0'));
  EXPECT_FALSE(unloaded.Persist(&persister));
  EXPECT_FALSE(unloaded.Persist(nullptr));
  EXPECT_FALSE(unloaded.Clear());
  EXPECT_FALSE(unloaded.InsertOrUpdate("k", "v", 1, true, true, false, 0));
  EXPECT_EQ(unloaded.GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  EXPECT_TRUE(unloaded.SetVersion("2.0"));
  EXPECT_EQ(unloaded.GetVersion(), "2.0");
}

TEST_F(UserDictionaryTest, RegisteredVariants) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("DoubleTrieUserDictionary");
  auto* d = dynamic_cast<UserDictionary*>(model.get());
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->is_loaded());
  EXPECT_EQ(d->GetClassName(), "DoubleTrieUserDictionary");
  EXPECT_EQ(d->GetUnderlyingMutableDictionaryName(), "MutableDictionary");
  EXPECT_EQ(d->GetVersion(), "");
}

// A persist cut short at any write leaves the file as it was.
class FailingFilePersister : public FileStoragePersister {
 public:
  explicit FailingFilePersister(int fail_at) : fail_at_(fail_at) {}
  using FileStoragePersister::Append;
  bool Append(const void* data, uint64_t length) override {
    if (appends_++ == fail_at_) return false;
    return FileStoragePersister::Append(data, length);
  }
  int appends() const { return appends_; }

 private:
  const int fail_at_;
  int appends_ = 0;
};

TEST_F(UserDictionaryTest, PersistCutShortLeavesTheOldFile) {
  tools::TempDir dir("user_dictionary_test");
  const std::string path = (dir.path() / "user.dict").string();
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  const std::string old_image = Persisted(*d_);
  tools::WriteFile(path, old_image);
  ASSERT_TRUE(d_->InsertOrUpdate("kb", "B", 3, true, true, false, 0));
  const std::string new_image = Persisted(*d_);

  int appends = 0;
  {
    FailingFilePersister counting(-1);
    ASSERT_TRUE(counting.Initialize(path));
    ASSERT_TRUE(d_->Persist(&counting));
    appends = counting.appends();
  }
  EXPECT_EQ(tools::ReadFile(path), old_image);
  ASSERT_GT(appends, 3);
  for (int step = 0; step < appends; ++step) {
    SCOPED_TRACE(step);
    FailingFilePersister persister(step);
    ASSERT_TRUE(persister.Initialize(path));
    EXPECT_FALSE(d_->Persist(&persister) && persister.Close());
    DoubleTrieUserDictionary reread;
    ASSERT_TRUE(reread.LoadFromMemoryChunk(ChunkOf(tools::ReadFile(path)), "").ok());
    EXPECT_TRUE(reread.last_load_status().ok());
    EXPECT_EQ(reread.Size(), 1u);
  }
  FileStoragePersister persister;
  ASSERT_TRUE(persister.Initialize(path));
  ASSERT_TRUE(d_->Persist(&persister) && persister.Close());
  EXPECT_EQ(tools::ReadFile(path), new_image);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace user_dictionary_test
}  // namespace i18n_input::engine::hmm
