/*
 * Checks that compressed text comes back whole and that oversized, cut or foreign input gives no
 * value.
 */
#include "platform/http/gzip.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(GzipTest, RoundTripAndDamagedInput) {
  std::string text(10000, 'x');
  auto packed = GzipCompress(text);
  ASSERT_TRUE(packed.has_value());
  // A gzip stream starts with this byte; a zlib stream would not.
  EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f);
  EXPECT_EQ(GzipDecompress(*packed, 1 << 20), text);
  EXPECT_FALSE(GzipDecompress(*packed, 100).has_value());  // over the cap
  EXPECT_FALSE(GzipDecompress(packed->substr(0, packed->size() / 2), 1 << 20).has_value());
  EXPECT_FALSE(GzipDecompress("plain text", 1 << 20).has_value());
  EXPECT_FALSE(GzipDecompress("", 1 << 20).has_value());
}

}  // namespace
}  // namespace platform
