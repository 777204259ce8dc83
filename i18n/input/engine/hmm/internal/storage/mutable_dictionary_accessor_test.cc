#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/accessor_data.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace mutable_dictionary_accessor_test {

using chunk_bytes::ChunkOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr int kLanguage = 9;

using accessor_data::Char;
using accessor_data::Letter;

// Readings: 中 z, 文 w, 字 z or q (half each); abbreviations z -> Z, w -> W.
InMemoryTokenExpander Readings() {
  return InMemoryTokenExpander(proto::RECONVERSION, kLanguage, -1, false,
                               {{Char(U'中'), {Letter('z')}, {0.0f}},
                                {Char(U'文'), {Letter('w')}, {0.0f}},
                                {Char(U'字'), {Letter('z'), Letter('q')},
                                 {std::log(0.5f), std::log(0.5f)}}});
}
InMemoryTokenExpander Abbreviations() {
  return InMemoryTokenExpander(proto::REVERSE_INITIAL, kLanguage, -1, false,
                               {{Letter('z'), {Letter('Z')}, {0.0f}},
                                {Letter('w'), {Letter('W')}, {0.0f}}});
}

// An exported entry as one comparable line: "keys|value|count|flags|type".
std::string Line(const MutableDictionaryEntry& e) {
  std::string keys;
  for (size_t i = 0; i < e.keys.size(); ++i) {
    keys += e.keys[i];
    if (e.language_ids[i] != kLanguage) keys += "?";
  }
  return keys + "|" + e.value + "|" + std::to_string(e.count) + "|" + (e.modified ? "m" : "-") +
         (e.complete_key ? "c" : "-") + "|" + std::to_string(e.expansion_type);
}

class AccessorTest : public ::testing::Test {
 protected:
  AccessorTest() : dir_("accessor_test") {
    for (const char* engine : {"e", "e#3.2"}) {
      EXPECT_TRUE(accessor_data::Enroll(dir_.path(), &data_, &settings_, engine, "u", kLanguage,
                                        Readings(), Abbreviations()));
    }
    Enroll("user", "DoubleTrieUserDictionary", accessor_data::EmptyUserDictionaryImage("DoubleTrieUserDictionary"));
  }

  std::filesystem::path Path(const std::string& id) const { return dir_.path() / id; }

  void Enroll(const std::string& id, const std::string& class_name, const std::string& bytes) {
    ASSERT_TRUE(accessor_data::EnrollFile(dir_.path(), &data_, id, class_name, bytes));
  }

  void SetAccessorSetting(const proto::MutableDictionaryAccessorSetting& setting,
                          const std::string& engine = "e") {
    ASSERT_TRUE(settings_.EnrollSetting(engine, "u", proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING,
                                        setting.SerializeAsString()));
  }

  std::vector<std::string> Lines(const MutableDictionaryAccessor& accessor, uint32_t filter = 0) {
    std::vector<MutableDictionaryEntry> entries;
    EXPECT_TRUE(accessor.Export(filter, &entries));
    std::vector<std::string> lines;
    for (const auto& e : entries) lines.push_back(Line(e));
    return lines;
  }

  UserDictionary* Shared(const std::string& id = "user") {
    const ScopedTaggedRefcountedPtr<DataModelInterface> holder(data_.RefAndGetDataModel(id));
    return holder == nullptr ? nullptr : dynamic_cast<UserDictionary*>(holder->get());
  }

  tools::TempDir dir_;
  DataManager data_;
  SettingManager settings_;
};

const std::vector<int32_t> kTwo = {kLanguage, kLanguage};

