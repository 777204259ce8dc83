/*
 * Keeps phrases of one fixed length back to back in a single chunk and names each by its byte
 * offset. A table becomes usable through Initialize or a successful Load, which set the valid flag
 * that the other operations depend on. Reading and changing a phrase share one bounds check.
 * Additions go at bytes_in_use_, which must stay equal to the count times the phrase size.
 */
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {

std::string FixedPhraseTable::GetClassName() const { return "FixedPhraseTable"; }

bool FixedPhraseTable::Initialize() {
  if (phrase_size_ == 0) return false;
  valid_ = true;
  count_ = 0;
  bytes_in_use_ = 0;
  return true;
}

uint64_t FixedPhraseTable::Load(const MemoryChunk& chunk) {
  uint64_t cursor = 0;
  uint32_t header[2];  // count, phrase size
  if (!buffer_utils::ReadFromPtrAligned(chunk.GetConstBasePointer(), chunk.GetSize(),
                                        sizeof(header), 8, &cursor, header)) {
    return 0;
  }
  const uint64_t bytes = uint64_t{header[0]} * header[1];
  MemoryChunk data;
  // The last test covers the fill: three phrases of 6 bytes end at 26, but the cursor moves on to
  // 32, so a chunk that stops at 26 is refused.
  if (header[1] == 0 || bytes > UINT32_MAX ||
      !buffer_utils::GetSubMemoryChunkAligned(chunk, bytes, 8, &cursor, &data) ||
      cursor > chunk.GetSize()) {
    return 0;
  }
  valid_ = true;
  count_ = header[0];
  phrase_size_ = header[1];
  data_ = std::move(data);
  bytes_in_use_ = bytes;
  return cursor;
}

bool FixedPhraseTable::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !valid_) return false;
  const uint32_t header[2] = {count_, phrase_size_};
  // Writes the bytes in use rather than the whole chunk, which may have spare capacity at its end.
  return persister->Append(header, sizeof(header)) &&
         buffer_utils::PersistAligned(data_.GetConstBasePointer(), bytes_in_use_, 8, persister);
}

uint64_t FixedPhraseTable::GetSerializedSizeInBytes() const {
  return valid_ ? 8 + bytes_in_use_ + buffer_utils::FillSize(bytes_in_use_, 8) : 0;
}

uint64_t FixedPhraseTable::Size() const { return valid_ ? count_ : 0; }

bool FixedPhraseTable::HoldsPhraseAt(uint32_t offset) const {
  // The zero test must come before the remainder, which would divide by it. The sum is taken in 64
  // bits: offset 4294967292 with size 4 would otherwise wrap to 0 and pass.
  return valid_ && phrase_size_ != 0 && offset % phrase_size_ == 0 &&
         uint64_t{offset} + phrase_size_ <= bytes_in_use_;
}

bool FixedPhraseTable::GetPhrase(uint32_t offset, const char** data, uint32_t* length) const {
  if (!HoldsPhraseAt(offset)) return false;
  if (data != nullptr) *data = data_.GetConstBasePointer() + offset;
  if (length != nullptr) *length = phrase_size_;
  return true;
}

bool FixedPhraseTable::GetMutablePhrase(uint32_t offset, char** data, uint32_t* length) {
  if (!HoldsPhraseAt(offset)) return false;
  if (data != nullptr) {
    // This may move the bytes to the heap, so an address from an earlier GetPhrase may be out of
    // date.
    char* base = data_.GetBasePointer();
    if (base == nullptr) return false;
    *data = base + offset;
  }
  if (length != nullptr) *length = phrase_size_;
  return true;
}

bool FixedPhraseTable::AddPhrase(const char* data, uint32_t length, uint32_t* offset) {
  if (!valid_ || data == nullptr || length != phrase_size_ || phrase_size_ == 0) return false;
  const uint64_t needed = bytes_in_use_ + phrase_size_;
  if (needed > UINT32_MAX) return false;
  if (data_.GetSize() < needed) {
    // A full table of 1000 bytes grows to 1250 for a 6-byte phrase; one of 6 bytes grows to 12,
    // because 1.25 times gives only 7.
    const uint64_t grown = static_cast<uint64_t>(static_cast<double>(data_.GetSize()) * 1.25);
    if (!data_.Resize(std::max(needed, grown))) return false;
  }
  char* base = data_.GetBasePointer();
  if (base == nullptr) return false;
  std::memcpy(base + bytes_in_use_, data, phrase_size_);
  if (offset != nullptr) *offset = static_cast<uint32_t>(bytes_in_use_);
  ++count_;
  bytes_in_use_ = needed;
  return true;
}

}  // namespace engine
}  // namespace i18n_input
