#include "util/coding/elias_fano/options.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace elias_fano {
namespace {

using ::testing::MatchesRegex;

TEST(OptionsTest, DefaultWidthAndIndexes) {
  struct Case {
    uint32_t size;
    uint64_t max_value;
    int width;
    uint32_t num_zeros;
    uint8_t indexes;
  };
  const Case cases[] = {
      {0, 0, 0, 0, Options::NONE},
      {4, 3, 0, 3, Options::NONE},     // size > max_value: high bits only
      {4, 20, 2, 5, Options::NONE},    // 20 / 4 = 5: two low bits
      {1, ~uint64_t{0}, 56, 255, Options::ALL},  // capped at 56
      {100, 1000, 3, 125, Options::ALL},          // 225 high bits carry both indexes
      // max_value >> floor(log2(max / size)) reaching 2^32 takes one more bit.
      {0xFFFFFFFF, (uint64_t{3} << 33), 3, 0xC0000000, Options::ALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.max_value);
    const Options opts(c.size, c.max_value);
    EXPECT_EQ(opts.width(), c.width);
    EXPECT_EQ(opts.num_ones(), c.size);
    EXPECT_EQ(opts.num_zeros(), c.num_zeros);
    EXPECT_EQ(opts.indexes(), c.indexes);
    EXPECT_EQ(opts.version(), 3);
  }
}

TEST(OptionsTest, IndexesAreKeptOnlyAboveSixtyFourHighBits) {
  Options small(10, 50);  // 10 ones + 50 >> 2 zeros
  small.indexes(Options::ALL);
  EXPECT_EQ(small.indexes(), Options::NONE);
  Options large(40, 1000);  // 40 ones + 1000 >> 4 zeros
  large.indexes(Options::ONES);
  EXPECT_EQ(large.indexes(), Options::ONES);
  // A wider override shrinks the high bits below the threshold.
  large.override_width(8);
  EXPECT_EQ(large.num_zeros(), 3u);
  EXPECT_EQ(large.indexes(), Options::NONE);
}

TEST(OptionsTest, DebugString) {
  Options opts(100, 1000);
  EXPECT_EQ(opts.DebugString(), "V=3 N=100 M=1000 #ones=100 #zeros=125 width=3 indexes=3");
}

TEST(OptionsTest, HeaderRoundTrip) {
  for (const Options& opts : {Options(0, 0), Options(4, 20), Options(100000, 1ull << 40),
                              Options(7, ~uint64_t{0})}) {
    std::vector<uint8_t> buffer(Options::EncodingLength(opts));
    const absl::Span<uint8_t> written = Options::Encode(opts, absl::MakeSpan(buffer));
    ASSERT_EQ(written.size(), buffer.size());
    const absl::StatusOr<Options> decoded = Options::Decode(buffer);
    ASSERT_TRUE(decoded.ok()) << decoded.status();
    EXPECT_EQ(decoded->DebugString(), opts.DebugString());
  }
  // Values 3, 8, 8, 20: 03 00 04 14 02.
  std::vector<uint8_t> buffer(5);
  Options::Encode(Options(4, 20), absl::MakeSpan(buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x03, 0x00, 0x04, 0x14, 0x02}));
}

TEST(OptionsTest, MalformedHeadersNameTheFailedCheck) {
  const std::string prefix = R"(RET_CHECK failure \(util/coding/elias_fano/options\.cc:[0-9]+\) )";
  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;  // regex after the prefix
  };
  const Case cases[] = {
      {{}, R"(dec\.get_varint32\(&version\) )"},
      {{0x00, 0, 4, 20, 2}, "version >= 1 && version <= 3 Unsupported version: 0"},
      {{0x04, 0, 4, 20, 2}, "version >= 1 && version <= 3 Unsupported version: 4"},
      {{0x03}, R"(dec\.get_varint32\(&indexes\) )"},
      {{0x03, 0x00}, R"(dec\.get_varint32\(&size\) )"},
      // A fifth varint byte of 16 or more overflows 32 bits.
      {{0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 20, 2}, R"(dec\.get_varint32\(&size\) )"},
      {{0x03, 0x00, 0x04}, R"(dec\.get_varint64\(&max_value\) )"},
      {{0x03, 0x00, 0x04, 0x94}, R"(dec\.get_varint64\(&max_value\) )"},
      {{0x03, 0x00, 0x04, 0x14}, R"(dec\.get_varint32\(&width\) )"},
      {{0x03, 0x00, 0x04, 0x14, 57}, R"(width <= kMaxWidth \(57 vs\. 56\) )"},
      // 2^40 with width 1 leaves 2^39 zeros, more than 32 bits can count.
      {{0x03, 0x00, 0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 1},
       R"(max_value >> width <= std::numeric_limits<uint32_t>::max\(\) \(549755813888 vs\. 4294967295\) )"},
  };
  for (const Case& c : cases) {
    const absl::StatusOr<Options> decoded = Options::Decode(c.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.status().code(), absl::StatusCode::kInternal);
    EXPECT_THAT(std::string(decoded.status().message()), MatchesRegex(prefix + c.message));
  }
}

TEST(OptionsTest, MaxSparseSize) {
  // A sparse block of ones needs 65280 zeros inside it, and the other way
  // round; both counts bound the entries.
  Options opts(1000, 1000ull * 65280 * 4);
  EXPECT_EQ(opts.width(), 17);
  opts.indexes(Options::ONES);
  EXPECT_EQ(opts.max_sparse_size(), 0u);  // 1000 + 1992 bits: too short for any
  Options sparse(3, 3ull * 65280);
  sparse.override_width(0).indexes(Options::ONES);
  EXPECT_EQ(sparse.max_sparse_size(), 256u * 3);
  sparse.indexes(Options::ZEROS);
  EXPECT_EQ(sparse.max_sparse_size(), 0u);
}

}  // namespace
}  // namespace elias_fano
