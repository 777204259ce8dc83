/*
 * Runs the user dictionary through its whole life in both registered variants: creating, loading
 * and persisting images, learning and removing entries, computing costs, iterating, compacting,
 * and reading from threads beside a writer. The fixture owns an initialized dictionary whose clock
 * reads a day held by the test, so moving that day ages the entries. Helpers turn the
 * out-parameter and iterator interfaces into plain values that can be compared. A dictionary must
 * be initialized or loaded before it takes entries, and the running total behind the costs has to
 * follow each change, so many tests check that total after the entries themselves.
 */
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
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

// Counted in days, the unit in which entries store their date. It fits the 16-bit day field, so
// stored days equal the clock's day until a test goes past 65535.
constexpr int64_t kToday = 20000;

proto::LoadOption Option(int32_t token_category, bool with_payload_encoder) {
  proto::LoadOption option;
  option.set_token_category(token_category);
  option.set_with_payload_encoder(with_payload_encoder);
  return option;
}

// The registered variants, with the class of their underlying dictionary.
struct Variant {
  std::string class_name;
  std::string underlying;
};

std::ostream& operator<<(std::ostream& os, const Variant& v) { return os << v.class_name; }

// A new dictionary of the registered class whose clock stands at `*day`.
std::unique_ptr<UserDictionary> New(const std::string& class_name, const int64_t* day) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(class_name);
  // Ownership moves in two steps: if the cast fails, model still owns the object and frees it, and
  // only after a successful cast is it released, so there is never a double delete or a leak.
  std::unique_ptr<UserDictionary> dictionary(dynamic_cast<UserDictionary*>(model.get()));
  if (dictionary == nullptr) return nullptr;
  model.release();
  // The lambda keeps the pointer and not the day, so a test can move time after creation; the
  // pointee must outlive the dictionary. The extra 3600 seconds put the clock inside the day, one
  // hour after its start.
  dictionary->set_clock([day] { return *day * 86400 + 3600; });
  return dictionary;
}

struct Data {
  // A count of -1 stands for an absent pair, while 0 is a real value: a deletion record still has
  // data.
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
    // Reset after a failed lookup, so that absence reads as -1 whatever the call may have left in
    // count.
    data.count = -1;
  }
  return data;
}

// (key, value) of every entry a key iterator shows for a prefix.
std::vector<std::pair<std::string, std::string>> Listed(DictionaryInterface::Iterator* raw,
                                                        const std::string& prefix) {
  // The raw iterator is owned from here on, so it is destroyed on the early return too. A null
  // iterator and a failed Push both give an empty list.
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
  // EXPECT is needed here because the ASSERT macros return without a value, which a function
  // returning a string can't do.
  EXPECT_TRUE(d.Persist(&persister));
  return Bytes(chunk);
}

class UserDictionaryTest : public ::testing::TestWithParam<Variant> {
 protected:
  // The default member initializers below have already run, so d_ exists when the body initializes
  // it.
  UserDictionaryTest() { EXPECT_TRUE(d_->Initialize(Option(0, false))); }

  std::unique_ptr<UserDictionary> NewOne() { return New(GetParam().class_name, &day_); }

  // Declared before d_ because the dictionary's clock holds its address: members are initialized
  // in order of declaration and destroyed in reverse, so the day is set first and goes last.
  int64_t day_ = kToday;
  std::unique_ptr<UserDictionary> d_ = NewOne();
};

// ---------------------------------------------------------------------------
// The file.

TEST_P(UserDictionaryTest, NewDictionaryImageAndRoundTrip) {
  auto d = NewOne();
  ASSERT_TRUE(d->Initialize(Option(3, true)));
  // The version stays unset in memory, yet the image below is written with the header of 3.1.
  EXPECT_EQ(d->GetVersion(), "");
  const std::string image = Persisted(*d);
  EXPECT_EQ(image.size(), d->GetSerializedSizeInBytes());
  EXPECT_EQ(image.substr(0, 32),
            std::string("\x96\xA4\xCB\xA7\0\0\0\0\x03\0\0\0\x01\0\0\0"
                        "\x06\0\0\0\x08\0\x10\0\x20\x01\0\0\0\0\0\0",
                        32));
  // The whole image, and not just its front, is a multiple of 8 bytes long.
  EXPECT_EQ(image.size() % 8, 0u);

  ASSERT_TRUE(d->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  const std::string with_entry = Persisted(*d);
  const auto loaded_ptr = NewOne();
  UserDictionary& loaded = *loaded_ptr;
  const absl::StatusOr<uint64_t> used =
      loaded.LoadFromMemoryChunk(ChunkOf(with_entry + "tail"), "");
  ASSERT_TRUE(used.ok());
  EXPECT_EQ(*used, with_entry.size());
  EXPECT_TRUE(loaded.last_load_status().ok());
  EXPECT_EQ(loaded.GetVersion(), "3.1");
  // The category comes from the image, since the load option is empty. The total of 5 and the
  // version are restored from it as well.
  EXPECT_EQ(loaded.GetSupportedTokenCategory(), 3);
  EXPECT_EQ(loaded.GetDictionaryCount(), 5);
  EXPECT_EQ(DataOf(loaded, "ka", "A").count, 5);
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), with_entry.size());
  // Loading and persisting again must reproduce the image exactly, which also catches state that
  // is read but not carried over.
  EXPECT_EQ(Persisted(loaded), with_entry);
}

