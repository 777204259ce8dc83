// The three kinds of sections of a compact FST file: Elias-Fano arrays, the
// arc-type bit vector and shrunk data, written, read (copied and mapped) and
// refused when malformed.
#include <fst/util.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "speech/portable/fst/compact/fst_log_capture.h"
#include "speech/portable/fst/compact/bit_vector_arc_type_store.h"
#include "speech/portable/fst/compact/elias_fano_array.h"
#include "speech/portable/fst/compact/section_io.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace speech {
namespace {

using ::testing::HasSubstr;

// Takes numbers instead of a string literal because a literal would end at its first zero byte,
// and the sections contain many.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Uses the section writer itself, so that lengths and counts patched into a test image have the
// byte order the readers expect.
std::string U64(uint64_t v) {
  std::ostringstream out;
  WriteLittleEndian(out, v);
  return out.str();
}

// ------------------------------------------------------------- Elias-Fano

TEST(EliasFanoArrayTest, SectionBytes) {
  // The repeated 8 is deliberate: equal neighbours are kept, and LowerBound must give the first of
  // them. Thus 8 gives index 1, 9 skips both to the 20 at index 3, and 21 is above every value and
  // gives the size, 4.
  const std::vector<uint64_t> values = {3, 8, 8, 20};
  const EliasFanoArray array(values, false);
  std::ostringstream out;
  ASSERT_TRUE(array.Write(out));
  const std::string expected =
      Bytes({0x99, 0x36, 0xEE, 0x02, 0xF5, 0x57, 0xD5, 0x16, 0x01}) + U64(15) +
      std::string(15, '\0') +  // 17 bytes of head, padded to 32
      Bytes({0x03, 0x00, 0x04, 0x14, 0x02, 0x19, 0x03, 0x03, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(out.str(), expected);
  std::istringstream in(out.str());
  const absl::optional<EliasFanoArray> read = EliasFanoArray::Read(in, false, "");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->Size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read->Get(i), values[i]);
  EXPECT_EQ(read->LowerBound(8), 1u);
  EXPECT_EQ(read->LowerBound(9), 3u);
  EXPECT_EQ(read->LowerBound(21), 4u);
  EXPECT_EQ(read->StorageBytes(), 15u);
}

// An empty array still has a 13-byte image, and LowerBound gives 0 for any value because 0 is also
// its size.
TEST(EliasFanoArrayTest, EmptyArrayAndRefusedValues) {
  const EliasFanoArray empty;
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.StorageBytes(), 13u);
  for (uint64_t v : {0ull, 1ull, ~0ull}) EXPECT_EQ(empty.LowerBound(v), 0u);
  // A value smaller than its predecessor is left out.
  const std::vector<uint64_t> values = {1, 3, 2, 4};
  const EliasFanoArray array(values, true);
  // Leaving out the 2 moves the 4 from index 3 to index 2, so indices into the input and into the
  // array differ after a dropped value.
  ASSERT_EQ(array.Size(), 3u);
  EXPECT_EQ(array.Get(0), 1u);
  EXPECT_EQ(array.Get(1), 3u);
  EXPECT_EQ(array.Get(2), 4u);
  // Copies share the image and outlive the original.
  std::unique_ptr<EliasFanoArray> original(new EliasFanoArray(values, false));
  const EliasFanoArray copy = *original;
  // Destroying the original first shows that the copy keeps the image alive by itself.
  original.reset();
  EXPECT_EQ(copy.Get(2), 4u);
}

TEST(EliasFanoArrayTest, MappedAndCopiedReadsAgree) {
  std::vector<uint64_t> values;
  std::mt19937_64 rng(1);
  uint64_t x = 0;
  // Running sums keep the values from decreasing. Independent random values would be left out
  // wherever they fell below their predecessor, and the size comparison below would fail.
  for (int i = 0; i < 5000; ++i) values.push_back(x += rng() % 1000);
  const tools::TempDir dir("elias_fano");
  const std::string path = (dir.path() / "array").string();
  {
    // The inner scope closes the stream, which flushes it, before the same path is opened for
    // reading.
    std::ofstream out(path, std::ios::binary);
    out << "0123456789";  // the section starts at an unaligned position
    ASSERT_TRUE(EliasFanoArray(values, false).Write(out));
  }
  for (bool memory_map : {false, true}) {
    std::ifstream in(path, std::ios::binary);
    // Skips the ten digits. The mapped read gets both the stream, for the position, and the path,
    // for the file to map.
    in.seekg(10);
    const absl::optional<EliasFanoArray> read = EliasFanoArray::Read(in, memory_map, path);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->Size(), values.size());
    for (uint32_t i = 0; i < values.size(); i += 7) ASSERT_EQ(read->Get(i), values[i]);
  }
}

