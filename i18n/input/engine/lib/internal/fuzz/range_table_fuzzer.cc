// Loads arbitrary bytes as a downloaded range-table image ("P-TABLE"), as
// they are and again with their checksum made right (so that the free-list
// checks behind the checksum are reached). A table that loads must be
// valid, stay valid through edits driven by the input's bytes, and persist
// and reload to the same bytes; no walk may loop or read outside the table.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/range_table.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::RangeTable;
namespace chunk_bytes = i18n_input::engine::chunk_bytes;

void Require(bool condition) {
  if (!condition) abort();
}

std::string Resealed(absl::string_view bytes) {
  std::string image(bytes);
  if (image.size() < 24) return image;
  RangeTable::RangeTableHeader header;
  std::memcpy(&header, &image[16], sizeof(header));
  if (RangeTable::GetSerializedSizeInBytes(header) > image.size()) return image;
  std::vector<uint32_t> slots(header.num_slots);
  if (!slots.empty()) std::memcpy(slots.data(), &image[24], 4 * slots.size());
  const uint64_t checksum = RangeTable::CalculateChecksum(header, slots.data());
  std::memcpy(&image[8], &checksum, 8);
  return image;
}

void Check(absl::string_view bytes) {
  RangeTable table;
  const uint64_t used = table.Load(chunk_bytes::ChunkOf(bytes));
  if (used == 0) return;
  Require(used == table.GetSerializedSizeInBytes() && table.IsValid());
  std::vector<RangeTable::Range> free_ranges;
  table.GetFreeRanges(&free_ranges);
  // Edits driven by the bytes: each byte picks an operation and a range.
  std::vector<RangeTable::Range> ranges;
  for (size_t i = 0; i < bytes.size() && i < 256; ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    RangeTable::Range range;
    if (ranges.empty() || b % 4 == 0) {
      if (table.Insert(b, &range)) ranges.push_back(range);
      continue;
    }
    RangeTable::Range& r = ranges[b % ranges.size()];
    if (b % 4 == 1) {
      Require(table.Insert(b, b % (r.length + 1), &r));
    } else if (b % 4 == 2) {
      Require(table.Remove(b % r.length, &r));
      if (r.length == 0) ranges.erase(ranges.begin() + b % ranges.size());
    } else {
      // A range chosen by the input: refused unless it holds only values.
      RangeTable::Range any = {static_cast<int32_t>(b), 1 + b % 5};
      table.Free(&any);
      ranges.clear();
    }
    Require(table.IsValid());
  }
  MemoryChunk persisted;
  Require(table.Write(&persisted) == table.GetSerializedSizeInBytes());
  RangeTable reloaded;
  Require(reloaded.Load(persisted) == persisted.GetSize());
  Require(chunk_bytes::PersistedBytes(reloaded) == chunk_bytes::Bytes(persisted));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  Check(Resealed(bytes));
  return 0;
}
