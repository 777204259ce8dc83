#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "util/hash/fingerprint2011.h"
#include "util/hash/hash.h"
#include "util/hash/murmur.h"

namespace {

using ZARVOx_util_hash::MurmurCat;
using ZARVOx_util_hash::MurmurHash128WithSeed;
using ZARVOx_util_hash::MurmurHash64WithSeed;

// Deterministic bytes covering every byte value (high bytes included, so
// signedness mistakes show).
std::string TestBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(HashTest, EmptyInput) {
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed("", 0, 0), 0u);
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed("", 0, 0x1234), 0x1234u);
  EXPECT_EQ(ZARVOx_Hash64StringWithSeed("", 0, 0x123456789ULL), 0x123456789ULL);
  EXPECT_EQ(FingerprintInterleavedImplementation("", 0), 0x00000ABC00000DEFULL);
  EXPECT_EQ(Fingerprint2011("", 0), 0x176E3BC8DE21AE68ULL);
  EXPECT_EQ(MurmurHash64WithSeed("", 0, 0), 0u);
  EXPECT_EQ(MurmurHash128WithSeed("", 0, 0), absl::uint128(0));
}

TEST(HashTest, AbcVectors) {
  const char* abc = "abc";
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed(abc, 3, 0), 0x8225ABBDu);
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed(abc, 3, 0xABC), 0x01BDCAF4u);
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed(abc, 3, 0xDEF), 0x1A9DBE85u);
  EXPECT_EQ(FingerprintInterleavedImplementation(abc, 3), 0x01BDCAF41A9DBE85ULL);
  EXPECT_EQ(FingerprintReferenceImplementation(abc, 3), 0x01BDCAF41A9DBE85ULL);
  EXPECT_EQ(ZARVOx_Hash64StringWithSeed(abc, 3, 0), 0x878943F33B5731EAULL);
  EXPECT_EQ(Fingerprint2011(abc, 3), 0xE146234512BA711BULL);
  EXPECT_EQ(Fingerprint2011(absl::string_view("abc")), 0xE146234512BA711BULL);
  EXPECT_EQ(MurmurHash64WithSeed(abc, 3, 0), 0x9CC9C33498A95EFBULL);
  const absl::uint128 h128 = MurmurHash128WithSeed(abc, 3, 0);
  EXPECT_EQ(absl::Uint128Low64(h128), 0x9CC9C33498A95EFBULL);
  EXPECT_EQ(absl::Uint128High64(h128), 0x1C169A389F677AD8ULL);
  EXPECT_EQ(ZARVOx_Hash32StringWithSeedReferenceImplementation(abc, 3, 0),
            0xC0D3D3A4u);
}

// The prime-table passes by their definition, written out for a small
// input: "abc" is the chunks 0x6261 and 0x0063.
TEST(HashTest, PrimeTablePassesFollowTheirDefinition) {
  uint32_t h32 = 0;
  h32 = (h32 * 0x10001u) ^ (0x6261u * 0x10033u);
  h32 = (h32 * 0x10003u) ^ (0x0063u * 0x1003Fu);
  EXPECT_EQ(ZARVOx_Hash32StringWithSeedReferenceImplementation("abc", 3, 0), h32);

  uint64_t h64 = 5;
  h64 = (h64 * 0x10000000FULL) ^ (0x64636261ULL * 0x1000000C9ULL);
  h64 = (h64 * 0x10000003DULL) ^ (0x65ULL * 0x1000000D9ULL);
  EXPECT_EQ(
      ZARVOx_Hash64StringWithSeedReferenceImplementation("abcde", 5, 5), h64);
  // The table indices wrap after 16 chunks.
  const std::string s = TestBytes(40);
  EXPECT_NE(ZARVOx_Hash32StringWithSeedReferenceImplementation(s.data(), 40, 1),
            ZARVOx_Hash32StringWithSeedReferenceImplementation(s.data(), 38, 1));
}

// Block boundaries: a final block of exactly 12 (24) bytes is one block; one
// more byte makes a full block and a 1-byte final block. Compared with the
// scheme written out on top of the prime-table pass.
uint32_t Mixed32(const std::string& s, uint32_t seed) {
  // Reference: fold each block with the pass and the lookup2 mix.
  uint32_t b = 0x12F905FF, c = seed;
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(12, s.size() - pos);
    const bool last = s.size() - pos <= 12;
    const size_t take = last ? s.size() - pos : n;
    uint32_t a =
        ZARVOx_Hash32StringWithSeedReferenceImplementation(s.data() + pos, take, c);
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    pos += take;
  } while (pos < s.size());
  return c;
}

TEST(HashTest, StringHashBlockBoundaries) {
  for (size_t n : {1, 11, 12, 13, 24, 25, 100}) {
    const std::string s = TestBytes(n);
    EXPECT_EQ(ZARVOx_Hash32StringWithSeed(s.data(), n, 77), Mixed32(s, 77))
        << n;
  }
  // 64-bit: 24 and 25 bytes hash differently from their prefixes, and a
  // change in the last byte of a 25-byte input changes the result.
  const std::string s25 = TestBytes(25);
  std::string t25 = s25;
  t25[24] ^= 1;
  EXPECT_NE(ZARVOx_Hash64StringWithSeed(s25.data(), 25, 0),
            ZARVOx_Hash64StringWithSeed(t25.data(), 25, 0));
  EXPECT_NE(ZARVOx_Hash64StringWithSeed(s25.data(), 24, 0),
            ZARVOx_Hash64StringWithSeed(s25.data(), 25, 0));
}