TEST(EliasFanoArrayTest, MalformedSectionsAreRefused) {
  std::ostringstream out;
  ASSERT_TRUE(EliasFanoArray(std::vector<uint64_t>{3, 8, 8, 20}, false).Write(out));
  // The section has 47 bytes: magic in 0 to 7, version in 8, image length in 9 to 16, padding up
  // to 32 and then 15 image bytes. The cases below cut and patch at these offsets.
  const std::string good = out.str();
  struct Case {
    std::string name;
    std::string bytes;
  };
  // The length 2^60 shows that a huge count is refused without an allocation of that size. The
  // length 16, with only 15 bytes left, shows that the comparison is exact. The changed image byte
  // leaves the head intact, so that case gets past the head checks and is refused by the decoder.
  std::vector<Case> cases = {
      {"magic", "x" + good.substr(1)},
      {"version", good.substr(0, 8) + "\x02" + good.substr(9)},
      {"length past the end", good.substr(0, 9) + U64(uint64_t{1} << 60) + good.substr(17)},
      {"length one past the end", good.substr(0, 9) + U64(16) + good.substr(17)},
      {"image the decoder refuses", good.substr(0, 32) + "\x07" + good.substr(33)},
  };
  // Every proper prefix must fail, from the empty string up to the section without its last byte,
  // since no part of the section is optional.
  for (size_t length = 0; length < good.size(); ++length) {
    cases.push_back({"cut at " + std::to_string(length), good.substr(0, length)});
  }
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    EXPECT_FALSE(EliasFanoArray::Read(in, false, "").has_value()) << c.name;
  }
}

// ---------------------------------------------------------- Arc types

TEST(BitVectorArcTypeStoreTest, EmptyStoreIsTwentyFiveBytes) {
  // Magic and version take 9 bytes and the bit and word counts 8 each, which makes 25 with no
  // padding and no words. Rank1(0) must work even though there is no word to look at.
  std::ostringstream out;
  ASSERT_TRUE(BitVectorArcTypeStore().Write(out));
  EXPECT_EQ(out.str(), Bytes({0x59, 0x9D, 0xCA, 0x47, 0x5B, 0x86, 0x8F, 0x4D, 0x01}) + U64(0) + U64(0));
  std::istringstream in(out.str());
  const absl::optional<BitVectorArcTypeStore> read = BitVectorArcTypeStore::Read(in);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->NumBits(), 0u);
  EXPECT_EQ(read->Rank1(0), 0u);
}

TEST(BitVectorArcTypeStoreTest, BitsAndRanksSurviveAWriteAndARead) {
  // The sizes lie on and around the 64-bit word boundaries. With 65 bits the store needs (65 + 63)
  // / 64 = 2 words, so the section has 25 + 16 = 41 bytes.
  for (size_t n : {1, 63, 64, 65, 128, 130, 1000}) {
    std::vector<bool> bits(n);
    std::mt19937 rng(n);
    for (size_t i = 0; i < n; ++i) bits[i] = rng() % 3 == 0;
    // Sets the bits on both sides of the first word boundary and the last bit, where an error in
    // the rank or in the tail would show. The check i < n skips 63 and 64 when the vector is
    // shorter.
    for (size_t i : {size_t{63}, size_t{64}, n - 1}) {
      if (i < n) bits[i] = true;
    }
    std::ostringstream out;
    ASSERT_TRUE(BitVectorArcTypeStore(bits).Write(out));
    EXPECT_EQ(out.str().size(), 25 + 8 * ((n + 63) / 64));
    std::istringstream in(out.str());
    const absl::optional<BitVectorArcTypeStore> read = BitVectorArcTypeStore::Read(in);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->NumBits(), n);
    uint64_t rank = 0;
    for (size_t i = 0; i < n; ++i) {
      // Rank1(i) counts the ones before bit i and not bit i itself, so it is compared before
      // bits[i] is added. Rank1(n), one past the last bit, is valid too and gives the total.
      ASSERT_EQ(read->Rank1(i), rank) << i;
      ASSERT_EQ(read->Get(i), bits[i]) << i;
      rank += bits[i];
    }
    EXPECT_EQ(read->Rank1(n), rank);
  }
}

