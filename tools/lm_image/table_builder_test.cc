/*
 * Tests the table builders by decoding the finished tables independently and comparing each stored
 * key's answer with its code. BloomierCode recomputes positions and fingerprint from the table's
 * own fields, while the unary test counts hits itself. Other tests cover refused inputs and
 * running out of attempts. The generators have fixed seeds, so each run builds from the same keys
 * and draws.
 */
#include "tools/lm_image/table_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace tools {
namespace lm_image {
namespace {

using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

// Evaluates a built Bloomier filter the way the stored form defines it.
uint64_t BloomierCode(const TableImage& t, uint64_t key) {
  uint64_t i[3];
  if (t.subtype >= 3) {
    const HashImage& h = t.hashes[0];
    const uint64_t g = h.multiplier * key + h.offset;
    const uint32_t h0 = static_cast<uint32_t>((g >> 32) % h.range);
    i[0] = h0;
    i[1] = static_cast<uint32_t>(h0 + ((g >> 16) & 0xFFFF));
    i[2] = static_cast<uint32_t>(h0 + (g & 0xFFFF));
  } else {
    // Positions may coincide. All three are read anyway, since equal entries cancel under XOR just
    // as MakeEdge drops them in the builder.
    for (int k = 0; k < 3; ++k) i[k] = t.hashes[k](key);
  }
  const uint64_t f = t.subtype == 4 ? key >> 10 : t.fingerprint(key);
  return (f ^ t.array.Get(i[0]) ^ t.array.Get(i[1]) ^ t.array.Get(i[2])) & t.fingerprint_mask;
}

TEST(TableBuilderTest, BloomierSolverPlacesEveryKey) {
  std::mt19937_64 keys(3);
  for (size_t n : {size_t{1}, size_t{2}, size_t{50}, size_t{20000}}) {
    Pairs pairs;
    // Codes run from 0 to at most 96, the largest code passed to BuildTable, so the width is 7
    // code bits plus the default 8 error bits even when n is 1.
    for (size_t i = 0; i < n; ++i) pairs.emplace_back(keys(), i % 97);
    for (TableKind kind : {TableKind::kBloomier, TableKind::kFastBloomier,
                           TableKind::kFastOneHashBloomier,
                           TableKind::kFastOneHashHighBitsBloomier}) {
      TableOptions options;
      options.kind = kind;
      std::mt19937_64 rng(1);
      absl::StatusOr<TableImage> table = BuildTable(pairs, 96, options, &rng);
      ASSERT_TRUE(table.ok()) << table.status();
      EXPECT_EQ(table->array.width, 7u + 8u);
      // Kinds 1 and 2 stay near 1.25 positions per key; kinds 3 and 4 need
      // a window of 65536 positions.
      if (kind == TableKind::kBloomier || kind == TableKind::kFastBloomier) {
        // For 20000 keys the builder starts with 25009 positions and the bound is 26016, which
        // leaves no room for a growth step of 5 percent.
        EXPECT_LE(table->array.addresses, n * 13 / 10 + 16);
      } else {
        // The largest start is range - 1, so this ensures that start + 0xFFFF is still inside the
        // array.
        EXPECT_GE(table->array.addresses, table->hashes[0].range + 0xFFFF);
      }
      for (const auto& [key, code] : pairs) ASSERT_EQ(BloomierCode(*table, key), code);
    }
  }
}

TEST(TableBuilderTest, RefusedInputs) {
  std::mt19937_64 rng(1);
  TableOptions options;
  EXPECT_FALSE(BuildTable({{1, 0}, {1, 1}}, 1, options, &rng).ok());  // a key twice
  EXPECT_FALSE(BuildTable({{1, 5}}, 4, options, &rng).ok());          // a code above the max
  options.error_bits = 60;  // 60 + 3 bits exceed the 56 of the fast kinds
  EXPECT_FALSE(BuildTable({{1, 5}}, 5, options, &rng).ok());
  options.kind = TableKind::kBloomier;
  // The same 63 bits are accepted here because this kind allows entries of up to 64 bits.
  EXPECT_TRUE(BuildTable({{1, 5}}, 5, options, &rng).ok());
  options.kind = TableKind::kUnaryBloom;
  options.unary_base = 0;
  EXPECT_FALSE(BuildTable({{1, 5}}, 5, options, &rng).ok());
}

TEST(TableBuilderTest, GivesUpAfterItsAttempts) {
  // Without attempts left the builder reports exhaustion, not a table.
  TableOptions options;
  // With 0 attempts the loop body does not run, so even a single key, which would otherwise be
  // easy to place, ends in the error.
  options.max_attempts = 0;
  std::mt19937_64 rng(1);
  absl::StatusOr<TableImage> table = BuildTable({{1, 0}}, 0, options, &rng);
  EXPECT_EQ(table.status().code(), absl::StatusCode::kResourceExhausted);
}

TEST(TableBuilderTest, UnaryFiltersAreExact) {
  std::mt19937_64 keys(9);
  Pairs pairs;
  for (int i = 0; i < 100; ++i) pairs.emplace_back(keys(), i % 5);
  TableOptions options;
  options.kind = TableKind::kUnaryBloom;
  options.unary_base = 1;
  options.unary_step = 2;
  std::mt19937_64 rng(4);
  absl::StatusOr<TableImage> table = BuildTable(pairs, 4, options, &rng);
  ASSERT_TRUE(table.ok()) << table.status();
  // One record for the base and two for each of the 4 steps: 9 in all.
  EXPECT_EQ(table->hashes.size(), 1u + 4u * 2u);
  for (const auto& [key, code] : pairs) {
    int count = 0;
    // The bound matters for code 4, whose run fills all 9 records and has no clear bit to end it.
    while (count < static_cast<int>(table->hashes.size()) &&
           table->array.GetBit(table->hashes[count](key))) {
      ++count;
    }
    // Code 3 sets 7 bits, and (7 - 1) / 2 is 3. A count of 8 would also give 3, so one stray hit
    // is tolerated.
    EXPECT_EQ(static_cast<uint64_t>((count - 1) / 2), code);
  }
}

}  // namespace
}  // namespace lm_image
}  // namespace tools
