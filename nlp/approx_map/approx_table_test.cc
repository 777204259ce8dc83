/*
 * Builds table images in memory, serializes them, loads the bytes through a MemReader and compares
 * the answers with known codes or with arithmetic done the plain way. The hash tests come first,
 * since the Bloomier queries rest on them; then come the table kinds one by one, then whole sets
 * through LoadTables. Images are either made by BuildTable from random pairs or written by hand so
 * that a query can be worked out on paper. The refusal tests alter a small image or cut a valid
 * one short, and expect a null result. Random generators have fixed seeds, so a failure repeats.
 */
#include "nlp/approx_map/approx_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/approx_writer.h"
#include "tools/testing/log_capture.h"
#include "tools/lm_image/table_builder.h"

namespace nlp {
namespace {

using approx_map::MemReader;
using tools::lm_image::AlignedImage;
using tools::lm_image::ApproxWriter;
using tools::lm_image::ArrayImage;
using tools::lm_image::HashImage;
using tools::LogCapture;
using tools::lm_image::TableImage;
using tools::lm_image::TableKind;
using tools::lm_image::TableOptions;
using tools::lm_image::TableSetImage;
using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

// The record does not store its padding factor, so the caller has to load these bytes with the
// same value.
std::string TableBytes(const TableImage& table, int padding_factor) {
  ApproxWriter writer(padding_factor);
  tools::lm_image::WriteTable(table, &writer);
  return writer.Release();
}

// The reader is gone once this returns, while the callers keep the image alive for as long as they
// query the table. `loaded` is set even when the load fails and the result is null.
std::unique_ptr<ApproxTable> LoadTable(const AlignedImage& image, int padding_factor,
                                       uint64_t* loaded = nullptr) {
  MemReader reader(image.data(), image.size());
  auto table = ApproxTable::LoadApproxTable(&reader, padding_factor);
  if (loaded != nullptr) *loaded = reader.GetNumLoadedBytes();
  return table;
}

// Codes run from 0 to max_code inclusive, so max_code must be below 2^64 - 1 or the divisor wraps
// to 0. Keys are not checked for repeats; with 64 random bits and a few thousand draws a collision
// is very unlikely.
Pairs RandomPairs(size_t n, uint64_t max_code, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Pairs pairs;
  for (size_t i = 0; i < n; ++i) pairs.emplace_back(rng(), rng() % (max_code + 1));
  return pairs;
}

TEST(UniversalHashTest, RangeZeroKeepsTheWholeProduct) {
  UniversalHash<uint64_t> hash{3, 5, 0};
  // 3 * 2^62 + 5 still fits in 64 bits, so the expected value involves no wrap. With range 7
  // below, 3 * 10 + 5 = 35 reduces to 0.
  EXPECT_EQ(hash(uint64_t{1} << 62), (uint64_t{3} << 62) + 5);
  hash.range = 7;
  EXPECT_EQ(hash(10), 35u % 7);
}

TEST(ReciprocalModulusTest, AgreesWithTheRemainder) {
  const uint64_t kMax = ~uint64_t{0};
  // Divisor 1 is the case where the stored reciprocal wraps to 0. The others sit on and beside
  // powers of two, where the rounding of the reciprocal and the carries between 64-bit halves
  // change most.
  std::vector<uint64_t> divisors = {1,         2,           3,           7,        1000003,
                                    1u << 31,  (1u << 31) + 1, uint64_t{1} << 32,
                                    (uint64_t{1} << 32) - 1, (uint64_t{1} << 32) + 1,
                                    uint64_t{1} << 63, (uint64_t{1} << 63) + 1, kMax - 1, kMax};
  std::mt19937_64 rng(11);
  // The random shift spreads the divisors over all bit lengths. The | applies after the shift, so
  // each one is odd and at least 1, as the constructor requires; the next loop adds even ones.
  for (int i = 0; i < 200; ++i) divisors.push_back(rng() >> (rng() % 64) | 1);
  for (int i = 0; i < 50; ++i) divisors.push_back((rng() >> (rng() % 64)) + 2);
  for (uint64_t d : divisors) {
    const ReciprocalModulus modulus(d);
    // Remainders are most easily off by one around multiples of d. The last two values are the
    // largest multiple of d that fits in 64 bits, with remainder 0, and the number below it, with
    // remainder d - 1. For large divisors 2 * d wraps, which only yields another valid input: 2^63
    // + 1 gives 2.
    std::vector<uint64_t> values = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, kMax - 1, kMax,
                                    kMax - kMax % d, kMax - kMax % d - 1};
    for (int i = 0; i < 200; ++i) values.push_back(rng() >> (rng() % 64));
    for (uint64_t x : values) ASSERT_EQ(modulus.Of(x), x % d) << x << " mod " << d;
  }
}

TEST(ReciprocalModulusTest, PreparedHashesAgreeWithTheirRecords) {
  std::mt19937_64 rng(12);
  // Range 0 means no reduction, and PreparedHash then builds its modulus with divisor 1 to avoid
  // dividing by zero. Range 1 must reduce every value to 0.
  for (uint64_t range : {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{0x10000},
                         uint64_t{1} << 40, rng()}) {
    const UniversalHash<uint64_t> hash{rng(), rng(), range};
    const PreparedHash prepared(hash);
    for (int i = 0; i < 500; ++i) {
      const uint64_t x = rng();
      ASSERT_EQ(prepared(x), hash(x)) << range;
    }
  }
}

// Every Bloomier kind and padding: each stored key answers its own code.
TEST(BloomierFilterTest, StoredKeysAnswerTheirCodes) {
  const Pairs pairs = RandomPairs(3000, 200, 42);
  for (TableKind kind : {TableKind::kBloomier, TableKind::kFastBloomier,
                         TableKind::kFastOneHashBloomier,
                         TableKind::kFastOneHashHighBitsBloomier}) {
    TableOptions options;
    options.kind = kind;
    options.error_bits = 10;
    std::mt19937_64 rng(7);
    absl::StatusOr<TableImage> built = tools::lm_image::BuildTable(pairs, 200, options, &rng);
    ASSERT_TRUE(built.ok()) << built.status();
    for (int padding : {1, 8}) {
      // One built table is written with both paddings, so a difference between the two passes can
      // come only from the layout.
      AlignedImage image(TableBytes(*built, padding));
      uint64_t loaded = 0;
      auto table = LoadTable(image, padding, &loaded);
      ASSERT_NE(table, nullptr) << static_cast<int>(kind);
      // The loader must consume exactly what was written; in a set, a byte too many or too few
      // would shift every later table.
      EXPECT_EQ(loaded, image.size());
      EXPECT_EQ(table->num_keys(), 3000u);
      EXPECT_EQ(table->max_code(), 200u);
      for (const auto& [key, code] : pairs) {
        // All ones lies above max_code, so the comparison below passes only if Query wrote the
        // code.
        uint64_t found = ~uint64_t{0};
        ASSERT_TRUE(table->Query(key, &found)) << static_cast<int>(kind) << " key " << key;
        ASSERT_EQ(found, code);
      }
      // Absent keys hit about once in 2^10 / 201 * ... tries: far from always.
      int false_hits = 0;
      // Reseeded for each table, so every kind and padding faces the same 2000 keys.
      std::mt19937_64 other(99);
      for (int i = 0; i < 2000; ++i) {
        uint64_t code;
        false_hits += table->Query(other(), &code);
      }
      EXPECT_LT(false_hits, 2000 / 2) << static_cast<int>(kind);
    }
  }
}

// A filter whose array is all zeros and whose fingerprint is the key
// itself: the code is the key, masked.
TableImage ZeroFilter(uint32_t subtype) {
  TableImage table;
  table.table_type = 0;
  table.subtype = subtype;
  table.max_code = 10;
  // 0x10000 entries is the least that kind 3 accepts with a first range of 1: its positions reach
  // up to 65535 entries past the start, so entries 0 to 65535 must exist.
  table.array = ArrayImage::Zeros(subtype == 1 ? 1 : 2, 0x10000, 8);
  table.hashes.assign(3, HashImage{1, 0, 0x10000});
  // Kind 3 needs this small range. For kinds 1 and 2 it only pins the first position to entry 0,
  // which changes nothing in an array of zeros.
  table.hashes[0].range = 1;
  // Multiplier 1, offset 0 and range 0 return the key unchanged, so the code is key & 0xFF.
  table.fingerprint = HashImage{1, 0, 0};
  table.fingerprint_mask = 0xFF;
  return table;
}

TEST(BloomierFilterTest, CodeAboveMaxCodeIsAMissThatStillWritesIt) {
  // Kind 4 is left out because its fingerprint is key >> 10: both keys below would give code 0 and
  // hit. Here 200 stays 200, above max_code 10, while 0x305 masks to 5.
  for (uint32_t subtype : {1u, 2u, 3u}) {
    AlignedImage image(TableBytes(ZeroFilter(subtype), 1));
    auto table = LoadTable(image, 1);
    ASSERT_NE(table, nullptr) << subtype;
    uint64_t code = 0;
    EXPECT_FALSE(table->Query(200, &code)) << subtype;
    EXPECT_EQ(code, 200u);
    EXPECT_TRUE(table->Query(0x305, &code)) << subtype;
    EXPECT_EQ(code, 5u);
  }
}

// Kind 2 answers what its records say for stored and absent keys alike:
// the XOR of the three addressed entries and the fingerprint, masked.
TEST(BloomierFilterTest, FastKindAnswersWhatItsRecordsSay) {
  const Pairs pairs = RandomPairs(2000, 100, 21);
  TableOptions options;
  options.kind = TableKind::kFastBloomier;
  options.error_bits = 6;
  std::mt19937_64 rng(8);
  absl::StatusOr<TableImage> built = tools::lm_image::BuildTable(pairs, 100, options, &rng);
  ASSERT_TRUE(built.ok()) << built.status();
  AlignedImage image(TableBytes(*built, 1));
  auto loaded = LoadTable(image, 1);
  ASSERT_NE(loaded, nullptr);
  // The fingerprint hash and mask are declared on BloomierFilter, not on ApproxTable.
  const auto* table = dynamic_cast<const BloomierFilter*>(loaded.get());
  ASSERT_NE(table, nullptr);
  std::vector<uint64_t> keys = {0, 1, ~uint64_t{0}};
  for (const auto& pair : pairs) keys.push_back(pair.first);
  std::mt19937_64 other(31);
  for (int i = 0; i < 2000; ++i) keys.push_back(other());
  for (uint64_t key : keys) {
    const std::vector<UniversalHash<uint64_t>>& h = table->hashes();
    const ApproxArray& a = *table->array();
    // Recomputed with the plain records and the array's general Get, whereas kind 2 queries
    // through its prepared hashes and its second view of the array. Agreement shows that both
    // routes address the same entries.
    const uint64_t expected = (table->fingerprint_hash()(key) ^ a.Get(h[0](key)) ^
                               a.Get(h[1](key)) ^ a.Get(h[2](key))) &
                              table->fingerprint_mask();
    uint64_t code = 0;
    EXPECT_EQ(table->Query(key, &code), expected <= 100) << key;
    ASSERT_EQ(code, expected) << key;
  }
}

TEST(BloomierFilterTest, KindFourIgnoresTheFingerprintRecord) {
  const Pairs pairs = RandomPairs(500, 30, 5);
  TableOptions options;
  options.kind = TableKind::kFastOneHashHighBitsBloomier;
  std::mt19937_64 rng(3);
  absl::StatusOr<TableImage> built = tools::lm_image::BuildTable(pairs, 30, options, &rng);
  ASSERT_TRUE(built.ok());
  TableImage changed = *built;
  // Kind 4 takes its fingerprint from the key, so a different hash record must leave every answer
  // alone. The index bits are changed too, and read back below to show that they were loaded.
  changed.fingerprint = HashImage{12345, 678, 9};
  changed.max_table_index_bits = 5;
  AlignedImage a(TableBytes(*built, 8));
  AlignedImage b(TableBytes(changed, 8));
  auto first = LoadTable(a, 8);
  auto second = LoadTable(b, 8);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<FastOneHashUseHighBitsBloomierFilter*>(second.get())
                ->max_table_index_bits(),
            5u);
  std::mt19937_64 keys(11);
  for (int i = 0; i < 1000; ++i) {
    // Stored keys first, then random ones. Codes are compared on misses as well, which works
    // because Bloomier kinds write the code either way.
    const uint64_t key = i < 500 ? pairs[i].first : keys();
    uint64_t c1 = 0, c2 = 0;
    EXPECT_EQ(first->Query(key, &c1), second->Query(key, &c2));
    EXPECT_EQ(c1, c2);
  }
}

