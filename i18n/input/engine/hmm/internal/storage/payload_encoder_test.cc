/*
 * Checks both encoders against literal bytes as well as through round trips. The literals catch a
 * layout change made alike in writer and reader, which a round trip alone would miss. Bytes and
 * ChunkOf convert between chunks and strings, so whole payloads, length included, can be compared
 * or fed in directly.
 */
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace payload_encoder_test {

std::string Bytes(const MemoryChunk& chunk) {
  // The explicit length keeps zero bytes, which most payloads here contain.
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  // EXPECT rather than ASSERT, because ASSERT macros return void and cannot be used in a function
  // that returns a chunk.
  EXPECT_TRUE(chunk.Resize(bytes.size()));
  if (!bytes.empty()) std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  return chunk;
}

TEST(PayloadEncoderTest, V21WritesTheStoredLayout) {
  MemoryChunk payload;
  ASSERT_TRUE(PayloadEncoderV21().WriteToPayload(
      5, /*modified=*/true, /*complete_key=*/false, /*target_key=*/true,
      /*day=*/20000, /*expansion_type=*/1, &payload));
  // The word is 5 plus bits 31, 28 and 27, or 0x98000005, and day 20000 is 0x4E20; both appear low
  // byte first.
  EXPECT_EQ(Bytes(payload), std::string("\x05\x00\x00\x98\x20\x4E", 6));
}

// Every field written by an encoder reads back as stored, for the flags the
// layout keeps, with the count clamped to the encoder's largest count.
TEST(PayloadEncoderTest, RoundTripsAndClampsCounts) {
  const PayloadEncoderV21 v21;
  const PayloadEncoderV10 v10;
  // 200000000 lies above the V21 limit but below the V10 one, so the same count is clamped in one
  // layout and kept in the other.
  struct Case {
    const PayloadEncoderInterface* encoder;
    int32_t count;
    int32_t expected_count;
    bool modified, complete, target;
    int32_t expansion;
    int32_t expected_expansion;
    bool expected_target;
  } cases[] = {
      {&v21, 200000000, 134217727, false, true, false, 2, 2, false},
      {&v21, -1, 134217727, true, false, true, 3, 3, true},
      {&v21, 0, 0, false, false, false, 5, 1, false},  // two low bits only
      {&v10, 200000000, 200000000, true, true, true, 1, 0, false},
      {&v10, -1, 1073741823, false, false, true, 0, 2, false},
      {&v10, 7, 7, true, true, false, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    MemoryChunk payload;
    ASSERT_TRUE(c.encoder->WriteToPayload(c.count, c.modified, c.complete,
                                          c.target, 65535, c.expansion,
                                          &payload));
    // The starting values differ from the expected ones, except target where true is expected, so
    // an output left unwritten shows up as a mismatch.
    int32_t count = -5, expansion = -5;
    bool modified = !c.modified, complete = !c.complete, target = true;
    uint16_t day = 0;
    ASSERT_TRUE(c.encoder->FromPayload(payload, &count, &modified, &complete,
                                       &target, &day, &expansion));
    EXPECT_EQ(count, c.expected_count);
    EXPECT_EQ(modified, c.modified);
    EXPECT_EQ(complete, c.complete);
    EXPECT_EQ(target, c.expected_target);
    EXPECT_EQ(day, 65535);
    EXPECT_EQ(expansion, c.expected_expansion);
  }
}

TEST(PayloadEncoderTest, V10DerivesExpansionFromCompleteBit) {
  // Count 3, bit 30 clear, bit 31 set; bits 27..29 belong to the count.
  const MemoryChunk payload = ChunkOf(std::string("\x03\x00\x00\xB8\x01\x00", 6));
  int32_t count = 0, expansion = 0;
  bool complete = true, target = true;
  ASSERT_TRUE(PayloadEncoderV10().FromPayload(payload, &count, nullptr,
                                              &complete, &target, nullptr,
                                              &expansion));
  // The bytes form 0xB8000003; masking off bit 31 leaves 0x38000003. V21 would split the same word
  // into count 3, target_key set and expansion type 3.
  EXPECT_EQ(count, 0x38000003);
  EXPECT_FALSE(complete);
  EXPECT_FALSE(target);
  EXPECT_EQ(expansion, 2);
}

TEST(PayloadEncoderTest, ShortPayloadsFailOnlyForWhatIsAsked) {
  const PayloadEncoderV21 v21;
  const MemoryChunk four = ChunkOf(std::string("\x09\x00\x00\x00", 4));
  int32_t count = 0;
  uint16_t day = 7;
  EXPECT_TRUE(v21.FromPayload(four, &count, nullptr, nullptr, nullptr, nullptr,
                              nullptr));
  EXPECT_EQ(count, 9);
  // Asking for the day raises the needed size from four bytes to six, so the chunk that was just
  // read successfully now fails.
  EXPECT_FALSE(v21.FromPayload(four, &count, nullptr, nullptr, nullptr, &day,
                               nullptr));
  EXPECT_EQ(day, 7);
  EXPECT_FALSE(v21.FromPayload(ChunkOf("abc"), &count, nullptr, nullptr,
                               nullptr, nullptr, nullptr));
  // Fails even with no output requested, since the word itself always needs four bytes.
  EXPECT_FALSE(v21.FromPayload(MemoryChunk(), nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr));
}

TEST(PayloadEncoderTest, OutputIsResizedToSixBytes) {
  const PayloadEncoderV21 v21;
  const PayloadEncoderV10 v10;
  for (const PayloadEncoderInterface* encoder :
       {static_cast<const PayloadEncoderInterface*>(&v21),
        static_cast<const PayloadEncoderInterface*>(&v10)}) {
    // Covers growing, keeping and shrinking the chunk; the 0xFF fill exposes any byte the encoder
    // fails to overwrite.
    for (size_t size : {0, 3, 6, 40}) {
      MemoryChunk payload = ChunkOf(std::string(size, '\xFF'));
      // With no flags and a small count both layouts produce the same word, so one expected string
      // serves both encoders.
      ASSERT_TRUE(encoder->WriteToPayload(1, false, false, false, 2, 0, &payload));
      EXPECT_EQ(Bytes(payload), std::string("\x01\x00\x00\x00\x02\x00", 6));
    }
    EXPECT_FALSE(encoder->WriteToPayload(1, false, false, false, 2, 0, nullptr));
  }
}

}  // namespace payload_encoder_test
}  // namespace i18n_input::engine::hmm
