/*
 * Checks the dictionary against chunks built by hand: how many bytes a load reports, which
 * annotations it then finds, and that persisted content loads again with the same size. Record
 * builds the padded strings from which the chunks are put together. The first test creates the
 * model by its registered name, the second uses the class directly.
 */
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"

#include <gtest/gtest.h>

#include <string>

#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::PersistedBytes;

// A string record: length, bytes, zero fill to a multiple of 8.
std::string Record(const std::string& s) {
  std::string r = Le32(static_cast<uint32_t>(s.size())) + s;
  // Rounds up to the next multiple of 8: "xyz" has 7 bytes and becomes 8, "second" has 10 and
  // becomes 16.
  r.resize((r.size() + 7) / 8 * 8, '\0');
  return r;
}

TEST(AnnotationDictionaryTest, LoadsCompletePairs) {
  const std::string pair = Record("ab") + Record("xyz");
  ASSERT_EQ(pair.size(), 16u);
  // The repeated key adds 8 + 16 bytes to the 16 of the pair, hence 40. The cut at 10 leaves the
  // key whole and 2 bytes of the value's length, so no pair counts.
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t used;
    const char* ab;  // the annotation of "ab", null for none
  } cases[] = {
      {"one pair", pair, 16, "xyz"},
      {"stray bytes after it", pair + "\x01\x02\x03", 16, "xyz"},
      {"the same key twice", pair + Record("ab") + Record("second"), 40, "second"},
      {"value record without its fill", pair.substr(0, 15), 15, "xyz"},
      {"value cut off", pair.substr(0, 10), 0, nullptr},
      {"empty", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DataModelInterface> model =
        RegistererModelFactory<DataModelInterface>::CreateByTypeName("AnnotationDictionary");
    auto* d = dynamic_cast<AnnotationDictionary*>(model.get());
    ASSERT_NE(d, nullptr);
    const absl::StatusOr<uint64_t> used = d->LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_TRUE(used.ok());
    EXPECT_EQ(*used, c.used);
    EXPECT_LE(*used, c.bytes.size());
    if (c.ab == nullptr) {
      EXPECT_FALSE(d->LookUp("ab").has_value());
    } else {
      EXPECT_EQ(d->LookUp("ab"), std::string(c.ab));
    }
    // A prefix of a stored key is no match.
    EXPECT_FALSE(d->LookUp("a").has_value());
  }
}

TEST(AnnotationDictionaryTest, PersistsWhatItLoaded) {
  const std::string bytes = Record("ab") + Record("xyz") + Record("") + Record("empty key");
  AnnotationDictionary d;
  EXPECT_TRUE(d.LookUp("ab") == absl::nullopt);
  ASSERT_TRUE(d.LoadFromMemoryChunk(ChunkOf(bytes), "").ok());
  EXPECT_EQ(d.LookUp(""), std::string("empty key"));
  const std::string persisted = PersistedBytes(d);
  // Sizes are compared, not bytes, since the map may write the pairs in another order.
  EXPECT_EQ(persisted.size(), bytes.size());
  EXPECT_EQ(d.GetSerializedSizeInBytes(), bytes.size());
  AnnotationDictionary reloaded;
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(persisted), "").ok());
  EXPECT_EQ(reloaded.LookUp("ab"), std::string("xyz"));
  // A reload replaces the content.
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(Record("c") + Record("d")), "").ok());
  EXPECT_FALSE(reloaded.LookUp("ab").has_value());
  EXPECT_EQ(AnnotationDictionary::RangeLoggingString({2, 5}), "[2, 5]");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
