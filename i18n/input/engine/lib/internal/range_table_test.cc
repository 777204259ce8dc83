/*
 * Exercises RangeTable through its public calls and through its persisted bytes. Each test starts
 * from a table of its own, edits it with ranges that the calls rewrite in place, then compares
 * values, the free list and often the whole image with what is expected. Helpers turn the free
 * list, a range and a raw slot into comparable values, and build images slot by slot with a
 * matching checksum. One test mirrors random edits in a std::map, which acts as the reference.
 * Initialize or a successful Load has to come before any edit.
 */
#include "i18n/input/engine/lib/internal/range_table.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using Range = RangeTable::Range;

// The result starts with the head {0, 2}, so a table without free space compares equal to a list
// of that one entry.
std::vector<Range> TableFreeRanges(const RangeTable& table) {
  std::vector<Range> ranges;
  table.GetFreeRanges(&ranges);
  return ranges;
}

// The returned status is dropped on purpose-neutral terms: a refused range leaves the vector
// empty, which then differs from any non-empty expectation.
std::vector<int32_t> TableValuesIn(const RangeTable& table, const Range& range) {
  std::vector<int32_t> values;
  table.GetValuesInRange(range, &values);
  return values;
}

// Reads the slot from the image because the value getters hide bit 31 and the free-list links. The
// slots follow 8 bytes of magic, 8 of checksum and 8 of header, so slot 2 lies at byte 24 + 4 * 2
// = 32. The index is not checked and must be below the slot count.
uint32_t TableRawSlot(const RangeTable& table, int32_t index) {
  const std::string image = PersistedBytes(table);
  uint32_t slot;
  std::memcpy(&slot, image.data() + 24 + 4 * index, 4);
  return slot;
}

// An image of the given slots with a correct checksum.
std::string TableImageOf(const std::vector<uint32_t>& slots) {
  RangeTable::RangeTableHeader header;
  header.num_slots = static_cast<uint32_t>(slots.size());
  // The checksum comes from the table's own function, so Load gets past that check and a refusal
  // must come from the free-list walk.
  const uint64_t checksum = RangeTable::CalculateChecksum(header, slots.data());
  // The explicit length keeps the zero byte of the magic; without it the string would end after
  // seven characters and shift everything behind it.
  std::string image("P-TABLE\0", 8);
  image.append(reinterpret_cast<const char*>(&checksum), 8);
  image.append(reinterpret_cast<const char*>(&header), 8);
  image.append(reinterpret_cast<const char*>(slots.data()), 4 * slots.size());
  return image;
}

// The table's own constant for this bit is private, so the tests hold a copy; the two must stay
// equal.
constexpr uint32_t kOccupiedSlot = 0x80000000u;

TEST(RangeTableTest, NewTableAndFirstInsert) {
  RangeTable table;
  EXPECT_FALSE(table.IsValid());
  ASSERT_TRUE(table.Initialize());
  EXPECT_EQ(table.GetConstRangeTableHeader()->num_slots, 2u);
  // 24 bytes before the slots plus 4 * 2 for the two head slots.
  EXPECT_EQ(table.GetSerializedSizeInBytes(), 32u);
  EXPECT_EQ(PersistedBytes(table).size(), 32u);
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}}));
  EXPECT_TRUE(table.IsValid());

  // Growing by one slot adds two (the count stays even) and keeps one free;
  // the capacity becomes max(2 + 3, 2 x 1.25), raised to even.
  Range range;
  ASSERT_TRUE(table.Insert(7, &range));
  EXPECT_EQ(range, (Range{2, 1}));
  EXPECT_EQ(table.GetConstRangeTableHeader()->num_slots, 4u);
  EXPECT_EQ(TableRawSlot(table, 2), kOccupiedSlot | 7);
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}, {3, 1}}));
  int32_t capacity_bytes, used_bytes;
  table.GetMemoryConsumption(&capacity_bytes, &used_bytes);
  // max(5, 2.5) is 5, raised to 6 slots, so 24 bytes of capacity; only 4 slots are in use, which
  // gives the 16 below. The total adds the 8-byte header: 24 + 8 = 32.
  EXPECT_EQ(capacity_bytes, 24);
  EXPECT_EQ(used_bytes, 16);
  EXPECT_EQ(table.GetMemoryConsumptionInBytes(), 32u);

  // The free slot after the range is taken in place.
  ASSERT_TRUE(table.Insert(9, 1, &range));
  EXPECT_EQ(range, (Range{2, 2}));
  EXPECT_EQ(table.GetConstRangeTableHeader()->num_slots, 4u);
  EXPECT_EQ(TableValuesIn(table, range), (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}}));
  EXPECT_TRUE(table.IsValid());
}

