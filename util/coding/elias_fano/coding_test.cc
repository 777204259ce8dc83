/*
 * Checks the encoders and decoders against plain vectors of integers: a sequence is encoded, the
 * image is opened again, and reads are compared with the source vector or with std::lower_bound on
 * it. Encode builds the version-3 images and ExpectReads does the comparing, so a round-trip test
 * needs only a sequence, index flags and whatever it does to the bytes in between. Older versions
 * are reached by rewriting a version-3 image. Other tests pin exact bytes, region sizes and error
 * messages, or feed cut and altered images to Decoder::Make.
 */
#include "util/coding/elias_fano/coding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/coding/elias_fano/legacy_image.h"

namespace elias_fano {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Returns an owned copy of the image, because Finalize hands back a span, which owns nothing, and
// the encoder ends with this function. The check is an EXPECT since the ASSERT macros need a
// function that returns void.
std::vector<uint8_t> Encode(const std::vector<uint64_t>& values, Options::Index index) {
  Encoder2 encoder(index, Options::VERSION3);
  EXPECT_TRUE(encoder.Append(values));
  const absl::Span<const uint8_t> image = encoder.Finalize();
  return std::vector<uint8_t>(image.begin(), image.end());
}

// Checks the elements and LowerBound at and around their values: all of them
// in small arrays; in large ones (where a select without index counts from
// the start) the first and last 600 and every 97th.
void ExpectReads(const Decoder& decoder, const std::vector<uint64_t>& values) {
  // The size is settled first, as the loops below index both sides by it. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  ASSERT_EQ(decoder.size(), values.size());
  std::vector<uint64_t> probes = {0, 1, ~uint64_t{0}};
  for (uint32_t i = 0; i < values.size(); ++i) {
    if (values.size() > 5000 && i >= 600 && i + 600 < values.size() && i % 97 != 0) continue;
    ASSERT_EQ(decoder.Get(i), values[i]) << "element " << i;
    const uint64_t v = values[i];
    probes.push_back(v);
    // For the largest 64-bit value v + 1 wraps to 0, which is still a valid probe.
    probes.push_back(v + 1);
    if (v > 0) probes.push_back(v - 1);
  }
  for (uint64_t probe : probes) {
    // A probe above the last value expects size(), and one equal to a repeated value expects its
    // first occurrence: in 3, 8, 8, 20 the probe 8 gives 1 and 21 gives 4.
    const uint32_t expected =
        std::lower_bound(values.begin(), values.end(), probe) - values.begin();
    ASSERT_EQ(decoder.LowerBound(probe), expected) << "probe " << probe;
  }
  // Runs of one, two and 70 elements and up to the end, from the first two
  // elements, the last and every 997th.
  const uint32_t size = static_cast<uint32_t>(values.size());
  // On an empty sequence size - 1 wraps to the largest uint32_t; the i >= size test below drops it
  // together with starts 0 and 1.
  std::vector<uint32_t> starts = {0, 1, size - 1};
  for (uint32_t i = 997; i < size; i += 997) starts.push_back(i);
  for (const uint32_t i : starts) {
    if (i >= size) continue;
    for (const uint32_t n : {uint32_t{1}, uint32_t{2}, uint32_t{70}, size - i}) {
      // Runs near the end are clipped: with 3000 values, the run of 70 from 2991 becomes a run of
      // 9.
      const uint32_t length = std::min(n, size - i);
      std::vector<uint64_t> run(length);
      decoder.GetRange(i, length, run.data());
      ASSERT_EQ(run, std::vector<uint64_t>(values.begin() + i, values.begin() + i + length))
          << "run of " << length << " from " << i;
    }
  }
}

TEST(EliasFanoTest, WorkedImages) {
  struct Case {
    std::vector<uint64_t> values;
    std::vector<uint8_t> image;
  };
  // For 3, 8, 8, 20 the header is version 3, indexes 0, size 4, maximum 20, width 2. The high
  // parts 0, 2, 2, 5 set bits 0, 3, 4 and 8, and the end bit is 9, giving 0x19 0x03. The low parts
  // 3, 0, 0, 0 pack into 0x03, and seven zero bytes close the image.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0x03, 0x00, 0x04, 0x03, 0x00, 0xD5, 0, 0, 0, 0, 0, 0, 0}},
      {{3, 8, 8, 20}, {0x03, 0x00, 0x04, 0x14, 0x02, 0x19, 0x03, 0x03, 0, 0, 0, 0, 0, 0, 0}},
      {{}, {0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The high-bit vectors here have 8, 10 and 1 bits, too few to carry an index, so the requested
    // flags must leave the bytes unchanged.
    for (Options::Index index : {Options::NONE, Options::ONES, Options::ALL}) {
      const std::vector<uint8_t> image = Encode(c.values, index);
      EXPECT_THAT(image, ElementsAreArray(c.image));
      const absl::StatusOr<Decoder> decoder = Decoder::Make(image);
      ASSERT_TRUE(decoder.ok()) << decoder.status();
      ExpectReads(*decoder, c.values);
      EXPECT_EQ(decoder->RawBytes().size(), image.size());
      EXPECT_EQ(EncodedSize(image), image.size());
    }
  }
}

TEST(EliasFanoTest, InfoDebugString) {
  // The percentages below are shares of 13 bytes: 5 / 13 is 38.5% and 1 / 13 is 7.7%. The seven
  // trailing bytes are counted in none of the listed regions. ONES is requested but shows as
  // indexes=0, because the vector is too short for an index.
  const std::vector<uint8_t> image = Encode({0, 1, 2, 3}, Options::ONES);
  const absl::StatusOr<Info> info = GetInfo(image);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->DebugString(),
            "V=3 N=4 M=3 #ones=4 #zeros=3 width=0 indexes=0 [bytes:13 (meta:5(38.5%) "
            "dense:0(0.0%) sparse:0(0.0%) high:1(7.7%) low:0(0.0%) max:13(100.0%))]");
}

// Sequences that exercise dense and sparse blocks of both kinds.
std::vector<std::vector<uint64_t>> Sequences() {
  // The seed is fixed and the raw engine output is used, which the C++ standard defines exactly,
  // so the sequences are the same on each run and platform.
  std::mt19937_64 rng(47);
  std::vector<std::vector<uint64_t>> out;
  out.push_back({42});
  out.push_back({0, 0});
  // The width is capped at 56 here, which leaves a high part of 255 and so 255 zeros before the
  // single one.
  out.push_back({~uint64_t{0}});
  {
    std::vector<uint64_t> v;  // small steps
    uint64_t x = 0;
    for (int i = 0; i < 3000; ++i) v.push_back(x += rng() % 5);
    out.push_back(v);
  }
  {
    std::vector<uint64_t> v;  // repeated values and wide gaps
    uint64_t x = 1000;
    for (int i = 0; i < 2000; ++i) {
      if (rng() % 3 == 0) x += rng() % (uint64_t{1} << 40);
      v.push_back(x);
    }
    out.push_back(v);
  }
  {
    // A few values spread over a wide range, then one value repeated: the
    // ones' first block and the zeros' last block are sparse.
    std::vector<uint64_t> v;
    // With 70000 values up to this maximum the default width is 21, which leaves 95000 zeros. The
    // first 300 values are evenly spread, so element 255 has a high part near 80750 and the first
    // block of 256 ones spans more than the 65536 positions that make a block sparse.
    const uint64_t max = uint64_t{190000} << 20;
    for (int i = 0; i < 300; ++i) v.push_back(max / 300 * i);
    v.resize(70000, max);
    out.push_back(v);
  }
  return out;
}

TEST(EliasFanoTest, EveryIndexAndVersionReadsTheSameValues) {
  // Both flags must end up set, so the test fails if the sequences stop producing sparse entries
  // and that read path is no longer reached.
  bool saw_sparse_ones = false, saw_sparse_zeros = false;
  for (const std::vector<uint64_t>& values : Sequences()) {
    for (Options::Index index : {Options::NONE, Options::ONES, Options::ZEROS, Options::ALL}) {
      SCOPED_TRACE(::testing::Message() << values.size() << " values, index " << int{index});
      const std::vector<uint8_t> v3 = Encode(values, index);
      const absl::StatusOr<Info> info = GetInfo(v3);
      ASSERT_TRUE(info.ok());
      if (info->sparse > 0) (index == Options::ONES ? saw_sparse_ones : saw_sparse_zeros) = true;
      for (int version : {3, 2, 1}) {
        SCOPED_TRACE(::testing::Message() << "version " << version);
        // The vector's own heap buffer gives the aligned start that version 1 needs.
        const std::vector<uint8_t> image =
            version == 3 ? v3 : testing::RewriteAsVersion(v3, version);
        const absl::StatusOr<Decoder> decoder = Decoder::Make(image);
        ASSERT_TRUE(decoder.ok()) << decoder.status();
        EXPECT_EQ(decoder->version(), version);
        ExpectReads(*decoder, values);
        EXPECT_EQ(decoder->RawBytes().size(), image.size());
        EXPECT_EQ(EncodedSize(image), image.size());
      }
      absl::StatusOr<ForwardDecoder> forward = ForwardDecoder::Make(v3);
      ASSERT_TRUE(forward.ok());
      // Comparing whole vectors also catches a reader that stops early or yields an extra element.
      std::vector<uint64_t> read;
      for (; !forward->Done(); forward->Next()) read.push_back(forward->Value());
      EXPECT_EQ(read, values);
      // Pairs through a cursor: forward steps, a repeat, and jumps both ways
      // that fall back to a select.
      if (values.size() >= 2) {
        const absl::StatusOr<Decoder> decoder = Decoder::Make(v3);
        ASSERT_TRUE(decoder.ok());
        const uint32_t last = static_cast<uint32_t>(values.size()) - 2;
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i <= last; ++i) order.push_back(i);
        for (uint32_t i : {last, last / 2, last / 2, last / 2 + 1, uint32_t{0}, last}) {
          order.push_back(i);
        }
        // One cursor serves the whole order, so each call starts from the state the call before
        // left in it.
        Decoder::PairCursor cursor;
        for (uint32_t i : order) {
          const std::pair<uint64_t, uint64_t> expected(values[i], values[i + 1]);
          ASSERT_EQ(decoder->GetPair(i, &cursor), expected) << "pair " << i;
        }
      }
    }
  }
  EXPECT_TRUE(saw_sparse_ones);
  EXPECT_TRUE(saw_sparse_zeros);
}

