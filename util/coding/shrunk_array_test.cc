#include "util/coding/shrunk_array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

struct Image {
  uint64_t params[2] = {0, 0};
  std::vector<uint64_t> words;
};

template <typename T>
Image WriteImage(const std::vector<T>& values, int complexity) {
  Image image;
  ShrunkArray::Write(values.data(), values.size(), complexity, image.params, &image.words);
  return image;
}

bool HasIndex(const Image& image) { return (image.params[1] >> 63) != 0; }
// The lexicon entry widths X0..X3 of parameter word 1.
std::vector<int> LexiconWidths(const Image& image) {
  std::vector<int> x;
  for (int shift : {7, 21, 35, 42}) x.push_back(static_cast<int>((image.params[1] >> shift) & 0x7F));
  return x;
}

// Reads every element in increasing order with Get, at random with Get and
// SharedGet, and through the unaligned reader over a copy at an odd address.
void ExpectReads(const Image& image, const std::vector<uint64_t>& values) {
  ASSERT_TRUE(ShrunkArray::CheckImage(image.words.data(), image.words.size(), image.params,
                                      values.size())
                  .ok());
  std::unique_ptr<ShrunkArray::Reader> reader(ShrunkArray::Reader::New());
  reader->Bind(image.words.data(), image.params);
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(reader->Get(i), values[i]) << i;
  std::mt19937 rng(values.size());
  for (size_t k = 0; k < 2 * values.size(); ++k) {
    const size_t i = rng() % values.size();
    ASSERT_EQ(reader->Get(i), values[i]) << i;
    ASSERT_EQ(reader->SharedGet(i), values[i]) << i;
    // The cache continues from a random position.
    if (i + 1 < values.size()) {
      ASSERT_EQ(reader->Get(i + 1), values[i + 1]) << i + 1;
    }
  }
  // Ranges of up to 200 elements (across profile words and block headers)
  // from random starts, each followed by a Get that continues the cache.
  std::vector<uint64_t> range(200);
  for (size_t k = 0; k < values.size() / 8 + 4; ++k) {
    const size_t i = rng() % values.size();
    const int n = static_cast<int>(std::min<size_t>(rng() % 201, values.size() - i));
    reader->GetRange(i, n, range.data());
    for (int j = 0; j < n; ++j) ASSERT_EQ(range[j], values[i + j]) << i << "+" << j;
    if (i + n < values.size()) {
      ASSERT_EQ(reader->Get(i + n), values[i + n]) << i + n;
    }
  }
  std::vector<char> bytes(8 * image.words.size() + 16 + 3);
  char* data = bytes.data() + 3;
  char* params = data + 8 * image.words.size();
  if (!image.words.empty()) std::memcpy(data, image.words.data(), 8 * image.words.size());
  std::memcpy(params, image.params, 16);
  std::unique_ptr<ShrunkArray::UnalignedLittleEndianReader> unaligned(
      ShrunkArray::UnalignedLittleEndianReader::New());
  unaligned->Bind(data, params);
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(unaligned->Get(i), values[i]) << i;
    ASSERT_EQ(unaligned->SharedGet(values.size() - 1 - i), values[values.size() - 1 - i]);
  }
}

TEST(ShrunkArrayTest, WorkedParameterWords) {
  struct Case {
    std::string name;
    std::vector<uint64_t> values;
    int complexity;
    uint64_t word0, word1;
    std::vector<uint64_t> words;  // checked when not empty
  };
  std::vector<uint64_t> mixed(334, 0);
  mixed.insert(mixed.end(), 333, 1);
  mixed.insert(mixed.end(), 333, 2);
  mixed.push_back(1000000000000);
  const Case cases[] = {
      // One lexicon entry of 3 bits, no code bits.
      {"ten fives", std::vector<uint64_t>(10, 5), 2, 0x6100, 0x01040C0000000000, {5}},
      // Codes of 2 bits; lexicon widths 1, 1, 2, 40; the index would cost
      // more than the margin allows.
      {"zeros ones twos and a wide value", mixed, 3, 0x59382, 0x80040000000000, {}},
      // Two values: the last two sub-lexicons repeat the second's width.
      {"two values", {7, 9, 7, 9, 7, 9, 7, 9, 7, 9}, 2, 0xE181, 0x01860C0000000000, {}},
      {"all zeros", std::vector<uint64_t>(100, 0), 3, 0, 0, {}},
      {"one wide value", {~uint64_t{0}}, 3, 64, 0, {~uint64_t{0}}},
      {"empty", {}, 3, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = WriteImage(c.values, c.complexity);
    EXPECT_EQ(image.params[0], c.word0) << std::hex << image.params[0];
    EXPECT_EQ(image.params[1], c.word1) << std::hex << image.params[1];
    if (!c.words.empty()) {
      EXPECT_EQ(image.words, c.words);
    }
    if (c.word0 == 0) {
      EXPECT_TRUE(image.words.empty());
    }
    if (!c.values.empty()) ExpectReads(image, c.values);
  }
}

// Value distributions that make each layout win somewhere.
std::vector<uint64_t> Values(const std::string& kind, size_t n, std::mt19937_64& rng) {
  std::vector<uint64_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    if (kind == "uniform") {
      v[i] = rng() % 1000;
    } else if (kind == "zipf") {
      // A few very frequent values and a long tail of wide rare ones.
      const uint64_t r = rng() % 1000;
      v[i] = r < 500 ? 17 : r < 750 ? 123456 : r < 850 ? 3 : r < 900 ? (rng() % 50) << 30
                                                                       : rng() >> (rng() % 64);
    } else if (kind == "half wide") {
      v[i] = i % 2 == 0 ? rng() % 2 : rng() | (uint64_t{1} << 59);
    } else if (kind == "labels") {
      // Arc labels: mostly small code points, some -1 as 2^64 - 1.
      const uint64_t r = rng() % 100;
      v[i] = r < 3 ? ~uint64_t{0} : r < 60 ? 97 + rng() % 26 : rng() % 1200;
    } else {
      v[i] = rng();
    }
  }
  return v;
}

