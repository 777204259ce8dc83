/*
 * Pins the binary layout of the merged dictionary by comparing its low-level readers with values
 * worked out by hand or with packages that MergedDictWriter builds in memory. The tests climb from
 * the bottom up: bit fields, cost codes and cost maps, checksums, then word numbering, character
 * conversion and the checks run over whole files and segment lists. Readers get raw pointers into
 * local strings and vectors, so those buffers have to stay alive and unmodified while a pointer or
 * anchor into them is in use. Every test builds its own data, and no state passes from one test to
 * the next.
 */
#include "translating/native_app/dictionary/mergeddictformat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/testing/log_capture.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"
#include "translating/native_app/dictionary/package_bytes.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A bit array of the given data words.
std::vector<uint32_t> Bits(uint32_t count, std::vector<uint32_t> words) {
  // The bit count comes first, as a word of its own, and positions count from the bit after it.
  // Bits(64, {x, y}) therefore holds the three words 64, x, y, and position 0 is the lowest bit of
  // x.
  words.insert(words.begin(), count);
  return words;
}
// The pointer refers to the vector's own storage, so the vector has to outlive every read through
// it.
const uint8_t* Bytes(const std::vector<uint32_t>& words) {
  return reinterpret_cast<const uint8_t*>(words.data());
}

TEST(BitArrayTest, GetField) {
  const std::vector<uint32_t> bits = Bits(64, {0x89ABCDEF, 0x01234567});
  struct Case {
    uint32_t position, width, value;
  };
  // Fields count from the low end of a word. Position 4, width 8 is (0x89ABCDEF >> 4) & 0xFF =
  // 0xDE. Position 28, width 8 takes the top 4 bits of the first word, 8, as its low half and the
  // bottom 4 bits of the second, 7, as its high half, giving 0x78. A field that isn't wholly
  // inside the 64 bits reads as 0 instead of being cut to the bits that exist.
  const Case cases[] = {
      {0, 32, 0x89ABCDEF},  // a whole word
      {4, 8, 0xDE},
      {28, 8, 0x78},        // straddles two words
      {56, 8, 0x01},        // ends exactly at the bit count
      {57, 8, 0},           // one bit beyond it
      {0, 0, 0},            // width 0
      {0, 33, 0},           // wider than a word
      {0xFFFFFFF0, 32, 0},  // position + width overflows 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetField(Bytes(bits), c.position, c.width), c.value) << c.position << "," << c.width;
  }
  // The field would cover bits 60 to 67 of an array of 64, so it doesn't fit. The caller can't
  // tell this 0 from a stored 0.
  uint32_t cursor = 60;
  EXPECT_EQ(GetFieldIncr(Bytes(bits), &cursor, 8), 0u);
  EXPECT_EQ(cursor, 68u);  // advanced even though the read yields 0
}

TEST(BitArrayTest, BitStringBuildsWhatGetFieldReads) {
  BitString bits;
  // append takes a value and a width, and each value goes in above the bits already there: 5 fills
  // bits 0 to 2, the 32 ones bits 3 to 34 across the word boundary, and 0x2A bits 35 to 40.
  bits.append(0x5, 3);
  bits.append(0xFFFFFFFF, 32);
  bits.append(0x1, 0);  // nothing
  bits.append(0x2A, 6);
  EXPECT_EQ(bits.bit_count(), 41u);
  EXPECT_EQ(bits.GetField(0, 3), 0x5u);
  EXPECT_EQ(bits.GetField(3, 32), 0xFFFFFFFFu);
  EXPECT_EQ(bits.GetField(35, 6), 0x2Au);
  BitString copy;
  // The second argument is the bit of the source to start from. Starting at 3 drops the first
  // field and copies bits 3 to 40, 38 in all, so the field at 35 lands at 32.
  copy.append(bits, 3);
  EXPECT_EQ(copy.bit_count(), 38u);
  EXPECT_EQ(copy.GetField(32, 6), 0x2Au);
  BitString none;
  // A start beyond the 41 bits copies nothing.
  none.append(bits, 100);
  EXPECT_EQ(none.bit_count(), 0u);
  // The arguments are value, position and width. The low byte was 0xFD, that is 101 with five ones
  // above it; writing 0 over bits 3 to 6 leaves 10000101, or 0x85.
  bits.SetField(0, 3, 4);
  EXPECT_EQ(bits.GetField(0, 8), 0x85u);
  bits.SetField(1, 40, 2);  // reaches beyond the bit count: unchanged
  EXPECT_EQ(bits.GetField(35, 6), 0x2Au);
  char out[128] = {};
  // The stream writes into out, and the dump is sure to be there once fclose has flushed it, so
  // the comparison has to come after the close.
  FILE* f = fmemopen(out, sizeof(out), "w");
  bits.DumpBitString(f);
  std::fclose(f);
  // The bit count is in decimal, then come the words in hex, lowest first. The second word holds
  // bits 32 to 40: three ones left from the 32-bit field and 0x2A << 3 = 0x150, together 0x157.
  EXPECT_STREQ(out, "[41] FFFFFF85 00000157 \n");
}

