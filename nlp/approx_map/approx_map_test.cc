/*
 * Writes string maps with the image writer, loads them back through ApproxMap and compares the
 * answers. The round trip covers five table kinds, each with two padding factors and two base
 * offsets. The other tests fix the hash of the empty key and check how wrong, cut or misused input
 * is refused.
 */
#include "nlp/approx_map/approx_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/lm_image/aligned_image.h"
#include "tools/testing/log_capture.h"
#include "tools/lm_image/string_map_writer.h"
#include "util/hash/hash.h"

namespace nlp {
namespace {

using tools::lm_image::AlignedImage;
using tools::LogCapture;
using tools::lm_image::StringMapOptions;
using tools::lm_image::TableKind;

std::vector<std::pair<std::string, int64_t>> Clusters() {
  // The value 12 occurs twice to show that keys can share a stored value, and the last value does
  // not fit in 32 bits.
  std::vector<std::pair<std::string, int64_t>> entries = {
      {"", 4}, {"the", -7}, {"house", 12}, {"Haus", 12}, {"maison", -9000000000LL}};
  // Gives -8 for i = 0 up to 8 for i = 16, then starts again, so 300 words use 17 values. The 4
  // and -7 above fall among them.
  for (int i = 0; i < 300; ++i) entries.emplace_back("word" + std::to_string(i), i % 17 - 8);
  return entries;
}

TEST(ApproxMapTest, EveryStoredKeyAnswersItsValue) {
  const auto entries = Clusters();
  for (TableKind kind : {TableKind::kTestTable, TableKind::kBloomier, TableKind::kFastBloomier,
                         TableKind::kFastOneHashBloomier,
                         TableKind::kFastOneHashHighBitsBloomier}) {
    for (int padding : {1, 8}) {
      for (int offset : {0, 4}) {
        StringMapOptions options;
        options.padding_factor = padding;
        // The writer and the AlignedImage below must be given the same offset, as the image is
        // laid out for that start address.
        options.base_address_mod8 = offset;
        options.tables_per_set = 2;
        options.table.kind = kind;
        options.table.error_bits = 16;
        absl::StatusOr<std::string> bytes = tools::lm_image::WriteStringApproxMap(entries, options);
        ASSERT_TRUE(bytes.ok()) << bytes.status();
        AlignedImage image(*bytes, offset);
        uint64_t loaded = 0;
        auto map = ApproxMap::GetApproxMap(image.data(), image.size(), &loaded, padding);
        ASSERT_NE(map, nullptr) << static_cast<int>(kind) << " " << padding << " " << offset;
        // The loader must consume the image to its last byte, trailing padding included.
        EXPECT_EQ(loaded, image.size());
        // -8..8 from the words, 12 and -9000000000.
        EXPECT_EQ(map->num_values(), 19u);
        for (const auto& [key, value] : entries) {
          int64_t found = 0;
          ASSERT_TRUE(map->GetValue(key, &found)) << key;
          EXPECT_EQ(found, value) << key;
        }
        int64_t untouched = 55;
        EXPECT_FALSE(map->GetValue("absent word", &untouched));
        EXPECT_EQ(untouched, 55);
      }
    }
  }
}

TEST(ApproxMapTest, EmptyKeyHashesToTheSeed) {
  StringMapOptions options;
  options.table.kind = TableKind::kTestTable;
  absl::StatusOr<std::string> bytes = tools::lm_image::WriteStringApproxMap({{"", 3}}, options);
  ASSERT_TRUE(bytes.ok());
  AlignedImage image(*bytes);
  uint64_t loaded = 0;
  auto map = ApproxMap::GetApproxMap(image.data(), image.size(), &loaded, 8);
  ASSERT_NE(map, nullptr);
  int64_t value = 0;
  // Query takes a finished hash. Since the empty key hashes to the seed, passing the seed must
  // find its entry.
  EXPECT_TRUE(map->Query(map->seed(), &value));
  EXPECT_EQ(value, 3);
  EXPECT_EQ(StringApproxMapHash()("", 77), 77u);
  EXPECT_EQ(StringApproxMapHash()("abc", 77), ZARVOx_Hash64StringWithSeed("abc", 3, 77));
}

TEST(ApproxMapTest, RefusedInputs) {
  LogCapture log;
  AlignedImage not_a_map(std::string("SANDOM00") + std::string(40, '\0'));
  uint64_t loaded = 0;
  EXPECT_EQ(ApproxMap::GetApproxMap(not_a_map.data(), not_a_map.size(), &loaded, 8), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "File not recognized as ApproxContainer."));
  // The code is read whole before it is compared, and its 8 bytes need no padding at factor 8. At
  // factor 16, below, 8 more are skipped.
  EXPECT_EQ(loaded, 8u);
  EXPECT_EQ(ApproxMap::GetApproxMap(not_a_map.data(), not_a_map.size(), &loaded, 16), nullptr);
  EXPECT_EQ(loaded, 16u);

  StringMapOptions options;
  options.table.kind = TableKind::kFastBloomier;
  absl::StatusOr<std::string> bytes = tools::lm_image::WriteStringApproxMap(Clusters(), options);
  ASSERT_TRUE(bytes.ok());
  // Tries every cut below 400 bytes, where the small header fields lie, then every seventh to save
  // time. The full size is left out because it would load.
  for (size_t size = 0; size < bytes->size(); size += size < 400 ? 1 : 7) {
    AlignedImage image(bytes->substr(0, size));
    EXPECT_EQ(ApproxMap::GetApproxMap(image.data(), image.size(), &loaded, 8), nullptr) << size;
    EXPECT_LE(loaded, size);
  }
  // A null input or a zero padding factor is a caller's mistake and aborts, unlike bad data, which
  // gives null.
  EXPECT_DEATH(ApproxMap::GetApproxMap(nullptr, 0, &loaded, 8), "input != nullptr");
  EXPECT_DEATH(ApproxMap::GetApproxMap(bytes->data(), 8, &loaded, 0), "padding_factor > 0");
}

}  // namespace
}  // namespace nlp
