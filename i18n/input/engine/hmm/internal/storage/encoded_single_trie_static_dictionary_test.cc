// EncodedSingleTrieStaticDictionary: decoded values, encoded searches, its
// image and its load failures.
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace encoded_single_trie_static_dictionary_test {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using dictionary_writer::Entry;

// Hindi words: ka, kha, kaka.
const std::string kKa = "\xe0\xa4\x95";
const std::string kKha = "\xe0\xa4\x96";
// kKa is a proper prefix of this word and kKha is not, which is what lets the prefix search below
// tell a match from a miss. It is built from kKa, so it must stay below that definition.
const std::string kKaka = kKa + kKa;

// Makes a new object on each call because LoadFromDictionaryAndEncoding takes ownership of the one
// it is given. The stored values and the encoding loaded beside them must use the same language
// setting, so both come from here.
std::unique_ptr<UnicodeBlockEncoding> Hindi() {
  auto encoding = std::make_unique<UnicodeBlockEncoding>(false);
  encoding->SetLanguage(35);
  return encoding;
}

// Gives the stored form of a word, needed for the entries written and for the expected
// fingerprint.
std::string Encode(const std::string& text) {
  std::string out;
  Hindi()->Encode(text, &out);
  return out;
}

// Keys in Latin letters, values stored encoded.
std::unique_ptr<EncodedSingleTrieStaticDictionary> Written() {
  // The inner dictionary is wrapped as it stands, so its values must already be encoded here;
  // plain text would be run through the decoder on reading.
  const std::vector<Entry> entries = {{"ka", Encode(kKa), 1, "\x01"},
                                      {"kha", Encode(kKha), 2, "\x02"},
                                      {"kaka", Encode(kKaka), 3, "\x03"}};
  auto inner = dictionary_writer::WriteSingleTrieStaticDictionary(entries, {});
  if (inner == nullptr) return nullptr;
  auto d = std::make_unique<EncodedSingleTrieStaticDictionary>();
  // Both pointers must be given, as the call does not test them; hence the null check on the
  // writer's result above.
  d->LoadFromDictionaryAndEncoding(std::move(inner), Hindi());
  return d;
}

// Loads an image and requires the returned count to cover all of it, so the encoding's record
// after the inner image must have been consumed too.
std::unique_ptr<EncodedSingleTrieStaticDictionary> Reloaded(const std::string& bytes) {
  auto d = std::make_unique<EncodedSingleTrieStaticDictionary>();
  const absl::StatusOr<uint64_t> used = d->LoadFromMemoryChunk(ChunkOf(bytes), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (!used.ok()) return nullptr;
  EXPECT_EQ(*used, bytes.size());
  return d;
}

TEST(EncodedSingleTrieStaticDictionaryTest, ValuesComeOutDecoded) {
  const auto written = Written();
  ASSERT_NE(written, nullptr);
  const std::string bytes = PersistedBytes(*written);
  EXPECT_EQ(bytes.size(), written->GetSerializedSizeInBytes());
  const auto d = Reloaded(bytes);
  ASSERT_NE(d, nullptr);
  // Writing the reloaded dictionary again must give the same bytes, which shows that loading lost
  // neither the inner image nor the encoding.
  EXPECT_EQ(PersistedBytes(*d), bytes);
  EXPECT_EQ(d->Size(), written->Size());

  scoped_destroyable_ptr<DictionaryInterface::Iterator> keys(
      d->GetKeyIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(keys->Push("kaka"));
  std::string value;
  ASSERT_TRUE(keys->GetValue(&value));
  EXPECT_EQ(value, kKaka);
  uint64_t id = 0;
  ASSERT_TRUE(keys->GetEntryId(&id));
  value = "old";
  EXPECT_TRUE(d->GetValue(id, &value));
  EXPECT_EQ(value, kKaka) << "cleared, then decoded";
  uint16_t fingerprint = 0;
  EXPECT_TRUE(d->GetValueFingerprint(id, &fingerprint));
  EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint(Encode(kKaka)))
      << "the fingerprint stored for the stored value";
  std::string key;
  EXPECT_TRUE(d->GetKey(id, &key));
  EXPECT_EQ(key, "kaka");

  // Value searches are encoded; a value the encoding cannot spell finds
  // nothing and leaves the iterator as it was.
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      d->GetValueIterator(DictionaryInterface::kPrefixMatch));
  ASSERT_TRUE(values->Push(kKa));
  std::vector<std::string> found;
  for (; !values->Done(); values->Next()) {
    ASSERT_TRUE(values->GetValue(&value));
    found.push_back(value);
  }
  EXPECT_EQ(found, (std::vector<std::string>{kKa, kKaka}));
  EXPECT_FALSE(values->Push("\xd0\x96"));  // a Cyrillic letter
  // The count is still 1 from the successful push of kKa, so the refused push added no segment.
  EXPECT_EQ(values->GetNumQuerySegments(), 1);

  // Breadth-first: decoded values, no ranking score of the inner iterator.
  DictionaryInterface::BFSIteratorOptions options;
  // A constant 7 would show up in GetRankingScore if the inner iterator's score were passed on;
  // the check below expects 0 instead.
  options.ranking_score_function = [](const MemoryChunk&, const MemoryChunk&) { return 7.0f; };
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> bfs(d->GetBFSKeyIterator(options));
  BFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.key = "ka";
  bfs->Add(input);
  ASSERT_TRUE(bfs->PrepareEntries(1));
  ASSERT_TRUE(bfs->GetValue(&value));
  EXPECT_EQ(value, kKa);
  EXPECT_EQ(bfs->GetRankingScore(), 0.0f);

  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> bfs_values(
      d->GetBFSValueIterator(options));
  input.key = kKha;
  bfs_values->Add(input);
  input.key = "\xd0\x96";  // dropped: it does not encode
  // The second input keeps the span 0 to 1 and differs in key and edge index. Only kKha may come
  // out, so a single Next must reach the end.
  input.edge_index = 1;
  bfs_values->Add(input);
  ASSERT_TRUE(bfs_values->PrepareEntries(1));
  ASSERT_TRUE(bfs_values->GetValue(&value));
  EXPECT_EQ(value, kKha);
  bfs_values->Next();
  EXPECT_TRUE(bfs_values->Done());
}

TEST(EncodedSingleTrieStaticDictionaryTest, LoadFailuresKeepTheEarlierLoad) {
  const auto written = Written();
  ASSERT_NE(written, nullptr);
  const std::string bytes = PersistedBytes(*written);
  // Removes the 48 bytes of the encoding's named record from the end, leaving the inner image
  // alone. These sizes must follow any change to the encoding's registered name or image.
  const std::string inner = bytes.substr(0, bytes.size() - 24 - 24);  // type name and image
  auto d = Reloaded(bytes);
  ASSERT_NE(d, nullptr);
  // The first case has no encoding record at all, the second has an encoding image without the
  // type name before it, and the third cuts the inner image short, so the inner dictionary's own
  // error must come through unchanged.
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {inner, "[EncodedSingleTrieStaticDictionary] Unable to create value encoding."},
      {inner + PersistedBytes(UnicodeBlockEncoding()),
       "[EncodedSingleTrieStaticDictionary] Unable to create value encoding."},
      {inner.substr(0, 20), "[SingleTrieStaticDictionary] Failed to load the meta data."},
  };
  // The same object goes through all the cases, so each failure is tried on the state the previous
  // one left.
  for (const auto& c : cases) {
    const absl::StatusOr<uint64_t> used = d->LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().message(), c.message);
    std::string value;
    scoped_destroyable_ptr<DictionaryInterface::Iterator> keys(
        d->GetKeyIterator(DictionaryInterface::kExactMatch));
    ASSERT_NE(keys, nullptr);
    // Finding the key needs the earlier inner dictionary and decoding its value needs the earlier
    // encoding, so this lookup fails if either was replaced or dropped.
    ASSERT_TRUE(keys->Push("kha"));
    EXPECT_TRUE(keys->GetValue(&value));
    EXPECT_EQ(value, kKha);
  }
}

TEST(EncodedSingleTrieStaticDictionaryTest, NothingLoaded) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(
          "EncodedSingleTrieStaticDictionary");
  // The factory returns the base interface; model keeps ownership and d only borrows the object.
  auto* d = dynamic_cast<EncodedSingleTrieStaticDictionary*>(model.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Size(), 0u);
  // With nothing loaded the answer is true, unlike the other queries, which give zero, null or
  // false.
  EXPECT_TRUE(d->ValuesAreFullWords());
  EXPECT_EQ(d->GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  EXPECT_EQ(d->GetBFSValueIterator({}), nullptr);
  std::string value;
  EXPECT_FALSE(d->GetValue(0, &value));
  EXPECT_EQ(d->GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(PersistedBytes(*d), "");
  EXPECT_EQ(d->GetTraversableLexiconInterface(nullptr), nullptr);
}

}  // namespace
}  // namespace encoded_single_trie_static_dictionary_test
}  // namespace i18n_input::engine::hmm