TEST_P(UserDictionaryTest, LegacyFilesOfEveryVersion) {
  // Each entry gives key, value, count, modified, complete_key, target_key, day and type. The
  // images store a total of 4, the count of "ka" alone, as "kb" has type 2 and is not counted.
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
    // The payload encoding follows the file's major version: V10 for majors 0 and 1, V21 for 2. An
    // image built with the other encoder would not stand for a file of its version.
    const std::unique_ptr<PayloadEncoderInterface> encoder =
        c.major <= 1 ? std::unique_ptr<PayloadEncoderInterface>(new PayloadEncoderV10)
                     : std::unique_ptr<PayloadEncoderInterface>(new PayloadEncoderV21);
    const auto underlying = user_dictionary_writer::Underlying(entries, *encoder, 2, GetParam().underlying);
    ASSERT_NE(underlying, nullptr);
    const std::string image = user_dictionary_writer::LegacyImage(
        c.major, c.minor, 4, 77, c.property,
        user_dictionary_writer::LegacyMutableDictionaryImage(*underlying));
    const auto d_ptr = NewOne();
    UserDictionary& d = *d_ptr;
    const absl::StatusOr<uint64_t> used = d.LoadFromMemoryChunk(ChunkOf(image), "");
    ASSERT_TRUE(d.last_load_status().ok()) << d.last_load_status();
    // The return value can be dereferenced only because the load status was asserted first. The
    // whole image must be used up, metadata fill included.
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
    // A size of 0 goes with the refused Persist, so the dictionary announces no bytes that it
    // would not write.
    EXPECT_EQ(d.GetSerializedSizeInBytes(), 0u);
  }
}

TEST_P(UserDictionaryTest, DamagedImagesComeUpEmptyButNeverSilently) {
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  ASSERT_TRUE(d_->InsertOrUpdate("kb", "B", 2, true, true, false, 0));
  const std::string good = Persisted(*d_);
  // Returns a copy with one byte replaced, so the good image stays intact for the next case.
  auto with = [&good](size_t offset, char byte) {
    std::string bad = good;
    bad[offset] = byte;
    return bad;
  };
  // Offsets follow the layout: 4 lies in the upper half of the checksum, 8 and 12 are the low
  // bytes of major and minor, and 19 is the top byte of the metadata length at 16 to 19, which
  // 0x7F pushes far past the end of the image. The XOR with 0x5A is sure to change the byte,
  // whatever it was.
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
      {"major 4", user_dictionary_writer::Header(4, 0) + good.substr(16),
       "Unsupported header version."},
      {"metadata length", with(19, 0x7F), "Failed to read meta_data."},
      {"metadata only", good.substr(0, 32), "Failed to load mutable dictionary."},
      {"body cut", good.substr(0, good.size() - 9), "Failed to load mutable dictionary."},
      {"body byte", with(good.size() / 2, static_cast<char>(good[good.size() / 2] ^ 0x5A)),
       "Failed to load mutable dictionary."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::LogCapture log;
    const auto fresh_ptr = NewOne();
    UserDictionary& fresh = *fresh_ptr;
    const absl::StatusOr<uint64_t> used = fresh.LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    // A dictionary that had nothing to lose answers the load with success and comes up empty. The
    // real outcome is kept in last_load_status, which callers have to ask for.
    ASSERT_TRUE(used.ok());
    EXPECT_EQ(fresh.last_load_status(), absl::InternalError(c.status));
    EXPECT_TRUE(fresh.is_loaded());
    // After a failure the result is the size the empty dictionary would serialize to, and not the
    // number of damaged bytes that were read.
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
    // The log covers both loads of this case. The differing phrases tell them apart, and each must
    // be written exactly once.
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "keeps its contents"), 1);
  }

  // A load option's token category is used for the empty dictionary.
  const auto fresh_ptr = NewOne();
  UserDictionary& fresh = *fresh_ptr;
  tools::LogCapture log;
  // One byte is too short for a header, so nothing can come from the image; the category 4 can
  // only stem from the option.
  ASSERT_TRUE(fresh.LoadFromMemoryChunk(ChunkOf("x"), Option(4, true).SerializeAsString()).ok());
  EXPECT_EQ(fresh.GetSupportedTokenCategory(), 4);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Using default token category"), 0);
  // ... and the hand-over of the payload encoder is remembered.
  EXPECT_EQ(Persisted(fresh).substr(16, 16),
            std::string("\x06\0\0\0\x08\0\x10\0\x20\x01\0\0\0\0\0\0", 16));
}

