/*
 * Checks the chunk helpers by the exact bytes they produce and, for the sized conversion, by
 * whether the result shares its source's address. Copies of a chunk are kept across writes to
 * prove that a shared chunk is detached before it changes.
 */
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace memory_chunk_utils {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;

TEST(MemoryChunkUtilsTest, ValuesToChunks) {
  // Little-endian byte order is assumed: the lowest byte, 0x01, comes first.
  EXPECT_EQ(Bytes(ToMemoryChunk<uint32_t>(0x04030201)), "\x01\x02\x03\x04");

  MemoryChunk chunk = ChunkOf("longer than an int");
  const MemoryChunk other = chunk;
  // The chunk shrinks from 18 bytes to 4 while the copy still refers to the old bytes, which must
  // survive.
  ASSERT_TRUE(ResizeAndCopy<int>(0x05060708, &chunk));
  EXPECT_EQ(Bytes(chunk), "\x08\x07\x06\x05");
  EXPECT_EQ(Bytes(other), "longer than an int");
  ASSERT_TRUE(ResizeAndCopy<unsigned char>(0x41, &chunk));
  EXPECT_EQ(Bytes(chunk), "A");
  ASSERT_TRUE(ResizeAndCopy<unsigned int>(0x44434241u, &chunk));
  EXPECT_EQ(Bytes(chunk), "ABCD");
}

TEST(MemoryChunkUtilsTest, ResizeAndCopyOfARange) {
  const std::string source = "0123456789";
  MemoryChunk chunk;
  ASSERT_TRUE(ResizeAndCopy(source.data(), 7, 3, &chunk));
  EXPECT_EQ(Bytes(chunk), "3456");
  const MemoryChunk shared = chunk;
  ASSERT_TRUE(ResizeAndCopy(source.data(), 4, 0, &chunk));  // same size, shared: copied first
  EXPECT_EQ(Bytes(chunk), "0123");
  EXPECT_EQ(Bytes(shared), "3456");
  // The end, 2, lies before the begin, 3, so the call must fail without touching the chunk.
  EXPECT_FALSE(ResizeAndCopy(source.data(), 2, 3, &chunk));
  EXPECT_EQ(Bytes(chunk), "0123");
  ASSERT_TRUE(ResizeAndCopy(source.data(), 5, 5, &chunk));
  EXPECT_EQ(chunk.GetSize(), 0u);
}

TEST(MemoryChunkUtilsTest, ToMemoryChunkOfSize) {
  const MemoryChunk chunk = ChunkOf("abcd");
  const MemoryChunk same = ToMemoryChunkOfSize(chunk, 4);
  EXPECT_EQ(same.GetConstBasePointer(), chunk.GetConstBasePointer());
  EXPECT_EQ(ToMemoryChunkOfSize(chunk, 0).GetConstBasePointer(), nullptr);
  const MemoryChunk shorter = ToMemoryChunkOfSize(chunk, 2);
  EXPECT_EQ(Bytes(shorter), "ab");
  EXPECT_NE(shorter.GetConstBasePointer(), chunk.GetConstBasePointer());
  // The length 6 is given to std::string because a literal alone would stop at the first zero
  // byte.
  EXPECT_EQ(Bytes(ToMemoryChunkOfSize(chunk, 6)), std::string("abcd\0\0", 6));
  EXPECT_EQ(Bytes(ToMemoryChunkOfSize(MemoryChunk(), 2)), std::string(2, '\0'));
  EXPECT_EQ(Bytes(chunk), "abcd");
}

}  // namespace
}  // namespace memory_chunk_utils
}  // namespace engine
}  // namespace i18n_input
