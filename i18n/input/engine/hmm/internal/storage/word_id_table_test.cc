// WordIDTable: special and class ids, both id policies, its image and the
// checks of its loader.
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace word_id_table_test {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;

// "the" is a prefix of "then", and the last word has non-ASCII bytes, so the trie must tell apart
// nested keys and accept bytes above 0x7F.
const std::vector<std::string> kWords = {"the", "then", "cat", "a", "zebra", "théâtre"};

std::string ClassWord(const std::string& rest) { return std::string(kWordClassPrefix) + rest; }

// A table loaded from what `table` persists.
std::unique_ptr<WordIDTable> Reloaded(const WordIDTable& table, bool with_class_ids = false) {
  const std::string bytes = PersistedBytes(table);
  // The image does not record its slot count, so the caller must pass the same choice the saved
  // table was built with; otherwise the flags would be read from the wrong offset.
  auto loaded = std::make_unique<WordIDTable>(with_class_ids);
  const absl::StatusOr<uint64_t> used = loaded->LoadFromMemoryChunk(ChunkOf(bytes), "");
  EXPECT_TRUE(used.ok()) << used.status();
  // The check above does not stop the test, so a failed load is handed back as null for the caller
  // to assert on.
  if (!used.ok()) return nullptr;
  // Checks three sizes against each other: the bytes written, the bytes the loader consumed and
  // the size the table predicts.
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(table.GetSerializedSizeInBytes(), bytes.size());
  return loaded;
}

TEST(WordIDTableTest, SpecialIds) {
  WordIDTable table;
  EXPECT_FALSE(table.has_class_ids());
  EXPECT_FALSE(table.IsSpecialWordID(WordIDTable::kUnsetWordId));
  EXPECT_FALSE(table.IsSpecialWordID(0));
  EXPECT_TRUE(table.SetSpecialWordID(WordIDTable::UNK_ID, 7));
  // CLASS_ID_BEGIN is slot 6, one past the last slot (5) of a table without class ids.
  EXPECT_FALSE(table.SetSpecialWordID(WordIDTable::CLASS_ID_BEGIN, 9)) << "6 slots only";
  EXPECT_TRUE(table.IsSpecialWordID(7));
  EXPECT_FALSE(table.IsSpecialWordID(9));
  EXPECT_FALSE(table.IsSpecialWordID(WordIDTable::kUnsetWordId)) << "even with unset slots";
  EXPECT_EQ(table.GetSpecialWordID(WordIDTable::UNK_ID), 7u);
  EXPECT_EQ(table.GetSpecialWordID(WordIDTable::NONE_ID), WordIDTable::kUnsetWordId);
  // With no trie the lookup goes straight to the UNK_ID slot set to 7 above.
  EXPECT_EQ(table.GetWordId("anything"), 7u) << "no words: the unknown-word id";

  WordIDTable with_classes(true);
  EXPECT_TRUE(with_classes.has_class_ids());
  EXPECT_TRUE(with_classes.SetSpecialWordID(WordIDTable::CLASS_ID_END, 9));
  EXPECT_TRUE(with_classes.IsSpecialWordID(9));
}

// The trie chooses the order of the node ids, so the test does not expect a given id for a given
// word, only that the six words share out the ids 10 to 15.
TEST(WordIDTableTest, PolicyZeroIdsFollowTheTrieFromTheStartingId) {
  WordIDTable table;
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::UNK_ID, 3));
  ASSERT_TRUE(table.SetWords(10, kWords));
  EXPECT_EQ(table.word_id_policy(), 0);
  // Indexed by id minus 10; a second visit to an entry would mean that two words got the same id.
  std::vector<bool> seen(kWords.size(), false);
  for (const std::string& word : kWords) {
    const uint32_t id = table.GetWordId(word);
    ASSERT_GE(id, 10u) << word;
    ASSERT_LT(id, 10u + kWords.size()) << word;
    EXPECT_FALSE(seen[id - 10]) << "ids are distinct";
    seen[id - 10] = true;
    std::string back;
    EXPECT_TRUE(table.GetWordString(id, &back));
    EXPECT_EQ(back, word);
  }
  // The marker text shows that a refused lookup leaves the output string untouched.
  std::string word = "kept";
  EXPECT_FALSE(table.GetWordString(9, &word));
  // Id 16 becomes node 6, one past the last of the six nodes, so here the refusal comes from the
  // trie and not from the lower bound tested with id 9.
  EXPECT_FALSE(table.GetWordString(10 + kWords.size(), &word));
  EXPECT_EQ(word, "kept");
  std::string first;
  ASSERT_TRUE(table.GetWordString(10, &first));
  EXPECT_TRUE(table.word_trie()->GetKey(0, &word));
  EXPECT_EQ(first, word) << "id 10 is trie node 0";
  // Neither "dog" nor the empty string was stored, so both give the unknown-word id 3.
  EXPECT_EQ(table.GetWordId("dog"), 3u);
  EXPECT_EQ(table.GetWordId(""), 3u);

  const auto loaded = Reloaded(table);
  ASSERT_NE(loaded, nullptr);
  // Compared with the ids of the source table, since the image must preserve the node order the
  // trie picked.
  for (const std::string& w : kWords) EXPECT_EQ(loaded->GetWordId(w), table.GetWordId(w)) << w;
  EXPECT_EQ(loaded->GetWordId("dog"), 3u);
  EXPECT_EQ(loaded->starting_word_id(), 10u);
}