TEST(CostTest, DeltaCodes) {
  // The samples up to 127 fit code + 1, those from 128 to 254 fit 128 + 4 * (code - 128), so 254
  // gives 128 + 4 * 126 = 632. Code 255 lies outside that progression and gives 4088.
  const std::pair<uint32_t, uint32_t> unpack[] = {{0, 1}, {127, 128}, {128, 128}, {129, 132},
                                                  {254, 632}, {255, 4088}};
  for (const auto& [code, cost] : unpack) EXPECT_EQ(UnpackDeltaCost(code), cost) << code;
  // Packing rounds down to a code's step and clamps at both ends: 635 gives 128 + 507 / 4 = 254,
  // which unpacks to 632, and 5000 gives 254 too, not the special 255. Deltas of 1 and below share
  // code 0, which unpacks to 1.
  const std::pair<int, uint32_t> pack[] = {{-3, 0},  {0, 0},    {1, 0},    {2, 1},   {128, 127},
                                           {129, 128}, {132, 129}, {635, 254}, {5000, 254}};
  for (const auto& [delta, code] : pack) EXPECT_EQ(PackDeltaCost(delta), code) << delta;
}

TEST(CostTest, PackedValues) {
  // The low 23 bits hold the target and the top 9 the cost in steps of 8, so the largest cost is
  // 511 * 8 = 4088.
  const uint32_t whole = (0x1FFu << 23) | 5;
  EXPECT_EQ(PackedTarget(whole), 5u);
  EXPECT_EQ(PackedCost(whole), 4088u);
  EXPECT_EQ(PackedCost((1u << 23) | 5), 8u);
  // The reader's packing and the writer's must agree bit for bit, since packages built with one
  // are read with the other.
  EXPECT_EQ(MakePackedValue(5, 4088), whole);
  EXPECT_EQ(tools::PackedValue(5, 4088), whole);
}

TEST(CostTest, CostMaps) {
  CostMap floats;
  // Each piece has a scale and an offset and maps the whole cost c to c * scale + offset: 512 * 2
  // - 512 = 512, 3583 * 2 - 512 = 6654 and 3584 * 4 - 7168 = 7168.
  const tools::CostMapBytes f =
      tools::FloatCostMap({1.0f, 2.0f, 4.0f, 0}, {0.0f, -512.0f, -7168.0f, 0});
  std::copy(f.begin(), f.end(), floats.bytes);
  EXPECT_EQ(CostFloat(floats, 511), 511.0f);   // piece 0
  EXPECT_EQ(CostFloat(floats, 512), 512.0f);   // piece 1
  EXPECT_EQ(CostFloat(floats, 3583), 6654.0f);  // piece 1
  EXPECT_EQ(CostFloat(floats, 3584), 7168.0f);  // piece 2
  // 4088, the largest cost a packed value can carry, maps to this fixed value and not through a
  // piece's formula.
  EXPECT_EQ(CostFloat(floats, 4088), -999999.0f);
  EXPECT_EQ(CostFloat(floats, 100000), CostFloat(floats, 4095));  // mapped as 4095
  // Cost12 goes the other way, from a mapped cost back to a packed one: 300.0 lies in piece 0,
  // where the scale is 1. A negative cost gives 0.
  EXPECT_EQ(Cost12(floats, 300.0f), 300u);
  EXPECT_EQ(Cost12(floats, -5.0f), 0u);
  EXPECT_EQ(Cost16(floats, 77), 77u);

  CostMap ints;
  // Here there are eight multipliers and eight offsets, for pieces of 512 costs. Unlike a float
  // piece, an integer piece applies its multiplier to the position within the piece and then drops
  // two fraction bits, so 512 + 4 is position 4 of piece 1.
  const tools::CostMapBytes i = tools::IntegerCostMap({4, 4, 4, 4, 4, 4, 4, 8},
                                                      {0, 100, 200, 300, 400, 500, 600, 700});
  std::copy(i.begin(), i.end(), ints.bytes);
  EXPECT_EQ(CostFloat(ints, 10), 10.0f);              // (0 + 10 * 4) >> 2
  EXPECT_EQ(CostFloat(ints, 512 + 4), 29.0f);         // (100 + 4 * 4) >> 2
  EXPECT_EQ(CostFloat(ints, 4088), -999999.0f);
  EXPECT_EQ(CostFloat(ints, 9999), CostFloat(ints, 4095));
}