// Unary filters over hash records that ignore the key (multiplier 0): the
// record r always names bit r.
TableImage UnaryFilter(int32_t base, int32_t step, int set_bits) {
  TableImage table;
  table.table_type = 2;
  table.false_positive_rate = base;
  table.misassignment_rate = step;
  table.array = ArrayImage::Zeros(3, 64, 1);
  // With multiplier 0 only the offset r counts, and r mod 64 is r. Five records limit the run to
  // 5, whatever further bits are set.
  for (int r = 0; r < 5; ++r) table.hashes.push_back(HashImage{0, static_cast<uint64_t>(r), 64});
  for (int r = 0; r < set_bits; ++r) table.array.SetBit(r);
  return table;
}

TEST(UnaryBloomFilterTest, CodeIsTheRunOfSetBits) {
  struct Case {
    int32_t base, step;
    int set_bits;
    bool hit;
    uint64_t code;
  };
  // The code is (run - base) / step. With base 2, a run of 1 misses; a run of 5 with step 2 gives
  // 3 / 2 = 1. Step 0 must yield code 0 instead of dividing, and step -1 with a run of 4 gives -2,
  // stored as 2^64 - 2.
  const Case cases[] = {
      {2, 1, 2, true, 0},  {2, 1, 3, true, 1},
      {2, 1, 1, false, 0}, {2, 1, 5, true, 3},
      {2, 2, 5, true, 1},  {2, 0, 4, true, 0},
      {2, -1, 4, true, static_cast<uint64_t>(-2)},
  };
  for (const Case& c : cases) {
    AlignedImage image(TableBytes(UnaryFilter(c.base, c.step, c.set_bits), 8));
    auto table = LoadTable(image, 8);
    ASSERT_NE(table, nullptr);
    // A sentinel: a unary filter must leave the caller's code untouched on a miss.
    uint64_t code = 77;
    EXPECT_EQ(table->Query(12345, &code), c.hit) << c.set_bits;
    EXPECT_EQ(code, c.hit ? c.code : 77u) << c.set_bits;
  }
}