// Uses sparse, unordered ids to show that policy 1 returns the ids given and not ones derived from
// the node ids.
TEST(WordIDTableTest, PolicyOneKeepsTheGivenIds) {
  WordIDTable table;
  // The special ids 0 and 1 are set before the words, because SetWordsWithID checks the pairs
  // against the slots as they are at that moment.
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::UNK_ID, 0));
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::SENTENCE_START_ID, 1));
  const std::vector<std::pair<std::string, uint32_t>> pairs = {
      {"the", 40}, {"then", 2}, {"cat", 17}, {"a", 5}, {"zebra", 1000}};
  ASSERT_TRUE(table.SetWordsWithID(pairs));
  EXPECT_EQ(table.word_id_policy(), 1);
  const auto loaded = Reloaded(table);
  ASSERT_NE(loaded, nullptr);
  // Runs the same checks on the built table and on the reloaded one, so an error in writing the id
  // tables shows up as a difference between the two.
  for (const WordIDTable* t : {&table, loaded.get()}) {
    for (const auto& [word, id] : pairs) {
      EXPECT_EQ(t->GetWordId(word), id) << word;
      std::string back;
      EXPECT_TRUE(t->GetWordString(id, &back)) << id;
      EXPECT_EQ(back, word);
    }
    EXPECT_EQ(t->GetWordId("dog"), 0u);
    std::string word;
    // A special id, an id no pair carries (node 0's word would be wrong,
    // but the table answers what its id table holds), ids past the table.
    EXPECT_FALSE(t->GetWordString(1, &word));
    // The largest id is 1000, so the trie id table has 1001 entries and 1001 is the first index
    // beyond it.
    EXPECT_FALSE(t->GetWordString(1001, &word));
    EXPECT_FALSE(t->GetWordString(UINT32_MAX, &word));
  }
}