TEST(ChecksumTest, SumAndComplement) {
  tools::MergedDictWriter w("de", "en");
  const std::string file = w.Build().value();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  // The whole 64-byte file, its stored checksum included, sums to all ones, which is what marks it
  // as intact.
  EXPECT_EQ(CalcChecksum(bytes, 64), 0xFFFFFFFFu);
  // Three bytes hold no whole word, so the sum is 0, and the checksum that completes it to all
  // ones is 0xFFFFFFFF.
  EXPECT_EQ(CalcChecksum(bytes, 3), 0u);
  EXPECT_EQ(CreateChecksum(bytes, 3), 0xFFFFFFFFu);
  // Any single flipped bit breaks the sum.
  for (size_t bit = 0; bit < 64 * 8; bit += 37) {
    // Each round damages a fresh copy, so exactly one bit differs. The flip changes one word by a
    // power of two, which can't vanish from a sum taken modulo 2^32. Steps of 37 bits try 14 flips
    // at changing places within the word.
    std::string damaged = file;
    damaged[bit / 8] ^= static_cast<char>(1 << (bit % 8));
    EXPECT_NE(CalcChecksum(reinterpret_cast<const uint8_t*>(damaged.data()), 64), 0xFFFFFFFFu);
  }
  const uint32_t words[] = {0xFFFFFFFE};
  EXPECT_NE(CalcChecksum(reinterpret_cast<const uint8_t*>(words), 4), 0xFFFFFFFFu);
}

// The sum word by word, as the format defines it.
uint32_t PlainSum(const uint8_t* bytes, uint32_t length) {
  uint32_t sum = 0;
  // The sum wraps modulo 2^32, and bytes after the last whole word don't count: a length of 10
  // sums the words at 0 and 4.
  for (uint32_t i = 0; i + 4 <= length; i += 4) sum += Read32(bytes + i);
  return sum;
}

TEST(ChecksumTest, BlockSumsGiveEveryRangesSum) {
  // Three whole blocks and a short one that ends in a partial word.
  std::vector<uint8_t> file(3 * BlockChecksums::kBlockSize + 1001);
  // A fixed seed makes the bytes the same on every run, so a failing range can be reproduced.
  // Taking bits 16 to 23 avoids the low bits of such a generator, which repeat after short
  // periods.
  uint32_t state = 12345;
  for (uint8_t& byte : file) {
    state = state * 1103515245 + 12345;
    byte = static_cast<uint8_t>(state >> 16);
  }
  const uint8_t* base = file.data();
  const auto size = static_cast<uint32_t>(file.size());
  std::vector<uint32_t> sums;
  // One sum per block, the last cut to the bytes that remain: 1001 bytes give 250 words, and the
  // odd byte is left out.
  for (uint32_t block = 0; block < size; block += BlockChecksums::kBlockSize) {
    sums.push_back(PlainSum(base + block, std::min(BlockChecksums::kBlockSize, size - block)));
  }
  const BlockChecksums blocks(base, size, sums);
  struct Case {
    uint32_t offset;
    uint32_t length;
  };
  // With blocks of 4096 bytes, {4092, 8} takes one word on each side of a boundary, {4092, 4104}
  // the last word of one block, the whole next block and one word after it, and {4, 8188} starts a
  // word late and ends on a boundary. {12, 10} and {size - 5, 5} end in a partial word. The
  // offsets are all multiples of 4, size - 5 included, as size is then 13289.
  const Case cases[] = {
      {0, size},        {0, 4096},   {4096, 4096}, {4, 8188},       {8, 3 * 4096},
      {4092, 8},        {4092, 4104}, {12, 10},    {0, 0},          {size - 5, 5},
      {100, size - 100}, {4096, size - 4096},      {2 * 4096, 4096 + 1000},
  };
  for (const Case& c : cases) {
    // Coverage is asserted first: otherwise the comparison below could pass by summing memory, and
    // the block sums would go untested.
    ASSERT_TRUE(blocks.Covers(base + c.offset, c.length)) << c.offset << " " << c.length;
    EXPECT_EQ(CalcChecksum(base + c.offset, c.length, &blocks), PlainSum(base + c.offset, c.length))
        << c.offset << " " << c.length;
    EXPECT_EQ(CalcChecksum(base + c.offset, c.length), PlainSum(base + c.offset, c.length))
        << c.offset << " " << c.length;
  }
  // Ranges the sums cannot give are summed from memory.
  const Case uncovered[] = {{2, 4096}, {0, size + 4}, {4096, size - 4092}};
  // The first range starts off a word boundary. The other two run 4 bytes past the end, so they
  // are asked about here but not summed.
  for (const Case& c : uncovered) {
    EXPECT_FALSE(blocks.Covers(base + c.offset, c.length)) << c.offset << " " << c.length;
  }
  // Offset 2 is inside the file but no multiple of 4, so the result has to come from the bytes
  // although block sums were passed.
  EXPECT_EQ(CalcChecksum(base + 2, 9000, &blocks), PlainSum(base + 2, 9000));
  // A buffer apart from the file: Covers has to judge the address as well as the length.
  std::vector<uint8_t> before(8);
  EXPECT_FALSE(blocks.Covers(before.data(), 4));
  // A list of the wrong length, or no bytes, covers nothing.
  sums.pop_back();
  // Three sums are left for four blocks. The list is rejected as a whole, even for a range in the
  // first block, whose sum is present.
  EXPECT_FALSE(BlockChecksums(base, size, sums).Covers(base, 4));
  EXPECT_FALSE(BlockChecksums(nullptr, 0, {}).Covers(base, 0));
  EXPECT_FALSE(BlockChecksums().Covers(base, 0));
}