TEST(RangeTableTest, RemoveMovesValuesTowardsTheStart) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range range;
  ASSERT_TRUE(table.Insert(7, &range));
  ASSERT_TRUE(table.Insert(9, 1, &range));
  ASSERT_EQ(range, (Range{2, 2}));
  ASSERT_TRUE(table.Remove(0, &range));
  EXPECT_EQ(range, (Range{2, 1}));
  // The 9 moved down from slot 3 to slot 2, and the vacated slot 3 became free, which GetValue
  // reports as -1.
  EXPECT_EQ(table.GetValue(2), 9);
  EXPECT_EQ(table.GetValue(3), -1);
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}, {3, 1}}));
  ASSERT_TRUE(table.Remove(0, &range));
  EXPECT_EQ(range.length, 0);
  // Freeing slot 2 joins it to the free slot 3, giving one range of length 2. The head in front of
  // it is never merged.
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}, {2, 2}}));
  EXPECT_TRUE(table.IsValid());
}

TEST(RangeTableTest, FreeingMergesWithBothNeighbours) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range a, b, c, d;
  ASSERT_TRUE(table.AllocateRange(3, &a));
  ASSERT_TRUE(table.AllocateRange(2, &b));
  ASSERT_TRUE(table.AllocateRange(4, &c));
  ASSERT_TRUE(table.AllocateRange(1, &d));  // keeps c off the end of the table
  // With b still occupied between them, a and c stay two separate free ranges; only freeing b can
  // join them.
  ASSERT_TRUE(table.Remove(a));
  ASSERT_TRUE(table.Remove(c));
  EXPECT_TRUE(table.IsValid());
  Range merged = b;
  // Free rewrites its argument, so a copy goes in and b keeps its old position.
  ASSERT_TRUE(table.Free(&merged));
  EXPECT_EQ(merged, (Range{a.start, 3 + 2 + 4}));
  EXPECT_TRUE(table.CheckFreeRange(merged));
  Range prev, next;
  ASSERT_TRUE(table.FindAdjacentFreeRanges(merged, &prev, &next));
  EXPECT_EQ(prev, (Range{0, 2}));
  EXPECT_TRUE(table.IsValid());
  // The merged space is reused first fit.
  Range again;
  ASSERT_TRUE(table.AllocateRange(9, &again));
  EXPECT_EQ(again.start, a.start);
}