TEST(WordIDTableTest, RefusedSettersLeaveTheTableAsItWas) {
  WordIDTable table;
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::NONE_ID, 2));
  ASSERT_TRUE(table.SetWords(0, {"x", "y"}));
  // The image covers the special ids, the policy, the starting id and the trie, so comparing bytes
  // later detects a change in any of them.
  const std::string before = PersistedBytes(table);

  // An empty list yields no trie, and both setters return before they touch the existing words.
  EXPECT_FALSE(table.SetWords(5, {}));
  EXPECT_FALSE(table.SetWordsWithID({}));
  // The first pair is acceptable and the second is not, which shows that one bad id refuses the
  // whole list.
  EXPECT_FALSE(table.SetWordsWithID({{"p", 1}, {"q", 2}})) << "2 is the none id";
  // Its trie id table would need 2^32 entries of 32 bits.
  EXPECT_FALSE(table.SetWordsWithID({{"p", 0xFFFFFFFE}}));
  EXPECT_EQ(PersistedBytes(table), before);
  EXPECT_EQ(table.word_id_policy(), 0);
}

TEST(WordIDTableTest, ClassWords) {
  WordIDTable plain;
  ASSERT_TRUE(plain.SetSpecialWordID(WordIDTable::UNK_ID, 0));
  // This table has 6 slots, so both class slots read as unset and the prefix gets no special
  // treatment.
  ASSERT_TRUE(plain.SetWords(1, {"x", ClassWord("3")}));
  EXPECT_NE(plain.GetWordId(ClassWord("3")), 0u) << "without class ids it is a stored word";

  WordIDTable table(true);
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::UNK_ID, 0));
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::CLASS_ID_BEGIN, 1000));
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::CLASS_ID_END, 1099));
  // "100" is one past the last class number, 99, of the range 1000 to 1099, so its spelling can
  // live in the trie beside the class words.
  ASSERT_TRUE(table.SetWords(1, {"x", ClassWord("100")}));
  const uint32_t stored = table.GetWordId(ClassWord("100"));
  ASSERT_NE(stored, 0u);
  // The expected 0 is the unknown-word id. "-1" parses but is negative, "a", "3a" and the empty
  // rest are not numbers, and 99999999999 does not fit in 32 bits. The last entry lacks the final
  // character of the 12-character prefix, so it is not treated as a class word at all.
  const struct {
    std::string word;
    uint32_t id;
  } cases[] = {
      {ClassWord("3"), 1003},   {ClassWord("0"), 1000},    {ClassWord("99"), 1099},
      {ClassWord("100"), stored} /* beyond the range: the trie */,
      {ClassWord("-1"), 0},     {ClassWord("a"), 0},       {ClassWord(""), 0},
      {ClassWord("3a"), 0},     {ClassWord("99999999999"), 0},
      {std::string(kWordClassPrefix.substr(0, 11)), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(table.GetWordId(c.word), c.id) << c.word;

  // The second argument must be true here, as the saved table has 8 slots.
  const auto loaded = Reloaded(table, true);
  ASSERT_NE(loaded, nullptr);
  for (const auto& c : cases) EXPECT_EQ(loaded->GetWordId(c.word), c.id) << c.word;
  std::string word;
  EXPECT_TRUE(loaded->GetWordString(1003, &word));
  EXPECT_EQ(word, ClassWord("3"));
  EXPECT_TRUE(loaded->GetWordString(1099, &word));
  EXPECT_EQ(word, ClassWord("99"));

  // A range of one class is found by its word but not spelled back.
  WordIDTable one(true);
  ASSERT_TRUE(one.SetSpecialWordID(WordIDTable::CLASS_ID_BEGIN, 50));
  ASSERT_TRUE(one.SetSpecialWordID(WordIDTable::CLASS_ID_END, 50));
  // Begin and end are equal, so the largest class number allowed is 0, and 50 + 0 is the id.
  EXPECT_EQ(one.GetWordId(ClassWord("0")), 50u);
  EXPECT_FALSE(one.GetWordString(50, &word));
  // Without a range, class words are unknown.
  EXPECT_EQ(WordIDTable(true).GetWordId(ClassWord("0")), WordIDTable::kUnsetWordId);
}

TEST(WordIDTableTest, ImageLayout) {
  WordIDTable empty;
  ASSERT_TRUE(empty.SetSpecialWordID(WordIDTable::MAX_TERM_ID, 0x01020304));
  std::string block = Le32(0x01020304);
  // Slot 0 was set above, so the remaining five of the six slots are expected as unset.
  for (int i = 1; i < 6; ++i) block += Le32(0xFFFFFFFF);
  // The two zero words are the trie flag and the policy; without a trie nothing follows them.
  EXPECT_EQ(PersistedBytes(empty), block + Le32(0) + Le32(0));
  EXPECT_EQ(Reloaded(empty)->GetSpecialWordID(WordIDTable::MAX_TERM_ID), 0x01020304u);

  WordIDTable words;
  ASSERT_TRUE(words.SetWords(0xFFFFFFF0, {"w"}));
  const std::string bytes = PersistedBytes(words);
  // The 16 bytes after the 24-byte block are the flag, the policy and the 8-byte starting id.
  // 0xFFFFFFF0 is -16 as a signed 32-bit value, so its upper half is filled with ones.
  EXPECT_EQ(bytes.substr(24, 16), Le32(1) + Le32(0) + Le64(0xFFFFFFFFFFFFFFF0))
      << "the starting id is written sign-extended";
  EXPECT_EQ(bytes.size() % 8, 0u);
}

TEST(WordIDTableTest, PersistWarnsOfUnsetSlots) {
  WordIDTable table(true);
  for (int i = 0; i < 8; ++i) {
    // Leaves slots 2 and 7 unset, the latter being the last slot, so the loop in Persist must
    // reach the end. Slot 0 gets the value 0, which counts as set.
    if (i != 2 && i != 7) table.SetSpecialWordID(static_cast<WordIDTable::SpecialWordIDType>(i), i);
  }
  // The capture must exist before the table is persisted, since that is when the warnings are
  // logged.
  tools::LogCapture log;
  EXPECT_FALSE(PersistedBytes(table).empty());
  // Comparing the full list also shows that the six slots with a value produce no warning and that
  // the order follows the slot number.
  EXPECT_EQ(log.Texts(google::WARNING),
            (std::vector<std::string>{"Invalid ID for special id type: 2",
                                      "Invalid ID for special id type: 7"}));
}

TEST(WordIDTableTest, MalformedImagesFailWithTheirMessage) {
  WordIDTable source;
  ASSERT_TRUE(source.SetSpecialWordID(WordIDTable::UNK_ID, 0));
  ASSERT_TRUE(source.SetWordsWithID({{"a", 3}, {"b", 4}}));
  const std::string good = PersistedBytes(source);
  const std::string block = good.substr(0, 24);
  const uint64_t trie_size = source.word_trie()->GetSerializedSizeInBytes();
  // The trie starts at byte 40: 24 for the special ids, 4 for the flag, 4 for the policy and 8 for
  // the starting id.
  const size_t after_trie = 40 + trie_size;
  // The images are cut at successive points of the layout, so each read in the loader fails in
  // turn and reports its own message.
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {block.substr(0, 23), "chunk doesn't have enough data."},
      {block + "\1\0", "Failed to read in the has_word_trie flag."},
      {block + Le32(1) + "\1", "Failed to read in the word_id_policy."},
      {block + Le32(1) + Le32(1) + Le32(0), "Failed to read in the starting_word_id."},
      {good.substr(0, 40), "Failed to load the word string trie."},
      {good.substr(0, after_trie - 8), "Failed to load the word string trie."},
      {good.substr(0, after_trie), "Failed to load word id table."},
      {good.substr(0, good.size() - 8), "Failed to load trie id table."},
  };
  for (const auto& c : cases) {
    WordIDTable table;
    // The table starts with an id and a word of its own, so that a failed load can be seen to
    // remove them.
    ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::UNK_ID, 9));
    ASSERT_TRUE(table.SetWords(0, {"kept"}));
    const absl::StatusOr<uint64_t> used = table.LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_FALSE(used.ok()) << c.message;
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(used.status().message(), "[WordIDTable] " + c.message);
    // Nothing of the old table or of the image is left.
    EXPECT_FALSE(table.has_word_trie()) << c.message;
    // The UNK_ID slot held 9 before the load, so this result shows that the slot was reset along
    // with the words.
    EXPECT_EQ(table.GetWordId("kept"), WordIDTable::kUnsetWordId) << c.message;
    EXPECT_EQ(table.GetWordId("a"), WordIDTable::kUnsetWordId) << c.message;
  }
  // The flag is true for any non-zero value; an image without words ends
  // after the two flags even when more bytes follow.
  WordIDTable table;
  // The result is 24 + 4 + 4 = 32: the trailing text is not counted, and policy 1 does not make
  // the loader look for id tables when the flag is 0.
  EXPECT_EQ(*table.LoadFromMemoryChunk(ChunkOf(block + Le32(0) + Le32(1) + "more"), ""), 32u);
  EXPECT_FALSE(table.has_word_trie());
  EXPECT_EQ(table.word_id_policy(), 1);
}

