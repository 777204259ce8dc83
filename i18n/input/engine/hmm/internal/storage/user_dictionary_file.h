// The header and metadata block of a user dictionary file.
//
// Image (little-endian; every block starts on a multiple of 8):
//   0   u64 checksum, u32 major version, u32 minor version: the CRC-32 of
//       Checksummer(32) over the 8 version bytes as stored;
//   16  the metadata block, by major version:
//         3      u32 length L, a UserDictionaryMetaData message of L bytes,
//                zero fill making 4 + L a multiple of 8;
//         0 - 2  i64 dictionary count, i64 last sync time and, only when
//                both version numbers are non-zero, u64 length N, N bytes
//                of property payload and their fill;
//   M   the underlying mutable dictionary's image and its fill.
// Only major version 3 is written; versions 0 to 2 are read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_FILE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_FILE_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary_metadata.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm::user_dictionary_file {

inline constexpr uint32_t kLatestMajorVersion = 3;
// The version written when none is set.
inline constexpr uint32_t kDefaultMajorVersion = 3;
inline constexpr uint32_t kDefaultMinorVersion = 1;
inline constexpr uint64_t kHeaderSize = sizeof(DataVersionHeader);

// The checksum of a header holding these versions.
uint64_t VersionChecksum(uint32_t major_version, uint32_t minor_version);
// A header with these versions and their checksum.
DataVersionHeader MakeHeader(uint32_t major_version, uint32_t minor_version);
// "major.minor" in decimal; "" for a header without version (checksum 0).
std::string VersionString(const DataVersionHeader& header);
// The header of "major.minor" (two decimal u32 numbers) or, for "", of the
// default version. Anything else logs an error and answers false.
bool ParseVersion(absl::string_view text, DataVersionHeader* header);

// Reads the header at the start of `chunk` and checks its checksum and major
// version; INTERNAL "Empty chunk.", "Failed to read header." or
// "Unsupported header version." otherwise (the last two logged).
absl::Status ReadHeader(const MemoryChunk& chunk, DataVersionHeader* header);

// Reads the metadata block that follows the header, in the layout of the
// header's major version; a legacy block becomes fields 1, 2 and (when not
// empty) 3. On success `*offset` is the start of the underlying image. A
// block that does not fit, fill included, or a message that does not parse
// fails with INTERNAL "Failed to read meta_data.".
absl::Status ReadMetaData(const MemoryChunk& chunk, const DataVersionHeader& header,
                          uint64_t* offset, proto::UserDictionaryMetaData* metadata);

// The bytes WriteHeaderAndMetaData writes.
uint64_t HeaderAndMetaDataSize(const proto::UserDictionaryMetaData& metadata);
// Writes the header and a version-3 metadata block.
bool WriteHeaderAndMetaData(const DataVersionHeader& header,
                            const proto::UserDictionaryMetaData& metadata,
                            StoragePersisterInterface* persister);

}  // namespace i18n_input::engine::hmm::user_dictionary_file

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_FILE_H_