TEST(EliasFanoTest, OnesIndexWritesOnlyTheOnesDenseTable) {
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 600; ++i) values.push_back(3 * i);
  const absl::StatusOr<Info> ones = GetInfo(Encode(values, Options::ONES));
  const absl::StatusOr<Info> all = GetInfo(Encode(values, Options::ALL));
  ASSERT_TRUE(ones.ok() && all.ok());
  EXPECT_EQ(ones->dense, 20u * 3);  // ceil(600 / 256) ones' blocks
  // The maximum 1797 at width 1 leaves 898 zeros, which take 4 blocks, so the ALL image holds 7
  // entries of 20 bytes, 140 in total.
  EXPECT_EQ(all->dense, 20u * (3 + (ones->opts.num_zeros() + 255) / 256));
}

TEST(EliasFanoTest, Version1NeedsAnAlignedStart) {
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 100; ++i) values.push_back(7 * i);
  const std::vector<uint8_t> v3 = Encode(values, Options::ALL);
  for (int version : {1, 2, 3}) {
    const std::vector<uint8_t> image = version == 3 ? v3 : testing::RewriteAsVersion(v3, version);
    // The uint64_t storage fixes an 8-byte aligned base, so adding 4 gives a start that is surely
    // misaligned for 64-bit words. The two extra words leave room for the shift and for the
    // remainder of the division.
    std::vector<uint64_t> storage(image.size() / 8 + 2);
    uint8_t* shifted = reinterpret_cast<uint8_t*>(storage.data()) + 4;
    std::memcpy(shifted, image.data(), image.size());
    const absl::StatusOr<Decoder> decoder = Decoder::Make({shifted, image.size()});
    if (version == 1) {
      ASSERT_FALSE(decoder.ok());
      EXPECT_EQ(decoder.status(), absl::InvalidArgumentError("span is not properly aligned"));
    } else {
      ASSERT_TRUE(decoder.ok()) << decoder.status();
      ExpectReads(*decoder, values);
    }
  }
}

