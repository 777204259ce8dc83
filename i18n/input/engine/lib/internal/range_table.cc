/*
 * Keeps integer values in runs of 32-bit slots inside one growable array, and threads the free
 * slots through that same array as a circular, doubly linked list in ascending order. Slots 0 and
 * 1 are the list's head; values start at slot 2. AllocateRange takes the first free range that is
 * long enough, and otherwise grows the table; Free and Remove give slots back, merged with free
 * neighbours. Load and Persist move the table as one checksummed image. Callers must keep the
 * updated Range an edit hands back, since Insert and Remove can move it.
 */
#include "i18n/input/engine/lib/internal/range_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "crc/checksummer.h"

namespace i18n_input {
namespace engine {

bool RangeTable::Initialize() {
  // Both chunks are built as locals first, so a failed allocation leaves the current table as it
  // was. The 8 bytes hold just the two head slots.
  MemoryChunk header_chunk, slot_chunk;
  if (!header_chunk.Resize(sizeof(RangeTableHeader)) || !slot_chunk.Resize(8)) return false;
  header_chunk_ = std::move(header_chunk);
  slot_chunk_ = std::move(slot_chunk);
  header_ = reinterpret_cast<RangeTableHeader*>(header_chunk_.GetBasePointer());
  slots_ = reinterpret_cast<uint32_t*>(slot_chunk_.GetBasePointer());
  *header_ = {0, 2};
  // Slot 0 packs the head's length 2 with next start 0, and slot 1 holds the last free range's
  // start. Both links lead back to the head, which is how an empty list looks.
  slots_[0] = 2;
  slots_[1] = 0;
  return true;
}

// Reads an image laid out as magic at 0, checksum at 8, header at 16 and slots from 24. Returns
// the bytes used, which may be fewer than the chunk holds, or 0 with this table unchanged.
uint64_t RangeTable::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  if (size < 24 || std::memcmp(base, kMagic, sizeof(kMagic)) != 0) return 0;
  RangeTableHeader header;
  std::memcpy(&header, base + 16, sizeof(header));
  const uint64_t image_size = GetSerializedSizeInBytes(header);
  // The size is computed in 64 bits, so a huge slot count cannot wrap to a small image size and
  // pass. This must come before the copy, which reads that many slots from the chunk.
  if (size < image_size || header.num_slots > kMaxSlots) return 0;
  uint64_t stored_checksum;
  std::memcpy(&stored_checksum, base + 8, sizeof(stored_checksum));
  // The slots become the table's own copy (a fresh heap chunk, aligned).
  MemoryChunk header_chunk, slot_chunk;
  if (!header_chunk.Resize(sizeof(header)) ||
      (header.num_slots != 0 && !slot_chunk.Resize(uint64_t{4} * header.num_slots))) {
    return 0;
  }
  std::memcpy(header_chunk.GetBasePointer(), &header, sizeof(header));
  if (header.num_slots != 0) {
    std::memcpy(slot_chunk.GetBasePointer(), base + 24, uint64_t{4} * header.num_slots);
  }
  const uint32_t* slots = reinterpret_cast<const uint32_t*>(slot_chunk.GetConstBasePointer());
  if (CalculateChecksum(header, slots) != stored_checksum) return 0;