TEST_P(UserDictionaryTest, VersionsAndMetadata) {
  const struct {
    // The calls are made in order on one dictionary. Once 3.0 is set, 2.5 is refused and 3.0
    // stays. Malformed texts leave the version unset, so 3.2 can still be set after them.
    std::vector<std::string> calls;
    std::vector<bool> results;
    std::string version;
  } cases[] = {
      {{""}, {true}, "3.1"},
      {{"3.0", "2.5"}, {true, false}, "3.0"},
      {{"3", "3.1.0", "a.1", "3.2"}, {false, false, false, true}, "3.2"},
  };
  for (const auto& c : cases) {
    auto d = NewOne();
    for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(d->SetVersion(c.calls[i]), c.results[i]);
    EXPECT_EQ(d->GetVersion(), c.version);
  }

  ASSERT_TRUE(d_->SetVersion("3.7"));
  d_->SetLastSyncTime(1234);
  d_->SetPropertyPayload(ChunkOf("property"));
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  const auto loaded_ptr = NewOne();
  UserDictionary& loaded = *loaded_ptr;
  ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(Persisted(*d_)), "").ok());
  EXPECT_EQ(loaded.GetVersion(), "3.7");
  EXPECT_EQ(loaded.GetLastSyncTime(), 1234u);
  // Prefilled with other content of another length, so the check fails unless the call replaces
  // both bytes and size.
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
  const auto unloaded_ptr = NewOne();
  UserDictionary& unloaded = *unloaded_ptr;
  unloaded.SetLastSyncTime(5);
  unloaded.SetPropertyPayload(ChunkOf("p"));
  EXPECT_EQ(unloaded.GetLastSyncTime(), 0u);
  EXPECT_EQ(unloaded.GetDictionaryCount(), 0);
  // Without a loaded dictionary the call still succeeds and zeroes the caller's chunk while
  // keeping its size: two bytes go in and two zero bytes come out.
  property = ChunkOf("ab");
  EXPECT_TRUE(unloaded.GetPropertyPayload(&property));
  EXPECT_EQ(Bytes(property), std::string(2, '\0'));
  EXPECT_FALSE(unloaded.Persist(&persister));
  EXPECT_FALSE(unloaded.Persist(nullptr));
  EXPECT_FALSE(unloaded.Clear());
  EXPECT_FALSE(unloaded.InsertOrUpdate("k", "v", 1, true, true, false, 0));
  EXPECT_EQ(unloaded.GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  // The version is the exception among the setters: it can be set before loading, unlike the sync
  // time and the property payload above.
  EXPECT_TRUE(unloaded.SetVersion("2.0"));
  EXPECT_EQ(unloaded.GetVersion(), "2.0");
}

TEST_P(UserDictionaryTest, RegisteredVariants) {
  const auto d = New(GetParam().class_name, &day_);
  ASSERT_NE(d, nullptr);
  // Creation through the factory does not initialize; until Initialize or a load has run, the
  // dictionary counts as not loaded.
  EXPECT_FALSE(d->is_loaded());
  EXPECT_EQ(d->GetClassName(), GetParam().class_name);
  EXPECT_EQ(d->GetUnderlyingMutableDictionaryName(), GetParam().underlying);
  EXPECT_EQ(d->GetVersion(), "");
}

// A persist cut short at any write leaves the file as it was.
class FailingFilePersister : public FileStoragePersister {
 public:
  // The number of the Append call that fails, counted from 0. With -1 no call matches, so the
  // object just counts.
  explicit FailingFilePersister(int fail_at) : fail_at_(fail_at) {}
  using FileStoragePersister::Append;
  bool Append(const void* data, uint64_t length) override {
    // The counter moves on even when the call fails, so exactly one write fails and later ones
    // would go through. An ignored failure would thus leave a file with a gap, which the test
    // would notice.
    if (appends_++ == fail_at_) return false;
    return FileStoragePersister::Append(data, length);
  }
  int appends() const { return appends_; }

 private:
  const int fail_at_;
  int appends_ = 0;
};

TEST_P(UserDictionaryTest, PersistCutShortLeavesTheOldFile) {
  tools::TempDir dir("user_dictionary_test");
  const std::string path = (dir.path() / "user.dict").string();
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 5, true, true, false, 0));
  const std::string old_image = Persisted(*d_);
  tools::WriteFile(path, old_image);
  ASSERT_TRUE(d_->InsertOrUpdate("kb", "B", 3, true, true, false, 0));
  const std::string new_image = Persisted(*d_);

  int appends = 0;
  {
    // A dry run counts the writes. It is destroyed without Close, and the check after the block
    // shows that without Close the target is not replaced even when each write succeeded.
    FailingFilePersister counting(-1);
    ASSERT_TRUE(counting.Initialize(path));
    ASSERT_TRUE(d_->Persist(&counting));
    appends = counting.appends();
  }
  EXPECT_EQ(tools::ReadFile(path), old_image);
  // Guards the loop below, which would prove little if Persist made only a few writes.
  ASSERT_GT(appends, 3);
  for (int step = 0; step < appends; ++step) {
    SCOPED_TRACE(step);
    FailingFilePersister persister(step);
    ASSERT_TRUE(persister.Initialize(path));
    // Close runs only if Persist reported success, so the failure may surface in either of the
    // two, but not in neither.
    EXPECT_FALSE(d_->Persist(&persister) && persister.Close());
    const auto reread_ptr = NewOne();
    UserDictionary& reread = *reread_ptr;
    ASSERT_TRUE(reread.LoadFromMemoryChunk(ChunkOf(tools::ReadFile(path)), "").ok());
    EXPECT_TRUE(reread.last_load_status().ok());
    // One entry means the old image: the new one would hold both "ka" and "kb".
    EXPECT_EQ(reread.Size(), 1u);
  }
  FileStoragePersister persister;
  ASSERT_TRUE(persister.Initialize(path));
  // Close is the step that puts the new image in place, so its result is checked as well.
  ASSERT_TRUE(d_->Persist(&persister) && persister.Close());
  EXPECT_EQ(tools::ReadFile(path), new_image);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}