TEST(SegmentNameTest, Names) {
  EXPECT_STREQ(SegmentTypeName(0), "ZeroUnusedA");
  EXPECT_STREQ(SegmentTypeName(29), "eSegUpdateLangB");
  EXPECT_STREQ(SegmentTypeName(47), "eSegNMTGraphLangB");
  // Type 47 is the last with a name, and 48 is the first number past it.
  EXPECT_STREQ(SegmentTypeName(48), "UNKNOWN");
}

TEST(WordNumberTest, NumbersResolveThroughTheirRuns) {
  tools::MergedDictWriter w("de", "en");
  w.AddEncoding({});
  // No word of one or two letters: runs 0 and 1 are empty and share the
  // first number with run 2.
  const auto words = w.AddWords(tools::kSharedWordsLangA, {"abc", "abd", "wxyz"});
  const std::string file = w.Build().value();
  const uint8_t* segment =
      reinterpret_cast<const uint8_t*>(file.data()) + FindSegment(file, tools::kSharedWordsLangA);
  ASSERT_TRUE(SanityCheckSegment(segment, SegmentLengthOf(segment)));
  WordSegmentAnchor anchor;
  WordSegmentToAnchor(segment, &anchor);
  // Run k holds the words of k + 1 letters, and numbers start at 2: abc is 2, abd 3 and wxyz 4.
  // Runs 0, 1 and 2 all start at 2, so the search has to settle on the last of them, the one that
  // holds words. Number 1 lies before the first run and gives -1.
  EXPECT_EQ(BinarySearchSideTableNum(anchor.side_table, 2), 2);
  EXPECT_EQ(BinarySearchSideTableNum(anchor.side_table, 3), 2);
  EXPECT_EQ(BinarySearchSideTableNum(anchor.side_table, 4), 3);
  EXPECT_EQ(BinarySearchSideTableNum(anchor.side_table, 1), -1);
  const SegmentList list = {segment};
  EXPECT_EQ(WordNumToInternal(list, w.WordNumber(words, "abc")), "abc");
  EXPECT_EQ(WordNumToInternal(list, w.WordNumber(words, "wxyz")), "wxyz");
  // Numbers 0 and 1 are reserved and resolve without any word of the segment. A number past the
  // last word gives a marker string instead of failing.
  EXPECT_EQ(WordNumToInternal(list, 1), "-IDENTITY-");
  EXPECT_EQ(WordNumToInternal(list, 0), "");
  EXPECT_EQ(WordNumToInternal(list, 99), "-bogus-");
}

