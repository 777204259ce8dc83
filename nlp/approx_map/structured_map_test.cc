/*
 * Tests the key hash, the prefix and suffix queries, and the refusal of malformed maps. Most tests
 * describe entries in a StructuredMapInput, build an image from it, serialize that with MapBytes
 * and load the bytes back with LoadMap before querying. The refusal tests alter the built image or
 * cut its bytes instead, so the data reaches the loader in the normal way up to the altered point.
 * Loaded maps may point into the AlignedImage, so each image stays in scope as long as its map.
 */
#include "nlp/approx_map/structured_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/approx_writer.h"
#include "tools/testing/log_capture.h"
#include "tools/lm_image/structured_map_writer.h"

namespace nlp {
namespace {

using approx_map::MemReader;
using tools::lm_image::AlignedImage;
using tools::lm_image::ApproxWriter;
using tools::LogCapture;
using tools::lm_image::StructuredMapImage;
using tools::lm_image::StructuredMapInput;
using tools::lm_image::TableKind;
using Ids = std::vector<uint32_t>;

// Stored maps contain tables keyed by these hashes, so a change in the mixing would make existing
// data unreadable. The pinned constants catch a change that a writer and reader sharing the same
// function would hide.
TEST(IterHashFuncTest, PinnedValues) {
  const IterHashFunc hash(0);
  EXPECT_EQ(hash(7, 0, 0), 0xc59f2d3cf0390e69ULL);
  EXPECT_EQ(hash(0, 0, 0), 0x66007fe9d1689e74ULL);
  // Order and seed matter.
  const uint64_t ab = hash(2, 1, hash(1, 0, 0));
  // The same two words, 1 and 2, are hashed in the opposite order.
  const uint64_t ba = hash(1, 1, hash(2, 0, 0));
  EXPECT_NE(ab, ba);
  EXPECT_NE(IterHashFunc(1)(7, 0, 0), hash(7, 0, 0));
}

// The fold adds 59 modulo 2^64 from 2^64 - 59 upward: that bound itself becomes 0, the largest
// 64-bit value becomes 58, and the value just below the bound is unchanged.
TEST(IterHashFuncTest, FoldsAtTwoToTheSixtyFourMinusFiftyNine) {
  EXPECT_EQ(IterHashFunc::Fold(18446744073709551557ULL), 0u);
  EXPECT_EQ(IterHashFunc::Fold(18446744073709551556ULL), 18446744073709551556ULL);
  EXPECT_EQ(IterHashFunc::Fold(~uint64_t{0}), 58u);
  // The previous hash is added before folding.
  const IterHashFunc hash(0);
  // mix is far above 58, so it was not folded and equals the raw mixed word. Passing the bound
  // minus mix as the previous hash makes the sum land exactly on the bound, and one less lands
  // just below it.
  const uint64_t mix = hash(7, 0, 0);
  EXPECT_EQ(hash(7, 0, 18446744073709551557ULL - mix), 0u);
  EXPECT_EQ(hash(7, 0, 18446744073709551556ULL - mix), 18446744073709551556ULL);
}

std::string MapBytes(const StructuredMapImage& map, int padding_factor) {
  ApproxWriter writer(padding_factor);
  tools::lm_image::WriteStructuredMap(map, &writer);
  return writer.Release();
}

// The local reader may go away on return, but the image's memory must outlive the map, because
// MemReader lets loaders keep pointers into it.
std::unique_ptr<StructuredMap> LoadMap(const AlignedImage& image, int padding_factor,
                                       bool override_constraint = true) {
  MemReader reader(image.data(), image.size());
  return StructuredMap::GetStructuredMap(&reader, padding_factor, StructuredParams::Affix,
                                         override_constraint);
}

// a=10, b=20, c=30: (a) and (a b) stored with values 1 and 2, and (c) with 3.
StructuredMapInput AffixInput(int direction, TableKind kind) {
  // max_key_len is 3 but no key has three words, so length 3 has no table set and a walk over
  // three words also covers that case.
  StructuredMapInput input;
  input.max_key_len = 3;
  input.direction = direction;
  input.table.kind = kind;
  input.table.error_bits = 16;
  input.seed = 99;
  if (direction == StructuredParams::Forward) {
    input.entries = {{{10}, 1}, {{10, 20}, 2}, {{30}, 3}};
  } else {
    // Keys are written in reading order. A reverse map hashes the last word first, so the shorter
    // affix of (20, 10) is (10), which has to be stored as well.
    input.entries = {{{10}, 1}, {{20, 10}, 2}, {{30}, 3}};
  }
  return input;
}

TEST(AffixMapTest, PrefixMapQueries) {
  for (TableKind kind : {TableKind::kTestTable, TableKind::kBloomier}) {
    absl::StatusOr<StructuredMapImage> built =
        tools::lm_image::BuildStructuredMap(AffixInput(StructuredParams::Forward, kind));
    ASSERT_TRUE(built.ok()) << built.status();
    for (int padding : {1, 8}) {
      AlignedImage image(MapBytes(*built, padding));
      auto map = LoadMap(image, padding);
      ASSERT_NE(map, nullptr);
      EXPECT_NE(dynamic_cast<PrefixMap*>(map.get()), nullptr);
      EXPECT_EQ(map->seed(), 99u);
      const Ids abc = {10, 20, 30};
      uint64_t value = 0;
      int matched = -1;
      // Lengths 1 and 2 hit and length 3 has no set, so the walk stops with the value of (10, 20).
      ASSERT_TRUE(map->GetLongestExtension(abc.data(), 3, 0, &value, &matched));
      EXPECT_EQ(matched, 2);
      EXPECT_EQ(value, 2u);
      // The first two words are hashed unprobed and length 3 misses, so matched ends at 2, which
      // is not longer than min_length, and the call fails.
      EXPECT_FALSE(map->GetLongestExtension(abc.data(), 3, 2, &value, &matched));
      ASSERT_TRUE(map->GetLongestAffix(abc.data(), 3, &value, &matched));
      EXPECT_EQ(matched, 2);
      EXPECT_TRUE(map->GetValue(abc.data(), 2, &value));
      EXPECT_EQ(value, 2u);
      EXPECT_FALSE(map->GetValue(abc.data(), 3, &value));
      // With min_length 1 the probe for (10) is skipped and only (10, 20) is looked up.
      EXPECT_TRUE(map->GetExtension(abc.data(), 2, 1, &value));
      EXPECT_EQ(value, 2u);
      uint64_t values[3] = {};
      ASSERT_TRUE(map->GetAllAffixes(abc.data(), 3, values, &matched));
      EXPECT_EQ(matched, 2);
      EXPECT_EQ(values[0], 1u);
      EXPECT_EQ(values[1], 2u);
      const Ids ca = {30, 10};
      // (30) is stored but (30, 10) is not, so the match ends at one word even though 10 is itself
      // a key.
      ASSERT_TRUE(map->GetLongestExtension(ca.data(), 2, 0, &value, &matched));
      EXPECT_EQ(matched, 1);
      EXPECT_EQ(value, 3u);
      const Ids unknown = {40, 10};
      EXPECT_FALSE(map->GetLongestExtension(unknown.data(), 2, 0, &value, &matched));
      // A miss on the very first word reports false and still sets matched to 0.
      EXPECT_EQ(matched, 0);
    }
  }
}

TEST(AffixMapTest, SuffixMapReadsFromTheEnd) {
  absl::StatusOr<StructuredMapImage> built = tools::lm_image::BuildStructuredMap(
      AffixInput(StructuredParams::Reverse, TableKind::kFastBloomier));
  ASSERT_TRUE(built.ok()) << built.status();
  AlignedImage image(MapBytes(*built, 8));
  auto map = LoadMap(image, 8);
  ASSERT_NE(map, nullptr);
  EXPECT_NE(dynamic_cast<SuffixMap*>(map.get()), nullptr);
  const Ids window = {30, 20, 10};
  uint64_t value = 0;
  int matched = 0;
  // The walk takes 10, then 20, then 30 from the end of the window. Lengths 1 and 2 hit, so the
  // match is the suffix (20, 10).
  ASSERT_TRUE(map->GetLongestExtension(window.data(), 3, 0, &value, &matched));
  EXPECT_EQ(matched, 2);
  EXPECT_EQ(value, 2u);
  // The whole-key hash reaches the same value.
  EXPECT_TRUE(map->Query(tools::lm_image::KeyHash({20, 10}, StructuredParams::Reverse, 99), 2,
                         &value));
  EXPECT_EQ(value, 2u);
  // 33 ids: no probe at all.
  const Ids long_key(33, 10);
  EXPECT_FALSE(map->GetLongestExtension(long_key.data(), 33, 0, &value, &matched));
  // The null values pointer is acceptable because n = 33 exceeds kMaxStructuredKeyLength and the
  // call returns before it writes anything.
  EXPECT_FALSE(map->GetAllAffixes(long_key.data(), 33, nullptr, &matched));
}

TEST(AffixMapTest, SharedValueTableServesEveryLength) {
  StructuredMapInput input = AffixInput(StructuredParams::Forward, TableKind::kTestTable);
  // The value 500 occurs at lengths 1 and 3 and must come back correctly through the one table
  // that both lengths use.
  input.entries = {{{1}, 500}, {{1, 2}, 700}, {{1, 2, 3}, 500}};
  input.shared_value_table = true;
  absl::StatusOr<StructuredMapImage> built = tools::lm_image::BuildStructuredMap(input);
  ASSERT_TRUE(built.ok());
  AlignedImage image(MapBytes(*built, 1));
  auto map = LoadMap(image, 1);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->num_value_tables(), 1);
  // The same pointer for lengths 1 and 3 shows that the table is shared rather than loaded again.
  EXPECT_EQ(map->value_table(1), map->value_table(3));
  const Ids key = {1, 2, 3};
  uint64_t values[3] = {};
  int matched = 0;
  ASSERT_TRUE(map->GetAllAffixes(key.data(), 3, values, &matched));
  EXPECT_EQ(matched, 3);
  EXPECT_EQ(values[0], 500u);
  EXPECT_EQ(values[1], 700u);
  EXPECT_EQ(values[2], 500u);
}

TEST(AffixMapTest, StoredConstraintIsOverridden) {
  StructuredMapInput input = AffixInput(StructuredParams::Reverse, TableKind::kTestTable);
  // Neither of these constraints can be selected. With the override the map loads as Affix, and
  // without it the stored constraint reaches the selection and is named in the warning.
  for (int constraint : {StructuredParams::NoConstraint, StructuredParams::Bounded}) {
    input.constraint = constraint;
    absl::StatusOr<StructuredMapImage> built = tools::lm_image::BuildStructuredMap(input);
    ASSERT_TRUE(built.ok());
    AlignedImage image(MapBytes(*built, 1));
    EXPECT_NE(LoadMap(image, 1, true), nullptr) << constraint;
    LogCapture log;
    EXPECT_EQ(LoadMap(image, 1, false), nullptr) << constraint;
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Unsupported constraint: " + std::to_string(constraint)));
  }
}

TEST(StructuredMapTest, RefusedMaps) {
  absl::StatusOr<StructuredMapImage> base = tools::lm_image::BuildStructuredMap(
      AffixInput(StructuredParams::Forward, TableKind::kTestTable));
  ASSERT_TRUE(base.ok());
  ASSERT_EQ(base->sets.size(), 2u);
  auto with = [&](auto change) {
    // Each case changes its own copy, so the base and the other cases keep their two valid sets.
    StructuredMapImage map = *base;
    change(map);
    return map;
  };
  struct Case {
    std::string name;
    StructuredMapImage map;
    std::string warning;
  };
  // The base has max_key_len 3 and two sets, which decides the numbers: 3 value tables pass the
  // per-length limit but differ from the 2 sets, 4 exceed the limit, and index 3 is one past the
  // last valid index. With a count of 1, the second set's own value table is read as the start of
  // its approximate tables. That case expects a refusal but no particular warning, hence the empty
  // string.
  const Case cases[] = {
      {"direction 2", with([](StructuredMapImage& m) { m.params.set_direction(2); }),
       "Unrecognized direction."},
      {"three value tables for two sets",
       with([](StructuredMapImage& m) { m.num_value_tables = 3; }),
       "Wrong number of ValueTables: 3"},
      {"no value table", with([](StructuredMapImage& m) { m.num_value_tables = 0; }),
       "We must have at least one value table."},
      {"more value tables than lengths",
       with([](StructuredMapImage& m) { m.num_value_tables = 4; }),
       "We can have at most one value table per key length."},
      {"set index at the key length", with([](StructuredMapImage& m) { m.sets[1].index = 3; }),
       "Invalid set index: 3"},
      {"repeated set index", with([](StructuredMapImage& m) { m.sets[1].index = 0; }),
       "Invalid set index: 0"},
      {"missing value table",
       with([](StructuredMapImage& m) { m.sets[1].has_value_table = false; }),
       "Failed to load ValueTable[1]"},
      {"shared table read twice", with([](StructuredMapImage& m) { m.num_value_tables = 1; }),
       ""},
      {"invalid params", with([](StructuredMapImage& m) { m.params.set_max_key_len(40); }),
       "Invalid StructuredParams."},
      {"params without max_key_len",
       with([](StructuredMapImage& m) { m.params.clear_max_key_len(); }),
       "Failed to load the StructuredParams."},
  };
  for (const Case& c : cases) {
    AlignedImage image(MapBytes(c.map, 8));
    LogCapture log;
    EXPECT_EQ(LoadMap(image, 8), nullptr) << c.name;
    if (!c.warning.empty()) {
      EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.name;
    }
  }
  LogCapture log;
  // The 100 zero bytes leave enough data after the code, so the refusal comes from the code and
  // not from a short read.
  AlignedImage not_a_container(std::string("APPROX01") + std::string(100, '\0'));
  EXPECT_EQ(LoadMap(not_a_container, 8), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "This is not an ApproxContainer file."));
}

// Cuts the data at every possible length, so each field, table and filler run is missing in part
// or whole at some size. The seed is the last field, so even a cut of one byte has to fail.
TEST(StructuredMapTest, TruncatedMapsAreRefused) {
  for (TableKind kind : {TableKind::kTestTable, TableKind::kBloomier}) {
    absl::StatusOr<StructuredMapImage> built =
        tools::lm_image::BuildStructuredMap(AffixInput(StructuredParams::Reverse, kind));
    ASSERT_TRUE(built.ok());
    for (int padding : {1, 8}) {
      const std::string bytes = MapBytes(*built, padding);
      for (size_t size = 0; size < bytes.size(); ++size) {
        AlignedImage image(bytes.substr(0, size));
        ASSERT_EQ(LoadMap(image, padding), nullptr) << size;
      }
      // Loading the uncut bytes shows that the refusals above come from the missing data.
      AlignedImage whole(bytes);
      EXPECT_NE(LoadMap(whole, padding), nullptr);
    }
  }
}

}  // namespace
}  // namespace nlp
