/*
 * Reads, checks and writes the part of a saved user dictionary that comes before the underlying
 * dictionary's image. A load calls ReadHeader first, because ReadMetaData needs the major version
 * to choose a layout and an offset already past the header. ReadMetaData then moves that offset on
 * to the underlying image. A save goes through WriteHeaderAndMetaData, whose size
 * HeaderAndMetaDataSize must predict with the same fill arithmetic. The functions share no state,
 * and the readers assign their outputs only once every check has passed, so a failed read leaves
 * the caller's values as they were.
 */
#include "i18n/input/engine/hmm/internal/storage/user_dictionary_file.h"

#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "crc/checksummer.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm::user_dictionary_file {
namespace {

constexpr int kAlignment = 8;

absl::Status MetaDataError() { return absl::InternalError("Failed to read meta_data."); }

// Whether `n` bytes and their fill lie in the chunk after `offset`.
bool FitsWithFill(const MemoryChunk& chunk, uint64_t offset, uint64_t n) {
  // Compares by subtraction because n can be a 64-bit length taken from the file: with offset 40
  // and n = 2^64 - 8, offset + n would wrap to 32 and seem to fit.
  const uint64_t size = chunk.GetSize();
  if (offset > size || n > size - offset) return false;
  return buffer_utils::FillSize(n, kAlignment) <= size - offset - n;
}

absl::Status ReadLegacyMetaData(const MemoryChunk& chunk, const DataVersionHeader& header,
                                uint64_t* offset, proto::UserDictionaryMetaData* metadata) {
  const char* bytes = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  // Works on a copy so that a failure halfway through does not move the caller's offset.
  uint64_t cursor = *offset;
  int64_t dictionary_count = 0;
  int64_t last_sync_time = 0;
  if (!buffer_utils::ReadFromPtr(bytes, size, 8, &cursor, &dictionary_count) ||
      !buffer_utils::ReadFromPtr(bytes, size, 8, &cursor, &last_sync_time)) {
    LOG(ERROR) << "Failed to load meta data for user dictionary.";
    return MetaDataError();
  }
  std::string property_payload;
  // Versions such as 1.0 or 0.2 end after the two counters, so the underlying image starts at 16 +
  // 16 = 32. Reading a length there would consume the image's first bytes.
  if (header.major_version != 0 && header.minor_version != 0) {
    uint64_t length = 0;
    if (!buffer_utils::ReadFromPtr(bytes, size, 8, &cursor, &length) ||
        !FitsWithFill(chunk, cursor, length)) {
      LOG(ERROR) << "Failed to load property payload for user dictionary.";
      return MetaDataError();
    }
    property_payload.assign(bytes + cursor, length);
    // The fill can be computed from the length alone because the cursor is already a multiple of 8
    // here. For version 1.1 and a 5-byte payload, it goes from 40 to 40 + 5 + 3 = 48.
    cursor += length + buffer_utils::FillSize(length, kAlignment);
  }
  metadata->Clear();
  metadata->set_dictionary_count(dictionary_count);
  metadata->set_last_sync_time(last_sync_time);
  if (!property_payload.empty()) metadata->set_property_payload(std::move(property_payload));
  *offset = cursor;
  return absl::OkStatus();
}

}  // namespace

uint64_t VersionChecksum(uint32_t major_version, uint32_t minor_version) {
  uint8_t bytes[8];
  // The bytes are copied in memory order, major before minor, to match the header as stored.
  // Swapping them would change the checksum and make existing files unreadable.
  std::memcpy(bytes, &major_version, 4);
  std::memcpy(bytes + 4, &minor_version, 4);
  Checksummer checksummer(32);
  checksummer.Extend(bytes, sizeof(bytes));
  return checksummer.lo;
}

DataVersionHeader MakeHeader(uint32_t major_version, uint32_t minor_version) {
  DataVersionHeader header;
  header.checksum = VersionChecksum(major_version, minor_version);
  header.major_version = major_version;
  header.minor_version = minor_version;
  return header;
}

std::string VersionString(const DataVersionHeader& header) {
  // A zero checksum is the only sign of an unset version; the version numbers are not consulted.
  if (header.checksum == 0) return "";
  return absl::StrCat(header.major_version, ".", header.minor_version);
}

