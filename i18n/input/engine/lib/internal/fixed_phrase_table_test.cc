/*
 * Drives a FixedPhraseTable through adding, reading, changing, persisting and loading. Expected
 * images are spelled out with Le32 and literal phrases, so the stored layout is pinned as well as
 * the behaviour. A loaded table is changed while its source chunk is watched, and the last tests
 * cover refused images and creation by name.
 */
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

#include <cstdint>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::PersistedBytes;

std::string PhraseAt(const PhraseTableInterface& table, uint32_t offset) {
  const char* data = nullptr;
  uint32_t length = 0;
  if (!table.GetPhrase(offset, &data, &length)) return "<none>";
  return std::string(data, length);
}

TEST(FixedPhraseTableTest, PhrasesAreAddressedByOffset) {
  FixedPhraseTable table(6);
  EXPECT_FALSE(table.IsValid());
  // Starts at a value other than 0, so that the first offset expected below must have been written
  // by AddPhrase.
  uint32_t offset = 99;
  EXPECT_FALSE(table.AddPhrase("abcdef", 6, &offset));  // not initialised
  ASSERT_TRUE(table.Initialize());
  ASSERT_TRUE(table.AddPhrase("abcdef", 6, &offset));
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(table.AddPhrase("ghijkl", 6, &offset));
  EXPECT_EQ(offset, 6u);
  EXPECT_EQ(table.Size(), 2u);

  const struct {
    uint32_t offset;
    const char* phrase;
  } reads[] = {
      {0, "abcdef"}, {6, "ghijkl"},
      {3, "<none>"},   // not a multiple of 6
      {12, "<none>"},  // beyond the bytes in use
      {UINT32_MAX - 5, "<none>"},
  };
  for (const auto& r : reads) EXPECT_EQ(PhraseAt(table, r.offset), r.phrase) << r.offset;
  // Both outputs are optional, so a call with two nulls just asks whether the offset holds a
  // phrase.
  EXPECT_TRUE(table.GetPhrase(6, nullptr, nullptr));

  EXPECT_FALSE(table.AddPhrase("abcde", 5, &offset));  // wrong length
  EXPECT_FALSE(table.AddPhrase(nullptr, 6, &offset));
  EXPECT_TRUE(table.AddPhrase("mnopqr", 6, nullptr));
  EXPECT_EQ(table.Size(), 3u);

  char* writable = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(table.GetMutablePhrase(6, &writable, &length));
  EXPECT_EQ(length, 6u);
  writable[0] = 'G';
  EXPECT_EQ(PhraseAt(table, 6), "Ghijkl");
  // Three phrases of 6 bytes fill offsets 0 to 17; 18 is the next multiple of 6 and lies past
  // them.
  EXPECT_FALSE(table.GetMutablePhrase(18, &writable, &length));
}

