/*
 * Pins the byte layout and the failure behaviour of the front part of a user dictionary file: a
 * 16-byte version header, then a metadata block whose layout depends on the major version. Tests
 * build images as strings, with the writer helpers or by damaging a good image, wrap them in a
 * MemoryChunk and hand them to the parsing functions. ReadHeader has to come before ReadMetaData,
 * because the parsed header selects the block's layout and the caller's offset starts just past
 * it. Failures are checked by status text and mostly by the logged error too.
 */
#include "i18n/input/engine/hmm/internal/storage/user_dictionary_file.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/testing/user_dictionary_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm::user_dictionary_file {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using user_dictionary_writer::Header;
using user_dictionary_writer::LegacyMetaData;

// The length 16 is passed explicitly because the bytes contain zeros, at which construction from a
// plain C string would stop.
const std::string kHeader31("\x96\xA4\xCB\xA7\0\0\0\0\x03\0\0\0\x01\0\0\0", 16);

TEST(UserDictionaryFileTest, HeaderAndMetaDataGoldenBytes) {
  // The checksum is a fixed part of the format, so it is compared with a literal: 0xA7CBA496
  // stored low byte first gives the opening bytes 96 A4 CB A7 of kHeader31.
  EXPECT_EQ(VersionChecksum(3, 1), 0xA7CBA496u);
  EXPECT_EQ(Header(3, 1), kHeader31);

  proto::UserDictionaryMetaData metadata;
  metadata.set_dictionary_count(0);
  metadata.set_last_sync_time(0);
  metadata.set_with_payload_encoder(true);
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  ASSERT_TRUE(WriteHeaderAndMetaData(MakeHeader(3, 1), metadata, &persister));
  // The block is a 4-byte length of 6, the six bytes of the serialized message, and six zero bytes
  // that bring 10 up to 16, a multiple of 8.
  EXPECT_EQ(Bytes(written),
            kHeader31 + std::string("\x06\0\0\0\x08\0\x10\0\x20\x01\0\0\0\0\0\0", 16));
  // The size is predicted from the metadata alone and has to agree with what was written, here 16
  // + 16 = 32 bytes.
  EXPECT_EQ(HeaderAndMetaDataSize(metadata), written.GetSize());
}

TEST(UserDictionaryFileTest, Versions) {
  const struct {
    std::string text;
    bool ok;
    // Text expected back from VersionString, used when ok is true. Empty input parses as the
    // default 3.1, and 4294967295 is the largest part that fits 32 bits, so 4294967296 is refused.
    std::string version;
  } cases[] = {
      {"", true, "3.1"},         {"2.5", true, "2.5"},         {"0.0", true, "0.0"},
      {"4294967295.7", true, "4294967295.7"},
      {"3", false, ""},          {"3.1.0", false, ""},         {"a.1", false, ""},
      {".1", false, ""},         {"1.", false, ""},            {"-1.0", false, ""},
      {"4294967296.0", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tools::LogCapture log;
    DataVersionHeader header;
    EXPECT_EQ(ParseVersion(c.text, &header), c.ok);
    if (c.ok) {
      EXPECT_EQ(VersionString(header), c.version);
      EXPECT_EQ(header.checksum, VersionChecksum(header.major_version, header.minor_version));
    } else {
      EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                               "Unsupported version format. Expect '[major version].[minor "
                               "version]' but get " + c.text));
    }
  }
  // A header that was never filled in prints as the empty string and not as 0.0, which is a
  // version of its own in the table above.
  EXPECT_EQ(VersionString(DataVersionHeader()), "");
}

