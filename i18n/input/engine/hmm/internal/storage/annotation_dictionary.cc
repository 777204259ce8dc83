/*
 * Loads key and value records from a memory chunk into a hash map, answers lookups from it and
 * writes the pairs back in the same layout. map_ is null until the first load, and lookups,
 * Persist and the size count read that as an empty dictionary. RecordSize mirrors what Persist
 * writes for one string, so the two must change together.
 */
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_format.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// With its 4-byte length, "ab" takes 6 bytes and 2 of fill, so 8.
uint64_t RecordSize(const std::string& s) {
  return 4 + s.size() + buffer_utils::FillSize(4 + s.size(), 8);
}

}  // namespace

absl::StatusOr<uint64_t> AnnotationDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  if (map_ == nullptr) {
    map_ = std::make_unique<absl::flat_hash_map<std::string, std::string>>();
  } else {
    map_->clear();
  }
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  uint64_t used = 0;
  while (cursor < size) {
    std::string key;
    std::string value;
    if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, 8, &cursor, &key) ||
        !buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, 8, &cursor, &value)) {
      break;
    }
    (*map_)[std::move(key)] = std::move(value);
    // Moves only after a whole pair: a key whose value is cut off has advanced cursor, yet its
    // bytes are not counted.
    used = cursor;
  }
  // A last record without its fill reads up to the end, not beyond.
  return std::min(used, size);
}

absl::optional<std::string> AnnotationDictionary::LookUp(absl::string_view key) const {
  if (map_ == nullptr) return absl::nullopt;
  const auto it = map_->find(key);
  if (it == map_->end()) return absl::nullopt;
  return it->second;
}

bool AnnotationDictionary::Persist(StoragePersisterInterface* persister) const {
  if (map_ == nullptr) return true;
  // A hash map has no fixed order, so the pairs may come out in another order than they were
  // loaded in.
  for (const auto& [key, value] : *map_) {
    if (!buffer_utils::PersistStringAligned(key, 8, persister) ||
        !buffer_utils::PersistStringAligned(value, 8, persister)) {
      return false;
    }
  }
  return true;
}

uint64_t AnnotationDictionary::GetSerializedSizeInBytes() const {
  uint64_t size = 0;
  if (map_ == nullptr) return 0;
  for (const auto& [key, value] : *map_) size += RecordSize(key) + RecordSize(value);
  return size;
}

std::string AnnotationDictionary::RangeLoggingString(const lib::lattice::Range& range) {
  return absl::StrFormat("[%d, %d]", range.start, range.end);
}

REGISTER_DATA_MODEL(AnnotationDictionary, "AnnotationDictionary", "AnnotationDictionary");

}  // namespace i18n_input::engine::hmm
