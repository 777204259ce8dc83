/*
 * Tests the memory reader, the padding arithmetic and the container's loading and checking of its
 * header. Byte strings are written by hand or with ApproxWriter and read through a MemReader.
 * Several tests check the count of loaded bytes as well as the result, since a later loader starts
 * wherever the previous one stopped. The validation tests build parameter messages directly and
 * need no reader.
 */
#include "nlp/approx_map/input_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "nlp/approx_map/approx_container.h"
#include "tools/lm_image/approx_writer.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using approx_map::MemReader;
using tools::lm_image::ApproxWriter;
using tools::LogCapture;

// A null block turns the claimed size of 100 into 0, so the eight-byte read must fail and leave
// the destination at 7.
TEST(MemReaderTest, NullAddressHasNoBytes) {
  LogCapture log;
  MemReader reader(nullptr, 100);
  EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
  uint64_t value = 7;
  EXPECT_FALSE(reader.Read(&value, 8));
  EXPECT_EQ(value, 7u);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Not enough bytes: available 0 < required 8"));
}

// Four bytes read and two skipped leave the cursor at offset 6 with four bytes available. Both
// requests for five must fail without moving, which the loaded count of 6 and the later read of
// 6789 prove.
TEST(MemReaderTest, ReadsAdvancesAndRefusesShortData) {
  LogCapture log;
  const std::string bytes = "0123456789";
  MemReader reader(bytes.data(), bytes.size());
  EXPECT_TRUE(reader.SupportUseDataInPlace());
  char four[4];
  ASSERT_TRUE(reader.Read(four, 4));
  EXPECT_EQ(std::string(four, 4), "0123");
  EXPECT_TRUE(reader.Advance(2));
  EXPECT_EQ(reader.GetCurrent(), reinterpret_cast<const uint8_t*>(bytes.data()) + 6);
  std::string rest;
  EXPECT_FALSE(reader.ReadToString(&rest, 5));
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Not enough bytes: 4 available < 5 required "));
  EXPECT_FALSE(reader.Advance(5));
  EXPECT_EQ(reader.GetNumLoadedBytes(), 6u);
  ASSERT_TRUE(reader.ReadToString(&rest, 4));
  EXPECT_EQ(rest, "6789");
  EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
  EXPECT_EQ(reader.GetNumLoadedBytes(), 10u);
}

// In (p - k mod p) mod p, 14 mod 8 is 6 and gives 2 filler bytes, while 16 mod 8 is 0 and the
// outer modulo turns 8 into 0. An item smaller than the factor is filled too: 8 at 16 needs 8.
TEST(PaddingTest, FillsToTheNextMultiple) {
  EXPECT_EQ(approx_map::PaddingBytes(14, 8), 2u);  // a 10-byte message and its length
  EXPECT_EQ(approx_map::PaddingBytes(65, 8), 7u);  // 37 bytes of metadata and 28 around
  EXPECT_EQ(approx_map::PaddingBytes(44, 8), 4u);
  EXPECT_EQ(approx_map::PaddingBytes(16, 8), 0u);
  EXPECT_EQ(approx_map::PaddingBytes(13, 1), 0u);
  EXPECT_EQ(approx_map::PaddingBytes(8, 16), 8u);
}

TEST(ApproxContainerTest, FileCodeAndItsPaddingAreConsumed) {
  for (const auto& [code, expected] :
       {std::pair<std::string, bool>{"APPROX00", true}, {"APPROX01", false}}) {
    // Eight zero bytes fill the 8-byte code up to the padding factor of 16.
    const std::string bytes = code + std::string(8, '\0');
    MemReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(ApproxContainer::IsApproxContainerFile(&reader, 16), expected) << code;
    // A wrong code is consumed with its filler too, so the position is the same for both answers.
    EXPECT_EQ(reader.GetNumLoadedBytes(), 16u) << code;
  }
  LogCapture log;
  MemReader empty(nullptr, 0);
  EXPECT_FALSE(ApproxContainer::IsApproxContainerFile(&empty, 1));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Can't read file code."));
}

