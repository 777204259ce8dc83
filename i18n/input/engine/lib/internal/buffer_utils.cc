/*
 * Reads and writes padded records by moving a cursor over a buffer or by appending to a persister.
 * The readers build on one bounds-checked copy, and the chunk readers hand out windows in place of
 * copies. Each aligned form adds the fill that follows from the record's length, so writer and
 * reader agree on where the next record starts. Callers pass the same cursor from one read to the
 * next and stop at the first false.
 */
#include "i18n/input/engine/lib/internal/buffer_utils.h"

#include <glog/logging.h>

#include <cstring>

namespace i18n_input {
namespace engine {
namespace buffer_utils {
namespace {

// A cursor may lie beyond the end after a fill was skipped; a plain subtraction would then wrap to
// a huge count.
uint64_t Remaining(uint64_t total_size, uint64_t cursor) {
  return cursor < total_size ? total_size - cursor : 0;
}

// The cursor has already moved past the four bytes when the length turns out too large, so the
// caller passes a copy of its own.
bool ReadLength32(const void* source, uint64_t total_size, uint64_t* cursor, uint32_t* length) {
  return ReadFromPtr(source, total_size, sizeof(*length), cursor, length) &&
         *length <= Remaining(total_size, *cursor);
}

// A fill is at most 7 bytes, so the 8 zero bytes of the buffer always cover it.
bool AppendFill(uint64_t length, int alignment, StoragePersisterInterface* persister) {
  return persister->Append(kEmptyBuf, FillSize(length, alignment));
}

}  // namespace

const char kEmptyBuf[8] = {};

uint64_t FillSize(uint64_t length, int alignment) {
  CHECK(alignment >= 1 && alignment <= 8) << "unsupported alignment " << alignment;
  const uint64_t a = static_cast<uint64_t>(alignment);
  // The outer remainder turns a full step into none: length 13 at alignment 8 gives 3, and length
  // 16 gives 8 % 8 = 0.
  return (a - length % a) % a;
}

bool ReadFromPtr(const void* source, uint64_t total_size, uint64_t n, uint64_t* cursor,
                 void* destination) {
  // Compares n with what remains in place of adding it to the cursor, as that sum could wrap for a
  // length read from damaged data.
  if (n > Remaining(total_size, *cursor)) return false;
  // An empty read skips the copy, because memcpy does not allow null pointers even for zero bytes.
  if (n > 0) std::memcpy(destination, static_cast<const char*>(source) + *cursor, n);
  *cursor += n;
  return true;
}

bool ReadFromPtrAligned(const void* source, uint64_t total_size, uint64_t n, int alignment,
                        uint64_t* cursor, void* destination) {
  const uint64_t fill = FillSize(n, alignment);
  if (!ReadFromPtr(source, total_size, n, cursor, destination)) return false;
  *cursor += fill;
  return true;
}

bool ReadStringFromPtrWithLengthHeader(const void* source, uint64_t total_size, uint64_t* cursor,
                                       std::string* out) {
  // Works on a copy of the cursor, so a failed read leaves both the cursor and the string
  // unchanged.
  uint64_t at = *cursor;
  uint32_t length = 0;
  if (!ReadLength32(source, total_size, &at, &length)) return false;
  out->append(static_cast<const char*>(source) + at, length);
  *cursor = at + length;
  return true;
}

bool ReadStringFromPtrWithLengthHeaderAligned(const void* source, uint64_t total_size,
                                              int alignment, uint64_t* cursor, std::string* out) {
  const uint64_t start = *cursor;
  if (!ReadStringFromPtrWithLengthHeader(source, total_size, cursor, out)) return false;
  *cursor += FillSize(*cursor - start, alignment);
  return true;
}

bool ReadTypeNameFromPtrWithLengthHeaderAligned(const void* source, uint64_t total_size,
                                                int alignment, uint64_t* cursor, std::string* out) {
  uint64_t at = *cursor;
  uint32_t length = 0;
  if (!ReadFromPtr(source, total_size, sizeof(length), &at, &length) ||
      length > kMaxTypeNameLength) {
    return false;
  }
  const uint64_t record = sizeof(length) + length;
  // The limit on the length keeps this sum small, so it cannot overflow. A name of 5 bytes needs 9
  // + 7 = 16 bytes to remain.
  if (record + FillSize(record, alignment) > Remaining(total_size, *cursor)) return false;
  const char* name = static_cast<const char*>(source) + at;
  // All bytes are tested before any is appended. A rejected byte also clears what the string held
  // before the call, while the earlier failures leave it alone.
  for (uint32_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(name[i]) >= 0x80) {
      out->clear();
      return false;
    }
  }
  out->append(name, length);
  *cursor += record + FillSize(record, alignment);
  return true;
}

bool WriteToPtr(const void* source, uint64_t n, uint64_t total_size, uint64_t* cursor,
                void* destination) {
  if (n > Remaining(total_size, *cursor)) return false;
  if (n > 0) std::memcpy(static_cast<char*>(destination) + *cursor, source, n);
  *cursor += n;
  return true;
}

bool GetSubMemoryChunk(const MemoryChunk& chunk, uint64_t n, uint64_t* cursor, MemoryChunk* out) {
  if (n > Remaining(chunk.GetSize(), *cursor)) return false;
  // An empty window is set directly and not asked of the chunk; it still succeeds and leaves the
  // cursor where it was.
  if (n == 0) {
    out->Free();
  } else if (!chunk.GetSubChunk(*cursor, n, out)) {
    return false;
  }
  *cursor += n;
  return true;
}

bool GetSubMemoryChunkAligned(const MemoryChunk& chunk, uint64_t n, int alignment, uint64_t* cursor,
                              MemoryChunk* out) {
  // Taken before the read, so an alignment outside 1 to 8 stops the program before the cursor
  // moves.
  const uint64_t fill = FillSize(n, alignment);
  if (!GetSubMemoryChunk(chunk, n, cursor, out)) return false;
  *cursor += fill;
  return true;
}

bool GetSubMemoryChunkWithLengthHeaderAligned(const MemoryChunk& chunk, int alignment,
                                              uint64_t* cursor, MemoryChunk* out) {
  uint64_t length = 0;
  if (!ReadFromPtrAligned(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(length), alignment,
                          cursor, &length)) {
    return false;
  }
  // The length is checked against the bytes left after the header, so a huge value fails without a
  // window being made.
  return GetSubMemoryChunkAligned(chunk, length, alignment, cursor, out);
}

bool PersistAligned(const void* data, uint64_t n, int alignment,
                    StoragePersisterInterface* persister) {
  // Evaluation stops at the first false, so the fill is not appended after data that failed.
  return persister != nullptr && persister->Append(data, n) && AppendFill(n, alignment, persister);
}

bool PersistStringAligned(absl::string_view s, int alignment,
                          StoragePersisterInterface* persister) {
  // The length is stored in 4 bytes; a longer string would have it cut short by the cast below.
  if (persister == nullptr || s.size() > UINT32_MAX) return false;
  const uint32_t length = static_cast<uint32_t>(s.size());
  return persister->Append(&length, sizeof(length)) && persister->Append(s.data(), s.size()) &&
         AppendFill(sizeof(length) + s.size(), alignment, persister);
}

bool PersistMemoryChunkAligned(const MemoryChunk& chunk, int alignment,
                               StoragePersisterInterface* persister) {
  return PersistAligned(chunk.GetConstBasePointer(), chunk.GetSize(), alignment, persister);
}

bool PersistMemoryChunkWith8BytesLengthHeaderAligned(const MemoryChunk& chunk, int alignment,
                                                     StoragePersisterInterface* persister) {
  const uint64_t size = chunk.GetSize();
  // The size and the bytes are filled separately. At alignment 8 the size needs no fill, so a
  // chunk of 10 bytes takes 8 + 10 + 6 = 24.
  return PersistAligned(&size, sizeof(size), alignment, persister) &&
         PersistMemoryChunkAligned(chunk, alignment, persister);
}

}  // namespace buffer_utils
}  // namespace engine
}  // namespace i18n_input
