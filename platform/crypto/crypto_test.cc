/*
 * Checks SHA-256 against known digests, hashing each input both whole and in pieces, and checks
 * that random fills succeed and differ.
 */
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/crypto/sha256.h"

namespace platform {
namespace {

TEST(SHA256Test, KnownDigestsInOneCallAndInPieces) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SHA256::HexDigest(c.input), c.digest) << c.input.size();
    SHA256 pieces;
    // 4093 is not a multiple of SHA-256's 64-byte block, so pieces can end mid-block; the
    // million-byte input takes 244 full pieces and one of 1308, the empty input none.
    for (size_t i = 0; i < c.input.size(); i += 4093) {
      ASSERT_TRUE(pieces.Update(c.input.data() + i, std::min<size_t>(4093, c.input.size() - i)));
    }
    EXPECT_EQ(pieces.FinalHex(), c.digest) << c.input.size();
    // The first FinalHex sets failed_ even on success, so this one returns early.
    EXPECT_EQ(pieces.FinalHex(), std::nullopt);  // finished
  }
}

TEST(RandomBytesTest, FillsTheBuffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string bytes(32, '\0');
    ASSERT_TRUE(RandomBytes(bytes.data(), bytes.size()));
    // Duplicates collapse in the set: buffers left all zero would give size 1.
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 8u);  // 256 random bits do not repeat
  // A zero count skips the fill loop, so null is never written through.
  EXPECT_TRUE(RandomBytes(nullptr, 0));
}

}  // namespace
}  // namespace platform