TEST(EliasFanoTest, EncoderReportsMisuse) {
  // MatchesRegex has to match the whole message, so each pattern runs to its end, including the
  // trailing space when no extra text follows. Only the source line number is left open.
  const std::string prefix = R"(RET_CHECK failure \(util/coding/elias_fano/coding\.cc:[0-9]+\) )";
  // The options promise four values ending in 20 before anything is appended. The last two blocks
  // break one promise each: 3, 8, 20 ends correctly but is short, while 3, 8, 8, 19 has the right
  // count but the wrong last value.
  const Options opts(4, 20);
  std::vector<uint8_t> buffer(Encoder::MaxEncodingBytes(opts));
  {
    Encoder encoder(opts, absl::MakeSpan(buffer));
    for (uint64_t v : {3, 8, 8, 20}) encoder.Append(v);
    // The 15 bytes are 5 of header, 2 of high bits, 1 of low bits and 7 trailing; the same 15
    // appears in the message of the second call.
    ASSERT_EQ(encoder.Finalize().value(), 15u);
    const absl::StatusOr<size_t> again = encoder.Finalize();
    ASSERT_FALSE(again.ok());
    EXPECT_THAT(std::string(again.status().message()),
                MatchesRegex(prefix + R"(actual_bytes_ == 0 \(15 vs\. 0\) Finalize\(\) called more than once)"));
  }
  {
    Encoder encoder(opts, absl::MakeSpan(buffer));
    for (uint64_t v : {3, 8, 20}) encoder.Append(v);
    EXPECT_THAT(std::string(encoder.Finalize().status().message()),
                MatchesRegex(prefix + R"(size_ == opts_\.size\(\) \(3 vs\. 4\) )"));
  }
  {
    Encoder encoder(opts, absl::MakeSpan(buffer));
    for (uint64_t v : {3, 8, 8, 19}) encoder.Append(v);
    EXPECT_THAT(std::string(encoder.Finalize().status().message()),
                MatchesRegex(prefix + R"(last_value_ == opts_\.max_value\(\) \(19 vs\. 20\) )"));
  }
}

