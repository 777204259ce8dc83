#include "webutil/html/htmlutils.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace utf8 {
namespace {

TEST(HtmlUtilsTest, ReadEntity) {
  const struct {
    std::string text;
    int code_point;
    int consumed;
  } kCases[] = {
      {"&amp", 0x26, 4},
      {"&amp;x", 0x26, 5},
      {"&AMP;", 0x26, 5},
      {"&aMp;", -1, 1},  // names are case-sensitive
      {"&mdash", -1, 1},  // 256 and above only with ';'
      {"&mdash;", 0x2014, 7},
      {"&eacute", 0xE9, 7},
      {"&ampx;", -1, 1},  // the longest run of letters and digits
      {"&#150;", 0x2013, 6},  // Windows-1252
      {"&#129;", 0x20, 6},    // undefined in Windows-1252
      {"&#1;", 0x20, 4},
      {"&#9;", 0x09, 4},
      {"&#0;", -1, 1},
      {"&#x;", -1, 1},
      {"&#x0;", -1, 1},
      {"&#x301;", 0x301, 7},
      {"&#X41", 0x41, 5},
      {"&#x00041;", 0x41, 9},
      {"&#xD800;", 0xFFFD, 8},
      {"&#xFFFE;", 0xFFFD, 8},
      {"&#xFDD0;", 0xFFFD, 8},
      {"&#x10FFFF;", 0xFFFD, 10},  // a noncharacter
      {"&#x10FFFD;", 0x10FFFD, 10},
      {"&#x110000;", 0xFFFD, 10},
      // Digit runs far beyond any code point saturate instead of
      // overflowing, and are consumed whole.
      {"&#99999999999999999999;", 0xFFFD, 23},
      {"&#xFFFFFFFFFFFFFFFFFFFF;", 0xFFFD, 24},
      {"&#1", -1, 1},  // shorter than four bytes
      {"&", -1, 1},
      {"&;", -1, 1},
      {"&abcdefghijklmnop;", -1, 1},  // a name longer than 15
      {"x&amp;", -1, 0},
      {"", -1, 0},
  };
  for (const auto& c : kCases) {
    int consumed = -7;
    EXPECT_EQ(HtmlUtils::ReadEntity(c.text.data(),
                                    static_cast<int>(c.text.size()),
                                    &consumed),
              c.code_point)
        << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
  // The length bounds the read.
  int consumed = 0;
  // "&#x4": U+0004 is a control and reads as a space.
  EXPECT_EQ(HtmlUtils::ReadEntity("&#x41;", 4, &consumed), 0x20);
  EXPECT_EQ(consumed, 4);
}

TEST(HtmlUtilsTest, NamedTable) {
  EXPECT_EQ(HtmlUtils::NumNamedEntities(), 265);
  const struct {
    const char* name;
    int code_point;
  } kNames[] = {
      {"&nbsp;", 0xA0},   {"&yuml;", 0xFF},   {"&Yuml;", 0x178},
      {"&euro;", 0x20AC}, {"&thetasym;", 0x3D1}, {"&apos;", 0x27},
      {"&Ccaron;", 0x10C}, {"&rcaron;", 0x159}, {"&endash;", 0x2013},
      {"&lArr;", 0x21D0}, {"&larr;", 0x2190},
  };
  for (const auto& c : kNames) {
    int consumed = 0;
    EXPECT_EQ(HtmlUtils::ReadEntity(c.name, std::strlen(c.name), &consumed),
              c.code_point)
        << c.name;
  }
}

}  // namespace
}  // namespace utf8