  // The checksum only shows that the bytes match each other, so the free list is checked too, on a
  // separate table. This object takes the chunks over only after both checks pass.
  RangeTable loaded;
  loaded.header_chunk_ = std::move(header_chunk);
  loaded.slot_chunk_ = std::move(slot_chunk);
  loaded.header_ = reinterpret_cast<RangeTableHeader*>(loaded.header_chunk_.GetBasePointer());
  loaded.slots_ = reinterpret_cast<uint32_t*>(loaded.slot_chunk_.GetBasePointer());
  if (!loaded.IsValid()) return 0;
  header_chunk_ = std::move(loaded.header_chunk_);
  slot_chunk_ = std::move(loaded.slot_chunk_);
  // The raw pointers come from the loaded table, which relies on a moved chunk keeping its buffer
  // at the same address.
  header_ = loaded.header_;
  slots_ = loaded.slots_;
  return image_size;
}

uint64_t RangeTable::GetSerializedSizeInBytes(const RangeTableHeader& header) {
  return 24 + uint64_t{4} * header.num_slots;
}

uint64_t RangeTable::GetSerializedSizeInBytes() const {
  return header_ == nullptr ? 0 : GetSerializedSizeInBytes(*header_);
}

// Covers the header and the slots in use, but neither the magic nor spare capacity, so tables that
// differ only in capacity have equal checksums.
uint64_t RangeTable::CalculateChecksum(const RangeTableHeader& header, const uint32_t* slots) {
  Checksummer checksummer(64);
  checksummer.Extend(&header, sizeof(header));
  if (header.num_slots != 0) checksummer.Extend(slots, uint64_t{4} * header.num_slots);
  return checksummer.lo;
}

uint64_t RangeTable::GetChecksum() const {
  return header_ == nullptr ? 0 : CalculateChecksum(*header_, slots_);
}

bool RangeTable::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || header_ == nullptr || slots_ == nullptr) return false;
  const uint64_t checksum = GetChecksum();
  return persister->Append(kMagic, sizeof(kMagic)) &&
         persister->Append(&checksum, sizeof(checksum)) &&
         persister->Append(header_, sizeof(*header_)) &&
         persister->Append(slots_, uint64_t{4} * header_->num_slots);
}

// The destination must have room for GetSerializedSizeInBytes() bytes. It needs no alignment, as
// everything is copied with memcpy.
uint64_t RangeTable::Write(void* destination) const {
  if (header_ == nullptr || slots_ == nullptr || destination == nullptr) return 0;
  char* out = static_cast<char*>(destination);
  const uint64_t checksum = GetChecksum();
  std::memcpy(out, kMagic, sizeof(kMagic));
  std::memcpy(out + 8, &checksum, sizeof(checksum));
  std::memcpy(out + 16, header_, sizeof(*header_));
  std::memcpy(out + 24, slots_, uint64_t{4} * header_->num_slots);
  return GetSerializedSizeInBytes();
}

uint64_t RangeTable::Write(MemoryChunk* out) const {
  if (out == nullptr || header_ == nullptr || !out->Resize(GetSerializedSizeInBytes())) return 0;
  out->SetZeroMemory();
  return Write(out->GetBasePointer());
}

uint64_t RangeTable::Append(MemoryChunk* out) const {
  if (out == nullptr || header_ == nullptr) return 0;
  const uint64_t old_size = out->GetSize();
  // Resizing first keeps the old bytes in front, and the base pointer is read afterwards because
  // the buffer may have moved.
  if (!out->Resize(old_size + GetSerializedSizeInBytes())) return 0;
  return Write(out->GetBasePointer() + old_size);
}

const RangeTable::RangeTableHeader* RangeTable::GetConstRangeTableHeader() const {
  return header_;
}

RangeTable::RangeTableHeader* RangeTable::GetRangeTableHeader() { return header_; }

uint64_t RangeTable::GetMemoryConsumptionInBytes() const { return slot_chunk_.GetSize() + 8; }

// Capacity includes the spare slots made by Reserve, while used bytes count every slot in the
// table, free ones and the two head slots included.
void RangeTable::GetMemoryConsumption(int32_t* capacity_bytes, int32_t* used_bytes) const {
  if (capacity_bytes != nullptr) *capacity_bytes = static_cast<int32_t>(slot_chunk_.GetSize());
  if (used_bytes != nullptr) *used_bytes = static_cast<int32_t>(4 * n());
}

void RangeTable::GetTableState(int32_t* slots, int32_t* free_ranges, int32_t* occupied) const {
  int32_t count = 0, ranges = 0, free = 0;
  if (header_ != nullptr && slots_ != nullptr && n() >= 2) {
    // Loads and edits keep the free list valid: ascending and inside the table.
    count = static_cast<int32_t>(n());
    for (uint32_t s = NextStart(0); s != 0; s = NextStart(s)) {
      ++ranges;
      free += FreeLength(s);
    }
  }
  if (slots != nullptr) *slots = count;
  if (free_ranges != nullptr) *free_ranges = ranges;
  // The two head slots are neither free nor occupied here: a table of 4 slots with one free slot
  // reports 1 occupied.
  if (occupied != nullptr) *occupied = count == 0 ? 0 : count - 2 - free;
}