TEST_F(AccessorTest, LearnsUnderGeneratedKeysAndExportsThem) {
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  // Typed z w for 中文: the typed tokens' key and the fuzzy ones around it.
  ASSERT_TRUE(accessor.InsertOrUpdate({"z", "w"}, kTwo, "中文", 3, true, true));
  // Typed Z alone, not the whole word: an initial key. FUZZY entries (type
  // 2) are kept with count 1.
  ASSERT_TRUE(accessor.InsertOrUpdate({"Z"}, {kLanguage}, "中", 2, false, false));
  EXPECT_THAT(Lines(accessor),
              UnorderedElementsAre("zw|中文|3|mc|0", "Zw|中文|1|m-|2", "zW|中文|1|m-|2",
                                   "ZW|中文|1|m-|2", "Z|中|2|--|1", "z|中|1|-c|2"));
  EXPECT_EQ(accessor.GetDictionarySize(), 6u);
  // The shared model is the one the accessor edits.
  EXPECT_EQ(Shared()->Size(), 6u);

  const struct {
    uint32_t filter;
    std::vector<std::string> lines;
  } filters[] = {
      {1, {"zw|中文|3|mc|0", "Zw|中文|1|m-|2", "zW|中文|1|m-|2", "ZW|中文|1|m-|2"}},
      {2, {"zw|中文|3|mc|0", "z|中|1|-c|2"}},
      {4, {"zw|中文|3|mc|0", "Z|中|2|--|1"}},
      {1 | 2, {"zw|中文|3|mc|0"}},
      {2 | 4, {"zw|中文|3|mc|0"}},
  };
  for (const auto& f : filters) {
    SCOPED_TRACE(f.filter);
    EXPECT_THAT(Lines(accessor, f.filter), ::testing::UnorderedElementsAreArray(f.lines));
  }

  // Export appends.
  std::vector<MutableDictionaryEntry> entries(2);
  EXPECT_TRUE(accessor.Export(1 | 2, &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_THAT(entries[2].keys, ElementsAre("z", "w"));
  EXPECT_THAT(entries[2].language_ids, ElementsAre(kLanguage, kLanguage));
  EXPECT_FALSE(accessor.Export(0, nullptr));

  // Counting, unmarking and removing by the typed tokens' own key.
  EXPECT_TRUE(accessor.AddCount({"z", "w"}, kTwo, "中文", 2, true));
  EXPECT_TRUE(accessor.DecreaseCount({"z", "w"}, kTwo, "中文", 1));
  EXPECT_TRUE(accessor.MarkAsUnmodified({"z", "w"}, kTwo, "中文"));
  EXPECT_THAT(Lines(accessor, 1 | 2), IsEmpty());
  EXPECT_THAT(Lines(accessor, 2), ElementsAre("zw|中文|4|-c|0", "z|中|1|-c|2"));
  // Removing leaves deletion records (count 0, modified), which Export
  // hands on so that a sync can forget the word too.
  EXPECT_TRUE(accessor.Remove({"z", "w"}, kTwo, "中文"));
  EXPECT_THAT(Lines(accessor),
              UnorderedElementsAre("zw|中文|0|mc|0", "Zw|中文|0|m-|2", "zW|中文|0|m-|2",
                                   "ZW|中文|0|m-|2", "Z|中|2|--|1", "z|中|1|-c|2"));
  EXPECT_TRUE(accessor.Remove("中"));
  EXPECT_FALSE(accessor.Remove("中"));
  EXPECT_THAT(Lines(accessor, 2), UnorderedElementsAre("zw|中文|0|mc|0", "z|中|0|mc|2"));
}

TEST_F(AccessorTest, CountsScaleWithTheKeyScore) {
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  // 字 has two readings of weight 0.5 each.
  const struct {
    int32_t count;
    std::string q, z;
  } cases[] = {{3, "q|字|1|mc|0", "z|字|1|mc|0"}, {10, "q|字|5|mc|0", "z|字|5|mc|0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ASSERT_TRUE(accessor.Clear());
    ASSERT_TRUE(accessor.InsertOrUpdate("字", c.count, true));
    EXPECT_THAT(Lines(accessor), UnorderedElementsAre(c.q, c.z));
  }
  // A negative count: refused without tokens, count 1 with them.
  EXPECT_FALSE(accessor.InsertOrUpdate("字", -1, true));
  ASSERT_TRUE(accessor.Clear());
  ASSERT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", -5, true, true));
  EXPECT_THAT(Lines(accessor), UnorderedElementsAre("z|中|1|mc|0", "Z|中|1|m-|2"));
}

TEST_F(AccessorTest, RefusalsAndNeutralAnswers) {
  proto::MutableDictionaryAccessorSetting setting;
  setting.set_max_value_length(4);
  SetAccessorSetting(setting);
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  // 中 is 3 bytes, 中z 4.
  EXPECT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  EXPECT_FALSE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中z", 1, true, true));
  EXPECT_FALSE(accessor.Remove("中z"));
  const uint32_t size = accessor.GetDictionarySize();

  const struct {
    const char* what;
    bool answer;
    bool result;
  } cases[] = {
      {"add 0", true, accessor.AddCount({"z"}, {kLanguage}, "中", 0, true)},
      {"add -1", false, accessor.AddCount({"z"}, {kLanguage}, "中", -1, true)},
      {"decrease 0", true, accessor.DecreaseCount({"z"}, {kLanguage}, "中", 0)},
      {"decrease -1", false, accessor.DecreaseCount({"z"}, {kLanguage}, "中", -1)},
      // No key generated for an unknown token: adding fails, decreasing
      // has nothing to fail on.
      {"add unknown", false, accessor.AddCount({"!"}, {kLanguage}, "中", 1, true)},
      {"decrease unknown", true, accessor.DecreaseCount({"!"}, {kLanguage}, "中", 1)},
      {"unmark without keys or target key", false, accessor.MarkAsUnmodified({}, {}, "中")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.answer) << c.what;
  EXPECT_EQ(accessor.GetDictionarySize(), size);
  EXPECT_THAT(Lines(accessor), UnorderedElementsAre("z|中|1|mc|0", "Z|中|1|m-|2"));

  // A data id that the data manager does not know: disabled.
  MutableDictionaryAccessor none("e", "u", "missing", &data_, &settings_);
  std::vector<MutableDictionaryEntry> entries(1);
  EXPECT_FALSE(none.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  EXPECT_FALSE(none.Export(0, &entries));
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(none.GetDictionarySize(), 0u);
  EXPECT_FALSE(none.Clear());
  EXPECT_FALSE(none.DuplicateDictionary());
}

TEST_F(AccessorTest, TargetKeys) {
  proto::MutableDictionaryAccessorSetting setting;
  setting.set_store_target_key(true);
  SetAccessorSetting(setting);
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  // Without keys only the target key is written (UNDEFINED), and answers.
  EXPECT_TRUE(accessor.InsertOrUpdate({}, {}, "文", 2, true, true));
  // With keys the target key is FUZZY; so it is for a value alone.
  EXPECT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  EXPECT_TRUE(accessor.InsertOrUpdate("字", 2, true));
  EXPECT_THAT(Lines(accessor), UnorderedElementsAre("|文|2|m-|0", "|中|1|m-|2", "z|中|1|mc|0",
                                                    "Z|中|1|m-|2", "|字|1|m-|2", "q|字|1|mc|0",
                                                    "z|字|1|mc|0"));
  EXPECT_TRUE(accessor.MarkAsUnmodified({}, {}, "文"));
  EXPECT_THAT(Lines(accessor, 1 | 4), UnorderedElementsAre("z|中|1|mc|0", "q|字|1|mc|0",
                                                           "z|字|1|mc|0"));
  // A value with a character that does not convert has no target key.
  EXPECT_FALSE(accessor.InsertOrUpdate({}, {}, "\xff文", 2, true, true));
}

TEST_F(AccessorTest, PrivateDictionariesVersionsAndClasses) {
  MutableDictionaryAccessor shared("e", "u", "user", &data_, &settings_);
  ASSERT_TRUE(shared.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));

  // A private copy: edits no longer reach the shared model.
  ASSERT_TRUE(shared.DuplicateDictionary());
  ASSERT_TRUE(shared.InsertOrUpdate({"w"}, {kLanguage}, "文", 1, true, true));
  EXPECT_EQ(shared.GetDictionarySize(), 4u);
  EXPECT_EQ(Shared()->Size(), 2u);
  // Back to the shared model.
  shared.ResetUser("u", "user");
  EXPECT_EQ(shared.GetDictionarySize(), 2u);
  shared.ResetUser("u", "missing");
  EXPECT_EQ(shared.GetDictionarySize(), 0u);
  EXPECT_FALSE(shared.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));

  // The second constructor: its own empty dictionary, stamped with the
  // accessor version, also after Clear.
  MutableDictionaryAccessor own("e", "u", &data_, &settings_, "3.2");
  EXPECT_EQ(own.GetSettingVersion(), "3.2");
  ASSERT_TRUE(own.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  EXPECT_EQ(own.GetDictionarySize(), 2u);
  ASSERT_TRUE(own.Clear());
  EXPECT_EQ(own.GetDictionarySize(), 0u);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(own.Persist(&persister));
  DoubleTrieUserDictionary reloaded;
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(image, "").ok());
  EXPECT_EQ(reloaded.GetVersion(), "3.2");
  EXPECT_FALSE(own.Persist(nullptr));

  // A new empty dictionary keeps the class of the held one, whatever the
  // setting names.
  proto::MutableDictionaryAccessorSetting setting;
  setting.set_user_dictionary_class_name("DoubleTrieUserDictionary");
  SetAccessorSetting(setting);
  Enroll("single", "SingleTrieUserDictionary", accessor_data::EmptyUserDictionaryImage("SingleTrieUserDictionary"));
  MutableDictionaryAccessor single("e", "u", "single", &data_, &settings_);
  ASSERT_TRUE(single.NewEmptyDictionary());
  MemoryChunk single_image;
  MemoryChunkStoragePersister single_persister(&single_image);
  ASSERT_TRUE(single.Persist(&single_persister));
  SingleTrieUserDictionary single_reloaded;
  ASSERT_TRUE(single_reloaded.LoadFromMemoryChunk(single_image, "").ok());
  EXPECT_TRUE(single_reloaded.last_load_status().ok());
}

TEST_F(AccessorTest, SettingsChangeHowValuesAreStripped) {
  // No setting: the first constructor strips spaces and apostrophes, the
  // second strips nothing.
  MutableDictionaryAccessor shared("e", "u", "user", &data_, &settings_);
  MutableDictionaryAccessor own("e", "u", &data_, &settings_, "");
  EXPECT_TRUE(shared.InsertOrUpdate("中 文", 1, true));
  EXPECT_FALSE(own.InsertOrUpdate("中 文", 1, true));
  // Once a setting arrives both strip its characters.
  proto::MutableDictionaryAccessorSetting setting;
  setting.set_store_target_key(false);
  SetAccessorSetting(setting);
  own.RefreshData();
  EXPECT_TRUE(own.InsertOrUpdate("中 文", 1, true));
  setting.set_negligible_target_chars("-");
  SetAccessorSetting(setting);
  shared.RefreshData();
  EXPECT_FALSE(shared.InsertOrUpdate("中 文", 1, true));
  EXPECT_TRUE(shared.InsertOrUpdate("中-文", 1, true));
}

TEST_F(AccessorTest, PersistsToAFileAndFollowsTheDataManager) {
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  MutableDictionaryAccessor own("e", "u", &data_, &settings_, "");
  ASSERT_TRUE(accessor.InsertOrUpdate({"z", "w"}, kTwo, "中文", 3, true, true));
  accessor.SetLastSyncTime(1234);
  FileStoragePersister file;
  ASSERT_TRUE(file.Initialize(Path("user").string()));
  ASSERT_TRUE(accessor.Persist(&file));
  ASSERT_TRUE(file.Close());

  // The data manager loads the new file; a shared accessor follows it, a
  // private one keeps its own.
  ASSERT_TRUE(data_.EnrollData("user", DataInfo("DoubleTrieUserDictionary", Path("user").string())));
  accessor.Clear();
  accessor.RefreshData();
  own.RefreshData();
  EXPECT_EQ(accessor.GetDictionarySize(), 4u);
  EXPECT_EQ(accessor.GetLastSyncTime(), 1234u);
  EXPECT_EQ(accessor.GetDictionaryCount(), 3);
  EXPECT_EQ(own.GetDictionarySize(), 0u);
}

TEST_F(AccessorTest, MovesADamagedFileAsideBeforePersistingOverIt) {
  const std::string damaged = "not a user dictionary at all";
  Enroll("bad", "DoubleTrieUserDictionary", damaged);
  tools::WriteFile(Path("bad.corrupt"), "an older one");
  tools::LogCapture log;
  MutableDictionaryAccessor accessor("e", "u", "bad", &data_, &settings_);
  // The user can go on learning into an empty dictionary.
  ASSERT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  EXPECT_FALSE(std::filesystem::exists(Path("bad")));
  EXPECT_EQ(tools::ReadFile(Path("bad.corrupt")), "an older one");
  EXPECT_EQ(tools::ReadFile(Path("bad.corrupt.1")), damaged);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "moved to " + Path("bad.corrupt.1").string()), 1);

  FileStoragePersister file;
  ASSERT_TRUE(file.Initialize(Path("bad").string()));
  ASSERT_TRUE(accessor.Persist(&file));
  ASSERT_TRUE(file.Close());
  // Picking the same model up again moves nothing: the file now loads.
  accessor.ResetUser("u", "bad");
  MutableDictionaryAccessor second("e", "u", "bad", &data_, &settings_);
  EXPECT_TRUE(std::filesystem::exists(Path("bad")));
  EXPECT_FALSE(std::filesystem::exists(Path("bad.corrupt.2")));
  DoubleTrieUserDictionary reloaded;
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(tools::ReadFile(Path("bad"))), "").ok());
  EXPECT_TRUE(reloaded.last_load_status().ok());
  EXPECT_EQ(reloaded.Size(), 2u);
}