// ---------------------------------------------------------------------------
// Entries and counts.

enum class Op { kInsert, kAdd, kUpdate, kUpdateBy, kDecrease, kRemove, kErase, kUnmark };

TEST_P(UserDictionaryTest, LearningKeepsCountsAndTotal) {
  // The steps build on each other and share one dictionary. After "t" is upgraded the total is 2 +
  // 4 = 6. Removing "k" leaves 4, adding 2 and then 3 to "a" gives 9, and changing "a" by -2 gives
  // 7. Taking 10 from its remaining 3 stops at 0, so the total falls by 3 to 4 and not by 10.
  const struct {
    Op op;
    std::string key;
    int32_t count;
    // Passed on by kInsert alone; the other operations take no such argument. With count 0 it
    // decides the outcome: modified is refused, unmodified erases the pair.
    bool modified;
    int32_t type;
    bool result;
    // The pair afterwards (count -1: absent) and the dictionary's total.
    int32_t stored_count;
    int32_t stored_type;
    bool stored_modified;
    int64_t total;
  } steps[] = {
      {Op::kInsert, "k", 5, true, 0, true, 5, 0, true, 5},
      // The count never goes down through InsertOrUpdate.
      {Op::kInsert, "k", 3, true, 0, true, 5, 0, true, 5},
      {Op::kInsert, "k", 7, true, 0, true, 7, 0, true, 7},
      // A weaker type changes nothing, but may update the count.
      {Op::kInsert, "k", 9, true, 1, true, 7, 0, true, 7},
      {Op::kUpdate, "k", 2, true, 1, true, 2, 0, true, 2},
      {Op::kUpdate, "k", 2, true, 2, true, 2, 0, true, 2},
      // Type 2 is stored with count 1 and not counted, until upgraded.
      {Op::kInsert, "t", 9, true, 2, true, 1, 2, true, 2},
      {Op::kAdd, "t", 3, true, 2, true, 1, 2, true, 2},
      {Op::kAdd, "t", 4, true, 0, true, 4, 0, true, 6},
      {Op::kInsert, "k", 0, true, 0, false, 2, 0, true, 6},
      {Op::kInsert, "k", 0, false, 0, true, -1, 0, false, 4},
      {Op::kInsert, "k", -1, false, 0, false, -1, 0, false, 4},
      {Op::kUpdate, "k", 3, true, 0, false, -1, 0, false, 4},
      // AddCount inserts an absent pair, modified; adds to a present one.
      {Op::kAdd, "a", 2, true, 0, true, 2, 0, true, 6},
      {Op::kUnmark, "a", 0, false, 0, true, 2, 0, false, 6},
      {Op::kAdd, "a", 3, true, 0, true, 5, 0, true, 9},
      {Op::kAdd, "a", 0, true, 0, false, 5, 0, true, 9},
      {Op::kUpdateBy, "a", -2, true, 0, true, 3, 0, true, 7},
      // Decreasing past 0 leaves a deletion record.
      {Op::kDecrease, "a", 10, true, 0, true, 0, 0, true, 4},
      {Op::kDecrease, "a", 0, true, 0, false, 0, 0, true, 4},
      {Op::kRemove, "a", 0, true, 0, false, 0, 0, true, 4},
      {Op::kUnmark, "a", 0, false, 0, true, -1, 0, false, 4},
      {Op::kRemove, "t", 0, true, 0, true, 0, 0, true, 0},
      {Op::kErase, "t", 0, true, 0, true, -1, 0, false, 0},
      {Op::kRemove, "t", 0, true, 0, false, -1, 0, false, 0},
  };
  int line = 0;
  for (const auto& s : steps) {
    // The row's number in the table, counted from 1, identifies a failing step, as keys and
    // operations repeat.
    SCOPED_TRACE(++line);
    bool result = false;
    switch (s.op) {
      case Op::kInsert:
        result = d_->InsertOrUpdate(s.key, "V", s.count, s.modified, true, false, s.type);
        break;
      case Op::kAdd:
        result = d_->AddCount(s.key, "V", s.count, true, false, s.type);
        break;
      case Op::kUpdate:
        // The fourth argument selects the meaning of count: false sets it, so 2 replaces 7.
        result = d_->UpdateCount(s.key, "V", s.count, false, false, s.type);
        break;
      case Op::kUpdateBy:
        // With true the count is a difference and may be negative: -2 takes 5 to 3.
        result = d_->UpdateCount(s.key, "V", s.count, true, false, s.type);
        break;
      case Op::kDecrease:
        result = d_->DecreaseCount(s.key, "V", s.count, true, false, s.type);
        break;
      case Op::kRemove:
        // Keeps a deletion record with count 0 that is marked modified. MarkAsUnmodified on such a
        // record then removes it for good.
        result = d_->Remove(s.key, "V");
        break;
      case Op::kErase:
        result = d_->Remove(s.key, "V", /*keep_record=*/false);
        break;
      case Op::kUnmark:
        result = d_->MarkAsUnmodified(s.key, "V");
        break;
    }
    EXPECT_EQ(result, s.result);
    const Data data = DataOf(*d_, s.key, "V");
    EXPECT_EQ(data.count, s.stored_count);
    // An absent pair has no type or flag to compare, so its two expectations in the table are
    // ignored.
    if (s.stored_count >= 0) {
      EXPECT_EQ(data.type, s.stored_type);
      EXPECT_EQ(data.modified, s.stored_modified);
    }
    EXPECT_EQ(d_->GetDictionaryCount(), s.total);
  }
}