TEST(ShrunkArrayTest, EveryLayoutReadsBackTheValues) {
  std::mt19937_64 rng(47);
  int indexed = 0, with_lexicons = 0;
  for (const std::string kind : {"uniform", "zipf", "half wide", "labels", "random"}) {
    for (size_t n : {1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 1000, 5000}) {
      const std::vector<uint64_t> values = Values(kind, n, rng);
      for (int complexity : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << kind << " n=" << n << " complexity " << complexity);
        const Image image = WriteImage(values, complexity);
        ExpectReads(image, values);
        if (complexity == 1) {
          EXPECT_FALSE(HasIndex(image));
          EXPECT_EQ(image.params[1], 0u);
        }
        if (complexity == 2 && HasIndex(image)) {
          EXPECT_THAT(LexiconWidths(image), testing::Each(0));
        }
        indexed += HasIndex(image);
        with_lexicons += HasIndex(image) && LexiconWidths(image) != std::vector<int>(4, 0);
      }
    }
  }
  EXPECT_GT(indexed, 0);
  EXPECT_GT(with_lexicons, 0);
}

TEST(ShrunkArrayTest, ProfileIndexBlocksEndAsTheirSizeSays) {
  // Half the values wide and distinct: four direct profiles with an index.
  std::mt19937_64 rng(5);
  for (size_t n : {64, 65, 96, 97, 128, 129}) {
    SCOPED_TRACE(n);
    const std::vector<uint64_t> values = Values("half wide", n, rng);
    const Image image = WriteImage(values, 2);
    ASSERT_TRUE(HasIndex(image));
    ASSERT_EQ(image.params[0] >> 13, 0u);  // no lexicons: the index starts at word 0
    ExpectReads(image, values);
    // The last block of 64 slots ends with its header, which has no second
    // half to point at.
    if (n == 64 || n == 129) {
      const uint64_t header = image.words[5 * ((n - 1) / 128) + 2];
      EXPECT_EQ(header & 0x1FFF, 0u);
      EXPECT_NE(header >> 13, 0u);
    }
  }
}

TEST(ShrunkArrayTest, InputTypesAndOrderDoNotChangeTheLayout) {
  std::mt19937_64 rng(11);
  std::vector<uint8_t> bytes(3000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : rng() % 4);
  const std::vector<uint64_t> wide(bytes.begin(), bytes.end());
  for (int complexity : {1, 2, 3}) {
    const Image reference = WriteImage(wide, complexity);
    for (const Image& image :
         {WriteImage(bytes, complexity),
          WriteImage(std::vector<uint16_t>(bytes.begin(), bytes.end()), complexity),
          WriteImage(std::vector<uint32_t>(bytes.begin(), bytes.end()), complexity)}) {
      EXPECT_EQ(image.params[0], reference.params[0]);
      EXPECT_EQ(image.params[1], reference.params[1]);
      EXPECT_EQ(image.words, reference.words);
    }
    std::vector<uint64_t> shuffled = wide;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const Image reordered = WriteImage(shuffled, complexity);
    EXPECT_EQ(reordered.params[0], reference.params[0]);
    EXPECT_EQ(reordered.params[1], reference.params[1]);
    ExpectReads(reordered, shuffled);
  }
}