TEST(BitVectorArcTypeStoreTest, MalformedSectionsAreRefused) {
  std::ostringstream out;
  ASSERT_TRUE(BitVectorArcTypeStore(std::vector<bool>(100, true)).Write(out));
  const std::string good = out.str();  // 100 bits in 2 words
  const std::string head = good.substr(0, 9);
  // The words start at 25, after the head and the two counts, and take 16 bytes.
  const std::string words = good.substr(25);
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"magic", "x" + good.substr(1)},
      {"version", good.substr(0, 8) + "\x02" + good.substr(9)},
      {"fewer words than bits", head + U64(100) + U64(1) + words.substr(0, 8)},
      {"more words than bits", head + U64(100) + U64(3) + words + U64(0)},
      {"word count past the end", head + U64(uint64_t{1} << 40) + U64(uint64_t{1} << 34) + words},
      {"bits set past the count", head + U64(99) + U64(2) + words},
      {"cut inside the words", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.bytes);
    EXPECT_FALSE(BitVectorArcTypeStore::Read(in).has_value()) << c.name;
  }
}

// --------------------------------------------------------- Shrunk data

// The older section layout, which only the reader knows: [padding] byte
// length [padding] parameter words [padding] words.
void WriteOlderLayout(std::ostream& out, const fst::ShrunkDataAndReader& section, bool aligned) {
  // Writes the section in its current form to a stream of its own and reorders the pieces. That
  // stream starts at 0, so the 32-byte head already ends on a multiple of 16 and the words follow
  // it directly. Magic and version, bytes 0 to 7, are dropped: their absence is what tells the
  // reader that the layout is older.
  std::ostringstream current;
  ASSERT_TRUE(section.Write(current));
  const std::string bytes = current.str();
  const size_t head = 32 + (16 - 32 % 16) % 16;  // written at position 0
  if (aligned) fst::AlignOutput(out);
  out << bytes.substr(8, 8);
  if (aligned) fst::AlignOutput(out);
  out << bytes.substr(16, 16);
  if (aligned) fst::AlignOutput(out);
  out << bytes.substr(head);
}

// Takes a non-const section because Get changes the reader's cache. The count is checked first, as
// Get requires.
std::vector<uint64_t> ReadAll(fst::ShrunkDataAndReader& section, size_t n) {
  EXPECT_TRUE(section.CheckElements(n, "test"));
  std::vector<uint64_t> values;
  for (size_t i = 0; i < n; ++i) values.push_back(section.Get(i));
  return values;
}

TEST(ShrunkDataAndReaderTest, EmptySectionAndPadding) {
  const fst::ShrunkDataAndReader empty(std::vector<uint64_t>(), 2);
  EXPECT_EQ(fst::ShrunkDataAndReader::Type(), "shrunk");
  // Padding depends on the position in the whole stream, not in the section. From 8 the head ends
  // at 40 and needs 8 zero bytes to reach 48, so the reader has to start at the same position as
  // the writer.
  for (size_t start : {0, 8}) {
    std::ostringstream out;
    out << std::string(start, 'x');
    ASSERT_TRUE(empty.Write(out));
    // The 32-byte head ends on a multiple of 16 only when it starts on one.
    EXPECT_EQ(out.str(), std::string(start, 'x') + Bytes({0x9D, 0x92, 0xAF, 0x7E, 1, 0, 0, 0}) +
                             U64(0) + U64(0) + U64(0) + std::string(start == 0 ? 0 : 8, '\0'));
    std::istringstream in(out.str());
    in.seekg(start);
    const absl::optional<fst::ShrunkDataAndReader> read =
        fst::ShrunkDataAndReader::Read(in, false, "", false);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 0u);
  }
}