TEST(UnaryBloomFilterTest, BuiltFiltersAnswerEveryStoredKey) {
  const Pairs pairs = RandomPairs(200, 6, 8);
  TableOptions options;
  options.kind = TableKind::kUnaryBloom;
  std::mt19937_64 rng(1);
  absl::StatusOr<TableImage> built = tools::lm_image::BuildTable(pairs, 6, options, &rng);
  ASSERT_TRUE(built.ok()) << built.status();
  AlignedImage image(TableBytes(*built, 1));
  auto table = LoadTable(image, 1);
  ASSERT_NE(table, nullptr);
  for (const auto& [key, code] : pairs) {
    uint64_t found = 0;
    ASSERT_TRUE(table->Query(key, &found));
    // Equality also demands that bits set for other keys do not lengthen this key's run enough to
    // change its code.
    EXPECT_EQ(found, code);
  }
}

TEST(TestTableTest, ExactPairsAndRepeatedKeys) {
  TableImage table;
  table.table_type = 4;
  table.pairs = {{5, 1}, {9, 2}, {5, 3}};
  // Counts stored pairs, so the repeated key 5 counts twice.
  table.num_keys = 3;
  for (int padding : {1, 8}) {
    AlignedImage image(TableBytes(table, padding));
    uint64_t loaded = 0;
    auto loaded_table = LoadTable(image, padding, &loaded);
    ASSERT_NE(loaded_table, nullptr);
    // 8 bytes of type and subtype, a header of 12 + 8 + 8 = 28 bytes that padding 8 rounds up to
    // 32, and three pairs of 16 bytes.
    EXPECT_EQ(loaded, padding == 1 ? 8u + 28 + 48 : 8u + 32 + 48);
    uint64_t code = 0;
    EXPECT_TRUE(loaded_table->Query(5, &code));
    EXPECT_EQ(code, 3u);  // the last occurrence
    EXPECT_FALSE(loaded_table->Query(6, &code));
    EXPECT_EQ(code, 3u);
  }
}

