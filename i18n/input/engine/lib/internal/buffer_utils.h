// Readers and writers of the records that every input-engine model file is
// made of.
//
// Integers are little-endian; string lengths are 4 bytes, block lengths 8.
// Each record is followed by zero bytes up to the next multiple of the
// alignment A (1 to 8; every model file uses 8), computed from the record's
// own length: FillSize(L, A) = (A - L mod A) mod A.
//
// Readers walk a cursor, a byte offset from the start of the buffer or chunk;
// the bytes remaining are the total size minus the cursor (none when the
// cursor is at or beyond the end). Every length read from the bytes is
// checked against what remains, in 64 bits, before anything is read; a
// reader never reads outside the buffer. On false the caller abandons the
// load. The fill after a record is skipped without being required to lie
// inside the buffer, except by the type-name reader; a cursor that lands
// beyond the end leaves nothing for the next read. Strings are appended to.
//
// Writers stop at the first failed append and return false; what was
// appended before stays in the sink.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_BUFFER_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_BUFFER_UTILS_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are read and written in host order, which must be little-endian");

namespace i18n_input {
namespace engine {
namespace buffer_utils {

// The zero bytes of every fill.
extern const char kEmptyBuf[8];
// The longest type name a type-name record may hold.
inline constexpr uint32_t kMaxTypeNameLength = 128;

// Zero bytes after a record of `length` bytes. `alignment` lies in 1 to 8
// (a fatal check otherwise: alignments are constants of the code).
uint64_t FillSize(uint64_t length, int alignment);

// Copies n bytes from source + cursor; cursor += n.
bool ReadFromPtr(const void* source, uint64_t total_size, uint64_t n, uint64_t* cursor,
                 void* destination);
// The same, then skips the fill of n.
bool ReadFromPtrAligned(const void* source, uint64_t total_size, uint64_t n, int alignment,
                        uint64_t* cursor, void* destination);

// A u32 length L and L bytes, no fill.
bool ReadStringFromPtrWithLengthHeader(const void* source, uint64_t total_size, uint64_t* cursor,
                                       std::string* out);
// A u32 length L, L bytes, and the fill of 4 + L.
bool ReadStringFromPtrWithLengthHeaderAligned(const void* source, uint64_t total_size,
                                              int alignment, uint64_t* cursor, std::string* out);
// An aligned string record naming a class: L at most 128, the fill inside
// the buffer, every byte below 0x80. A byte of 0x80 or above empties `out`.
bool ReadTypeNameFromPtrWithLengthHeaderAligned(const void* source, uint64_t total_size,
                                                int alignment, uint64_t* cursor, std::string* out);

// Copies n bytes to destination + cursor; cursor += n.
bool WriteToPtr(const void* source, uint64_t n, uint64_t total_size, uint64_t* cursor,
                void* destination);

// `out` becomes the window [cursor, cursor + n) of the chunk (an empty
// handle for n = 0); cursor += n.
bool GetSubMemoryChunk(const MemoryChunk& chunk, uint64_t n, uint64_t* cursor, MemoryChunk* out);
// The same, then skips the fill of n.
bool GetSubMemoryChunkAligned(const MemoryChunk& chunk, uint64_t n, int alignment, uint64_t* cursor,
                              MemoryChunk* out);
// A u64 length L, the fill of 8, L bytes (the window) and their fill. A
// failure may leave the cursor past the length.
bool GetSubMemoryChunkWithLengthHeaderAligned(const MemoryChunk& chunk, int alignment,
                                              uint64_t* cursor, MemoryChunk* out);

// n bytes and their fill.
bool PersistAligned(const void* data, uint64_t n, int alignment,
                    StoragePersisterInterface* persister);
// A u32 length, the bytes and the fill of 4 + length; false for a string of
// 2^32 bytes or more.
bool PersistStringAligned(absl::string_view s, int alignment, StoragePersisterInterface* persister);
// The chunk's bytes and their fill.
bool PersistMemoryChunkAligned(const MemoryChunk& chunk, int alignment,
                               StoragePersisterInterface* persister);
// A u64 size, the fill of 8, then the chunk's bytes and their fill.
bool PersistMemoryChunkWith8BytesLengthHeaderAligned(const MemoryChunk& chunk, int alignment,
                                                     StoragePersisterInterface* persister);

}  // namespace buffer_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_BUFFER_UTILS_H_