// Id tables that disagree with the trie (a malformed file) answer misses.
TEST(WordIDTableTest, IdTablesOutOfRangeAnswerMisses) {
  WordIDTable source;
  ASSERT_TRUE(source.SetSpecialWordID(WordIDTable::UNK_ID, 0));
  ASSERT_TRUE(source.SetWordsWithID({{"a", 3}, {"b", 4}, {"c", 5}}));
  const std::string good = PersistedBytes(source);
  // Offset of the first id table. What follows is replaced below by two records that load properly
  // but do not fit the trie.
  const size_t tables = 40 + source.word_trie()->GetSerializedSizeInBytes();
  // A word id table of one entry and a trie id table pointing at node 1000.
  FlatVector<32> short_words(std::vector<uint32_t>{7});
  // Four entries cover the ids 0 to 3, and each names a node the three-word trie does not have.
  FlatVector<32> far_nodes(std::vector<uint32_t>{1000, 1000, 1000, 1000});
  const std::string bytes =
      good.substr(0, tables) + PersistedBytes(short_words) + PersistedBytes(far_nodes);
  WordIDTable table;
  ASSERT_TRUE(table.LoadFromMemoryChunk(ChunkOf(bytes), "").ok());
  int unknown = 0;
  for (const char* word : {"a", "b", "c"}) unknown += table.GetWordId(word) == 0 ? 1 : 0;
  // Node 0 finds the single entry, 7, while nodes 1 and 2 are past the end of the table and give
  // the unknown-word id 0.
  EXPECT_EQ(unknown, 2) << "only node 0 has a word id";
  std::string word;
  // Each id misses in its own way: 0 is a special id, 3 leads to the absent node 1000, and 4 and
  // 100 are past the four entries.
  for (uint32_t id : {0u, 3u, 4u, 100u}) EXPECT_FALSE(table.GetWordString(id, &word)) << id;

  // A policy the table does not know maps nothing, but its image round-trips.
  std::string other = good;
  // The policy field is at byte 28, after the 24-byte block and the 4-byte flag.
  other.replace(28, 4, Le32(7));
  ASSERT_TRUE(table.LoadFromMemoryChunk(ChunkOf(other), "").ok());
  EXPECT_EQ(table.GetWordId("a"), 0u);
  EXPECT_FALSE(table.GetWordString(3, &word));
  // Equal bytes need both id tables to have been loaded and written again, although the lookups
  // above did not use them.
  EXPECT_EQ(PersistedBytes(table), other);
}

TEST(WordIDTableTest, CreatedByItsRegisteredName) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("WordIDTable");
  auto* table = dynamic_cast<WordIDTable*>(model.get());
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->has_class_ids());
  // 24 bytes of unset slots and 8 bytes of flags; a table with class ids would give 40.
  EXPECT_EQ(PersistedBytes(*table).size(), 32u);
}

}  // namespace
}  // namespace word_id_table_test
}  // namespace i18n_input::engine::hmm
