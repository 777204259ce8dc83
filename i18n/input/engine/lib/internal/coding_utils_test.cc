/*
 * Checks both varint decoders on hand-encoded bytes: values around a change of encoded length, the
 * largest 32-bit value and malformed endings. The whole-string form runs with and without an
 * output vector and must give the same result. The single form walks one buffer, carrying the
 * position from call to call.
 */
#include "i18n/input/engine/lib/internal/coding_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace i18n_input {
namespace engine {
namespace coding_utils {
namespace {

TEST(CodingUtilsTest, DecodeUint32sFromString) {
  struct Case {
    std::string bytes;
    bool ok;
    std::vector<uint32_t> values;
  };
  // FF 7F is 127 + (127 << 7) = 16383. FF FF cut off gives the same value, as the top bit is only
  // a flag. The lone zero byte needs an explicit length, since a C string would end before it.
  const Case cases[] = {
      {"", true, {}},
      {"\x96\x01\x05", true, {150, 5}},
      {"\x7F\x80\x01\xFF\x7F", true, {127, 128, 16383}},
      {"\xFF\xFF\xFF\xFF\x0F", true, {4294967295u}},
      {"\x05\x80\x80\x80\x80\x10", false, {5}},  // a fifth byte above 0x0F
      {"\x80", false, {0}},                      // cut off: the missing bytes are zero
      {"\x01\xFF\xFF", false, {1, 16383}},
      {std::string("\x00", 1), true, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // The 99 must be gone in every row, failing ones included.
    std::vector<uint32_t> values = {99};
    EXPECT_EQ(DecodeUint32sFromString(c.bytes, &values), c.ok);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(DecodeUint32sFromString(c.bytes, nullptr), c.ok);
  }
}

TEST(CodingUtilsTest, DecodeUint32FromString) {
  const std::string bytes = "\x96\x01\xFF\xFF\xFF\xFF\x0F\x80\x80";
  int32_t position = 0;
  uint32_t value = 0;
  ASSERT_TRUE(DecodeUint32FromString(bytes, &position, &value));
  EXPECT_EQ(value, 150u);
  EXPECT_EQ(position, 2);
  ASSERT_TRUE(DecodeUint32FromString(bytes, &position, &value));
  EXPECT_EQ(value, 4294967295u);
  EXPECT_EQ(position, 7);
  // Cut off by the end, at the end, and outside: nothing changes.
  for (int32_t at : {7, 9, 10, -1}) {
    position = at;
    value = 1;
    EXPECT_FALSE(DecodeUint32FromString(bytes, &position, &value)) << at;
    EXPECT_EQ(position, at);
    EXPECT_EQ(value, 1u);
  }
  position = 0;
  EXPECT_FALSE(DecodeUint32FromString("\x80\x80\x80\x80\x10", &position, &value));
  EXPECT_EQ(position, 0);
}

}  // namespace
}  // namespace coding_utils
}  // namespace engine
}  // namespace i18n_input
