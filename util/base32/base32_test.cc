/*
 * Checks the Base32 encoder and both decoders against known pairs, round trips and malformed
 * texts. Decoded strings often start as "stale", so a decoder that fails to replace or clear its
 * output is noticed.
 */
#include "util/base32/base32.h"

#include <string>

#include "gtest/gtest.h"

namespace util {
namespace {

// The inputs of zero to six bytes cover each possible padding length, and a second group.
TEST(Base32Test, Rfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* text;
  } kCases[] = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base32Encode(c.bytes), c.text) << c.bytes;
    std::string decoded = "stale";
    EXPECT_TRUE(Base32Decode(c.text, &decoded)) << c.text;
    EXPECT_EQ(decoded, c.bytes);
  }
}

TEST(Base32Test, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Steps of 37 give lengths whose remainders modulo 5 run 0, 2, 4, 1, 3, 0, 2, so each size of
  // final group occurs.
  for (size_t len = 0; len <= bytes.size(); len += 37) {
    const std::string part = bytes.substr(0, len);
    std::string decoded;
    ASSERT_TRUE(Base32Decode(Base32Encode(part), &decoded));
    EXPECT_EQ(decoded, part);
  }
}

TEST(Base32Test, MalformedTextIsRefused) {
  const char* kBad[] = {
      "MY=====",           // not a multiple of eight
      "my======",          // lower case
      "M1======",          // '1' is not in the alphabet
      "M=======",          // one character never encodes whole bytes
      "MZX=====",          // three characters neither
      "MY======MZXW6===",  // padding before the last group
      "MY==A===",          // text after padding
      "MZ======",          // low bits of the last character set
  };
  for (const char* text : kBad) {
    std::string decoded = "stale";
    EXPECT_FALSE(Base32Decode(text, &decoded)) << text;
    // Refusal must also empty the output, even when the fault shows up only after a group has been
    // decoded.
    EXPECT_TRUE(decoded.empty()) << text;
  }
}

TEST(Base32Test, LenientDecodingTakesLowerCaseAndMissingPadding) {
  const struct {
    const char* text;
    const char* bytes;
  } kCases[] = {
      {"my======", "f"}, {"MY", "f"}, {"mzxw6", "foo"}, {"MZXW6ytboi", "foobar"}, {"", ""}};
  for (const auto& c : kCases) {
    std::string decoded;
    EXPECT_TRUE(Base32DecodeLenient(c.text, &decoded)) << c.text;
    EXPECT_EQ(decoded, c.bytes);
  }
  // Leniency stops at case and missing padding: "M" and "MZX" are filled up to eight characters
  // but still have impossible lengths, and "MZ" still has unused bits set.
  for (const char* bad : {"M", "MZX", "M1", "MY======MZXW6===", "MZ"}) {
    std::string decoded = "stale";
    EXPECT_FALSE(Base32DecodeLenient(bad, &decoded)) << bad;
    EXPECT_TRUE(decoded.empty()) << bad;
  }
}

}  // namespace
}  // namespace util