TEST(UserDictionaryFileTest, HeaderChecks) {
  std::string major_byte = kHeader31;
  // Byte 8 is the low byte of the major version. Turning 3 into 2 leaves the stored checksum of
  // 3.1 in place, so it no longer matches the one computed for 2.1.
  major_byte[8] = 2;
  std::string upper_checksum = kHeader31;
  // Byte 7 is the top byte of the 64-bit checksum. The low half still matches, so this case fails
  // only if all eight bytes are compared.
  upper_checksum[7] = 1;
  std::string minor_byte = kHeader31;
  minor_byte[15] = 1;
  const struct {
    std::string bytes;
    // An empty status means that the header must be accepted; an empty log means that no message
    // is looked for.
    std::string status;
    std::string log;
  } cases[] = {
      {kHeader31 + "rest", "", ""},
      {Header(0, 0), "", ""},
      {"", "Empty chunk.", ""},
      {kHeader31.substr(0, 15), "Failed to read header.", "Failed to read header."},
      {major_byte, "Unsupported header version.",
       "The header versions are unsupported.major: 2 vs. latest supported: 3, checksum: " +
           std::to_string(0xA7CBA496u) + " vs. expected: " +
           std::to_string(VersionChecksum(2, 1))},
      {upper_checksum, "Unsupported header version.",
       "checksum: " + std::to_string(0x01000000A7CBA496u) +
           " vs. expected: " + std::to_string(0xA7CBA496u)},
      {minor_byte, "Unsupported header version.", "The header versions are unsupported."},
      {Header(4, 0), "Unsupported header version.", "major: 4 vs. latest supported: 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    tools::LogCapture log;
    DataVersionHeader header;
    const absl::Status status = ReadHeader(ChunkOf(c.bytes), &header);
    if (c.status.empty()) {
      ASSERT_TRUE(status.ok()) << status;
      // The struct must hold the same 16 bytes as the file, so its field order, widths and lack of
      // padding are part of the format.
      EXPECT_EQ(Bytes(ChunkOf(c.bytes)).substr(0, 16),
                std::string(reinterpret_cast<const char*>(&header), 16));
    } else {
      EXPECT_EQ(status, absl::InternalError(c.status));
    }
    if (!c.log.empty()) {
      EXPECT_GT(log.Count(google::GLOG_ERROR, c.log), 0);
    }
  }
}

TEST(UserDictionaryFileTest, MetaDataOfEveryVersion) {
  proto::UserDictionaryMetaData written;
  written.set_dictionary_count(12);
  written.set_property_payload("props");
  // An unknown field (number 9, varint 5) survives a read.
  const std::string with_unknown = written.SerializeAsString() + "\x48\x05";
  // A version 3 block is a 4-byte length, the message, and fill computed over both together,
  // because the length field counts towards the alignment.
  const std::string v3_block = chunk_bytes::Le32(with_unknown.size()) + with_unknown +
                               user_dictionary_writer::Fill(4 + with_unknown.size());
  // Ends count from the start of the chunk. For 2.1 with "props" that is 16 for the header, 16 for
  // the two numbers, 8 for the payload length and 5 for the payload, 45 in all, rounded up to 48.
  // In 2.0 and 0.1 the payload is not read, so the end is 32.
  const struct {
    uint32_t major, minor;
    std::string block;
    // Expected end of the block; 0 for a failure.
    uint64_t end;
    int64_t count, sync;
    std::string payload;
    std::string log;
  } cases[] = {
      {2, 0, LegacyMetaData(2, 0, 7, 8, "ignored"), 32, 7, 8, "", ""},
      {0, 1, LegacyMetaData(0, 1, 7, 8, "ignored"), 32, 7, 8, "", ""},
      {2, 1, LegacyMetaData(2, 1, 7, 8, "props"), 48, 7, 8, "props", ""},
      {1, 3, LegacyMetaData(1, 3, -1, 9, ""), 40, -1, 9, "", ""},
      {3, 1, v3_block, 16 + v3_block.size(), 12, 0, "props", ""},
      // Truncations and damage.
      {2, 0, LegacyMetaData(2, 0, 7, 8, "").substr(0, 15), 0, 0, 0, "",
       "Failed to load meta data for user dictionary."},
      {2, 1, LegacyMetaData(2, 1, 7, 8, "props").substr(0, 30), 0, 0, 0, "",
       "Failed to load property payload for user dictionary."},
      // The payload's fill is missing.
      {2, 1, LegacyMetaData(2, 1, 7, 8, "props").substr(0, 29), 0, 0, 0, "",
       "Failed to load property payload for user dictionary."},
      {2, 1, LegacyMetaData(2, 1, 7, 8, "").substr(0, 16) + chunk_bytes::Le64(~uint64_t{0}), 0,
       0, 0, "", "Failed to load property payload for user dictionary."},
      {3, 1, v3_block.substr(0, v3_block.size() - 1), 0, 0, 0, "", ""},
      {3, 1, chunk_bytes::Le32(0xFFFFFFF0u) + "abcd", 0, 0, 0, "", ""},
      {3, 1, std::string("\x02\0\0\0\x08\x80\0\0", 8), 0, 0, 0, "", ""},
      {3, 1, "\x01", 0, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " " +
                 std::to_string(c.block.size()));
    tools::LogCapture log;
    const MemoryChunk chunk = ChunkOf(Header(c.major, c.minor) + c.block);
    DataVersionHeader header;
    ASSERT_TRUE(ReadHeader(chunk, &header).ok());
    proto::UserDictionaryMetaData metadata;
    // The preset 77 shows whether the message was touched: a failed read must leave it, and a
    // successful one must replace it even where the file holds no sync time.
    metadata.set_last_sync_time(77);
    uint64_t offset = kHeaderSize;
    const absl::Status status = ReadMetaData(chunk, header, &offset, &metadata);
    if (c.end == 0) {
      EXPECT_EQ(status, absl::InternalError("Failed to read meta_data."));
      // On failure the offset stays at the header's end; a caller never sees a half-advanced
      // position.
      EXPECT_EQ(offset, kHeaderSize);
      EXPECT_EQ(metadata.last_sync_time(), 77);
      if (!c.log.empty()) {
        EXPECT_GT(log.Count(google::GLOG_ERROR, c.log), 0);
      }
      continue;
    }
    ASSERT_TRUE(status.ok()) << status;
    EXPECT_EQ(offset, c.end);
    EXPECT_EQ(metadata.dictionary_count(), c.count);
    EXPECT_EQ(metadata.last_sync_time(), c.sync);
    // An empty legacy payload is left unset and not stored as an empty string, so presence follows
    // the content.
    EXPECT_EQ(metadata.has_property_payload(), !c.payload.empty());
    EXPECT_EQ(metadata.property_payload(), c.payload);
    EXPECT_FALSE(metadata.has_with_payload_encoder());
    // Legacy blocks hold both numbers at fixed places, so both fields are set even when zero.
    // Version 3 must give back its message byte for byte, unknown field included.
    if (c.major < 3) {
      EXPECT_TRUE(metadata.has_dictionary_count() && metadata.has_last_sync_time());
    } else {
      EXPECT_EQ(metadata.SerializeAsString(), with_unknown);
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::user_dictionary_file
