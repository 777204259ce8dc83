// Little-endian integers and bounded regions of the compact FST file's
// sections.
//
// Every stored length or word count is compared with the bytes left in the
// stream before anything is allocated or mapped for it, so that a corrupt
// count ends in a refusal instead of a huge allocation or a mapping past the
// end of the file.
#ifndef SPEECH_PORTABLE_FST_COMPACT_SECTION_IO_H_
#define SPEECH_PORTABLE_FST_COMPACT_SECTION_IO_H_

#include <fst/mapped-file.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include "absl/types/optional.h"

namespace speech {

template <typename T>
void WriteLittleEndian(std::ostream& out, T value) {
  static_assert(std::is_unsigned<T>::value, "unsigned integers only");
  char bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.write(bytes, sizeof(T));
}

// False when the stream ends first.
template <typename T>
bool ReadLittleEndian(std::istream& in, T* value) {
  static_assert(std::is_unsigned<T>::value, "unsigned integers only");
  unsigned char bytes[sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) return false;
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(bytes[i]) << (8 * i);
  *value = v;
  return true;
}

// Bytes from the stream's position to its end; nothing when the stream
// cannot seek (its position is left as it was).
absl::optional<uint64_t> BytesLeft(std::istream& in);

// The next `size` bytes of the stream as a region, memory-mapped from the
// file `source` when `memory_map` is asked and possible, read otherwise.
// Null, with nothing allocated, when fewer bytes are left; a stream that
// cannot seek is read in bounded chunks until `size` bytes have arrived.
std::unique_ptr<fst::MappedFile> MapBounded(std::istream& in, bool memory_map,
                                            const std::string& source, uint64_t size);

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_SECTION_IO_H_
