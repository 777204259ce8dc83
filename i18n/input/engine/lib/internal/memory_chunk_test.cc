/*
 * Checks who sees a write, which bytes outlive a released handle and when memory is reallocated,
 * for chunks on the heap, over mappings and cut as windows. Contents are compared through Bytes,
 * while comparing base pointers tells sharing from copying, which equal contents cannot.
 * FakeMapping puts a test's own string behind the mapping interface, so that the mapped bytes can
 * be inspected from outside the chunk. The reallocation test counts log lines instead, and the
 * last test uses one state from several threads.
 */
#include "i18n/input/engine/lib/internal/memory_chunk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/file_mmap.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;

// A mapping over bytes the test owns, reporting a given access.
class FakeMapping : public MMapBase {
 public:
  // Keeps a pointer into the string without owning it, so the string must outlive the chunk and
  // must not reallocate meanwhile. Writes through the mapping land in the string.
  FakeMapping(std::string* bytes, AccessAttribute access) {
    access_ = access;
    base_ = bytes->data();
    size_ = bytes->size();
  }
};

TEST(MemoryChunkTest, EmptyHandleIsHarmless) {
  MemoryChunk chunk;
  EXPECT_EQ(chunk.GetConstBasePointer(), nullptr);
  EXPECT_EQ(chunk.GetSize(), 0u);
  EXPECT_EQ(chunk.GetBasePointer(), nullptr);
  EXPECT_EQ(chunk.GetSubChunk(0, 1).GetSize(), 0u);
  chunk.SetZeroMemory();
  chunk.Free();
  EXPECT_EQ(MemoryChunk(std::unique_ptr<MMap>()).GetSize(), 0u);
  std::string none;
  // An empty string still has a non-null data pointer, so here it is the zero size that makes the
  // chunk drop the mapping.
  EXPECT_EQ(MemoryChunk(std::make_unique<FakeMapping>(&none, MMap::READ_ONLY)).GetSize(), 0u);
}

