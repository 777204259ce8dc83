/*
 * Pins the hashes and fingerprints to fixed values and checks the relations between them. Most
 * inputs come from one deterministic byte generator, so a table row needs just a length and the
 * expected outputs. Beyond the tables, the tests compare different routes to the same value: flat
 * bytes against a cord, one call against a streamed sequence, and the 64-bit Murmur hash against
 * the low half of the 128-bit one. A failing table value means that stored data would no longer
 * match, so the expected numbers are not to be regenerated to suit the code.
 */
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
  // 131 is odd, so the sequence runs through all 256 byte values before it repeats. It starts
  // 0x07, 0x8A, 0x0D.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// With no block to read, the string hashes hand back their seed, and the interleaved fingerprint
// is its two seeds side by side. Murmur gives 0 here because a zero seed and a zero length start
// its state at 0, which the final mixing leaves at 0.
TEST(HashTest, EmptyInput) {
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed("", 0, 0), 0u);
  EXPECT_EQ(ZARVOx_Hash32StringWithSeed("", 0, 0x1234), 0x1234u);
  EXPECT_EQ(ZARVOx_Hash64StringWithSeed("", 0, 0x123456789ULL), 0x123456789ULL);
  EXPECT_EQ(FingerprintInterleavedImplementation("", 0), 0x00000ABC00000DEFULL);
  EXPECT_EQ(Fingerprint2011("", 0), 0x176E3BC8DE21AE68ULL);
  EXPECT_EQ(MurmurHash64WithSeed("", 0, 0), 0u);
  EXPECT_EQ(MurmurHash128WithSeed("", 0, 0), absl::uint128(0));
}

// The seeds 0xABC and 0xDEF are the ones the interleaved fingerprint uses, so the two 32-bit
// values reappear as its high and low halves. If just the joined value fails, the fault lies in
// the joining and not in the hash.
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

