/*
 * Keeps a sorted map from two jamo indexes to the combined one and converts it to and from a flat
 * record. Init fills the map from jamo strings or Load from bytes; CombineTwoJamos then only looks
 * up. RecordSize gives the size for both Load and GetSerializedSizeInBytes, and Persist must
 * append exactly that many bytes.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {

namespace {

constexpr uint64_t kEntryBytes = 6;

// Two entries take 2 + 12 = 14 bytes, filled to 16; one entry takes exactly 8.
uint64_t RecordSize(uint64_t entries) {
  const uint64_t size = 2 + kEntryBytes * entries;
  return size + buffer_utils::FillSize(size, 8);
}

// Copies the bytes because the chunk's address need not be aligned for uint16_t.
uint16_t ReadUint16(const char* bytes) {
  uint16_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

}  // namespace

void KoreanJamoCombiner::Init(const JamoPairs& pairs) {
  for (const auto& [jamos, combined] : pairs) {
    if (KoreanDataUtils::GetHangulJamoType(jamos.first, true) != type_) continue;
    uint16_t first = 0, second = 0, result = 0;
    KoreanDataUtils::GetJamoIndex(jamos.first, type_, &first);
    KoreanDataUtils::GetJamoIndex(jamos.second, type_, &second);
    KoreanDataUtils::GetJamoIndex(combined, type_, &result);
    // Init does not clear the map first, so pairs from an earlier call stay unless overwritten.
    combinations_[{first, second}] = result;
  }
}

uint64_t KoreanJamoCombiner::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  if (chunk.GetSize() < 2) return 0;
  const uint16_t count = ReadUint16(base);
  const uint64_t size = RecordSize(count);
  if (chunk.GetSize() < size) return 0;
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> combinations;
  for (uint64_t i = 0; i < count; ++i) {
    const char* entry = base + 2 + kEntryBytes * i;
    combinations[{ReadUint16(entry), ReadUint16(entry + 2)}] = ReadUint16(entry + 4);
  }
  combinations_ = std::move(combinations);
  return size;
}

bool KoreanJamoCombiner::Persist(StoragePersisterInterface* persister) const {
  // Checked before the cast below, which would turn 65536 into a count of 0.
  if (persister == nullptr || combinations_.size() > UINT16_MAX) return false;
  const uint16_t count = static_cast<uint16_t>(combinations_.size());
  if (!persister->Append(&count, 2)) return false;
  for (const auto& [pair, combined] : combinations_) {
    const uint16_t entry[3] = {pair.first, pair.second, combined};
    if (!persister->Append(entry, sizeof(entry))) return false;
  }
  const char zeros[8] = {};
  // The fill is at most 7 bytes, so zeros is long enough.
  return persister->Append(zeros, buffer_utils::FillSize(2 + kEntryBytes * count, 8));
}

uint64_t KoreanJamoCombiner::GetSerializedSizeInBytes() const {
  return RecordSize(combinations_.size());
}

bool KoreanJamoCombiner::CombineTwoJamos(uint16_t first, uint16_t second,
                                         uint16_t* combined) const {
  const auto it = combinations_.find({first, second});
  if (it == combinations_.end()) return false;
  *combined = it->second;
  return true;
}

}  // namespace i18n_input::engine::hmm