// ---------------------------------------------------------------- values

bool RangeTable::GetElementAt(int32_t index, int32_t* value) const {
  if (value == nullptr || index < 2 || static_cast<uint32_t>(index) >= n()) return false;
  // A free slot yields -1 and false, but an index outside the table leaves the output untouched,
  // which is why GetValue presets it to -1.
  if (IsFree(index)) {
    *value = -1;
    return false;
  }
  *value = static_cast<int32_t>(slots_[index] & ~kOccupied);
  return true;
}

int32_t RangeTable::GetValue(int32_t index) const {
  int32_t value = -1;
  GetElementAt(index, &value);
  return value;
}

bool RangeTable::SetValue(int32_t index, int32_t value) {
  if (index < 2 || static_cast<uint32_t>(index) >= n() || IsFree(index)) return false;
  // The occupied flag shares the slot with the value, so that bit of the value is dropped on
  // writing and masked off on reading.
  slots_[index] = (static_cast<uint32_t>(value) & ~kOccupied) | kOccupied;
  return true;
}

bool RangeTable::GetValuesInRange(const Range& range, std::vector<int32_t>* values) const {
  if (values == nullptr) return false;
  values->clear();
  if (!IsValidRange(range)) return false;
  for (int32_t i = range.start; i < range.start + range.length; ++i) {
    // One free slot spoils the whole range, and the output is emptied again so that no partial
    // result is left. Ranges that include the head fail here too.
    if (IsFree(i)) {
      values->clear();
      return false;
    }
    values->push_back(static_cast<int32_t>(slots_[i] & ~kOccupied));
  }
  return true;
}

int32_t RangeTable::NextValuePosition(int32_t index) const {
  // Counting in 64 bits keeps index + 1 from overflowing at the largest index. Any index below 2
  // starts the search at slot 2, past the head.
  for (int64_t i = std::max<int64_t>(int64_t{index} + 1, 2); i < n(); ++i) {
    if (!IsFree(static_cast<uint32_t>(i))) return static_cast<int32_t>(i);
  }
  return -1;
}

// Checks bounds only, with the sum in 64 bits so that start + length cannot wrap. The head slots
// pass here, but IsOccupiedRange rejects them.
bool RangeTable::IsValidRange(const Range& range) const {
  return range.start >= 0 && range.length >= 1 &&
         int64_t{range.start} + range.length <= int64_t{n()};
}

bool RangeTable::IsOccupiedRange(const Range& range) const {
  if (range.start < 2 || !IsValidRange(range)) return false;
  for (int32_t i = range.start; i < range.start + range.length; ++i) {
    if (IsFree(i)) return false;
  }
  return true;
}