TEST(HashTest, Fingerprint2011LengthClassesAndCord) {
  for (size_t n : {1, 7, 8, 9, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129,
                   200, 1000}) {
    const std::string s = TestBytes(n);
    const uint64_t fp = Fingerprint2011(s.data(), n);
    EXPECT_GT(fp, 1u) << n;
    // The flipped last byte (covered by the tail words) changes the value.
    std::string t = s;
    t[n - 1] ^= 0x40;
    EXPECT_NE(fp, Fingerprint2011(t.data(), n)) << n;
    // A cord made of uneven pieces gives the same value as the flat bytes.
    absl::Cord cord;
    size_t pos = 0, piece = 1;
    while (pos < n) {
      const size_t take = std::min(piece, n - pos);
      cord.Append(std::string(s.substr(pos, take)));
      pos += take;
      piece = piece * 3 % 97 + 1;
    }
    EXPECT_EQ(Fingerprint2011(cord), fp) << n;
  }
  // The first byte of a 129-byte input lies in the one 64-byte block.
  const std::string s = TestBytes(129);
  std::string t = s;
  t[0] ^= 1;
  EXPECT_NE(Fingerprint2011(s.data(), 129), Fingerprint2011(t.data(), 129));
}

TEST(HashTest, ShortFingerprintIsMurmurFolded) {
  // Up to 32 bytes the core value is MurmurHash64A with the fixed seed, so
  // two inputs differing only at byte 20 of 24 differ.
  const std::string s = TestBytes(24);
  std::string t = s;
  t[20] ^= 1;
  EXPECT_NE(Fingerprint2011(s.data(), 24), Fingerprint2011(t.data(), 24));
}

TEST(HashTest, FingerprintCat2011) {
  const uint64_t t = 1 * 0xC6A4A7935BD1E995ULL + 2 * 0x0228876A7198B743ULL;
  EXPECT_EQ(FingerprintCat2011(1, 2), t + ((~t) >> 47));
  EXPECT_EQ(FingerprintCat2011(0, 0), 0x1FFFFULL);
}

TEST(HashTest, Murmur64MatchesDefinition) {
  // Written out for 9 bytes: one word and a 1-byte tail.
  const uint64_t m = 0xC6A4A7935BD1E995ULL;
  const std::string s = "abcdefghi";
  uint64_t h = 42 ^ (9 * m);
  uint64_t k = 0x6867666564636261ULL;
  k *= m;
  k ^= k >> 47;
  k *= m;
  h = (h ^ k) * m;
  h = (h ^ 0x69) * m;
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  EXPECT_EQ(MurmurHash64WithSeed(s.data(), 9, 42), h);
  // The 128-bit form's low half is the 64-bit hash with the high seed.
  const absl::uint128 r = MurmurHash128WithSeed(s.data(), 9, absl::MakeUint128(42, 7));
  EXPECT_EQ(absl::Uint128Low64(r), h);
}

TEST(HashTest, MurmurCatAnySplitEqualsWhole) {
  const std::string s = TestBytes(53);
  const uint64_t seed = 0x1234567890ULL;
  const uint64_t whole = MurmurHash64WithSeed(s.data(), s.size(), seed);
  const std::vector<std::vector<size_t>> splits = {
      {53}, {0, 53, 0}, {1, 1, 1, 50}, {7, 8, 9, 29}, {3, 0, 5, 16, 29}};
  MurmurCat cat;
  for (const auto& split : splits) {
    cat.Init(seed, s.size());  // re-initialising a used state
    size_t pos = 0;
    for (size_t piece : split) {
      cat.Append(s.data() + pos, piece);
      pos += piece;
    }
    ASSERT_EQ(pos, s.size());
    EXPECT_EQ(cat.GetHash(), whole);
    EXPECT_EQ(cat.GetHash(), whole);  // GetHash leaves the state unchanged
  }
  // Reading the hash midway does not disturb what follows.
  cat.Init(seed, 16);
  cat.Append(s.data(), 5);
  cat.GetHash();
  cat.Append(s.data() + 5, 11);
  EXPECT_EQ(cat.GetHash(), MurmurHash64WithSeed(s.data(), 16, seed));
}

TEST(HashTest, MurmurCatAppendAligned) {
  const std::string s = TestBytes(24);
  uint64_t words[3];
  for (int i = 0; i < 3; ++i) {
    words[i] = 0;
    for (int b = 7; b >= 0; --b) {
      words[i] = (words[i] << 8) | static_cast<unsigned char>(s[i * 8 + b]);
    }
  }
  MurmurCat cat;
  cat.Init(9, 27);
  EXPECT_TRUE(cat.AppendAligned(words, 3));
  cat.Append("xyz", 3);
  const std::string whole = s + "xyz";
  EXPECT_EQ(cat.GetHash(), MurmurHash64WithSeed(whole.data(), 27, 9));
  // Not allowed while bytes are buffered: refused without change.
  const uint64_t before = cat.GetHash();
  EXPECT_FALSE(cat.AppendAligned(words, 1));
  EXPECT_EQ(cat.GetHash(), before);
}

}  // namespace