// Fixed values at the block boundaries of every hash: Murmur's 8-byte words,
// the 12- and 24-byte blocks of the string hashes and Fingerprint2011's
// 8/32/64-byte length classes and 64-byte blocks. These values are stored in
// model files; any change to them is a format break.
TEST(HashTest, PinnedVectorsAtBlockBoundaries) {
  // The columns belong to TestBytes(length); a change to that generator would invalidate them all.
  struct Row {
    size_t length;
    uint64_t fingerprint2011;
    uint64_t murmur64;       // seed 0x0123456789ABCDEF
    uint64_t murmur128_high;  // seed (0x0123456789ABCDEF, 0xFEDCBA9876543210)
    uint32_t hash32;          // seed 77
    uint64_t hash64;          // seed 77
  };
  // Many lengths sit just below, at and just above a boundary, such as 23, 24 and 25, where a >
  // mistaken for >= would show. In the row for 0 both string hashes return their seed, 77 or 0x4D.
  const Row kRows[] = {
      {0, 0x176E3BC8DE21AE68ULL, 0x1B8D96B11CF99946ULL,
       0xD705B0AF4CF56B16ULL, 0x0000004DU, 0x000000000000004DULL},
      {1, 0x3E887260CC494E06ULL, 0xF4FC1C4FBB1AFFFAULL,
       0xEDCFDF627A1B8240ULL, 0x9D8BB215U, 0xD08B681CADC2B63AULL},
      {7, 0xBA6D5B094AAA82D3ULL, 0x94CFC43365A79A9CULL,
       0x93715E1302E08B77ULL, 0x68172747U, 0x4638079ED7D72AFAULL},
      {8, 0xA094B4BC2F49B547ULL, 0xF0D4035507493A78ULL,
       0xE6EACC3C8EBA664BULL, 0x91CDE791U, 0x87A3B15AD821C1E8ULL},
      {9, 0xD3B5C49CE39BC4EEULL, 0x8407953B5182C154ULL,
       0xF694886F8A82E0B5ULL, 0x4B3612A6U, 0x1879281B0A7D5C2FULL},
      {11, 0x11CB3ECA1DF31326ULL, 0x0083606BA1878571ULL,
       0x8B874F2900F880BBULL, 0x0267725EU, 0x1CD89A7AD0F140CEULL},
      {12, 0x782BD66CA6277D14ULL, 0x6E9FABB670713A8CULL,
       0xB71D7339AB837ABEULL, 0x97691AC3U, 0xAC3066C2A25CA9C1ULL},
      {13, 0xD8C7BACB43E7C6C7ULL, 0xEAD4EE5957437F8FULL,
       0x3C1A2BE75617AA81ULL, 0xC2D167ACU, 0x438D28B80E841B03ULL},
      {15, 0xE328C68ACE1D6963ULL, 0xB21C31420843756FULL,
       0xB7099CC4D18E4869ULL, 0x9A00FBFEU, 0xC8D406622C7F3F42ULL},
      {16, 0x6B166A6F7DD37DABULL, 0x063DEBD86238A968ULL,
       0x65A09DE654A4C814ULL, 0x53F63581U, 0x094F05E3436A9E3AULL},
      {17, 0x602D87146A1BF75FULL, 0x58C9C349704934F9ULL,
       0xB74E101E19CA6220ULL, 0x07D01DC6U, 0xD609B8691D75487FULL},
      {23, 0x92D51A11F8A0EF09ULL, 0xE1BB5F60B60E99FFULL,
       0xEBAF6CEC71AA9697ULL, 0x54850C06U, 0x19D35934806DDB21ULL},
      {24, 0x29ACD8F7065FADA9ULL, 0x5E9A6FEA309FBDD3ULL,
       0x5DD89C17DBCE0A69ULL, 0x5335BD3CU, 0x764946970A0D5FBDULL},
      {25, 0xFF40C054987DC518ULL, 0x6F7AA53A16AD5E4DULL,
       0x6EE1C2DBCC665B2AULL, 0xD02D2858U, 0x4B30D4C396F77E6EULL},
      {31, 0x79901F836A1EF7D3ULL, 0x93310CC434083B1DULL,
       0xFF941E87462E1379ULL, 0x9F451711U, 0x3CAA952C391631D3ULL},
      {32, 0xE0B423F5F736456AULL, 0xA86B55CA52FA0B77ULL,
       0x34B49940778FADCAULL, 0x7C4F1E64U, 0x625C841EC832C990ULL},
      {33, 0xD6AB9052F515BD39ULL, 0x7553421C4324E3CBULL,
       0x8BE00B50C21A222FULL, 0x4D64C97BU, 0xEFB1235C94129A24ULL},
      {63, 0xA616953176BE0884ULL, 0x70BA631F23D86558ULL,
       0xFF4DDA9763F69B51ULL, 0x2B8BBC78U, 0x8DB3A1004356633BULL},
      {64, 0xF9E6B51CBD4AECA4ULL, 0xB5AC47DFA2461F82ULL,
       0x4B73D7DF9AB4161DULL, 0x17209212U, 0xB6F0305023FDBB01ULL},
      {65, 0x81C9C9D4F269235EULL, 0xA2FCA0F2CB1503BDULL,
       0xEEE86A4EE2C380CBULL, 0x901FF76AU, 0xFB0143FE161BCEA4ULL},
      {127, 0x8446AAB842E262ADULL, 0x8709EC4E0AB3BF6FULL,
       0xBE822A603449DB5FULL, 0x7EB8A6AAU, 0x93514905C1E3F519ULL},
      {128, 0xE139CEA2C8B47D93ULL, 0x79BC4A46FC78C12FULL,
       0x9AF558512842FFC9ULL, 0x007A1352U, 0x1016BFEE1C014023ULL},
      {129, 0xA1899DC9C75BD3D9ULL, 0xD6703B6A1CBCBBD3ULL,
       0xC8BBE1D709DCE13FULL, 0xDF230949U, 0xD22182EF6CCDFB19ULL},
      {1000, 0x74C1AE89C44A61A2ULL, 0x236DF75F7BD7D506ULL,
       0x6773A6B677DDBD85ULL, 0x0DA68A9BU, 0x923B443244F96E1EULL},
  };
  const uint64_t seed = 0x0123456789ABCDEFULL;
  // The first argument is the high half, which starts the chain that the low half of the result
  // comes from. That is why the murmur64 column serves two checks below. The seed's low half
  // affects only the high half of the result.
  const absl::uint128 seed128 = absl::MakeUint128(seed, 0xFEDCBA9876543210ULL);
  for (const Row& row : kRows) {
    const std::string s = TestBytes(row.length);
    const size_t n = row.length;
    // The streamed length tells which row failed.
    EXPECT_EQ(Fingerprint2011(s.data(), n), row.fingerprint2011) << n;
    EXPECT_EQ(MurmurHash64WithSeed(s.data(), n, seed), row.murmur64) << n;
    const absl::uint128 h128 = MurmurHash128WithSeed(s.data(), n, seed128);
    EXPECT_EQ(absl::Uint128High64(h128), row.murmur128_high) << n;
    // The low half is the 64-bit hash with the seed's high half.
    EXPECT_EQ(absl::Uint128Low64(h128), row.murmur64) << n;
    EXPECT_EQ(ZARVOx_Hash32StringWithSeed(s.data(), n, 77), row.hash32) << n;
    EXPECT_EQ(ZARVOx_Hash64StringWithSeed(s.data(), n, 77), row.hash64) << n;
  }
}