TEST(LoadTablesTest, SetsInAnyIndexOrder) {
  TableSetImage set;
  // Tables are stored in the order 2, 0, 3, 1, and each holds its own index as its only key.
  // Looking up key i in slot i therefore shows that the loader places tables by stored index, not
  // by arrival.
  for (uint32_t index : {2u, 0u, 3u, 1u}) {
    TableImage table;
    table.pairs = {{index, index + 10}};
    table.num_keys = 1;
    set.tables.emplace_back(index, table);
  }
  ApproxWriter writer(8);
  tools::lm_image::WriteTableSet(set, &writer);
  AlignedImage image(writer.bytes());
  MemReader reader(image.data(), image.size());
  uint32_t mask = 0;
  auto tables = ApproxBuilderUtilLoader::LoadTables(&reader, 8, &mask);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(mask, 3u);
  for (uint64_t index = 0; index < 4; ++index) {
    uint64_t code = 0;
    EXPECT_TRUE((*tables)[index]->Query(index, &code));
    EXPECT_EQ(code, index + 10);
  }
}

TEST(LoadTablesTest, RefusedSets) {
  TableImage test_table;
  test_table.num_keys = 0;
  // Puts a copy of the same table under each index, so a case can break the indexes without
  // touching the record.
  auto set_of = [&](std::vector<uint32_t> indexes, TableImage table) {
    TableSetImage set;
    for (uint32_t i : indexes) set.tables.emplace_back(i, table);
    return set;
  };
  TableImage type1 = test_table;
  type1.table_type = 1;
  TableImage type3 = test_table;
  type3.table_type = 3;
  TableImage subtype0 = ZeroFilter(1);
  subtype0.subtype = 0;
  TableImage subtype5 = ZeroFilter(1);
  subtype5.subtype = 5;
  TableImage two_hashes = ZeroFilter(1);
  two_hashes.hashes.resize(2);
  TableImage range0 = ZeroFilter(2);
  range0.hashes[1].range = 0;
  TableImage range_too_big = ZeroFilter(1);
  // A range of 65537 can give position 65536, one past the last entry, 65535.
  range_too_big.hashes[2].range = 0x10001;
  TableImage one_hash_too_big = ZeroFilter(3);
  // Range 2 lets the first position be 1, and 65535 entries further on is 65536, just outside the
  // array.
  one_hash_too_big.hashes[0].range = 2;
  TableImage one_hash_none = ZeroFilter(3);
  one_hash_none.hashes.clear();
  TableImage unary_range = UnaryFilter(1, 1, 1);
  // Bits 0 to 63 exist, and range 65 can name bit 64.
  unary_range.hashes[3].range = 65;
  TableImage unary_range0 = UnaryFilter(1, 1, 1);
  unary_range0.hashes[0].range = 0;
  struct Case {
    std::string name;
    TableSetImage set;
    std::string warning;
  };
  const Case cases[] = {
      {"no tables", set_of({}, test_table), "No ApproxTables in ApproxMap."},
      {"repeated index", set_of({0, 0}, test_table), "Error with ApproxTable index."},
      {"index too large", set_of({0, 2}, test_table), "Error with ApproxTable index."},
      {"table type 1", set_of({0}, type1), "Unknown ApproxTable implementation: 1"},
      {"table type 3", set_of({0}, type3), "Unknown ApproxTable implementation: 3"},
      {"subtype 0", set_of({0}, subtype0), "Unrecognized Subtype of BloomierFilter."},
      {"subtype 5", set_of({0}, subtype5), "Unrecognized Subtype of BloomierFilter."},
      {"two hash records", set_of({0}, two_hashes),
       "BloomierFilter needs 3 hash functions, has 2"},
      {"hash range 0", set_of({0}, range0),
       "Hash range 0 does not fit the ApproxArray of 65536 entries."},
      {"hash range beyond the entries", set_of({0}, range_too_big),
       "Hash range 65537 does not fit the ApproxArray of 65536 entries."},
      {"one-hash window beyond the entries", set_of({0}, one_hash_too_big),
       "Hash range 2 does not fit the ApproxArray of 65536 entries."},
      {"one-hash without records", set_of({0}, one_hash_none),
       "BloomierFilter needs a hash function."},
      {"unary range beyond the bits", set_of({0}, unary_range),
       "Hash range 65 does not fit the bit array of 64 bits."},
      {"unary range 0", set_of({0}, unary_range0),
       "Hash range 0 does not fit the bit array of 64 bits."},
  };
  for (const Case& c : cases) {
    ApproxWriter writer(1);
    tools::lm_image::WriteTableSet(c.set, &writer);
    AlignedImage image(writer.bytes());
    MemReader reader(image.data(), image.size());
    // Must exist before the load so that its warnings are captured. Checking the text shows that
    // the set was refused for the intended reason and not for some other defect.
    LogCapture log;
    uint32_t mask = 0;
    EXPECT_EQ(ApproxBuilderUtilLoader::LoadTables(&reader, 1, &mask), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.name;
  }
}

TEST(LoadTablesTest, CountsBeyondTheDataAreRefusedBeforeAllocating) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string warning;
  };
  ApproxWriter tables(1);
  tables.Put<uint32_t>(0xFFFFFFFF);
  tables.Put<uint64_t>(0);
  // A Bloomier record whose hash count (followed by three hash records, the
  // fingerprint record and its mask: 104 bytes) is far too large.
  ApproxWriter hashes(1);
  hashes.Put<uint32_t>(1);
  hashes.Put<uint32_t>(0);  // index
  tools::lm_image::WriteTable(ZeroFilter(1), &hashes);
  std::string hash_bytes = hashes.Release();
  const uint32_t huge = 0xFFFFFFFF;
  // Three hash records of 24 bytes, the fingerprint record of 24 and the 8-byte mask make 104
  // bytes, with the 4-byte count just before them. This holds only for padding 1, which leaves no
  // gaps. Reserving that many records would take about 103 GB.
  hash_bytes.replace(hash_bytes.size() - 104 - 4, 4, reinterpret_cast<const char*>(&huge), 4);
  const Case cases[] = {
      {"tables", tables.Release(), "Too many ApproxTables for the data: 4294967295"},
      {"hash records", hash_bytes, "Too many hash functions for the data: 4294967295"},
  };
  for (const Case& c : cases) {
    AlignedImage image(c.bytes);
    MemReader reader(image.data(), image.size());
    LogCapture log;
    uint32_t mask = 0;
    EXPECT_EQ(ApproxBuilderUtilLoader::LoadTables(&reader, 1, &mask), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.name;
  }
}