// Forwards to a file persister and kills the process at the chosen Append.
class DyingPersister : public StoragePersisterInterface {
 public:
  DyingPersister(StoragePersisterInterface* target, int appends_before_death)
      : target_(target), left_(appends_before_death) {}
  bool Append(const void* data, uint64_t length) override {
    if (left_-- == 0) raise(SIGKILL);
    return target_->Append(data, length);
  }
  bool Flush() override { return target_->Flush(); }
  bool Close() override { return target_->Close(); }
  // How many appends were made, when constructed with -1.
  int appends() const { return -left_ - 1; }

 private:
  StoragePersisterInterface* target_;
  int left_;
};

// The entries of the user dictionary file at `path`, which must load.
std::vector<std::string> FileEntries(const std::filesystem::path& path) {
  DoubleTrieUserDictionary d;
  EXPECT_TRUE(d.LoadFromMemoryChunk(ChunkOf(tools::ReadFile(path)), "").ok());
  EXPECT_TRUE(d.last_load_status().ok()) << d.last_load_status();
  std::vector<std::string> lines;
  scoped_destroyable_ptr<UserDictionary::TraverseIterator> it(d.Traverse());
  for (; it != nullptr && !it->Done(); it->Next()) {
    UserDictionary::Entry e;
    EXPECT_TRUE(it->GetEntry(&e));
    lines.push_back(e.value + "/" + std::to_string(e.count));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(AccessorTest, AProcessKilledAtAnyStepOfAPersistLeavesTheOldOrTheNewFile) {
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  ASSERT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  const auto path = Path("user");
  {
    FileStoragePersister file;
    ASSERT_TRUE(file.Initialize(path.string()));
    ASSERT_TRUE(accessor.Persist(&file));
    ASSERT_TRUE(file.Close());
  }
  const std::vector<std::string> old_entries = FileEntries(path);
  ASSERT_EQ(old_entries.size(), 2u);
  ASSERT_TRUE(accessor.InsertOrUpdate({"z", "w"}, kTwo, "中文", 7, true, true));
  ASSERT_TRUE(accessor.InsertOrUpdate("字", 4, true));

  // The number of write steps of one persist.
  MemoryChunk image;
  MemoryChunkStoragePersister memory(&image);
  DyingPersister counter(&memory, -1);
  ASSERT_TRUE(accessor.Persist(&counter));
  const int steps = counter.appends();
  ASSERT_GT(steps, 3);

  // Killed before append k (k == steps: before the commit), or after the
  // commit (k == steps + 1).
  for (int k = 0; k <= steps + 1; ++k) {
    SCOPED_TRACE(k);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      FileStoragePersister file;
      if (!file.Initialize(path.string())) _exit(2);
      DyingPersister dying(&file, k);
      if (!accessor.Persist(&dying)) _exit(3);
      if (k == steps) raise(SIGKILL);
      if (!file.Close()) _exit(4);
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<std::string> entries = FileEntries(path);
    if (k <= steps) {
      EXPECT_EQ(entries, old_entries);
    } else {
      EXPECT_EQ(entries.size(), 2u + 4u + 2u);
      EXPECT_THAT(entries, ::testing::Contains("中文/7"));
    }
  }
}

// A save killed before its commit leaves a copy of the user's words beside
// the file; picking the dictionary up again removes it.
TEST_F(AccessorTest, PickingTheDictionaryUpRemovesWhatAKilledSaveLeft) {
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  ASSERT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
  tools::WriteFile(Path(".other.AbC123"), "another file's");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    FileStoragePersister file;
    if (!file.Initialize(Path("user").string())) _exit(2);
    DyingPersister dying(&file, 1);
    accessor.Persist(&dying);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  auto dot_files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename();
      if (name[0] == '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_EQ(dot_files().size(), 2u);
  MutableDictionaryAccessor reopened("e", "u", "user", &data_, &settings_);
  EXPECT_EQ(dot_files(), std::vector<std::string>{".other.AbC123"});
}

// Lookups from several threads while one thread learns, forgets and
// persists. Run under a thread sanitizer as well as plainly.
TEST_F(AccessorTest, LookupsRunWhileTheAccessorLearnsRemovesAndPersists) {
  MutableDictionaryAccessor accessor("e", "u", "user", &data_, &settings_);
  ASSERT_TRUE(accessor.InsertOrUpdate({"z", "w"}, kTwo, "中文", 2, true, true));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        std::vector<MutableDictionaryEntry> entries;
        EXPECT_TRUE(accessor.Export(0, &entries));
        // Every learned word comes with all its keys or none.
        size_t with_value = 0;
        for (const auto& e : entries) with_value += e.value == "中" ? 1 : 0;
        EXPECT_TRUE(with_value == 0 || with_value == 2) << with_value;
        EXPECT_GE(accessor.GetDictionarySize(), 4u);
        EXPECT_GE(accessor.GetDictionaryCount(), 2);
        accessor.GetLastSyncTime();
        MemoryChunk image;
        MemoryChunkStoragePersister persister(&image);
        EXPECT_TRUE(accessor.Persist(&persister));
        reads.fetch_add(1);
        // The lock prefers readers: leave the writer a gap.
        std::this_thread::yield();
      }
    });
  }
  for (int i = 0; i < 60 || reads.load() < 20; ++i) {
    ASSERT_TRUE(accessor.InsertOrUpdate({"z"}, {kLanguage}, "中", 1, true, true));
    accessor.SetLastSyncTime(static_cast<uint64_t>(i));
    ASSERT_TRUE(accessor.Remove("中"));
    if (i % 20 == 0) {
      FileStoragePersister file;
      ASSERT_TRUE(file.Initialize(Path("user").string()));
      ASSERT_TRUE(accessor.Persist(&file));
      ASSERT_TRUE(file.Close());
    }
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  // The four entries of 中文 and the deletion records of 中.
  EXPECT_THAT(FileEntries(Path("user")),
              ElementsAre("中/0", "中/0", "中文/1", "中文/1", "中文/1", "中文/2"));
}

}  // namespace mutable_dictionary_accessor_test
}  // namespace i18n_input::engine::hmm