// Random edits of many lists against a std::map, with removals and
// reinsertions; the table stays valid, and a persisted and reloaded table
// holds the same lists and edits on as well.
TEST(RangeTableTest, AgreesWithMapUnderRandomEdits) {
  // The fixed seed repeats the same edits on every run, so a failing step can be reproduced.
  std::mt19937 random(11);
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  // Both maps share their ids: one holds the expected values, the other the current place in the
  // table. They must be updated together.
  std::map<int, std::vector<int32_t>> lists;
  std::map<int, Range> ranges;
  int next_id = 0;
  for (int step = 0; step < 6000; ++step) {
    // Of ten outcomes, 0 starts a list, 1 to 5 insert a value, 6 to 8 remove one and 9 frees a
    // whole list, so the table tends to grow while its free space keeps fragmenting.
    const int op = random() % 10;
    // Bit 31 is masked off because a slot uses it as the occupied mark and stores only 31 bits of
    // value.
    const int32_t value = static_cast<int32_t>(random() & 0x7FFFFFFF);
    if (lists.empty() || op == 0) {
      Range range;
      ASSERT_TRUE(table.Insert(value, &range));
      lists[next_id] = {value};
      ranges[next_id++] = range;
    } else {
      auto it = lists.begin();
      std::advance(it, random() % lists.size());
      std::vector<int32_t>& list = it->second;
      // A reference, because an insertion may move the list and the new place has to land in the
      // map.
      Range& range = ranges[it->first];
      if (op <= 5) {
        // The extra 1 admits the position just behind the last value, which appends.
        const int32_t position = static_cast<int32_t>(random() % (list.size() + 1));
        ASSERT_TRUE(table.Insert(value, position, &range));
        list.insert(list.begin() + position, value);
      } else if (op <= 8) {
        // The divisor is never 0, since a list is erased from the maps as soon as it becomes
        // empty.
        const int32_t position = static_cast<int32_t>(random() % list.size());
        ASSERT_TRUE(table.Remove(position, &range));
        list.erase(list.begin() + position);
        if (list.empty()) {
          // This goes first because it still reads the iterator, which the next erase invalidates.
          ranges.erase(it->first);
          lists.erase(it);
        }
      } else {
        ASSERT_TRUE(table.Remove(range));
        ranges.erase(it->first);
        lists.erase(it);
      }
    }
    if (step % 500 == 0) {
      ASSERT_TRUE(table.IsValid()) << step;
      RangeTable reloaded;
      const std::string image = PersistedBytes(table);
      ASSERT_EQ(reloaded.Load(ChunkOf(image)), image.size());
      // Equal bytes show that the free-list links and the checksum survive the round trip, not
      // just the values.
      EXPECT_EQ(PersistedBytes(reloaded), image);
      for (const auto& [id, list] : lists) ASSERT_EQ(TableValuesIn(reloaded, ranges[id]), list);
    }
  }
  ASSERT_TRUE(table.IsValid());
  for (const auto& [id, list] : lists) EXPECT_EQ(TableValuesIn(table, ranges[id]), list) << id;
  // Every occupied slot belongs to a list.
  size_t occupied = 0;
  // Starting from -1 also passes slots 0 and 1, which are skipped because the head counts as free.
  for (int32_t i = table.NextValuePosition(-1); i != -1; i = table.NextValuePosition(i)) ++occupied;
  size_t values = 0;
  for (const auto& [id, list] : lists) values += list.size();
  // Equal totals show that moved and freed lists leave no occupied slots behind.
  EXPECT_EQ(occupied, values);
  // The diagnostic state counts the same slots and every free range.
  int32_t slots = 0, free_ranges = 0, occupied_slots = 0;
  table.GetTableState(&slots, &free_ranges, &occupied_slots);
  int32_t capacity = 0, used = 0;
  table.GetMemoryConsumption(&capacity, &used);
  EXPECT_EQ(slots * 4, used);
  EXPECT_EQ(static_cast<size_t>(occupied_slots), values);
  std::vector<Range> free_list;  // the head and every free range
  table.GetFreeRanges(&free_list);
  EXPECT_EQ(static_cast<size_t>(free_ranges) + 1, free_list.size());
  RangeTable empty;
  empty.GetTableState(&slots, &free_ranges, &occupied_slots);
  // The variables still hold the counts from above, so a sum of 0 also shows that the call
  // overwrites them.
  EXPECT_EQ(slots + free_ranges + occupied_slots, 0);
}

TEST(RangeTableTest, PersistWriteAppendAndLoad) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range range;
  ASSERT_TRUE(table.Insert(1, &range));
  ASSERT_TRUE(table.Insert(2, 0, &range));
  const std::string image = PersistedBytes(table);
  ASSERT_EQ(image.size(), table.GetSerializedSizeInBytes());

  MemoryChunk written;
  EXPECT_EQ(table.Write(&written), image.size());
  EXPECT_EQ(Bytes(written), image);
  MemoryChunk appended = ChunkOf("prefix..");
  // The result counts only the bytes added, not the 8 already in the chunk.
  EXPECT_EQ(table.Append(&appended), image.size());
  EXPECT_EQ(Bytes(appended), "prefix.." + image);

  RangeTable loaded;
  // Load takes the slot count from the header, ignores what follows the image and returns the
  // image size, not the chunk size.
  ASSERT_EQ(loaded.Load(ChunkOf(image + "trailing")), image.size());
  EXPECT_EQ(TableValuesIn(loaded, range), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(loaded.GetChecksum(), table.GetChecksum());

  // Edits of a loaded table never reach the loaded chunk.
  const MemoryChunk source = ChunkOf(image);
  RangeTable edited;
  ASSERT_NE(edited.Load(source), 0u);
  ASSERT_TRUE(edited.SetValue(range.start, 99));
  EXPECT_EQ(Bytes(source), image);
}