TEST(ShrunkArrayTest, EqualCountsPutTheSmallerValueInTheLowerLexicon) {
  // Two wide values 400 times each, wide singletons and small values: each
  // frequent value gets a one-entry lexicon (profiles 0 and 1, no code bits).
  std::mt19937_64 rng(1);
  std::vector<uint64_t> values(400, 1000003);
  values.insert(values.end(), 400, 1000001);
  for (int i = 0; i < 300; ++i) values.push_back(rng() >> 20);
  for (int i = 0; i < 300; ++i) values.push_back(rng() % 4);
  const Image image = WriteImage(values, 3);
  ASSERT_TRUE(HasIndex(image));
  EXPECT_EQ(image.params[1] & 0x7F, 0u);            // M0
  EXPECT_EQ((image.params[1] >> 14) & 0x7F, 0u);    // M1
  EXPECT_THAT(LexiconWidths(image), testing::ElementsAre(20, 20, 0, 1));
  // Entry 0 of profile 0 ends at the end of the lexicons; profile 1's below.
  const uint64_t end = image.params[0] >> 13;
  const auto field = [&](uint64_t q) {
    uint64_t v = image.words[q / 64] >> (q % 64);
    if (q % 64 + 20 > 64) v |= image.words[q / 64 + 1] << (64 - q % 64);
    return v & ((1u << 20) - 1);
  };
  EXPECT_EQ(field(end - 20), 1000001u);
  EXPECT_EQ(field(end - 40), 1000003u);
  ExpectReads(image, values);
}

TEST(ShrunkArrayTest, Bind1ReadsAPlainArray) {
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 300; ++i) values.push_back(i * 2654435761u % 100003);
  const Image image = WriteImage(values, 1);
  std::unique_ptr<ShrunkArray::Reader> one(ShrunkArray::Reader::New());
  one->Bind1(image.words.data(), image.params);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(one->Get(i), values[i]);
}

TEST(ShrunkArrayTest, CopyDuplicatesTheWords) {
  const std::vector<uint64_t> words = {1, 2, 3};
  std::unique_ptr<uint64_t[]> copy(ShrunkArray::Copy(words));
  EXPECT_EQ(std::vector<uint64_t>(copy.get(), copy.get() + 3), words);
}

TEST(ShrunkArrayTest, CheckImageRefusesWhatCannotBeRead) {
  std::mt19937_64 rng(13);
  const std::vector<uint64_t> plain_values = Values("uniform", 200, rng);
  const Image plain = WriteImage(plain_values, 1);
  const std::vector<uint64_t> zipf_values = Values("zipf", 1000, rng);
  const Image lexicons = WriteImage(zipf_values, 3);
  ASSERT_TRUE(HasIndex(lexicons));
  const Image single = WriteImage(std::vector<uint64_t>{7, 9, 7, 9, 7, 9, 7, 9, 7, 9}, 2);

  struct Case {
    std::string name;
    const Image* image;
    size_t n;
    size_t num_words;
    uint64_t word0, word1;
  };
  const Case cases[] = {
      {"code width 65", &plain, 200, plain.words.size(), (plain.params[0] & ~0x7Full) | 65,
       plain.params[1]},
      {"lexicon width 100", &lexicons, 1000, lexicons.words.size(), lexicons.params[0],
       lexicons.params[1] | (uint64_t{100} << 7)},
      {"more elements than codes", &plain, 205, plain.words.size(), plain.params[0],
       plain.params[1]},
      {"cut short", &lexicons, 1000, lexicons.words.size() - 1, lexicons.params[0],
       lexicons.params[1]},
      {"lexicons past the end", &plain, 200, plain.words.size(),
       plain.params[0] | (uint64_t{1} << 50), plain.params[1]},
      // Codes of three bits name entries below the lexicon of two values.
      {"codes beyond the lexicon", &single, 10, single.words.size(), single.params[0] + 2,
       single.params[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t params[2] = {c.word0, c.word1};
    const absl::Status status = ShrunkArray::CheckImage(c.image->words.data(), c.num_words, params, c.n);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
  }

  // Any corrupted word of an indexed image is refused or read in bounds (the
  // sanitizer builds check the latter); a broken block header is refused.
  int refused = 0;
  for (size_t w = 0; w < lexicons.words.size(); ++w) {
    Image bad = lexicons;
    bad.words[w] ^= uint64_t{1} << (rng() % 64);
    if (!ShrunkArray::CheckImage(bad.words.data(), bad.words.size(), bad.params, 1000).ok()) {
      ++refused;
      continue;
    }
    std::unique_ptr<ShrunkArray::Reader> reader(ShrunkArray::Reader::New());
    reader->Bind(bad.words.data(), bad.params);
    for (int i = 0; i < 1000; ++i) reader->Get(i), reader->SharedGet(999 - i);
  }
  EXPECT_GT(refused, 0);
}

TEST(ShrunkArrayDeathTest, ComplexityOutsideOneToThreeEndsTheProcess) {
  const uint64_t values[] = {1, 2, 3};
  uint64_t params[2];
  std::vector<uint64_t> out;
  EXPECT_DEATH(ShrunkArray::Write(values, 3, 0, params, &out), "complexity_ >= 1");
  EXPECT_DEATH(ShrunkArray::Write(values, 3, 4, params, &out), "complexity_ <= 3");
}

}  // namespace