bool ParseVersion(absl::string_view text, DataVersionHeader* header) {
  if (text.empty()) {
    *header = MakeHeader(kDefaultMajorVersion, kDefaultMinorVersion);
    return true;
  }
  const std::vector<absl::string_view> pieces = absl::StrSplit(text, '.');
  uint32_t major_version = 0;
  uint32_t minor_version = 0;
  // Rejects "3", "3.1.2", "3." and numbers beyond 32 bits. The major version is not compared with
  // the latest one here, so "7.0" parses although ReadHeader would refuse it.
  if (pieces.size() != 2 || !absl::SimpleAtoi(pieces[0], &major_version) ||
      !absl::SimpleAtoi(pieces[1], &minor_version)) {
    LOG(ERROR) << "Unsupported version format. Expect '[major version].[minor version]' but get "
               << text;
    return false;
  }
  *header = MakeHeader(major_version, minor_version);
  return true;
}

absl::Status ReadHeader(const MemoryChunk& chunk, DataVersionHeader* header) {
  if (chunk.GetSize() == 0) return absl::InternalError("Empty chunk.");
  uint64_t cursor = 0;
  DataVersionHeader read;
  // Fills the struct straight from the file bytes, so its field order and size are part of the
  // file format.
  if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), kHeaderSize,
                                 &cursor, &read)) {
    LOG(ERROR) << "Failed to read header.";
    return absl::InternalError("Failed to read header.");
  }
  const uint64_t expected = VersionChecksum(read.major_version, read.minor_version);
  // Only the major version has an upper limit; a 3.9 header with a matching checksum is accepted.
  if (read.checksum != expected || read.major_version > kLatestMajorVersion) {
    LOG(ERROR) << "The header versions are unsupported."
               << "major: " << read.major_version
               << " vs. latest supported: " << kLatestMajorVersion
               << ", checksum: " << read.checksum << " vs. expected: " << expected;
    return absl::InternalError("Unsupported header version.");
  }
  *header = read;
  return absl::OkStatus();
}

absl::Status ReadMetaData(const MemoryChunk& chunk, const DataVersionHeader& header,
                          uint64_t* offset, proto::UserDictionaryMetaData* metadata) {
  if (header.major_version < 3) return ReadLegacyMetaData(chunk, header, offset, metadata);
  const char* bytes = chunk.GetConstBasePointer();
  uint64_t cursor = *offset;
  uint32_t length = 0;
  // The fill counts the 4-byte prefix too, so the check starts at the block's offset, not at the
  // cursor. The INT32_MAX limit keeps the later cast to int from going negative.
  if (!buffer_utils::ReadFromPtr(bytes, chunk.GetSize(), 4, &cursor, &length) ||
      length > static_cast<uint32_t>(INT32_MAX) ||
      !FitsWithFill(chunk, *offset, uint64_t{4} + length)) {
    return MetaDataError();
  }
  // Parses into a temporary because a failed parse can leave a message partly filled.
  proto::UserDictionaryMetaData parsed;
  if (!parsed.ParseFromArray(bytes + cursor, static_cast<int>(length))) return MetaDataError();
  *metadata = std::move(parsed);
  *offset += 4 + uint64_t{length} + buffer_utils::FillSize(4 + uint64_t{length}, kAlignment);
  return absl::OkStatus();
}

uint64_t HeaderAndMetaDataSize(const proto::UserDictionaryMetaData& metadata) {
  // Must agree with the offset step in ReadMetaData: a 10-byte message gives a block of 14 and a
  // fill of 2, so 32 bytes with the header.
  const uint64_t block = 4 + metadata.ByteSizeLong();
  return kHeaderSize + block + buffer_utils::FillSize(block, kAlignment);
}

bool WriteHeaderAndMetaData(const DataVersionHeader& header,
                            const proto::UserDictionaryMetaData& metadata,
                            StoragePersisterInterface* persister) {
  // A failed header write skips the metadata, but a metadata failure leaves the header already
  // appended.
  return persister->Append(&header, kHeaderSize) &&
         buffer_utils::PersistStringAligned(metadata.SerializeAsString(), kAlignment, persister);
}

}  // namespace i18n_input::engine::hmm::user_dictionary_file