// Damaged images are refused and leave the table as it was: short or
// foreign ones, a checksum that does not match, and free lists that a
// correct checksum covers but that would loop or lead outside the table.
TEST(RangeTableTest, RefusesDamagedImages) {
  RangeTable base;
  ASSERT_TRUE(base.Initialize());
  Range range;
  ASSERT_TRUE(base.Insert(5, &range));
  const std::string image = PersistedBytes(base);
  std::string bad_checksum = image;
  // Byte 8 is the first byte of the checksum, right behind the magic.
  bad_checksum[8] ^= 1;
  std::string bad_magic = image;
  bad_magic[0] = 'Q';

  // Stands for an occupied slot of value 0. In the slot lists below, (2u << 2) | 2 is 10: the next
  // free range starts at slot 2 and this one has length 2. In the looping case slot 2 holds (2u <<
  // 2) | 1, a range of length 1 that names itself as its successor.
  const uint32_t O = kOccupiedSlot;
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"short", image.substr(0, image.size() - 1)},
      {"header only", image.substr(0, 20)},
      {"wrong magic", bad_magic},
      {"checksum", bad_checksum},
      {"no slots", TableImageOf({})},
      {"head not free", TableImageOf({O | 2, 0})},
      {"link out of the table", TableImageOf({(9u << 2) | 2, 9, O, O})},
      {"link that loops", TableImageOf({(2u << 2) | 2, 2, (2u << 2) | 1, O})},
      {"free slot outside the list", TableImageOf({2, 0, 0, O})},
      {"wrong back link", TableImageOf({(2u << 2) | 2, 2, (0u << 2) | 2, 3})},
      {"length past the end", TableImageOf({(2u << 2) | 2, 2, 3, 2, 7, 0})},
      {"wrong last link", TableImageOf({(2u << 2) | 2, 0, 1, O})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RangeTable table;
    // A good image goes in first, so that the comparison after the refused one can show the old
    // contents intact.
    ASSERT_NE(table.Load(ChunkOf(image)), 0u);
    EXPECT_EQ(table.Load(ChunkOf(c.image)), 0u);
    EXPECT_EQ(PersistedBytes(table), image);
  }
  // A sound hand-made image loads: one free range of 3 at slot 2.
  RangeTable table;
  // Slot 2 holds 3, meaning successor 0 and a length stored elsewhere; slot 3 links back to the
  // head; slot 4 holds the length 3; slot 5 is occupied and ends the range.
  EXPECT_NE(table.Load(ChunkOf(TableImageOf({(2u << 2) | 2, 2, 3, 0, 3, O}))), 0u);
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}, {2, 3}}));
}