// Proves what the editing methods rely on: the list visits each free slot exactly once, in
// ascending ranges, with matching back links and lengths. It walks the list and also scans the
// slots between ranges, so a free slot that no range covers makes the table invalid.
bool RangeTable::IsValid() const {
  if (header_ == nullptr || slots_ == nullptr) return false;
  const uint32_t count = n();
  if (count < 2 || count > kMaxSlots || slot_chunk_.GetSize() < uint64_t{4} * count) return false;
  if (!IsFree(0) || !IsFree(1) || (slots_[0] & 3) != 2) return false;
  // Ascending starts bound the walk; every link and length is checked
  // before it is followed.
  uint32_t prev = 0;
  uint32_t end = 2;  // where the previous free range (the head) ends
  for (uint32_t s = NextStart(0); s != 0; s = NextStart(s)) {
    if (s < end || s >= count || !IsFree(s)) return false;
    const uint32_t code = slots_[s] & 3;
    if (code == 0) return false;
    uint64_t length = code;
    // Code 3 means a length of 3 or more, kept in the range's third slot. That slot must lie
    // inside the table before it is read, and a stored length below 3 contradicts the code.
    if (code == 3) {
      if (uint64_t{s} + 2 >= count) return false;
      length = slots_[s + 2];
      if (length < 3) return false;
    }
    if (s + length > count || (length >= 2 && slots_[s + 1] != prev)) return false;
    // Between two free ranges only occupied slots, and ranges never touch.
    if (prev != 0 && s == end) return false;
    for (uint32_t i = end; i < s; ++i) {
      if (IsFree(i)) return false;
    }
    for (uint32_t i = s; i < s + length; ++i) {
      if (!IsFree(i)) return false;
    }
    prev = s;
    end = static_cast<uint32_t>(s + length);
  }
  // The head's back link must name the last range visited, or 0 when there was none.
  if (slots_[1] != prev) return false;
  for (uint32_t i = end; i < count; ++i) {
    if (IsFree(i)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- free list

int32_t RangeTable::FreeLength(uint32_t s) const {
  if (s == 0) return 2;
  const uint32_t code = slots_[s] & 3;
  return static_cast<int32_t>(code == 3 ? slots_[s + 2] : code);
}

// Ranges of two or more slots store their predecessor in the second slot. A single slot has no
// room for it, so the list is walked from the head, which costs time in proportion to the free
// ranges before it.
RangeTable::Range RangeTable::Prev(const Range& free_range) const {
  if (free_range.length >= 2) return RangeAt(slots_[free_range.start + 1]);
  uint32_t s = 0;
  while (NextStart(s) != static_cast<uint32_t>(free_range.start)) {
    s = NextStart(s);
    if (s == 0) break;  // not in the list
  }
  return RangeAt(s);
}

// Makes b follow a, writing a's length and next start and b's back link. For a = {5, 4} and b =
// {12, 2}, slot 5 becomes 3 + 12 * 4 = 51, slot 7 becomes 4 and slot 13 becomes 5. The head works
// as either argument, which closes the circle.
void RangeTable::BuildLink(const Range& a, const Range& b) {
  slots_[a.start] = static_cast<uint32_t>(std::min(a.length, 3)) |
                    (static_cast<uint32_t>(b.start) << 2);
  if (a.length >= 3) slots_[a.start + 2] = static_cast<uint32_t>(a.length);
  if (b.length >= 2) slots_[b.start + 1] = static_cast<uint32_t>(a.start);
}

void RangeTable::GetFreeRanges(std::vector<Range>* ranges) const {
  if (ranges == nullptr || slots_ == nullptr) return;
  ranges->push_back({0, 2});
  for (uint32_t s = NextStart(0); s != 0; s = NextStart(s)) ranges->push_back(RangeAt(s));
}

// Finds the first fit in slot order without taking it. True does not mean found: when nothing
// fits, the range comes back as {0, 0}, so callers have to look at its length.
bool RangeTable::SeekFreeRangeWithLength(int32_t length, Range* range) const {
  if (range == nullptr) return false;
  *range = {0, 0};
  if (slots_ == nullptr) return true;
  for (uint32_t s = NextStart(0); s != 0; s = NextStart(s)) {
    if (FreeLength(s) >= length) {
      *range = RangeAt(s);
      break;
    }
  }
  return true;
}

// With no free slots the back link in slot 1 is 0, and the result is the head, {0, 2}.
bool RangeTable::SeekLastFreeRange(Range* range) const {
  if (range == nullptr || slots_ == nullptr) return false;
  *range = RangeAt(slots_[1]);
  return true;
}

bool RangeTable::CheckFreeRange(const Range& range) const {
  if (!IsValidRange(range) || range.start < 2) return false;
  for (int32_t i = range.start; i < range.start + range.length; ++i) {
    if (!IsFree(i)) return false;
  }
  const uint32_t after = static_cast<uint32_t>(range.start + range.length);
  // The range must be a whole free run, with no free slot touching either end. A start of 2 skips
  // the test on the left, because slot 1 belongs to the head and reads as free.
  return (range.start < 3 || !IsFree(range.start - 1)) && (after >= n() || !IsFree(after));
}

// A free range (or the head) that the list can be walked from.
bool RangeTable::FindNextFreeRange(const Range& free_range, Range* next) const {
  if (next == nullptr || !(free_range == Range{0, 2} || CheckFreeRange(free_range))) return false;
  *next = Next(free_range);
  return true;
}

bool RangeTable::FindPrevFreeRange(const Range& free_range, Range* prev) const {
  if (prev == nullptr || !(free_range == Range{0, 2} || CheckFreeRange(free_range))) return false;
  *prev = Prev(free_range);
  return true;
}

bool RangeTable::FindAdjacentFreeRanges(const Range& free_range, Range* prev, Range* next) const {
  return IsValidRange(free_range) && FindPrevFreeRange(free_range, prev) &&
         FindNextFreeRange(free_range, next);
}

bool RangeTable::ParseFreeRangeLength(int32_t slot, int32_t* length) const {
  if (length == nullptr || slot < 0 || static_cast<uint32_t>(slot) >= n() || !IsFree(slot)) {
    return false;
  }
  *length = FreeLength(slot);
  return true;
}

bool RangeTable::ParseNextFreeRangeInfo(int32_t slot, int32_t* start, int32_t* length) const {
  int32_t own_length;
  if (start == nullptr || length == nullptr || !ParseFreeRangeLength(slot, &own_length)) {
    return false;
  }
  const Range next = RangeAt(NextStart(slot));
  *start = next.start;
  *length = next.length;
  return true;
}

bool RangeTable::ParsePrevFreeRangeInfo(int32_t slot, int32_t* start, int32_t* length) const {
  int32_t own_length;
  if (start == nullptr || length == nullptr || !ParseFreeRangeLength(slot, &own_length)) {
    return false;
  }
  // A single free slot stores no back link, so its predecessor has to be searched for. Slot 0
  // takes the direct path below, where slot 1 gives the last free range.
  if (slot != 0 && own_length < 2) {
    // Walked from the head: false when the walk comes back without it.
    uint32_t s = 0;
    do {
      if (NextStart(s) == static_cast<uint32_t>(slot)) {
        *start = RangeAt(s).start;
        *length = RangeAt(s).length;
        return true;
      }
      s = NextStart(s);
    } while (s != 0);
    return false;
  }
  const Range prev = RangeAt(slots_[slot + 1]);
  *start = prev.start;
  *length = prev.length;
  return true;
}

// ---------------------------------------------------------------- editing

void RangeTable::FindFreeRangeNeighbors(const Range& range, Range* before, Range* after) const {
  *before = *after = Range();
  // Only free ranges that touch the given one count as neighbours; a start of -1 marks a missing
  // one. The range itself must be occupied and inside the table.
  const uint32_t end = static_cast<uint32_t>(range.start + range.length);
  if (end < n() && IsFree(end)) *after = RangeAt(end);
  if (range.start >= 3 && IsFree(range.start - 1)) {
    // With only occupied slots in between, the free range listed before the right neighbour is the
    // left neighbour. If range {7, 2} lies between free {4, 3} and {9, 2}, slot 10 holds 4.
    // Otherwise the free run is walked backwards, slot by slot, down to slot 2 at the lowest.
    if (after->start != -1 && after->length >= 2) {
      *before = RangeAt(slots_[after->start + 1]);
    } else {
      int32_t b = range.start - 1;
      while (b - 1 >= 2 && IsFree(b - 1)) --b;
      *before = {b, range.start - b};
    }
  }
}

bool RangeTable::Free(Range* range) {
  // Requiring every slot to be occupied refuses a second release of the same range and protects
  // the head. On success the argument becomes the whole merged free range, which may be larger
  // than what was passed in.
  if (range == nullptr || !IsOccupiedRange(*range)) return false;
  Range before, after;
  FindFreeRangeNeighbors(*range, &before, &after);
  *range = MergeWithFreeRangeNeighbors(*range, before, after);
  return true;
}

// Joins the range with the free neighbours that touch it and relinks the result as one entry: {6,
// 2} between free {3, 3} and {8, 4} becomes {3, 9}. Leaving them separate would break the rule
// that free ranges never touch.
RangeTable::Range RangeTable::MergeWithFreeRangeNeighbors(const Range& range, const Range& before,
                                                          const Range& after) {
  Range merged = range;
  Range prev, next;
  if (before.start != -1) {
    merged.start = before.start;
    merged.length += before.length;
    prev = Prev(before);
    next = after.start != -1 ? Next(after) : Next(before);
  } else if (after.start != -1) {
    prev = Prev(after);
    next = Next(after);
  } else {
    prev = {0, 2};
    // Without neighbours the list is searched for the last free range before this one, to keep the
    // order ascending. When the walk wraps to 0, the next range is the head.
    uint32_t s = NextStart(0);
    while (s != 0 && s < static_cast<uint32_t>(range.start)) {
      prev = RangeAt(s);
      s = NextStart(s);
    }
    next = RangeAt(s);
  }
  if (after.start != -1) merged.length += after.length;
  // Zeroing clears the occupied flags and any old link words inside the merged range. It has to
  // follow the lookups of prev and next, which read those words.
  std::fill(slots_ + merged.start, slots_ + merged.start + merged.length, 0u);
  BuildLink(prev, merged);
  BuildLink(merged, next);
  return merged;
}

// Takes count slots from the front of a listed free range; count must be between 1 and its length.
// Taking 2 from {10, 5} returns {10, 2} and puts {12, 3} in the list in its place. The taken slots
// hold value 0.
RangeTable::Range RangeTable::TakeFromFreeRange(const Range& free_range, int32_t count) {
  const Range prev = Prev(free_range);
  const Range next = Next(free_range);
  std::fill(slots_ + free_range.start, slots_ + free_range.start + count, kOccupied);
  if (count == free_range.length) {
    BuildLink(prev, next);
  } else {
    const Range rest = {free_range.start + count, free_range.length - count};
    // The old range's links may lie in the rest's first slots.
    std::fill(slots_ + rest.start, slots_ + rest.start + std::min(rest.length, 3), 0u);
    BuildLink(prev, rest);
    BuildLink(rest, next);
  }
  return {free_range.start, count};
}

// Makes room for grow more slots without changing the slot count. Past the current capacity it
// asks for the larger of n + 3 * count and 1.25 * n, made even: 100 slots and a count of 1 give
// 125, then 126. This spares a resize on each small addition.
bool RangeTable::Reserve(uint32_t grow, uint32_t count) {
  const uint64_t capacity = slot_chunk_.GetSize() / 4;
  const uint64_t needed = uint64_t{n()} + grow;
  if (needed > kMaxSlots) return false;
  if (needed <= capacity) return true;
  uint64_t new_capacity = std::max<uint64_t>(uint64_t{n()} + uint64_t{3} * count,
                                             static_cast<uint64_t>(n() * 1.25));
  if (new_capacity % 2 != 0) ++new_capacity;
  new_capacity = std::min<uint64_t>(std::max(new_capacity, needed), kMaxSlots);
  if (!slot_chunk_.Resize(4 * new_capacity)) return false;
  // The resize may move the buffer, so slots_ has to be read again before any further use.
  slots_ = reinterpret_cast<uint32_t*>(slot_chunk_.GetBasePointer());
  return true;
}

bool RangeTable::AllocateRange(int32_t count, Range* range) {
  if (count < 1 || range == nullptr || slots_ == nullptr ||
      static_cast<uint32_t>(count) >= kMaxSlots) {
    return false;
  }
  for (uint32_t s = NextStart(0); s != 0; s = NextStart(s)) {
    if (FreeLength(s) >= count) {
      *range = TakeFromFreeRange(RangeAt(s), count);
      return true;
    }
  }
  // Grow: the new slots merge with a free range at the end of the table.
  const Range last = RangeAt(slots_[1]);
  // Free slots at the very end of the table count towards the request. The search above found no
  // range of count slots, so tail is smaller than count and the subtraction cannot wrap.
  const uint32_t tail =
      last.start != 0 && static_cast<uint32_t>(last.start + last.length) == n() ? last.length : 0;
  uint32_t grow = static_cast<uint32_t>(count) - tail;
  if (grow % 2 != 0) ++grow;
  if (!Reserve(grow, static_cast<uint32_t>(count))) return false;
  const uint32_t old_n = n();
  // New slots are first marked occupied and counted in the header, because Free accepts only
  // occupied slots inside the table. Free then merges them with the tail, so that added is long
  // enough for count.
  std::fill(slots_ + old_n, slots_ + old_n + grow, kOccupied);
  header_->num_slots += grow;
  Range added = {static_cast<int32_t>(old_n), static_cast<int32_t>(grow)};
  Free(&added);
  *range = TakeFromFreeRange(added, count);
  return true;
}

bool RangeTable::Insert(int32_t value, Range* range) {
  if (range == nullptr || !AllocateRange(1, range)) return false;
  slots_[range->start] = (static_cast<uint32_t>(value) & ~kOccupied) | kOccupied;
  return true;
}

void RangeTable::WriteValues(int32_t start, const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    slots_[start + i] = (static_cast<uint32_t>(values[i]) & ~kOccupied) | kOccupied;
  }
}

// Rebuilds the range one slot longer with the value at position, where position equal to the
// length appends. The result may start elsewhere: {5, 3} next to free {8, 2} stays and becomes {5,
// 4}, while a free range on its left pulls the start back.
bool RangeTable::Insert(int32_t value, int32_t position, Range* range) {
  std::vector<int32_t> values;
  if (range == nullptr || !IsOccupiedRange(*range) || position < 0 || position > range->length ||
      !GetValuesInRange(*range, &values)) {
    return false;
  }
  // The values are held in a copy because Free zeroes the old slots before the new ones are
  // written.
  values.insert(values.begin() + position, value);
  const int32_t count = range->length + 1;
  // A range without free neighbours moves: room for the worst growth is
  // made first, so that nothing fails once the old range is freed.
  Range before, after;
  FindFreeRangeNeighbors(*range, &before, &after);
  // The extra slot allows for AllocateRange rounding its growth up to an even number. With a free
  // neighbour no room is needed, as the merged range has at least one slot more than the old one.
  if (before.start == -1 && after.start == -1 &&
      !Reserve(static_cast<uint32_t>(count) + 1, static_cast<uint32_t>(count))) {
    return false;
  }
  Range merged = *range;
  Free(&merged);
  if (merged.length > range->length) {
    *range = TakeFromFreeRange(merged, count);
  } else if (!AllocateRange(count, range)) {
    return false;  // not reached: the room was reserved
  }
  WriteValues(range->start, values);
  return true;
}

bool RangeTable::Remove(int32_t position, Range* range) {
  if (range == nullptr || !IsOccupiedRange(*range) || position < 0 ||
      position >= range->length) {
    return false;
  }
  if (range->length == 1) {
    Range whole = *range;
    // The emptied range keeps its start but has length 0, so it no longer passes as an occupied
    // range.
    range->length = 0;
    return Free(&whole);
  }
  Range before, after;
  FindFreeRangeNeighbors(*range, &before, &after);
  const int32_t after_length = after.start == -1 ? 0 : after.length;
  Range freed;
  // The gap is moved to the end that touches the longer free range, which then grows; ties go to
  // the right end. Removing position 2 from {10, 4} with free {6, 4} and {14, 1} shifts slots 10
  // and 11 up, leaving {11, 3} and free {6, 5}.
  if (before.start != -1 && before.length > after_length) {
    // Copying runs downwards so that each slot is read before it is overwritten.
    for (int32_t i = position - 1; i >= 0; --i) {
      slots_[range->start + i + 1] = slots_[range->start + i];
    }
    freed = {range->start, 1};
    ++range->start;
  } else {
    for (int32_t i = position; i + 1 < range->length; ++i) {
      slots_[range->start + i] = slots_[range->start + i + 1];
    }
    freed = {range->start + range->length - 1, 1};
  }
  --range->length;
  return Free(&freed);
}

bool RangeTable::Remove(const Range& range) {
  // Free overwrites its argument with the merged range, so it works on a copy and the caller's
  // range stays as it was.
  Range freed = range;
  return Free(&freed);
}

}  // namespace engine
}  // namespace i18n_input