TEST_P(UserDictionaryTest, ChangesWriteTheDayOfTheClock) {
  ASSERT_TRUE(d_->InsertOrUpdate("k", "V", 2, true, true, true, 0));
  EXPECT_EQ(DataOf(*d_, "k", "V").day, kToday);
  EXPECT_TRUE(DataOf(*d_, "k", "V").target_key);
  day_ = kToday + 3;
  // Synchronising is not a change.
  ASSERT_TRUE(d_->MarkAsUnmodified("k", "V"));
  EXPECT_EQ(DataOf(*d_, "k", "V").day, kToday);
  // The third argument is the count the caller believes is stored. It is 2 here and not 5, so the
  // call is refused.
  EXPECT_FALSE(d_->MarkAsUnmodified("k", "V", 5));
  ASSERT_TRUE(d_->AddCount("k", "V", 1, false, false, 0));
  const Data data = DataOf(*d_, "k", "V");
  EXPECT_EQ(data.day, kToday + 3);
  // An update keeps complete_key and takes the given target_key.
  EXPECT_TRUE(data.complete_key);
  EXPECT_FALSE(data.target_key);
  // The day is stored in 16 bits and wraps: 65543 - 65536 = 7.
  day_ = 65536 + 7;
  ASSERT_TRUE(d_->AddCount("k", "V", 1, true, false, 0));
  EXPECT_EQ(DataOf(*d_, "k", "V").day, 7);
  // The expected count must match.
  EXPECT_TRUE(d_->MarkAsUnmodified("k", "V", 4));
  EXPECT_FALSE(DataOf(*d_, "k", "V").modified);
}

uint64_t EntryIdOf(DictionaryInterface::Iterator* raw, const std::string& query) {
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(raw);
  // All ones stands for "not found". If several entries match, the id of the first is returned.
  uint64_t id = ~uint64_t{0};
  if (it->Push(query) && !it->Done()) it->GetEntryId(&id);
  return id;
}

TEST_P(UserDictionaryTest, CountCosts) {
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 1, true, true, false, 0));
  ASSERT_TRUE(d_->InsertOrUpdate("kb", "B", 99, true, true, false, 0));
  ASSERT_EQ(d_->GetDictionaryCount(), 100);
  MemoryChunk cost;
  const uint64_t ka = EntryIdOf(d_->GetKeyIterator(DictionaryInterface::kExactMatch), "ka");
  ASSERT_TRUE(d_->GetKeyValuePayload(ka, &cost));
  // -ln(0.01) = 4.605 lies nearest to level 59 (4.627).
  EXPECT_EQ(Bytes(cost), "\x3B");
  EXPECT_FALSE(d_->GetKeyValuePayload(ka, nullptr));
  // The base count smooths the total: 1 of 100 + 100, -ln(0.005) = 5.298,
  // level 68 (5.333); a total it brings to 0 or below gives no cost.
  d_->set_base_count(100);
  ASSERT_TRUE(d_->GetKeyValuePayload(ka, &cost));
  EXPECT_EQ(Bytes(cost), "\x44");
  d_->set_base_count(-100);
  EXPECT_FALSE(d_->GetKeyValuePayload(ka, &cost));
  // Back to no smoothing, so the iterator below must give the same level 59 as the lookup by id.
  d_->set_base_count(0);
  scoped_destroyable_ptr<DictionaryInterface::Iterator> keys(
      d_->GetKeyIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(keys->Push("ka"));
  ASSERT_TRUE(keys->GetKeyValuePayload(&cost));
  EXPECT_EQ(Bytes(cost), "\x3B");
  // The iterator is destroyed before the next insert changes the dictionary beneath it.
  keys.reset();

  // "A" now hangs on two keys, and a value's cost uses the sum over its keys: 1 + 99 = 100. The
  // total becomes 100 + 99 = 199.
  ASSERT_TRUE(d_->InsertOrUpdate("kc", "A", 99, true, true, false, 0));
  const uint64_t value_a = EntryIdOf(d_->GetValueIterator(DictionaryInterface::kExactMatch), "A");
  ASSERT_TRUE(d_->GetValuePayload(value_a, &cost));
  // 100 of 199: -ln(0.5025) = 0.688, level 9 (0.706).
  EXPECT_EQ(Bytes(cost), std::string("\x09\0\0\0", 4));
  // Setting bit 47 turns the id into one that names no value, and the lookup must fail instead of
  // returning a cost.
  EXPECT_FALSE(d_->GetValuePayload(value_a | (uint64_t{1} << 47), &cost));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      d_->GetValueIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(values->Push("A"));
  ASSERT_TRUE(values->GetValuePayload(&cost));
  EXPECT_EQ(Bytes(cost), std::string("\x09\0\0\0", 4));
  EXPECT_FALSE(values->GetKeyValuePayload(&cost));
  values.reset();

  // A key of type 2 makes its value's cost unavailable.
  ASSERT_TRUE(d_->InsertOrUpdate("kd", "A", 1, true, false, false, 2));
  EXPECT_FALSE(d_->GetValuePayload(value_a, &cost));

  // An entry holding the whole count costs 0; a total of 0 has no costs.
  ASSERT_TRUE(d_->Remove("ka", "A", false));
  ASSERT_TRUE(d_->Remove("kc", "A", false));
  const uint64_t kb = EntryIdOf(d_->GetKeyIterator(DictionaryInterface::kExactMatch), "kb");
  ASSERT_TRUE(d_->GetKeyValuePayload(kb, &cost));
  EXPECT_EQ(Bytes(cost), std::string(1, '\0'));
  // This removal keeps a record, so the id still leads to an entry, but the total is now 0 and
  // there is nothing to divide by.
  ASSERT_TRUE(d_->Remove("kb", "B"));
  EXPECT_FALSE(d_->GetKeyValuePayload(kb, &cost));
}