TEST(MemoryChunkTest, WindowsMustLieInsideTheChunk) {
  const MemoryChunk chunk = ChunkOf("0123456789");
  struct Case {
    uint64_t offset;
    uint64_t size;
    const char* expected;  // null: no window
  };
  // {10, 0} fits the range and is refused only for its size of 0. {9, 2} fails because just 10 - 9
  // = 1 byte is left. UINT64_MAX + 2 would wrap to 1 and pass a test on the sum, which is why the
  // size is compared with what remains after the offset.
  const Case cases[] = {
      {0, 10, "0123456789"},    {3, 4, "3456"},           {9, 1, "9"},
      {10, 0, nullptr},         {9, 2, nullptr},          {0, 0, nullptr},
      {11, 1, nullptr},         {UINT64_MAX, 2, nullptr},  // offset + size wraps around in 64 bits
      {2, UINT64_MAX, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    const MemoryChunk window = chunk.GetSubChunk(c.offset, c.size);
    // Starting with bytes of its own lets a refusal show that it left them alone. As the only
    // holder of its state, out also takes the path that turns that state into the window.
    MemoryChunk out = ChunkOf("kept");
    const bool made = chunk.GetSubChunk(c.offset, c.size, &out);
    if (c.expected == nullptr) {
      EXPECT_EQ(window.GetConstBasePointer(), nullptr);
      EXPECT_FALSE(made);
      EXPECT_EQ(Bytes(out), "kept");
    } else {
      EXPECT_EQ(Bytes(window), c.expected);
      // The same address shows that the window views the chunk's bytes and is no copy.
      EXPECT_EQ(window.GetConstBasePointer(), chunk.GetConstBasePointer() + c.offset);
      EXPECT_TRUE(made);
      EXPECT_EQ(Bytes(out), c.expected);
    }
  }
  EXPECT_FALSE(chunk.GetSubChunk(0, 1, nullptr));
}

TEST(MemoryChunkTest, WindowsKeepWhatTheyWereCutFromAlive) {
  MemoryChunk chunk = ChunkOf("0123456789");
  MemoryChunk outer = chunk.GetSubChunk(2, 6);
  MemoryChunk inner = outer.GetSubChunk(1, 3);
  chunk.Free();
  outer.Free();
  // inner's state holds outer's, which holds chunk's, so the bytes stay although both handles are
  // gone. The offsets add up: 2 + 1 = 3, where "345" begins.
  EXPECT_EQ(Bytes(inner), "345");
}

TEST(MemoryChunkTest, InPlaceWindowReusesAndReleasesTheOutputState) {
  MemoryChunk first = ChunkOf("first bytes");
  MemoryChunk second = ChunkOf("second bytes");
  MemoryChunk out;
  // out is empty here, so it gets a new window state, which the next call can reuse.
  ASSERT_TRUE(first.GetSubChunk(0, 5, &out));
  // The output's own window state moves to the other chunk and lets go of
  // the first, which is then held by nothing else.
  ASSERT_TRUE(second.GetSubChunk(7, 5, &out));
  first.Free();
  EXPECT_EQ(Bytes(out), "bytes");
  // A shared output is left to its other holder.
  MemoryChunk other = out;
  // other holds the same state, so its count is 2 and it can't be turned into a new window; out
  // gets a fresh one.
  ASSERT_TRUE(second.GetSubChunk(0, 6, &out));
  EXPECT_EQ(Bytes(other), "bytes");
  EXPECT_EQ(Bytes(out), "second");
  // The output may be the chunk itself.
  ASSERT_TRUE(second.GetSubChunk(1, 3, &second));
  // The new window takes its reference on the old state before the handle gives up its own, so the
  // bytes are never without an owner.
  EXPECT_EQ(Bytes(second), "eco");
}

TEST(MemoryChunkTest, WritersCopyBytesThatOthersSee) {
  MemoryChunk a = ChunkOf("abc");
  MemoryChunk b = a;
  const MemoryChunk window = a.GetSubChunk(0, 3);
  // a, b and window all hold this state, so b is given a clone and the other two keep the
  // original.
  char* p = b.GetBasePointer();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, a.GetConstBasePointer());
  p[0] = 'X';
  EXPECT_EQ(Bytes(a), "abc");
  EXPECT_EQ(Bytes(window), "abc");
  EXPECT_EQ(Bytes(b), "Xbc");

  // A window of its own still copies: its bytes are its parent's.
  MemoryChunk part = b.GetSubChunk(1, 2);
  // part is the only holder of its state, so nothing is cloned; having a parent is what forces the
  // copy to the heap.
  char* q = part.GetBasePointer();
  ASSERT_NE(q, nullptr);
  q[0] = 'Y';
  EXPECT_EQ(Bytes(b), "Xbc");
  EXPECT_EQ(Bytes(part), "Yc");

  // The sole holder of heap bytes writes in place.
  const char* before = b.GetConstBasePointer();
  // part let go of b's state when it copied its bytes, so b is again the sole holder. Had it kept
  // that reference, this call would clone and return another address.
  EXPECT_EQ(b.GetBasePointer(), before);

  MemoryChunk zeroed = a;
  zeroed.SetZeroMemory();
  EXPECT_EQ(Bytes(zeroed), std::string(3, '\0'));
  EXPECT_EQ(Bytes(a), "abc");
}

TEST(MemoryChunkTest, WritesThroughMappingsFollowTheirAccess) {
  struct Case {
    MMap::AccessAttribute access;
    bool writes_in_place;
  };
  // COPY_ON_WRITE also counts as in place, because the chunk writes straight through the mapping.
  // Keeping such writes out of the file is the mapping's own work, which the fake does not do, so
  // the string changes.
  for (const Case& c : {Case{MMap::READ_ONLY, false}, Case{MMap::READ_WRITE, true},
                        Case{MMap::COPY_ON_WRITE, true}}) {
    SCOPED_TRACE(c.access);
    std::string mapped = "mapped";
    MemoryChunk chunk(std::make_unique<FakeMapping>(&mapped, c.access));
    // Reading never copies, whatever the access.
    EXPECT_EQ(chunk.GetConstBasePointer(), mapped.data());
    char* p = chunk.GetBasePointer();
    ASSERT_NE(p, nullptr);
    p[0] = 'M';
    EXPECT_EQ(p == mapped.data(), c.writes_in_place);
    EXPECT_EQ(mapped, c.writes_in_place ? "Mapped" : "mapped");
    EXPECT_EQ(Bytes(chunk), "Mapped");
  }
}