TEST(EliasFanoTest, Encoder2StopsAtADecreasingValue) {
  Encoder2 encoder(Options::ONES, Options::VERSION3);
  EXPECT_TRUE(encoder.Append({}));
  // The 5 is accepted before the 3 is refused, so the collection keeps one element and can still
  // be finalized.
  EXPECT_FALSE(encoder.Append({5, 3}));
  EXPECT_EQ(encoder.DebugString(), "V=3 N=1 M=5 #ones=1 #zeros=1 width=2 indexes=0");
  const absl::Span<const uint8_t> image = encoder.Finalize();
  const absl::StatusOr<Decoder> decoder = Decoder::Make(image);
  ASSERT_TRUE(decoder.ok());
  ExpectReads(*decoder, {5});
  // Reset starts a new collection and keeps the last image.
  encoder.Reset();
  // The decoder still reads the first image here, so Reset must not release or overwrite those
  // bytes.
  EXPECT_EQ(decoder->Get(0), 5u);
  EXPECT_TRUE(encoder.Append({1, 2}));
  const absl::StatusOr<Decoder> second = Decoder::Make(encoder.Finalize());
  ASSERT_TRUE(second.ok());
  ExpectReads(*second, {1, 2});
}

TEST(EliasFanoTest, TruncatedImagesAreRefused) {
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 700; ++i) values.push_back(i * i);
  for (Options::Index index : {Options::NONE, Options::ALL}) {
    const std::vector<uint8_t> image = Encode(values, index);
    for (size_t length = 0; length < image.size(); ++length) {
      // Each strict prefix, the empty one included, is copied to a buffer of its own length, so a
      // read past the cut would leave the allocation instead of finding the original bytes.
      const std::vector<uint8_t> cut(image.begin(), image.begin() + length);
      EXPECT_FALSE(Decoder::Make(cut).ok()) << length;
    }
  }
  // The big image with sparse blocks, cut inside its sparse entries.
  const std::vector<uint64_t> big = Sequences().back();
  const std::vector<uint8_t> image = Encode(big, Options::ALL);
  ASSERT_GT(GetInfo(image)->sparse, 0u);
  // The sparse figure is in bytes at four per entry, so the cuts remove part of one entry, one
  // whole entry, and half of the table.
  for (size_t cut : {size_t{1}, size_t{4}, GetInfo(image)->sparse / 2}) {
    EXPECT_FALSE(Decoder::Make({image.data(), image.size() - cut}).ok()) << cut;
  }
}