TEST_P(UserDictionaryTest, IteratorsHideDeletedEntries) {
  ASSERT_TRUE(d_->InsertOrUpdate("ka", "A", 3, true, true, false, 0));
  ASSERT_TRUE(d_->InsertOrUpdate("kb", "A", 2, true, true, false, 0));
  ASSERT_TRUE(d_->InsertOrUpdate("kc", "C", 4, true, false, false, 1));
  ASSERT_TRUE(d_->InsertOrUpdate("kd", "D", 4, true, false, false, 0));
  // The two ways to a deletion record: a direct removal, and a decrease by the full count of 4.
  // What stays alive is 3 + 4 = 7.
  ASSERT_TRUE(d_->Remove("kb", "A"));
  ASSERT_TRUE(d_->DecreaseCount("kd", "D", 4, false, false, 0));

  EXPECT_THAT(Listed(d_->GetKeyIterator(DictionaryInterface::kPrefixMatch), "k"),
              ElementsAre(Pair("ka", "A"), Pair("kc", "C")));
  EXPECT_THAT(Listed(d_->GetKeyIterator(DictionaryInterface::kExactMatch), "kb"), IsEmpty());
  // The breadth-first search over a lattice "k" then one of a to d.
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> bfs(
      d_->GetBFSKeyIterator(DictionaryInterface::BFSIteratorOptions()));
  ASSERT_NE(bfs, nullptr);
  const char* const edges[] = {"k", "a", "b", "c", "d"};
  // "k" leads from node 0 to node 1, and "a" to "d" are parallel edges from 1 to 2. The edge index
  // restarts for each pair of nodes, so "k" has 0 and the four letters have 0 to 3.
  for (int i = 0; i < 5; ++i) {
    BFSIteratorInput input;
    input.start = i == 0 ? 0 : 1;
    input.end = i == 0 ? 1 : 2;
    input.key = edges[i];
    input.edge_index = i == 0 ? 0 : i - 1;
    bfs->Add(input);
  }
  // Asks for the entries that end at node 2, which are the two-letter keys. The deleted "kb" and
  // "kd" are spelled by the lattice as well and must still not appear.
  ASSERT_TRUE(bfs->PrepareEntries(2));
  std::vector<std::string> found;
  for (; !bfs->Done(); bfs->Next()) {
    std::string key;
    MemoryChunk cost;
    ASSERT_TRUE(bfs->GetKey(&key));
    ASSERT_TRUE(bfs->GetKeyValuePayload(&cost));
    found.push_back(key + "/" + std::to_string(static_cast<uint8_t>(Bytes(cost)[0])));
  }
  // Costs of 3 and 4 out of 7: -ln(3/7) = 0.847 (level 11), -ln(4/7) =
  // 0.560 (level 7).
  EXPECT_THAT(found, UnorderedElementsAre("ka/11", "kc/7"));
  bfs.reset();

  // Values: D has no live key; A's live keys add up to 3.
  std::vector<std::string> values;
  // The empty prefix matches each value, so only the hiding of dead entries can shorten the list.
  for (const auto& [k, v] : Listed(d_->GetValueIterator(DictionaryInterface::kPrefixMatch), "")) {
    values.push_back(v);
  }
  EXPECT_THAT(values, ElementsAre("A", "C"));

  // This iterator starts from a value and shows one row per entry. "A" was learned with "ka" and
  // "kb", and only the living key is left.
  EXPECT_THAT(Listed(d_->GetTraverseByEntryValueIterator(DictionaryInterface::kExactMatch), "A"),
              ElementsAre(Pair("ka", "A")));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> by_entry(
      d_->GetTraverseByEntryValueIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(by_entry->Push("A"));
  tools::LogCapture log;
  MemoryChunk payload;
  // Both payload getters answer false and log one error each, which gives the count of 2.
  EXPECT_FALSE(by_entry->GetKeyValuePayload(&payload));
  EXPECT_FALSE(by_entry->GetValuePayload(&payload));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Not implemented, should not be called."), 2);
  by_entry.reset();

  // Traverse shows every entry, deletion records included.
  scoped_destroyable_ptr<UserDictionary::TraverseIterator> all(d_->Traverse());
  std::vector<std::string> seen;
  for (; !all->Done(); all->Next()) {
    UserDictionary::Entry entry;
    ASSERT_TRUE(all->GetEntry(&entry));
    seen.push_back(entry.key + "/" + entry.value + "/" + std::to_string(entry.count) +
                   (entry.modified ? "m" : "") + std::to_string(entry.expansion_type));
    std::string k, v;
    int32_t count = -1, type = -1;
    bool modified = false, complete = false, target = true;
    ASSERT_TRUE(all->GetData(&k, &v, &count, &modified, &complete, &target, &type));
    EXPECT_EQ(k, entry.key);
    EXPECT_EQ(count, entry.count);
    EXPECT_EQ(complete, entry.complete_key);
  }
  // Each item reads key/value/count, then "m" if modified, then the type. The zeros with "m" are
  // the deletion records that the other iterators pass over.
  EXPECT_THAT(seen, ElementsAre("ka/A/3m0", "kb/A/0m0", "kc/C/4m1", "kd/D/0m0"));
}

// ---------------------------------------------------------------------------
// Compaction.

class CompactionTest : public UserDictionaryTest {
 protected:
  // Entry i: key "k<i>", value "v<i>", count `count(i)`, `complete(i)`.
  template <typename Count, typename Complete>
  void Fill(int n, Count count, Complete complete) {
    // A failed ASSERT leaves only Fill and not the calling test, which goes on with fewer entries.
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(d_->InsertOrUpdate("k" + std::to_string(i), "v" + std::to_string(i), count(i),
                                     true, complete(i), false, 0));
    }
  }
  bool Has(int i) const {
    // A deletion record has count 0 and would pass as present, so compaction must erase its
    // victims without leaving a record.
    return DataOf(*d_, "k" + std::to_string(i), "v" + std::to_string(i)).count >= 0;
  }
};

