/*
 * Checks the byte layout of padded, length-prefixed records and the bounds checks made when they
 * are read back. Writers run against a persister that fills a memory chunk, then against one that
 * fails after a set number of appends, and last against none. Readers run over hand-built buffers
 * with a cursor that must pass the record on success and stay put on failure. Expected bytes are
 * put together from little-endian helpers instead of the writers, so an error shared by a writer
 * and its reader would still show.
 */
#include "i18n/input/engine/lib/internal/buffer_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace buffer_utils {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;

// Accepts a given number of appends, then fails every one.
class FailingPersister : public StoragePersisterInterface {
 public:
  explicit FailingPersister(int appends) : left_(appends) {}
  bool Append(const void* data, uint64_t length) override {
    // The count is tested before it drops: with 1 append allowed, the first call sees 1 and is
    // accepted, the second sees 0 and is refused. Refused data does not reach `written`.
    if (left_-- <= 0) return false;
    written.append(static_cast<const char*>(data), length);
    return true;
  }
  bool Flush() override { return true; }
  bool Close() override { return true; }
  std::string written;

 private:
  int left_;
};

TEST(BufferUtilsTest, FillSize) {
  struct Case {
    uint64_t length;
    int alignment;
    uint64_t fill;
  };
  // The fill is the distance to the next multiple of the alignment: 13 at 4 needs 3 to reach 16.
  // UINT64_MAX leaves 7 modulo 8 and so needs 1, although the padded length itself would wrap to
  // 0.
  for (const Case& c : {Case{0, 8, 0}, Case{1, 8, 7}, Case{8, 8, 0}, Case{9, 8, 7}, Case{13, 4, 3},
                        Case{5, 1, 0}, Case{UINT64_MAX, 8, 1}}) {
    EXPECT_EQ(FillSize(c.length, c.alignment), c.fill) << c.length << " " << c.alignment;
  }
}

