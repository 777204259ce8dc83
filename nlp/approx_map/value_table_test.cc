/*
 * Serializes small table images in memory, loads them back and checks lookups, bytes consumed and
 * the warning logged on refusal. Bytes produces the stored form and Load parses it with the same
 * padding factor; a test that passed different factors to the two would misplace the end of the
 * table. Tests of refusals create their LogCapture before the load whose warning they look for.
 */
#include "nlp/approx_map/value_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/lm_image/approx_writer.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using approx_map::MemReader;
using tools::lm_image::ApproxWriter;
using tools::LogCapture;
using tools::lm_image::ValueTableImage;

std::string Bytes(const ValueTableImage& table, int padding_factor) {
  ApproxWriter writer(padding_factor);
  tools::lm_image::WriteValueTable(table, &writer);
  return writer.Release();
}

// The reader is gone when this returns, which is fine because both table kinds copy what they
// read. The byte count is stored even when the load was refused.
template <typename T>
std::unique_ptr<ValueTable<T>> Load(const std::string& bytes, int padding_factor,
                                    uint64_t* loaded = nullptr) {
  MemReader reader(bytes.data(), bytes.size());
  auto table = ValueTable<T>::LoadValueTable(&reader, padding_factor);
  if (loaded != nullptr) *loaded = reader.GetNumLoadedBytes();
  return table;
}

TEST(ValueTableTest, Explicit) {
  auto table = Load<uint64_t>(Bytes(ValueTableImage::Explicit({5, 9, 12}), 1), 1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetType(), 1u);
  // Three values of 8 bytes; the reverse map is not counted.
  EXPECT_EQ(table->memory_size_in_bytes(), 24u);
  uint64_t value = 77;
  EXPECT_TRUE(table->CodeToValue(1, &value));
  EXPECT_EQ(value, 9u);
  EXPECT_FALSE(table->CodeToValue(3, &value));
  // Still the 9 from the lookup before: a refused code leaves the output alone.
  EXPECT_EQ(value, 9u);
  uint64_t code = 0;
  EXPECT_TRUE(table->ValueToCode(12, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_FALSE(table->ValueToCode(10, &code));
}

TEST(ValueTableTest, ImplicitSigned) {
  // The minimum is passed as the unsigned bit pattern of -3. Four values from there cover -3 to 0,
  // so -1 has code 2 and 1 is just past the end.
  auto table = Load<int64_t>(Bytes(ValueTableImage::Implicit(static_cast<uint64_t>(-3), 4), 1), 1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetType(), 2u);
  EXPECT_EQ(table->memory_size_in_bytes(), 16u);
  int64_t value = 0;
  EXPECT_TRUE(table->CodeToValue(0, &value));
  EXPECT_EQ(value, -3);
  EXPECT_TRUE(table->CodeToValue(3, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(table->CodeToValue(4, &value));
  uint64_t code = 9;
  EXPECT_TRUE(table->ValueToCode(-1, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_FALSE(table->ValueToCode(1, &code));
}

TEST(ValueTableTest, OrderingFollowsTheValueType) {
  // The second value is the largest uint64_t but -1 as int64_t, so the same bytes ascend in one
  // type and descend in the other.
  const std::string bytes = Bytes(ValueTableImage::Explicit({1, ~uint64_t{0}}), 1);
  EXPECT_NE(Load<uint64_t>(bytes, 1), nullptr);
  LogCapture log;
  EXPECT_EQ(Load<int64_t>(bytes, 1), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Values should be increasing."));
}

TEST(ValueTableTest, PaddingCountsTheTypeField) {
  // Without the type word the explicit body would be 8 + 24 = 32 bytes, already a multiple of 8,
  // and no filler would follow. The 4 bytes of the type are what make it necessary.
  uint64_t loaded = 0;
  ASSERT_NE(Load<uint64_t>(Bytes(ValueTableImage::Explicit({1, 2, 3}), 8), 8, &loaded), nullptr);
  EXPECT_EQ(loaded, 40u);  // 12 + 24, then 4 filler bytes
  ASSERT_NE(Load<uint64_t>(Bytes(ValueTableImage::Implicit(0, 4), 8), 8, &loaded), nullptr);
  EXPECT_EQ(loaded, 24u);  // 20, then 4
}

TEST(ValueTableTest, RefusedTables) {
  ValueTableImage unknown = ValueTableImage::Implicit(0, 1);
  unknown.type = 3;
  std::string truncated = Bytes(ValueTableImage::Explicit({1, 2, 3}), 1);
  // Cuts into the third value, so two values load before the read fails.
  truncated.resize(truncated.size() - 3);
  struct Case {
    std::string bytes;
    std::string warning;
  };
  // The raw strings carry explicit lengths because they contain zero bytes, at which a plain
  // literal would end.
  const Case cases[] = {
      {Bytes(ValueTableImage::Explicit({}), 1), "Wrong number of values."},
      {Bytes(ValueTableImage::Implicit(0, 0), 1), "No values stored."},
      {Bytes(unknown, 1), "Unrecognized ValueTable implementation in file: 3"},
      {Bytes(ValueTableImage::Explicit({4, 4}), 1), "Values should be increasing."},
      {truncated, "Failed to read value."},
      {std::string("\x02\x00", 2), "Failed to read value_table_type."},
      {std::string("\x01\x00\x00\x00\x05", 5), "Failed to read num_values."},
      {std::string("\x02\x00\x00\x00", 4), "Failed to read number of values."},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps a warning from an earlier case from satisfying this one.
    LogCapture log;
    EXPECT_EQ(Load<uint64_t>(c.bytes, 1), nullptr) << c.warning;
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.warning;
  }
}

TEST(ValueTableTest, HugeCountIsRefusedWithoutAllocating) {
  // Claims 2^60 values but supplies one. With 8 bytes left the reservation is capped at one
  // element, and the read of the second value fails.
  ApproxWriter writer(1);
  writer.Put<uint32_t>(1);
  writer.Put<int64_t>(int64_t{1} << 60);
  writer.Put<uint64_t>(1);
  LogCapture log;
  EXPECT_EQ(Load<uint64_t>(writer.bytes(), 1), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Failed to read value."));
}

}  // namespace
}  // namespace nlp