TEST_P(CompactionTest, DropsTheOldestThenIncompleteThenRarest) {
  // 1000 entries of today; 60 written yesterday, 30 incomplete, 20 rare.
  Fill(940, [](int i) { return i < 20 ? 1 : 5; }, [](int i) { return i < 20 || i >= 50; });
  // Entries 0 to 939 carry day 20000, the next 60 day 20001. Within the older group 0 to 19 are
  // complete with count 1, 20 to 49 incomplete with count 5, and 50 to 939 complete with count 5.
  day_ = kToday + 1;
  for (int i = 940; i < 1000; ++i) {
    ASSERT_TRUE(d_->InsertOrUpdate("k" + std::to_string(i), "v" + std::to_string(i), 5, true, true,
                                   false, 0));
  }
  const int64_t before = d_->GetDictionaryCount();
  // A dictionary at the limit is brought down to nine tenths of it, so 100 of the 1000 entries
  // have to go: 30 + 20 + 50.
  ASSERT_TRUE(d_->Compact(1000));
  EXPECT_EQ(d_->Size(), 900u);
  // Of the 940 entries of the day before, the 30 incomplete go first, then
  // the 20 rarest, then the last 50 of equal count in (byte) key order.
  std::vector<std::string> equal;
  for (int i = 50; i < 940; ++i) equal.push_back("k" + std::to_string(i));
  // Sorted as strings and not by number, because the tie is broken by key bytes: "k100" comes
  // before "k99".
  std::sort(equal.begin(), equal.end());
  const std::set<std::string> last(equal.end() - 50, equal.end());
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(Has(i), i >= 940 || (i >= 50 && last.count("k" + std::to_string(i)) == 0)) << i;
  }
  // The total starts at 20 + 920 * 5 + 60 * 5 = 4920 and ends at 4500, which is 900 survivors with
  // count 5.
  EXPECT_EQ(d_->GetDictionaryCount(), before - 30 * 5 - 20 * 1 - 50 * 5);
}

TEST_P(CompactionTest, SmallDictionariesLoseOnlyOldEntries) {
  Fill(10, [](int) { return 2; }, [](int) { return true; });
  // The boundary of the age limit: entries 62 days old stay, while at 63 days they go, even though
  // ten entries are far below the limit of 100.
  day_ = kToday + 62;
  ASSERT_TRUE(d_->Compact(100));
  EXPECT_EQ(d_->Size(), 10u);
  // Learning again renews the date, so "k3" is only one day old at the next compaction. Its count
  // becomes 2 + 1 = 3, the whole total once the others are gone.
  ASSERT_TRUE(d_->AddCount("k3", "v3", 1, true, false, 0));
  day_ = kToday + 63;
  ASSERT_TRUE(d_->Compact(100));
  EXPECT_EQ(d_->Size(), 1u);
  EXPECT_TRUE(Has(3));
  EXPECT_EQ(d_->GetDictionaryCount(), 3);
}