TEST(FixedPhraseTableTest, ATableWithoutAPhraseSizeCannotBeInitialised) {
  FixedPhraseTable table;
  EXPECT_FALSE(table.Initialize());
  EXPECT_FALSE(table.IsValid());
  EXPECT_EQ(table.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(table.Size(), 0u);
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  // The persister is there, so the refusal comes from the invalid table.
  EXPECT_FALSE(table.Persist(&persister));
}

TEST(FixedPhraseTableTest, PersistsAndLoadsItsImage) {
  FixedPhraseTable table(6);
  ASSERT_TRUE(table.Initialize());
  EXPECT_EQ(PersistedBytes(table), Le32(0) + Le32(6));  // no phrases: 8 bytes
  EXPECT_EQ(table.GetSerializedSizeInBytes(), 8u);
  for (const char* phrase : {"aaaaaa", "bbbbbb", "cccccc"}) {
    ASSERT_TRUE(table.AddPhrase(phrase, 6, nullptr));
  }
  const std::string image = PersistedBytes(table);
  EXPECT_EQ(image, Le32(3) + Le32(6) + "aaaaaabbbbbbcccccc" + std::string(6, '\0'));
  // 8 bytes of header, 18 of phrases and 6 of fill.
  EXPECT_EQ(table.GetSerializedSizeInBytes(), 32u);

  const MemoryChunk chunk = ChunkOf(image);
  FixedPhraseTable loaded;
  ASSERT_EQ(loaded.Load(chunk), 32u);
  EXPECT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.Size(), 3u);
  EXPECT_EQ(PhraseAt(loaded, 12), "cccccc");
  EXPECT_EQ(PersistedBytes(loaded), image);

  // Writes and additions copy first: the loaded bytes stay as they were.
  char* writable = nullptr;
  ASSERT_TRUE(loaded.GetMutablePhrase(0, &writable, nullptr));
  writable[0] = 'A';
  uint32_t offset = 0;
  ASSERT_TRUE(loaded.AddPhrase("dddddd", 6, &offset));
  EXPECT_EQ(offset, 18u);
  EXPECT_EQ(Bytes(chunk), image);
  // Four phrases take 24 bytes, already a multiple of 8, so no fill follows.
  EXPECT_EQ(PersistedBytes(loaded), Le32(4) + Le32(6) + "Aaaaaabbbbbbccccccdddddd");

  // As a named model record, created by the factory from its name.
  MemoryChunk named;
  MemoryChunkStoragePersister persister(&named);
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(table, &persister));
  // A 4-byte length of 16, the 16 letters of the name and 4 zeros make 24 bytes, so the table's
  // image starts at a multiple of 8.
  EXPECT_EQ(Bytes(named).substr(0, 24), Le32(16) + "FixedPhraseTable" + std::string(4, '\0'));
  uint64_t cursor = 0;
  std::unique_ptr<PhraseTableInterface> created =
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          named, 8, &cursor);
  ASSERT_NE(created, nullptr);
  // 24 bytes of name record and 32 of image put the cursor at 56, the end of the chunk. The table
  // persisted here still has its three phrases, as the changes above were made to the loaded one.
  EXPECT_EQ(cursor, named.GetSize());
  EXPECT_EQ(PhraseAt(*created, 6), "bbbbbb");
}

TEST(FixedPhraseTableTest, LoadRefusesImagesThatDoNotFitOrOverflow) {
  FixedPhraseTable table;
  const std::string good = Le32(2) + Le32(4) + "abcdwxyz";
  // Loads a good image first, so that the refusals below have contents they could damage.
  ASSERT_EQ(table.Load(ChunkOf(good)), 16u);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"half a header", Le32(2)},
      {"phrases cut short", good.substr(0, 15)},
      {"more phrases than bytes", Le32(3) + Le32(4) + "abcdwxyz"},
      {"phrase size 0", Le32(2) + Le32(0)},
      // 2^16 x 2^16 = 2^32: wraps to 0 in 32 bits, refused in 64.
      {"count x size of 2^32", Le32(1u << 16) + Le32(1u << 16)},
      {"count x size past 2^32", Le32(UINT32_MAX) + Le32(UINT32_MAX)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.Load(ChunkOf(c.bytes)), 0u);
    EXPECT_EQ(table.Size(), 2u);  // unchanged
    // The chunk given to the first Load was a temporary, so this also shows that the table keeps
    // its bytes alive by itself.
    EXPECT_EQ(PhraseAt(table, 4), "wxyz");
  }
}

TEST(FixedPhraseTableTest, FactoryKnowsExactlyOneName) {
  std::unique_ptr<PhraseTableInterface> table =
      PhraseTableFactory::CreateByTypeName("FixedPhraseTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetClassName(), "FixedPhraseTable");
  EXPECT_FALSE(table->IsValid());
  // Names must match exactly: another case, a trailing space or an empty name gives null.
  for (const char* name : {"fixedphrasetable", "FIXEDPHRASETABLE", "FixedPhraseTable ", ""}) {
    EXPECT_EQ(PhraseTableFactory::CreateByTypeName(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