TEST(EncodingTest, Conversions) {
  tools::MergedDictWriter w("de", "en");
  tools::EncodingSpec latin;
  latin.extra = {{0x20AC, 0x80}};  // the euro sign on a C1 byte
  w.AddEncoding(latin);
  tools::EncodingSpec cjk;
  cjk.charactersize = 2;
  // The order of the blocks gives their values: 0x00 becomes 0 and 0x4E becomes 1, the high byte
  // of an internal character.
  cjk.blocks = {0x00, 0x4E};
  w.AddEncoding(cjk);
  const std::string file = w.Build().value();
  const auto* base = reinterpret_cast<const uint8_t*>(file.data());
  // Segments come in the order they were added, so offsets[0] is the one-byte encoding and
  // offsets[1] the two-byte one.
  const std::vector<size_t> offsets = SegmentOffsets(file);
  EncodingSegmentAnchor one, two;
  EncodingSegmentToAnchor(base + offsets[0], &one);
  EncodingSegmentToAnchor(base + offsets[1], &two);

  EXPECT_EQ(UTF8ToInternal(one, "A"), "A");
  EXPECT_EQ(UTF8ToInternal(one, "\xC3\xA9"), "\xE9");  // é through the table
  EXPECT_EQ(UTF8ToInternal(one, "\xE2\x82\xAC"), "\x80");
  // One character that the encoding lacks spoils the whole text, the convertible a included.
  EXPECT_EQ(UTF8ToInternal(one, "a\xE4\xB8\xAD"), "-BOGUS-");
  // The literals are split because \x80A would be read as a single hex escape.
  EXPECT_EQ(InternalToUTF8(one, "\x80" "A"), "\xE2\x82\xAC" "A");
  EXPECT_EQ(ToUpper(one, 0xE9), 0xC9);
  // The hash folds case and accent, so E and é land in the same class.
  EXPECT_EQ(ToHashClamp(one, 'E'), ToHashClamp(one, 0xE9));
  EXPECT_EQ(FromHash(one, 40), 63);

  // U+4E2D: (value of key 0x4E) << 8 | 0x2D.
  EXPECT_EQ(UTF8ToInternal(two, "\xE4\xB8\xAD"), std::string("\x01\x2D", 2));
  // The third byte is half a character and is dropped.
  EXPECT_EQ(InternalToUTF8(two, std::string("\x01\x2D\x01", 3)), "\xE4\xB8\xAD");
  // A sequence cut short at the end of the text reads no further.
  const std::string cut = "\xE4\xB8";
  const char* p = cut.data();
  // The result is the replacement character, and p ends at the limit, so a loop over the text
  // still terminates.
  EXPECT_EQ(NextUTF8Char(&p, cut.data() + cut.size()), 0xFFFD);
  EXPECT_EQ(p, cut.data() + cut.size());

  std::string out;
  // The appender writes the capital sharp s as two letters, while ToUTF8 below encodes the code
  // point as it is.
  AppendUTF8Char(0x1E9E, &out);
  EXPECT_EQ(out, "SS");
  EXPECT_EQ(ToUTF8(0x1E9E), "\xE1\xBA\x9E");
}

TEST(SanityTest, ChainsAndDependencies) {
  // Header and End only: one segment, every check passes.
  tools::MergedDictWriter empty("de", "en");
  const std::string file = empty.Build().value();
  std::vector<MemoryArea> files = {{reinterpret_cast<const uint8_t*>(file.data()), 64}};
  std::vector<SegmentArea> segments;
  EXPECT_TRUE(SanityCheckFiles(files));
  EXPECT_TRUE(SanityCrossCheckFiles(files));
  EXPECT_TRUE(ExtractSegments(files, &segments));
  EXPECT_EQ(segments.size(), 1u);
  EXPECT_TRUE(SanityCheckSegments(segments));
  EXPECT_TRUE(SanityCrossCheckSegments(segments));
  // An area longer than the file is fine; a shorter one is not.
  EXPECT_TRUE(SanityCheckFile(files[0].start, 68));
  EXPECT_FALSE(SanityCheckFile(files[0].start, 60));
  EXPECT_TRUE(SanityCheckFiles({}));

  // 100 segments at most.
  tools::MergedDictWriter many("de", "en");
  for (int i = 0; i < 99; ++i) many.AddRawSegment(0, 256, std::string(32, '\0'));
  const std::string full = many.Build().value();  // 99 + End
  segments.clear();
  EXPECT_TRUE(ExtractSegments({{reinterpret_cast<const uint8_t*>(full.data()),
                                static_cast<uint32_t>(full.size())}},
                              &segments));
  // Build leaves the writer usable, so one more segment makes 100 + End = 101 and crosses the
  // limit.
  many.AddRawSegment(0, 256, std::string(32, '\0'));
  const std::string too_many = many.Build().value();
  segments.clear();
  EXPECT_FALSE(ExtractSegments({{reinterpret_cast<const uint8_t*>(too_many.data()),
                                 static_cast<uint32_t>(too_many.size())}},
                               &segments));

  // Two earlier segments with the same type and checksum: the later one is
  // the dependency.
  tools::MergedDictWriter dup("de", "en");
  dup.AddRawSegment(0, 256, std::string(32, '\0'));
  dup.AddRawSegment(0, 256, std::string(32, '\0'));
  const std::string twice = dup.Build().value();
  segments.clear();
  ASSERT_TRUE(ExtractSegments({{reinterpret_cast<const uint8_t*>(twice.data()),
                                static_cast<uint32_t>(twice.size())}},
                              &segments));
  // The search covers the segments before the given index, and the nearest match wins. Nothing
  // comes before index 0, hence -1.
  EXPECT_EQ(FindPriorSegment(segments, 2, 0, dup.Ref(0).rawchecksum), 1);
  EXPECT_EQ(FindPriorSegment(segments, 0, 0, dup.Ref(0).rawchecksum), -1);
}