TEST_P(CompactionTest, ManyRemovalsRebuildAndKeepTheVersion) {
  // Large enough that almost all entries are removed in one call. Version, sync time and total
  // must survive, although the contents change nearly completely.
  const int n = 40100;
  Fill(n, [](int i) { return 1 + i % 7; }, [](int) { return true; });
  ASSERT_TRUE(d_->SetVersion("3.4"));
  d_->SetLastSyncTime(99);
  ASSERT_TRUE(d_->Compact(10));
  // Nine tenths of 10. All entries share one day and are complete, so the count alone ranks them.
  // Counts run from 1 to 7 and many entries have 7, so the nine survivors must all have it.
  EXPECT_EQ(d_->Size(), 9u);
  EXPECT_EQ(d_->GetVersion(), "3.4");
  EXPECT_EQ(d_->GetLastSyncTime(), 99u);
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    const Data data = DataOf(*d_, "k" + std::to_string(i), "v" + std::to_string(i));
    if (data.count < 0) continue;
    EXPECT_EQ(data.count, 7);
    // The total is summed again from the surviving entries, 9 * 7 = 63, and compared with the one
    // the dictionary keeps itself.
    total += data.count;
  }
  EXPECT_EQ(d_->GetDictionaryCount(), total);
}

// ---------------------------------------------------------------------------
// Threads.

// Readers under a shared lock (lookups, iterators, costs) beside a writer
// under the exclusive lock (learning, removing, persisting): reads keep
// their scratch per call, so the readers never see a torn payload. The
// test holds a std::shared_mutex, which ThreadSanitizer follows, where
// the engine holds mutex() (an absl::Mutex of Debian's uninstrumented
// library); readers step back while the writer waits, as absl::Mutex
// makes them.
TEST_P(UserDictionaryTest, ReadersBesideAWriter) {
  constexpr int kWords = 50;
  for (int i = 0; i < kWords; ++i) {
    ASSERT_TRUE(d_->AddCount("k" + std::to_string(i), "v", 1 + i, true, false, 0));
  }
  std::shared_mutex mutex;
  std::atomic<bool> writer_waiting{false};
  std::atomic<bool> stop{false};
  // Readers only count here; the expectation is checked once in the main thread after they have
  // been joined.
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        // A reader that sees the flag takes no new shared lock. Otherwise four overlapping readers
        // could hold the mutex almost without a gap and keep the writer waiting.
        if (writer_waiting.load()) {
          std::this_thread::yield();
          continue;
        }
        std::shared_lock lock(mutex);
        // Each reader looks up its own quarter of the keys, starting at r in steps of 4, but
        // iterates over all of them below.
        for (int i = r; i < kWords; i += 4) {
          const Data data = DataOf(*d_, "k" + std::to_string(i), "v");
          // Counts only move between 1 + i and 2 + i.
          if (data.count != 1 + i && data.count != 2 + i) ++torn;
        }
        scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
            d_->GetKeyIterator(DictionaryInterface::kPrefixMatch));
        MemoryChunk cost;
        // The iterator lives and dies inside the shared lock, so no change can happen beneath it.
        // A missing cost or one that isn't a single byte counts as torn.
        for (it->Push("k"); !it->Done(); it->Next()) {
          if (!it->GetKeyValuePayload(&cost) || cost.GetSize() != 1) ++torn;
        }
      }
    });
  }
  auto exclusively = [&](const auto& change) {
    // The flag is raised before waiting for the lock and lowered once it is held. Readers that
    // resume then block on the mutex until the change is done.
    writer_waiting = true;
    std::unique_lock lock(mutex);
    writer_waiting = false;
    change();
  };
  int failed_changes = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string key = "k" + std::to_string(round % kWords);
    // The increase and the decrease take the lock separately, so readers can see the state between
    // them, 2 + i. Each round ends with the count it began with, which keeps the bounds valid for
    // all 200 rounds.
    exclusively([&] { failed_changes += !d_->AddCount(key, "v", 1, true, false, 0); });
    exclusively([&] { failed_changes += !d_->DecreaseCount(key, "v", 1, true, false, 0); });
    if (round % 20 == 0) {
      // Persisting only reads, so a shared lock is enough and the readers may run beside it.
      std::shared_lock lock(mutex);
      EXPECT_FALSE(Persisted(*d_).empty());
    }
  }
  // Must be set before the joins, since the readers loop until they see it.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failed_changes, 0);
  EXPECT_EQ(torn.load(), 0);
}

// Class name as registered with the factory, then the name the dictionary reports for its
// underlying dictionary.
const Variant kVariants[] = {{"DoubleTrieUserDictionary", "MutableDictionary"},
                             {"SingleTrieUserDictionary", "SingleTrieMutableDictionary"}};
INSTANTIATE_TEST_SUITE_P(Variants, UserDictionaryTest, ::testing::ValuesIn(kVariants));
// The derived fixture is a suite of its own and needs its own instantiation; the tests of
// UserDictionaryTest are not run again under it.
INSTANTIATE_TEST_SUITE_P(Variants, CompactionTest, ::testing::ValuesIn(kVariants));

}  // namespace user_dictionary_test
}  // namespace i18n_input::engine::hmm