// The prime-table passes take 2- (32-bit) and 4-byte (64-bit) chunks with a
// short last chunk, and their prime indices wrap after 16 chunks.
TEST(HashTest, PinnedPrimeTablePassesAndInterleavedFingerprint) {
  struct Row {
    size_t length;
    uint32_t pass32;         // seed 1
    uint64_t pass64;         // seed 5
    uint64_t interleaved;
  };
  // For length 1 the byte is 0x07, so pass64 is (5 * 0x10000000F) ^ (7 * 0x1000000C9) =
  // 0x50000004B ^ 0x70000057F = 0x200000534. At 33 bytes the 32-bit pass takes 17 chunks, so its
  // first index is back at 0 for the last one; the 64-bit pass takes 9, and its second index,
  // which starts at 8, has wrapped to 0.
  const Row kRows[] = {
      {1, 0x00060164U, 0x0000000200000534ULL, 0x28D6ADE97B0D8869ULL},
      {2, 0x8A237F64U, 0x00008A02006C5F34ULL, 0x60690886BAD2AF02ULL},
      {3, 0x1DC37D1FU, 0x000D8A020AA15F34ULL, 0x47B14F96F589AB63ULL},
      {4, 0x8DFE0D1FU, 0x900D8A7D1AA15F34ULL, 0x8C6548A7993EA85EULL},
      {5, 0xEF025EB2U, 0x6DDB5F105873BF7FULL, 0x5EC57B4EBE0DD1C6ULL},
      {31, 0x06B43B07U, 0x7AFC4C03FB13F88BULL, 0xD897910BE0A502A3ULL},
      {32, 0xE25C0F07U, 0x9EFC4D161F13F88BULL, 0x8D9C640B67F0B483ULL},
      {33, 0xF1041B82U, 0xF32C7E8E66AE232AULL, 0x13B4075F0A6B9EDCULL},
      {40, 0x7FFD40A1U, 0xCF0C676A85A06DFDULL, 0x27BEB15F5A23EFA1ULL},
  };
  for (const Row& row : kRows) {
    const std::string s = TestBytes(row.length);
    const size_t n = row.length;
    EXPECT_EQ(ZARVOx_Hash32StringWithSeedReferenceImplementation(s.data(), n, 1),
              row.pass32) << n;
    EXPECT_EQ(ZARVOx_Hash64StringWithSeedReferenceImplementation(s.data(), n, 5),
              row.pass64) << n;
    EXPECT_EQ(FingerprintInterleavedImplementation(s.data(), n), row.interleaved) << n;
    EXPECT_EQ(FingerprintReferenceImplementation(s.data(), n), row.interleaved) << n;
  }
}

TEST(HashTest, Fingerprint2011LengthClassesAndCord) {
  // Length 0 has to stay out of this list, because the body flips byte n - 1.
  for (size_t n : {1, 7, 8, 9, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129,
                   200, 1000}) {
    const std::string s = TestBytes(n);
    const uint64_t fp = Fingerprint2011(s.data(), n);
    EXPECT_GT(fp, 1u) << n;
    // The flipped last byte (covered by the tail words) changes the value.
    std::string t = s;
    // One bit changes and the length stays the same, so a different value can only come from the
    // content.
    t[n - 1] ^= 0x40;
    EXPECT_NE(fp, Fingerprint2011(t.data(), n)) << n;
    // A cord made of uneven pieces gives the same value as the flat bytes.
    absl::Cord cord;
    size_t pos = 0, piece = 1;
    while (pos < n) {
      // The last piece is cut to what is left: 33 bytes go in as 1, 4, 13 and 15.
      const size_t take = std::min(piece, n - pos);
      cord.Append(std::string(s.substr(pos, take)));
      pos += take;
      // Sizes run 1, 4, 13, 40, 24, 73 and so on. The + 1 keeps them between 1 and 97, so the loop
      // always moves forward.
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
  // Byte 20 lies in the third 8-byte word, bytes 16 to 23, so a hash that skipped that word would
  // fail here.
  t[20] ^= 1;
  EXPECT_NE(Fingerprint2011(s.data(), 24), Fingerprint2011(t.data(), 24));
}

TEST(HashTest, FingerprintCat2011) {
  EXPECT_EQ(FingerprintCat2011(1, 2), 0xCAF5B6683F03C22FULL);
  EXPECT_EQ(FingerprintCat2011(0, 0), 0x1FFFFULL);
  // These two inputs are the fingerprints of the empty string and of "abc" pinned above.
  EXPECT_EQ(FingerprintCat2011(0x176E3BC8DE21AE68ULL, 0xE146234512BA711BULL),
            0x5A2C06918CEE5D40ULL);
}

TEST(HashTest, MurmurCatAnySplitEqualsWhole) {
  const std::string s = TestBytes(53);
  const uint64_t seed = 0x1234567890ULL;
  const uint64_t whole = MurmurHash64WithSeed(s.data(), s.size(), seed);
  // Each split must add up to 53, which is six words and a 5-byte tail. In {7, 8, 9, 29} the
  // second piece completes a word with its first byte and buffers the other 7, and the third
  // completes that word and adds a whole one, so the fourth starts with an empty buffer. The zeros
  // check that an empty piece changes nothing, with or without buffered bytes.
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
    // Guards the table itself: a split with the wrong sum would hash fewer or more bytes than Init
    // was told.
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
      // Going from byte 7 down to 0 leaves the first byte lowest, whatever the host's byte order.
      // The cast prevents sign extension of bytes from 0x80 up.
      words[i] = (words[i] << 8) | static_cast<unsigned char>(s[i * 8 + b]);
    }
  }
  MurmurCat cat;
  // 27 counts the 24 bytes of the three words and the 3 bytes of "xyz" that follow.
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
