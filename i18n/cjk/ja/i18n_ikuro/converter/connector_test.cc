/*
 * Builds small matrix images with ConnectorBuilder, opens them through Connector::Create and
 * compares the costs read back with those put in. One image is spelled out byte by byte to fix the
 * format, and a denser one drives a tiny cache through constant collisions and several threads.
 * The last test damages a good image one field at a time and expects a null connector with one
 * matching log line. Each image is held by an AlignedImage that outlives its connector, because
 * the rows are read in place.
 */
#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tools/ja_tokenizer_data/connector_builder.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/testing/log_capture.h"

namespace i18n_ikuro {
namespace {

using tools::ja_tokenizer_data::ConnectorBuilder;
using tools::lm_image::AlignedImage;

// Appending one byte at a time keeps the zeros, at which a plain C string would end.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Defaults 100 and 200; row 0 stores column 1.
std::string TwoByTwo(int resolution, uint16_t value) {
  ConnectorBuilder builder(2, resolution);
  builder.SetDefaultCost(0, 100);
  builder.SetDefaultCost(1, 200);
  builder.SetValue(0, 1, value);
  return *builder.Build();
}

TEST(ConnectorTest, WorkedExample) {
  // Row 0 starts at offset 12 with two sizes of 4. Its chunk bits 1 mark chunk 0, its compact bits
  // 2 mark column 1, and 0x32 is the value 50, padded to 4 bytes. Row 1 stores nothing, yet still
  // has its sizes and 4 bytes of chunk bits.
  const std::string image = TwoByTwo(1, 50);
  EXPECT_EQ(image, Bytes({0xAB, 0xCD, 1, 0, 2, 0, 2, 0, 0x64, 0, 0xC8, 0,  // header, defaults
                          4,    0,    4, 0, 1, 0, 0, 0, 2,    0, 0,    0, 0x32, 0, 0, 0,  // row 0
                          0,    0,    0, 0, 0, 0, 0, 0}));                                // row 1
  const AlignedImage aligned(image);
  auto connector = Connector::Create(aligned.view().data(), aligned.size(), 1024);
  ASSERT_NE(connector, nullptr);
  EXPECT_EQ(connector->GetResolution(), 1);
  const struct {
    uint16_t rid, lid;
    int cost;
  } kCases[] = {{0, 1, 50},
                {0, 0, 100},
                {1, 0, 200},
                {1, 1, 200},
                {2, 0, Connector::kMaxCost},
                {0, 2, Connector::kMaxCost},
                {0xFFFF, 0xFFFF, Connector::kMaxCost}};
  for (const auto& c : kCases) {
    EXPECT_EQ(connector->LookupCost(c.rid, c.lid), c.cost) << c.rid << " " << c.lid;
    // The last pair's key equals the mark of an empty slot, so its answer comes from the cost that
    // Init filled in, not from a lookup.
    EXPECT_EQ(connector->GetTransitionCost(c.rid, c.lid), c.cost) << c.rid << " " << c.lid;
  }
}

TEST(ConnectorTest, ResolutionScalesStoredValuesOnly) {
  const struct {
    int resolution;
    uint16_t stored;
    int cost;
  } kCases[] = {
      {2, 50, 100},
      {2, 0xFF, 60000},                    // one byte 0xFF reads as 30000
      {65535, 0xFF, Connector::kMaxCost},  // 65535 x 30000 in 64 bits, capped
  };
  for (const auto& c : kCases) {
    const std::string image = TwoByTwo(c.resolution, c.stored);
    // Row 0 begins at 12 and has 4 bytes of sizes and 4 of chunk bits, so offset 20 is where its
    // compact bits start, followed by its values.
    EXPECT_EQ(image.substr(20, 8), Bytes({2, 0, 0, 0, c.stored, 0, 0, 0}));  // one-byte values
    const AlignedImage aligned(image);
    auto connector = Connector::Create(aligned.view().data(), aligned.size(), 1024);
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->LookupCost(0, 1), c.cost);
    EXPECT_EQ(connector->LookupCost(0, 0), 100);  // defaults are not scaled
  }
  ConnectorBuilder too_big(2, 2);
  // With a resolution other than 1 a value has a single byte, which 256 does not fit, so the
  // builder must refuse.
  too_big.SetValue(0, 0, 256);
  EXPECT_FALSE(too_big.Build().ok());
}

TEST(ConnectorTest, DenseMatricesOfOddSizeRoundTripThroughTheCache) {
  const int size = 21;  // odd: the rows start after 2 bytes of padding
  std::vector<uint16_t> costs(size * size);
  for (int i = 0; i < size * size; ++i)
    costs[i] = static_cast<uint16_t>((i * 7919) % 5 * 1000 + i % 3);
  const std::string image = *ConnectorBuilder::FromDense(size, costs).Build();
  const AlignedImage aligned(image);
  auto connector = Connector::Create(aligned.view().data(), aligned.size(), 4);  // many collisions
  ASSERT_NE(connector, nullptr);
  // 441 pairs compete for 4 slots, so entries are replaced all the time; an answer taken from the
  // wrong pair would show up here.
  for (int pass = 0; pass < 2; ++pass) {
    for (int rid = 0; rid < size; ++rid) {
      for (int lid = 0; lid < size; ++lid) {
        ASSERT_EQ(connector->GetTransitionCost(rid, lid), costs[rid * size + lid]);
        ASSERT_EQ(connector->LookupCost(rid, lid), costs[rid * size + lid]);
      }
    }
    // The second pass, and the threads after it, start again from an empty cache.
    connector->ClearCache();
  }
  // Several threads share one cache.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest can be
    // captured by reference, since the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const int rid = (i * 13 + t) % size, lid = (i * 7) % size;
        EXPECT_EQ(connector->GetTransitionCost(rid, lid), costs[rid * size + lid]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(ConnectorTest, RejectsBrokenImages) {
  const std::string good = TwoByTwo(1, 50);
  // Returns a changed copy, so that each case differs from the good image in one place only.
  auto with = [&](size_t offset, std::initializer_list<int> bytes) {
    std::string image = good;
    size_t i = offset;
    for (int b : bytes) image[i++] = static_cast<char>(b);
    return image;
  };
  // Offsets 12 and 14 hold row 0's two sizes. The bytes 0, 4 make its values 1024 bytes long,
  // which passes the multiple-of-4 test and so reaches the bounds check. Cutting the last byte
  // makes row 1 too short instead.
  const struct {
    std::string image;
    const char* log;
    int cache_size;
  } kCases[] = {
      {with(0, {0xCD, 0xAB}), "kConnectorMagicNumber == ptr[0]", 1024},
      {with(6, {3}), "rsize == lsize", 1024},
      {with(12, {2}), "compact_bits_size % 4 == 0", 1024},
      {with(14, {6}), "values_size % 4 == 0", 1024},
      {with(14, {0, 4}), "runs past the connection matrix", 1024},
      {good.substr(0, good.size() - 1), "runs past the connection matrix", 1024},
      {good.substr(0, 6), "has no header", 1024},
      {good, "is not a power of two", 1000},
      {good, "is not a power of two", 0},
  };
  for (const auto& c : kCases) {
    const AlignedImage aligned(c.image);
    tools::LogCapture log;
    EXPECT_EQ(Connector::Create(aligned.view().data(), aligned.size(), c.cache_size), nullptr)
        << c.log;
    // Exactly one line is expected because Init returns at the first condition that fails.
    EXPECT_EQ(log.LinesContaining(c.log).size(), 1u) << c.log;
  }
}

}  // namespace
}  // namespace i18n_ikuro