TEST(SanityTest, NumberGaps) {
  tools::MergedDictWriter w("de", "en");
  w.AddEncoding({});
  const auto a = w.AddWords(tools::kSharedWordsLangA, {"a"});
  const auto b = w.AddWords(tools::kSharedWordsLangB, {"b"});
  // With a as its dependency, a2 goes on from a's numbers: the word a is 2, so c is 3.
  const auto a2 = w.AddWords(tools::kSourceOnlyWordsLangA, {"c"}, {w.Ref(a), {}});
  // The table covers source numbers 2 up to but not including 4, that is the words a and c.
  const auto t = w.AddTranslates(tools::kTranslatesLangA, 2, 4, {}, {w.Ref(a2), w.Ref(b)});
  const std::string file = w.Build().value();
  const auto* base = reinterpret_cast<const uint8_t*>(file.data());
  auto at = [&](int id) { return base + w.SegmentOffset(id); };
  EXPECT_TRUE(CheckNumGap(at(a), at(a2)));  // 3 continues 2..3
  EXPECT_TRUE(CheckNumGap(at(b), at(a2)));  // another language
  EXPECT_TRUE(CheckNumGap(at(a2), at(t)));  // translations are exempt
  EXPECT_TRUE(CheckNumGap(at(0), at(a2)));  // so is a dependency on an encoding
  // The other way round fails: a starts at 2, while a2 leaves off at 4.
  EXPECT_FALSE(CheckNumGap(at(a2), at(a)));
}

// A package whose checksums hold but whose headers do not: the checks fail
// and say why in the log, each header printed there line by line. Standard
// output, the host's answer channel, gets nothing.
TEST(SanityTest, FailuresAreLoggedNeverPrinted) {
  tools::MergedDictWriter version_zero_file("de", "en");
  version_zero_file.SetFileVersion(0, 0);
  const std::string file = version_zero_file.Build().value();
  tools::MergedDictWriter version_zero_segment("de", "en");
  version_zero_segment.AddRawSegment(tools::kZeroUnusedA, 0, std::string(32, '\0'));
  const std::string segment_file = version_zero_segment.Build().value();
  std::vector<SegmentArea> segments;
  // Extraction succeeds although the segment's version is 0; refusing it is left to the later
  // check.
  ASSERT_TRUE(ExtractSegments({{reinterpret_cast<const uint8_t*>(segment_file.data()),
                                static_cast<uint32_t>(segment_file.size())}},
                              &segments));

  // The capture starts after the packages are built and extracted, so it holds the lines of the
  // two failing checks and nothing earlier.
  tools::LogCapture log;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SanityCheckFiles(
      {{reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size())}}));
  EXPECT_FALSE(SanityCheckSegments(segments));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // ElementsAre fixes the number and the order of the lines, while StartsWith leaves the rest of
  // the longer header lines open.
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre("File not OK: 0", StartsWith("signature=a159e9e8f121 file_version=00.00"),
                          "    langA=de    langB=en", "SanityCheckCommon not OK.",
                          "Segment not OK: 0", StartsWith("[0] segment=[0000] ZeroUnusedA"),
                          StartsWith("     depend_src=00000000")));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