TEST(ApproxContainerTest, ParameterMessageIsLengthPrefixedAndPadded) {
  StructuredParams params;
  params.set_max_key_len(3);
  params.set_direction(StructuredParams::Reverse);
  params.set_constraint(StructuredParams::Affix);
  params.add_approx_params()->set_implementation(ApproxParams::TestTable);
  const std::string serialized = params.SerializeAsString();
  ASSERT_EQ(serialized.size(), 10u);
  ApproxWriter writer(8);
  // The length field counts the message alone, yet the padding covers both: 4 + 10 = 14, and 2
  // filler bytes make 16. The trailing text brings the total to 20 and shows that the loader stops
  // before it.
  writer.Put<uint32_t>(10);
  writer.PutBytes(serialized);
  writer.Pad();
  writer.PutBytes("next");
  ASSERT_EQ(writer.size(), 20u);

  MemReader reader(writer.bytes().data(), writer.size());
  StructuredParams loaded;
  ASSERT_TRUE(ApproxContainer::LoadStructuredParams(&reader, 8, &loaded));
  EXPECT_EQ(reader.GetNumLoadedBytes(), 16u);
  EXPECT_EQ(loaded.max_key_len(), 3);
  EXPECT_EQ(loaded.direction(), StructuredParams::Reverse);
}

TEST(ApproxContainerTest, ParameterMessageFailures) {
  struct Case {
    std::string bytes;
    std::string warning;
  };
  // The first literal converts as a C string and ends at its zero byte, so one byte is left where
  // four are needed. The second promises 5 bytes but holds 1. The third holds its 2 promised
  // bytes, which set only field 2.
  const Case cases[] = {
      {"\x01\x00", "Unable to read string size"},
      {std::string("\x05\x00\x00\x00\x08", 5), "Unable to read the parameter string"},
      // Field 1 is required.
      {std::string("\x02\x00\x00\x00\x10\x01", 6), "Unable to parse proto from string"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    MemReader reader(c.bytes.data(), c.bytes.size());
    StructuredParams params;
    EXPECT_FALSE(ApproxContainer::LoadStructuredParams(&reader, 1, &params)) << c.warning;
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.warning;
  }
}

StructuredParams Params(int max_key_len, int num_sets) {
  StructuredParams params;
  params.set_max_key_len(max_key_len);
  for (int i = 0; i < num_sets; ++i) params.add_approx_params();
  return params;
}

TEST(ApproxContainerTest, ValidatesStructuredParams) {
  {
    LogCapture log;
    EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(Params(33, 3)));
    // Comparing the whole list also proves that no second warning follows.
    EXPECT_EQ(log.Texts(google::GLOG_WARNING),
              std::vector<std::string>{"Invalid max key length: 33"});
  }
  {
    LogCapture log;
    StructuredParams params = Params(2, 3);
    // Index 2 is the set for length 3, beyond the maximum of 2, so one message has to trigger both
    // warnings.
    params.mutable_approx_params(2)->set_max_approximation_factor(0.5);
    EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(params));
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Invalid number of ApproxParams specified."));
    // The third set is still validated.
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Invalid ApproxParams for length: 3"));
  }
  {
    LogCapture log;
    EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(Params(2, 0)));
    EXPECT_EQ(log.Texts(google::GLOG_WARNING),
              std::vector<std::string>{"Invalid number of ApproxParams specified."});
  }
  // 32 is accepted as a key length where 33 was refused above, and 0 is refused at the other end.
  EXPECT_TRUE(ApproxContainer::ValidateStructuredParams(Params(32, 32)));
  EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(Params(0, 1)));
}

TEST(ApproxContainerTest, ValidatesApproxParams) {
  struct Case {
    int rate_field;  // 2, 3 or 4; 0 for none
    double factor;
    bool valid;
    std::string warning;
  };
  const Case cases[] = {
      {0, 1.0, true, ""},
      {0, 0.5, false, "Invalid maximum approximation factor (must be >= 1.0)."},
      {2, 1.0, false, "Invalid error rate (must be non-negative)."},
      {3, 1.0, false, "Invalid error rate (must be non-negative)."},
      {4, 1.0, false, "Invalid error rate (must be non-negative)."},
  };
  for (const Case& c : cases) {
    ApproxParams params;
    // Each refused case has a single cause: either the factor is below 1.0 with no rate set, or
    // one rate is -1 while the factor stays at the accepted 1.0.
    params.set_max_approximation_factor(c.factor);
    if (c.rate_field == 2) params.set_false_positive_rate(-1);
    if (c.rate_field == 3) params.set_false_negative_rate(-1);
    if (c.rate_field == 4) params.set_misassignment_rate(-1);
    LogCapture log;
    EXPECT_EQ(ApproxContainer::ValidateApproxParams(params), c.valid) << c.warning;
    if (!c.valid) {
      EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.warning;
    }
  }
}

}  // namespace
}  // namespace nlp
