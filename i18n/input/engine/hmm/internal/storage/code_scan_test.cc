#include "i18n/input/engine/hmm/internal/storage/code_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace i18n_input::engine::hmm::code_scan {
namespace {

// Runs of lengths around the block width, with one code at or below the
// limit at every place (or none), the others above it: both scans find that
// place, and neither reads past the run (past its end a code above the
// limit and then codes at it, which a scan reading on would report).
TEST(CodeScanTest, FirstCodeAtMostTheLimit) {
  for (int limit : {0, 1, 127, 128, 200, 254}) {
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 70u}) {
      for (size_t hit = 0; hit <= n; ++hit) {  // hit == n: none in the run
        for (int below : {0, 1}) {
          if (below > limit) continue;
          std::vector<uint8_t> codes(n + 17, static_cast<uint8_t>(limit));
          for (size_t i = 0; i <= n; ++i) {
            codes[i] = static_cast<uint8_t>(limit + 1 + i % 3 * 50 % (255 - limit));
          }
          if (hit < n) codes[hit] = static_cast<uint8_t>(limit - below);
          SCOPED_TRACE(testing::Message() << "limit " << limit << ", " << n << " codes, hit " << hit
                                          << ", below " << below);
          EXPECT_EQ(FindCodeAtMost(codes.data(), n, static_cast<uint8_t>(limit)), hit);
          EXPECT_EQ(FindCodeAtMostBytewise(codes.data(), n, static_cast<uint8_t>(limit)), hit);
        }
      }
    }
  }
}

// The limit 255 takes every code; the first of several hits is found.
TEST(CodeScanTest, EdgesOfTheRange) {
  const std::vector<uint8_t> all_high(40, 255);
  EXPECT_EQ(FindCodeAtMost(all_high.data(), all_high.size(), 255), 0u);
  EXPECT_EQ(FindCodeAtMost(all_high.data(), all_high.size(), 254), all_high.size());
  std::vector<uint8_t> several(40, 9);
  several[21] = 3;
  several[22] = 0;
  several[37] = 1;
  EXPECT_EQ(FindCodeAtMost(several.data(), several.size(), 3), 21u);
  EXPECT_EQ(FindCodeAtMost(several.data(), several.size(), 2), 22u);
  EXPECT_EQ(FindCodeAtMost(several.data() + 23, several.size() - 23, 2), 14u);
  EXPECT_EQ(FindCodeAtMostBytewise(several.data(), several.size(), 2), 22u);
}

}  // namespace
}  // namespace i18n_input::engine::hmm::code_scan