// Any single corrupted byte is either refused or read without leaving the
// image (the sanitizer builds check the latter).
TEST(EliasFanoTest, CorruptedImagesAreRefusedOrReadInBounds) {
  std::vector<uint64_t> values;
  std::mt19937_64 rng(7);
  uint64_t x = 0;
  for (int i = 0; i < 600; ++i) values.push_back(x += rng() % 300);
  const std::vector<uint8_t> image = Encode(values, Options::ALL);
  int refused = 0;
  for (size_t i = 0; i < image.size(); ++i) {
    // The masks flip the lowest bit, the highest bit (the continuation bit in a header varint) and
    // the whole byte.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> bad = image;
      bad[i] ^= flip;
      const absl::StatusOr<Decoder> decoder = Decoder::Make(bad);
      if (!decoder.ok()) {
        ++refused;
        continue;
      }
      // The bound comes from the decoder, not from values, since a changed header byte may still
      // decode to another size.
      for (uint32_t k = 0; k < decoder->size(); ++k) decoder->Get(k);
      for (uint64_t v : values) decoder->LowerBound(v);
    }
  }
  EXPECT_GT(refused, 0);

  // Index entries that point elsewhere are refused: a dense entry's base, and
  // a sparse entry of the big image.
  const std::vector<uint8_t> big = Encode(Sequences().back(), Options::ALL);
  // ComputeLayout takes a count of sparse entries, while the sparse figure is in bytes, hence the
  // division by 4.
  const internal::Layout layout =
      internal::ComputeLayout(*Options::Decode(big), 3, GetInfo(big)->sparse / 4);
  // Dense entries take 20 bytes and sparse ones 4, so these offsets hit the second ones' entry,
  // the first zeros' entry and the third sparse entry.
  for (size_t offset : {layout.dense_ones + 20, layout.dense_zeros, layout.sparse + 8}) {
    std::vector<uint8_t> bad = big;
    // Offsets are stored low byte first, so this flip moves the stored number by 64.
    bad[offset] ^= 0x40;
    const absl::StatusOr<Decoder> decoder = Decoder::Make(bad);
    ASSERT_FALSE(decoder.ok()) << offset;
    EXPECT_THAT(std::string(decoder.status().message()), HasSubstr("index disagrees"));
  }
}

TEST(EliasFanoTest, ValuesOutOfOrderAreRefused) {
  // 3, 8, 8, 20: low parts 3, 0, 0, 0 in byte 7.
  std::vector<uint8_t> image = Encode({3, 8, 8, 20}, Options::NONE);
  ASSERT_EQ(image[7], 0x03);
  // Each element has two low bits, the first element in the lowest ones. 0x0F gives element 1 the
  // low part 3, so it reads 2 * 4 + 3 = 11 and the following 8 is a decrease.
  image[7] = 0x0F;  // 3, 11, 8, 20
  EXPECT_EQ(Decoder::Make(image).status(), absl::InvalidArgumentError("Elias-Fano values decrease"));
  // 0x43 puts 1 in the top two bits, so the last element reads 5 * 4 + 1 = 21 while the header
  // still says 20. The order is intact, which leaves only the maximum check to refuse it.
  image[7] = 0x43;  // 3, 8, 8, 21
  EXPECT_EQ(Decoder::Make(image).status(),
            absl::InvalidArgumentError("Elias-Fano last value is not the maximum"));
}

TEST(EliasFanoTest, NthbitFindsTheNthSetBit) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 2000; ++round) {
    // Joining two random words with AND leaves about a quarter of the bits set, which varies the
    // gaps between them.
    const uint64_t word = rng() & rng();
    int n = 0;
    for (int bit = 0; bit < 64; ++bit) {
      if ((word >> bit) & 1) {
        // The count n starts at 0 for the lowest set bit: for the word 0b10100, n = 0 gives 2 and
        // n = 1 gives 4.
        ASSERT_EQ(Nthbit(word, n++), bit) << std::hex << word;
      }
    }
  }
}

}  // namespace
}  // namespace elias_fano