TEST(BufferUtilsTest, WritersLayOutRecords) {
  struct Case {
    const char* name;
    // One signature for all writers, so that the same record can go to a working persister, a
    // failing one and a null one.
    std::function<bool(StoragePersisterInterface*)> write;
    std::string bytes;
  };
  const MemoryChunk abc = ChunkOf("abc");
  // Strings carry a 4-byte length and blocks an 8-byte one, and the fill counts the length too: 4
  // + 5 = 9 bytes take 7 more to reach 16, while 4 + 4 = 8 take none. An empty string therefore
  // still takes 8 bytes, but an empty block is its length alone.
  const Case cases[] = {
      {"string of 4", [](auto* p) { return PersistStringAligned("abcd", 8, p); }, Le32(4) + "abcd"},
      {"string of 5", [](auto* p) { return PersistStringAligned("abcde", 8, p); },
       Le32(5) + "abcde" + std::string(7, '\0')},
      {"string of 0", [](auto* p) { return PersistStringAligned("", 8, p); },
       Le32(0) + std::string(4, '\0')},
      {"string at 4", [](auto* p) { return PersistStringAligned("ab", 4, p); },
       Le32(2) + "ab" + std::string(2, '\0')},
      {"raw block", [](auto* p) { return PersistAligned("xyz", 3, 8, p); },
       "xyz" + std::string(5, '\0')},
      {"chunk", [&abc](auto* p) { return PersistMemoryChunkAligned(abc, 8, p); },
       "abc" + std::string(5, '\0')},
      {"block with length",
       [&abc](auto* p) { return PersistMemoryChunkWith8BytesLengthHeaderAligned(abc, 8, p); },
       Le64(3) + "abc" + std::string(5, '\0')},
      {"empty block with length",
       [](auto* p) { return PersistMemoryChunkWith8BytesLengthHeaderAligned(MemoryChunk(), 8, p); },
       Le64(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryChunk chunk;
    MemoryChunkStoragePersister persister(&chunk);
    ASSERT_TRUE(c.write(&persister));
    EXPECT_EQ(Bytes(chunk), c.bytes);
    // Each append that fails stops the writer; what came before stays.
    for (int appends = 0; appends < 3; ++appends) {
      // A writer that needs no more appends than allowed succeeds, so only failed runs are
      // compared. What they wrote must be a prefix of the full record.
      FailingPersister failing(appends);
      if (!c.write(&failing)) {
        EXPECT_EQ(failing.written, c.bytes.substr(0, failing.written.size()));
      }
    }
    EXPECT_FALSE(c.write(nullptr));
  }
}

TEST(BufferUtilsTest, RawReadsStayInsideTheBuffer) {
  const std::string buffer = "0123456789";
  char out[16] = {};
  uint64_t cursor = 0;
  // Three bytes are copied but the cursor moves by 8, over the fill as well.
  EXPECT_TRUE(ReadFromPtrAligned(buffer.data(), buffer.size(), 3, 8, &cursor, out));
  EXPECT_EQ(std::string(out, 3), "012");
  EXPECT_EQ(cursor, 8u);
  // Only bytes 8 and 9 remain, so a read of 3 is refused without moving the cursor.
  EXPECT_FALSE(ReadFromPtr(buffer.data(), buffer.size(), 3, &cursor, out));
  EXPECT_EQ(cursor, 8u);
  EXPECT_TRUE(ReadFromPtrAligned(buffer.data(), buffer.size(), 2, 8, &cursor, out));
  EXPECT_EQ(cursor, 16u);  // the fill lies beyond the end: nothing remains
  EXPECT_FALSE(ReadFromPtr(buffer.data(), buffer.size(), 1, &cursor, out));
  // The cursor stands at 16 in a buffer of 10. The bounds check has to take that as nothing
  // remaining, since 10 - 16 in unsigned arithmetic would be a huge number; a read of 0 bytes
  // still succeeds.
  EXPECT_TRUE(ReadFromPtr(buffer.data(), buffer.size(), 0, &cursor, out));
  cursor = 2;
  // 2 + UINT64_MAX wraps to 1, which would pass a test of cursor + length against the size. The
  // length has to be compared with the 8 bytes that remain.
  EXPECT_FALSE(ReadFromPtr(buffer.data(), buffer.size(), UINT64_MAX, &cursor, out));

  char target[4] = {};
  cursor = 1;
  EXPECT_TRUE(WriteToPtr("ab", 2, sizeof(target), &cursor, target));
  EXPECT_EQ(cursor, 3u);
  // One byte of room is left for two: nothing may be written, so the last byte of `target` is
  // still zero below.
  EXPECT_FALSE(WriteToPtr("ab", 2, sizeof(target), &cursor, target));
  EXPECT_EQ(std::string(target, 4), std::string("\0ab\0", 4));
}

TEST(BufferUtilsTest, StringRecordsAreCheckedAgainstWhatRemains) {
  struct Case {
    const char* name;
    std::string bytes;
    bool aligned;
    bool ok;
    const char* value;
    uint64_t cursor_after;
  };
  // With its fill cut off, a plain string still reads: 4 + 5 = 9 bytes are there and the cursor
  // goes to 16, past the end. Type name records refuse that shape in the next test. The huge
  // length would wrap to 3 if the 4 header bytes were added in 32 bits.
  const Case cases[] = {
      {"plain", Le32(3) + "abcXX", false, true, "abc", 7},
      {"aligned", Le32(3) + "abc" + std::string(1, '\0'), true, true, "abc", 8},
      {"aligned, fill cut off", Le32(5) + "abcde", true, true, "abcde", 16},
      {"length past the end", Le32(6) + "abcde", false, false, "", 0},
      {"huge length", Le32(0xFFFFFFFF) + "abcde", true, false, "", 0},
      {"no length", std::string("\3\0\0", 3), false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value = "";
    uint64_t cursor = 0;
    const bool ok = c.aligned ? ReadStringFromPtrWithLengthHeaderAligned(
                                    c.bytes.data(), c.bytes.size(), 8, &cursor, &value)
                              : ReadStringFromPtrWithLengthHeader(c.bytes.data(), c.bytes.size(),
                                                                  &cursor, &value);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(cursor, c.cursor_after);
  }
}

TEST(BufferUtilsTest, TypeNameRecords) {
  const std::string name128(128, 'N');
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t cursor;
    bool ok;
    std::string value;
  };
  // A name of 128 bytes is accepted and one of 129 refused, although its record is complete at 4 +
  // 129 + 3 = 136 bytes. The non-ASCII row ends with an empty value; the other refusals leave the
  // caller's value as it was.
  const Case cases[] = {
      {"128 bytes", Le32(128) + name128 + std::string(4, '\0'), 0, true, name128},
      {"129 bytes", Le32(129) + name128 + "N" + std::string(3, '\0'), 0, false, "prefix"},
      {"non-ASCII", Le32(4) + "ab\xC3\xA9", 0, false, ""},
      {"fill cut off", Le32(3) + "abc", 0, false, "prefix"},
      // Past a first record of 8 bytes the fill would run past the end,
      // although the buffer as a whole has room for the record.
      {"fill cut off after the cursor", std::string(8, 'x') + Le32(3) + "abc", 8, false, "prefix"},
      {"no length", "ab", 0, false, "prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Failing rows start from a non-empty value, to tell one left alone from one that was cleared.
    std::string value = c.ok ? "" : "prefix";
    uint64_t cursor = c.cursor;
    EXPECT_EQ(ReadTypeNameFromPtrWithLengthHeaderAligned(c.bytes.data(), c.bytes.size(), 8, &cursor,
                                                         &value),
              c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(cursor, c.ok ? c.bytes.size() : c.cursor);
  }
}

TEST(BufferUtilsTest, WindowsOfRecords) {
  // Length 3 lies at 0 with its data from 8, length 0 at 16, and length 9 at 24 with only 8 bytes
  // behind it: 40 bytes in all.
  const MemoryChunk chunk =
      ChunkOf(Le64(3) + "abc" + std::string(5, '\0') + Le64(0) + Le64(9) + "12345678");
  uint64_t cursor = 0;
  MemoryChunk out = ChunkOf("old");
  ASSERT_TRUE(GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &out));
  EXPECT_EQ(Bytes(out), "abc");
  // The window points into the source chunk, just past the 8-byte length, and is no copy.
  EXPECT_EQ(out.GetConstBasePointer(), chunk.GetConstBasePointer() + 8);
  EXPECT_EQ(cursor, 16u);
  // Length 0: an empty window and 8 bytes used.
  ASSERT_TRUE(GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &out));
  EXPECT_EQ(out.GetConstBasePointer(), nullptr);
  EXPECT_EQ(cursor, 24u);
  // A length past the end.
  EXPECT_FALSE(GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &out));

  // UINT64_MAX - 4 plus the 8 header bytes wraps to 3, which would seem to fit in the 16 bytes of
  // the chunk.
  const MemoryChunk huge = ChunkOf(Le64(UINT64_MAX - 4) + "abcdefgh");
  cursor = 0;
  EXPECT_FALSE(GetSubMemoryChunkWithLengthHeaderAligned(huge, 8, &cursor, &out));

  // The fill depends on the length of the window and not on its position: 2 bytes taken at 1 use
  // up 8 and end at 9.
  cursor = 1;
  ASSERT_TRUE(GetSubMemoryChunkAligned(chunk, 2, 8, &cursor, &out));
  EXPECT_EQ(cursor, 9u);
  EXPECT_EQ(Bytes(out), std::string("\0\0", 2));
  // At 38, two of the 40 bytes remain: a window of 3 is refused, and one of 0 succeeds without
  // moving the cursor.
  cursor = 38;
  EXPECT_FALSE(GetSubMemoryChunk(chunk, 3, &cursor, &out));
  EXPECT_EQ(cursor, 38u);
  ASSERT_TRUE(GetSubMemoryChunk(chunk, 0, &cursor, &out));
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_EQ(cursor, 38u);
}

}  // namespace
}  // namespace buffer_utils
}  // namespace engine
}  // namespace i18n_input
