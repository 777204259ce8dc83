// RangeTable: a persisted, editable array of 32-bit slots holding many short
// lists of 31-bit values, each list in a run of consecutive slots (a range:
// start slot and length). Free slots form a sorted, doubly linked, circular
// free list that lives inside the slots, so the table is one flat array
// that is checksummed and written exactly as it lies in memory.
//
// Slots (u32): an occupied slot has bit 31 set and its value in bits 0 to
// 30. A free range of length L at slot s has bit 31 clear in all its slots:
// slot s holds the start of the next free range in bits 2 to 30 and, in
// bits 0 and 1, L when L is 1 or 2, else 3; slot s + 1 (L >= 2) holds the
// start of the previous free range; slot s + 2 (L >= 3) holds L; other
// slots are 0. Slots 0 and 1 are the list head, encoded as a free range of
// length 2 at slot 0 (slot 0: first free start << 2 | 2; slot 1: last free
// start); the last free range links back to 0. Free ranges are in ascending
// order and never touch (freed space merges); ranges of values never
// include slots 0 and 1.
//
// Image "P-TABLE" (little-endian): the magic "P-TABLE" and a zero byte, a
// u64 CRC-64 (default polynomial of degree 64) over the rest, the header (u32
// reserved word, u32 slot count n), the n slots: 24 + 4n bytes.
//
// Load checks the checksum and then walks the whole free list with bounds
// checks (IsValid), so that no edit of a loaded table loops or reads outside
// it; it copies the slots, so edits never reach the loaded chunk. Edits
// refuse ranges that hold free slots, and SetValue refuses a free slot, so
// a caller's mistake cannot cut the free list.
//
// Threads: not synchronised; the owner serialises edits.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_TABLE_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class RangeTable {
 public:
  struct RangeTableHeader {
    // 0 in every table this system creates; a loaded value is kept.
    uint32_t reserved = 0;
    uint32_t num_slots = 0;
  };
  static_assert(sizeof(RangeTableHeader) == 8, "the header is stored as it lies");

  // (-1, -1) stands for no range in the neighbour searches.
  struct Range {
    int32_t start = -1;
    int32_t length = -1;
    bool operator==(const Range& other) const {
      return start == other.start && length == other.length;
    }
  };

  // The most slots a table may hold: free-list links are 29 bits wide.
  static constexpr uint32_t kMaxSlots = 1u << 29;

  // No header and no slots: unusable until Initialize or Load.
  RangeTable() = default;
  RangeTable(const RangeTable&) = delete;
  RangeTable& operator=(const RangeTable&) = delete;

  // An empty table: two slots (the list head), capacity two.
  bool Initialize();
  // Reads an image: 24 + 4n, or 0 (the table unchanged) for a wrong magic,
  // too few bytes, a checksum mismatch or a free list that IsValid refuses.
  uint64_t Load(const MemoryChunk& chunk);
  // Appends the image with a fresh checksum.
  bool Persist(StoragePersisterInterface* persister) const;
  // Writes the image to `destination` (GetSerializedSizeInBytes() bytes):
  // the bytes written, 0 for a table without header or slots.
  uint64_t Write(void* destination) const;
  // Resizes `out` to the image and writes it there.
  uint64_t Write(MemoryChunk* out) const;
  // Grows `out` by the image and writes it at its end.
  uint64_t Append(MemoryChunk* out) const;
  // 24 + 4n (0 without a header).
  uint64_t GetSerializedSizeInBytes() const;
  static uint64_t GetSerializedSizeInBytes(const RangeTableHeader& header);

  // The CRC-64 of the header and the slots.
  uint64_t GetChecksum() const;
  static uint64_t CalculateChecksum(const RangeTableHeader& header, const uint32_t* slots);

  // Null without a header. The writable form makes the header private.
  const RangeTableHeader* GetConstRangeTableHeader() const;
  RangeTableHeader* GetRangeTableHeader();
  // Slot capacity in bytes + 8; and (capacity in bytes, 4n).
  uint64_t GetMemoryConsumptionInBytes() const;
  void GetMemoryConsumption(int32_t* capacity_bytes, int32_t* used_bytes) const;
  // A diagnostic: the slot count n, the number of free ranges (the head not
  // counted) and the number of occupied slots; all 0 without slots. Null
  // outputs are skipped.
  void GetTableState(int32_t* slots, int32_t* free_ranges, int32_t* occupied) const;

  // Values by slot (2 <= index < n). GetElementAt: true with the value of
  // an occupied slot; a free slot gives -1 and false; other indexes false
  // without writing.
  bool GetElementAt(int32_t index, int32_t* value) const;
  // The value of an occupied slot, -1 otherwise.
  int32_t GetValue(int32_t index) const;
  // Stores a value (its low 31 bits) in an occupied slot; false for a free
  // slot or an index outside 2 to n - 1.
  bool SetValue(int32_t index, int32_t value);
  // Clears `values`, then appends the values of the range; false (and
  // cleared) for a null vector, an invalid range or a free slot in it.
  bool GetValuesInRange(const Range& range, std::vector<int32_t>* values) const;
  // The smallest occupied slot above `index`; -1 when none.
  int32_t NextValuePosition(int32_t index) const;
  // start >= 0, length >= 1 and start + length <= n.
  bool IsValidRange(const Range& range) const;
  // Header and slots present, n >= 2, the head well formed, and the free
  // list, walked from the head, ascending and inside the table, each free
  // range well formed (length, back link, all slots free), and the slots
  // between free ranges occupied.
  bool IsValid() const;

  // Editing; ranges are in/out parameters.
  // A new one-slot range holding the value.
  bool Insert(int32_t value, Range* range);
  // The value at `position` (0 to length) of an existing range; the range
  // may move. False, with the table unchanged, for an invalid range or
  // position, a range holding a free slot or a failed growth.
  bool Insert(int32_t value, int32_t position, Range* range);
  // Removes the value at `position` (0 to length - 1) of a range.
  bool Remove(int32_t position, Range* range);
  // Frees a whole range.
  bool Remove(const Range& range);
  // A new range of `count` slots (value 0), first fit, growing the table
  // when nothing fits.
  bool AllocateRange(int32_t count, Range* range);
  // Frees a range of occupied slots (start >= 2); it becomes the free range
  // it merged into.
  bool Free(Range* range);

  // Free-list queries.
  // Appends the head [0, 2] and every free range in list order.
  void GetFreeRanges(std::vector<Range>* ranges) const;
  // The first free range at least `length` long; [0, 0] when none. False
  // only for a null output.
  bool SeekFreeRangeWithLength(int32_t length, Range* range) const;
  // The last free range ([0, 2], the head, when the list is empty).
  bool SeekLastFreeRange(Range* range) const;
  // The list successor and predecessor of a free range (or of the head).
  bool FindNextFreeRange(const Range& free_range, Range* next) const;
  bool FindPrevFreeRange(const Range& free_range, Range* prev) const;
  bool FindAdjacentFreeRanges(const Range& free_range, Range* prev, Range* next) const;
  // Decoding of the free range at `slot`.
  bool ParseFreeRangeLength(int32_t slot, int32_t* length) const;
  bool ParseNextFreeRangeInfo(int32_t slot, int32_t* start, int32_t* length) const;
  bool ParsePrevFreeRangeInfo(int32_t slot, int32_t* start, int32_t* length) const;
  // Whether the range is exactly one whole free range.
  bool CheckFreeRange(const Range& range) const;

 private:
  static constexpr uint32_t kOccupied = 0x80000000u;
  static constexpr char kMagic[8] = {'P', '-', 'T', 'A', 'B', 'L', 'E', '\0'};

  uint32_t n() const { return header_ == nullptr ? 0 : header_->num_slots; }
  bool IsFree(uint32_t i) const { return (slots_[i] & kOccupied) == 0; }
  // The length and successor of the free range (or head) at s; a walk of a
  // valid table only meets well-formed ranges.
  int32_t FreeLength(uint32_t s) const;
  uint32_t NextStart(uint32_t s) const { return (slots_[s] >> 2) & 0x1FFFFFFFu; }
  Range RangeAt(uint32_t s) const {
    return s == 0 ? Range{0, 2} : Range{static_cast<int32_t>(s), FreeLength(s)};
  }
  // Whether the slots of a range of values are all occupied (start >= 2).
  bool IsOccupiedRange(const Range& range) const;
  Range Next(const Range& free_range) const { return RangeAt(NextStart(free_range.start)); }
  Range Prev(const Range& free_range) const;
  void BuildLink(const Range& a, const Range& b);
  // The free ranges touching a range of values, or (-1, -1).
  void FindFreeRangeNeighbors(const Range& range, Range* before, Range* after) const;
  // Frees a range of values: the merged free range, linked in its place.
  Range MergeWithFreeRangeNeighbors(const Range& range, const Range& before, const Range& after);
  // Takes the first `count` slots of the free range R (value 0).
  Range TakeFromFreeRange(const Range& free_range, int32_t count);
  // Makes room for `grow` more slots (the capacity rule of growth).
  bool Reserve(uint32_t grow, uint32_t count);
  void WriteValues(int32_t start, const std::vector<int32_t>& values);

  MemoryChunk header_chunk_;
  MemoryChunk slot_chunk_;  // its size is the capacity
  RangeTableHeader* header_ = nullptr;
  uint32_t* slots_ = nullptr;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_TABLE_H_