TEST(ShrunkDataAndReaderTest, CurrentAndOlderLayoutsReadTheSameValues) {
  std::vector<uint64_t> values;
  std::mt19937_64 rng(3);
  // About one value in five uses all 64 bits and the others stay below 30, which puts very wide
  // and very narrow values into one image.
  for (int i = 0; i < 700; ++i) values.push_back(rng() % 5 == 0 ? rng() : rng() % 30);
  const fst::ShrunkDataAndReader section(values, 3);
  const tools::TempDir dir("shrunk");
  const struct {
    std::string name;
    size_t start;  // stream position of the section
    bool older, aligned;
  } cases[] = {
      {"current at 0", 0, false, false},      {"current at 8", 8, false, false},
      {"older packed", 0, true, false},       {"older packed at 5", 5, true, false},
      {"older aligned at 8", 8, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    out << std::string(c.start, 'x');
    if (c.older) {
      WriteOlderLayout(out, section, c.aligned);
    } else {
      ASSERT_TRUE(section.Write(out));
    }
    const std::string path = (dir.path() / "section").string();
    tools::WriteFile(path, out.str());
    for (bool memory_map : {false, true}) {
      std::ifstream in(path, std::ios::binary);
      in.seekg(c.start);
      absl::optional<fst::ShrunkDataAndReader> read =
          fst::ShrunkDataAndReader::Read(in, memory_map, path, c.aligned);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(ReadAll(*read, values.size()), values);
      // The stream must stop right behind the section in both modes, since a file's next section
      // is read from there.
      EXPECT_EQ(in.tellg(), static_cast<std::streampos>(out.str().size()));
    }
  }
}

TEST(ShrunkDataAndReaderTest, CopiesReadIndependently) {
  const std::vector<uint64_t> values = {5, 1, 5, 5, 900, 5, 2, 5};
  std::unique_ptr<fst::ShrunkDataAndReader> original(new fst::ShrunkDataAndReader(values, 3));
  fst::ShrunkDataAndReader copy(*original);
  // Starts with words of its own, so that the assignment has something to replace.
  fst::ShrunkDataAndReader assigned(std::vector<uint64_t>{1}, 1);
  assigned = *original;
  // Moves the original's reader to element 4 before the copies are read, which must not affect
  // them.
  EXPECT_EQ(original->Get(4), 900u);
  original.reset();
  EXPECT_EQ(ReadAll(copy, values.size()), values);
  EXPECT_EQ(ReadAll(assigned, values.size()), values);
  fst::ShrunkDataAndReader moved(std::move(copy));
  EXPECT_EQ(ReadAll(moved, values.size()), values);
}

TEST(ShrunkDataAndReaderTest, MalformedSectionsAreRefusedWithAMessage) {
  const std::vector<uint64_t> values = {1, 2, 3, 1000, 5};
  std::ostringstream out;
  ASSERT_TRUE(fst::ShrunkDataAndReader(values, 3).Write(out));
  const std::string good = out.str();
  const struct {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"version 2", good.substr(0, 4) + Bytes({2, 0, 0, 0}) + good.substr(8),
       "ShrunkDataAndReader::Read: Incorrect file version: src"},
      {"length past the end", good.substr(0, 8) + U64(uint64_t{1} << 50) + good.substr(16),
       "ShrunkDataAndReader::Read: Read failed: src"},
      {"length not whole words", good.substr(0, 8) + U64(12) + good.substr(16),
       "ShrunkDataAndReader::Read: Read failed: src"},
      {"cut inside the words", good.substr(0, good.size() - 1),
       "ShrunkDataAndReader::Read: Read failed: src"},
      {"cut inside the head", good.substr(0, 20), "ShrunkDataAndReader::Read: Alignment failed: src"},
      {"older layout cut in its length", good.substr(4, 5),
       "ShrunkDataAndReader::Read: Failed to read size of region: src"},
  };
  for (const auto& c : cases) {
    FstLogCapture log;
    std::istringstream in(c.bytes);
    EXPECT_FALSE(fst::ShrunkDataAndReader::Read(in, false, "src", false).has_value()) << c.name;
    EXPECT_THAT(log.Text(), HasSubstr(c.message)) << c.name;
  }
  // Elements past what the words hold are refused before they are read.
  std::istringstream in(good);
  // Reading succeeds because the section is intact. Only the caller's element count is wrong, and
  // CheckElements is the one place where that shows.
  absl::optional<fst::ShrunkDataAndReader> read = fst::ShrunkDataAndReader::Read(in, false, "", false);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->CheckElements(values.size(), ""));
  FstLogCapture log;
  EXPECT_FALSE(read->CheckElements(1000, "src"));
  EXPECT_THAT(log.Text(), HasSubstr("src"));
}

}  // namespace
}  // namespace speech