TEST(MemoryChunkTest, GrowingYieldsZerosForEveryKindOfChunk) {
  std::string mapped = "abcd";
  std::vector<std::pair<const char*, MemoryChunk>> chunks;
  chunks.emplace_back("heap", ChunkOf("abcd"));
  chunks.emplace_back("mapped",
                      MemoryChunk(std::make_unique<FakeMapping>(&mapped, MMap::READ_ONLY)));
  const MemoryChunk parent = ChunkOf("xxabcdxx");
  chunks.emplace_back("window", parent.GetSubChunk(2, 4));
  for (auto& [kind, chunk] : chunks) {
    SCOPED_TRACE(kind);
    // The heap chunk is reallocated here, while the mapped one and the window are copied to new
    // heap blocks. From the next step on, all three are plain heap chunks.
    ASSERT_TRUE(chunk.Resize(9));
    // The explicit length keeps the zeros, at which a plain literal would end.
    EXPECT_EQ(Bytes(chunk), std::string("abcd\0\0\0\0\0", 9));
    ASSERT_TRUE(chunk.ResizeAlignedByPower2(12));
    EXPECT_EQ(Bytes(chunk), std::string("abcd\0\0\0\0\0\0\0\0", 12));
    ASSERT_TRUE(chunk.Resize(2));
    EXPECT_EQ(Bytes(chunk), "ab");
    ASSERT_TRUE(chunk.Resize(0));
    EXPECT_EQ(chunk.GetSize(), 0u);
  }
  // The growth above must not have touched the bytes that the mapping and the window came from.
  EXPECT_EQ(mapped, "abcd");
  EXPECT_EQ(Bytes(parent), "xxabcdxx");
}

TEST(MemoryChunkTest, ResizingASharedChunkDetachesIt) {
  const MemoryChunk a = ChunkOf("same");
  MemoryChunk b = a;
  // The size is already 4, so a sole holder would return at once. The state is shared, though, and
  // is cloned before the sizes are compared.
  ASSERT_TRUE(b.Resize(4));
  EXPECT_NE(b.GetConstBasePointer(), a.GetConstBasePointer());
  EXPECT_EQ(Bytes(b), "same");
  MemoryChunk empty;
  ASSERT_TRUE(empty.Resize(3));
  EXPECT_EQ(Bytes(empty), std::string(3, '\0'));
}

TEST(MemoryChunkTest, PowerOfTwoGrowthReallocatesOnlyPastTheCapacity) {
  // The line being counted is logged with VLOG(1), so it appears only at this verbosity or higher.
  tools::ScopedVerbosity verbose(1);
  tools::LogCapture log;
  MemoryChunk chunk;
  auto reallocations = [&log] { return log.LinesContaining("reallocating from ").size(); };
  // 5 is rounded up to 8. The first allocation goes through realloc on a null block, so it counts
  // as well.
  ASSERT_TRUE(chunk.ResizeAlignedByPower2(5));
  EXPECT_EQ(reallocations(), 1u);
  const char* block = chunk.GetConstBasePointer();
  ASSERT_TRUE(chunk.ResizeAlignedByPower2(7));
  ASSERT_TRUE(chunk.ResizeAlignedByPower2(8));
  EXPECT_EQ(reallocations(), 1u);
  EXPECT_EQ(chunk.GetConstBasePointer(), block);
  // 9 no longer fits the capacity of 8 and is rounded up to 16, which also covers the 12 asked for
  // next.
  ASSERT_TRUE(chunk.ResizeAlignedByPower2(9));
  EXPECT_EQ(reallocations(), 2u);
  // Shrinking keeps the block while the power of two stays.
  ASSERT_TRUE(chunk.ResizeAlignedByPower2(12));
  EXPECT_EQ(reallocations(), 2u);
  // Exact resizing reallocates to the size asked.
  ASSERT_TRUE(chunk.Resize(10));
  // The block of 16 has room for 10 bytes, but an exact resize compares only sizes, not the
  // capacity.
  EXPECT_EQ(reallocations(), 3u);
}

TEST(MemoryChunkTest, HandlesMayBeSharedAcrossThreads) {
  const MemoryChunk chunk = ChunkOf(std::string(4096, 'z'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Capturing by value gives each thread a handle of its own; only the state behind it is
    // shared.
    threads.emplace_back([chunk] {
      for (int i = 0; i < 2000; ++i) {
        MemoryChunk copy = chunk;
        // Offsets run from 0 to 1999, so the furthest window ends at byte 2063 of 4096 and none is
        // refused.
        MemoryChunk window = copy.GetSubChunk(static_cast<uint64_t>(i % 4000), 64);
        copy.Free();
        // copy is gone by now, so the window is read through its own reference to the state.
        ASSERT_EQ(window.GetConstBasePointer()[63], 'z');
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Bytes(chunk), std::string(4096, 'z'));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