TEST(LoadTablesTest, TruncatedSetsAreRefused) {
  TableOptions options;
  options.kind = TableKind::kFastOneHashHighBitsBloomier;
  std::mt19937_64 rng(1);
  absl::StatusOr<TableImage> bloomier =
      tools::lm_image::BuildTable(RandomPairs(10, 3, 1), 3, options, &rng);
  ASSERT_TRUE(bloomier.ok());
  TableSetImage set;
  set.tables.emplace_back(1, *bloomier);
  set.tables.emplace_back(0, UnaryFilter(2, 1, 3));
  TableImage test_table;
  test_table.pairs = {{1, 2}};
  test_table.num_keys = 1;
  set.tables.emplace_back(2, test_table);
  // Stored last because this record ends with its 8-byte mask. No trailing padding follows, so
  // every cut removes bytes that the loader needs.
  set.tables.emplace_back(3, ZeroFilter(1));
  for (int padding : {1, 8}) {
    ApproxWriter writer(padding);
    tools::lm_image::WriteTableSet(set, &writer);
    const std::string& bytes = writer.bytes();
    {
      AlignedImage image(bytes);
      MemReader reader(image.data(), image.size());
      uint32_t mask = 0;
      // The whole image must load first; otherwise the refusals below could have a cause other
      // than the cut.
      ASSERT_NE(ApproxBuilderUtilLoader::LoadTables(&reader, padding, &mask), nullptr);
    }
    // Every cut in the first records, then one every 97 bytes.
    for (size_t size = 0; size < bytes.size(); size += size < 512 ? 1 : 97) {
      AlignedImage image(bytes.substr(0, size));
      MemReader reader(image.data(), image.size());
      uint32_t mask = 0;
      EXPECT_EQ(ApproxBuilderUtilLoader::LoadTables(&reader, padding, &mask), nullptr) << size;
    }
  }
}

}  // namespace
}  // namespace nlp