// Indexes and ranges outside the table, and ranges holding free slots, are
// refused without a change.
TEST(RangeTableTest, RefusesBadIndexesAndRanges) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range a, b;
  ASSERT_TRUE(table.AllocateRange(2, &a));
  ASSERT_TRUE(table.AllocateRange(2, &b));
  // Leaves b half free: its first slot is free and its second occupied, so b lies inside the table
  // but is no longer a range of values.
  ASSERT_TRUE(table.Remove(Range{b.start, 1}));
  const std::string before = PersistedBytes(table);
  const int32_t n = static_cast<int32_t>(table.GetConstRangeTableHeader()->num_slots);

  for (int32_t index : {0, 1, -1, n}) {
    int32_t value = 1234;
    EXPECT_FALSE(table.GetElementAt(index, &value)) << index;
    // An index outside the values leaves the output untouched, whereas the free slot further down
    // overwrites it with -1.
    EXPECT_EQ(value, 1234) << index;
    EXPECT_FALSE(table.SetValue(index, 1)) << index;
  }
  EXPECT_FALSE(table.SetValue(b.start, 1));  // a free slot
  int32_t value = 0;
  EXPECT_FALSE(table.GetElementAt(b.start, &value));
  EXPECT_EQ(value, -1);

  // In turn: the head, a range starting inside it, an empty range, one that ends a slot past the
  // table, a negative start, the half-freed b, and a range that runs beyond a into free space.
  const Range bad_ranges[] = {{0, 2}, {1, 1}, {a.start, 0}, {n - 1, 2}, {-1, 1}, b, {a.start, 3}};
  for (const Range& range : bad_ranges) {
    SCOPED_TRACE(testing::Message() << range.start << "+" << range.length);
    Range r = range;
    EXPECT_FALSE(table.Insert(1, 0, &r));
    r = range;
    EXPECT_FALSE(table.Remove(0, &r));
    r = range;
    EXPECT_FALSE(table.Free(&r));
  }
  Range r = a;
  // The range a has 2 values, so insertion accepts positions 0 to 2 and removal 0 to 1; these
  // calls use the first position beyond each limit.
  EXPECT_FALSE(table.Insert(1, 3, &r));  // position past the end
  EXPECT_FALSE(table.Remove(2, &r));
  EXPECT_FALSE(table.AllocateRange(0, &r));
  std::vector<int32_t> values;
  EXPECT_FALSE(table.GetValuesInRange(Range{a.start, 4}, &values));
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(PersistedBytes(table), before);
}

TEST(RangeTableTest, FreeListQueries) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range a, b, c, d, e;
  // Five ranges of 3 and the head need 2 + 15 = 17 slots. The count is kept even at 18, which
  // leaves the single free slot behind e that the list below expects.
  for (Range* r : {&a, &b, &c, &d, &e}) ASSERT_TRUE(table.AllocateRange(3, r));
  Range one = {b.start, 1};  // a free range of length 1
  ASSERT_TRUE(table.Free(&one));
  ASSERT_TRUE(table.Remove(d));
  EXPECT_EQ(TableFreeRanges(table), (std::vector<Range>{{0, 2}, {b.start, 1}, d, {e.start + 3, 1}}));
  Range found;
  ASSERT_TRUE(table.SeekFreeRangeWithLength(2, &found));
  // First fit passes over the single free slot in b, because 1 is less than 2, and stops at d.
  EXPECT_EQ(found, d);
  ASSERT_TRUE(table.SeekFreeRangeWithLength(100, &found));
  // Finding nothing still returns true; callers have to look at the [0, 0] result.
  EXPECT_EQ(found, (Range{0, 0}));
  EXPECT_FALSE(table.SeekFreeRangeWithLength(1, nullptr));

  Range prev, next;
  ASSERT_TRUE(table.FindAdjacentFreeRanges(d, &prev, &next));
  EXPECT_EQ(prev, (Range{b.start, 1}));
  // A free range of one slot has no second slot for a back link, so its predecessor cannot be read
  // from the range itself.
  ASSERT_TRUE(table.FindPrevFreeRange(Range{b.start, 1}, &prev));  // walked from the head
  EXPECT_EQ(prev, (Range{0, 2}));
  int32_t start, length;
  ASSERT_TRUE(table.ParsePrevFreeRangeInfo(d.start, &start, &length));
  EXPECT_EQ((Range{start, length}), (Range{b.start, 1}));
  ASSERT_TRUE(table.ParseNextFreeRangeInfo(b.start, &start, &length));
  EXPECT_EQ((Range{start, length}), d);
  EXPECT_FALSE(table.ParsePrevFreeRangeInfo(a.start, &start, &length));  // occupied
  // Being entirely free is not enough: this covers only part of d. The next range begins on the
  // occupied slot before d.
  EXPECT_FALSE(table.CheckFreeRange(Range{d.start, 2}));
  EXPECT_FALSE(table.CheckFreeRange(Range{d.start - 1, 4}));
  EXPECT_TRUE(table.CheckFreeRange(d));
  Range last;
  ASSERT_TRUE(table.SeekLastFreeRange(&last));
  EXPECT_EQ(last, TableFreeRanges(table).back());
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
