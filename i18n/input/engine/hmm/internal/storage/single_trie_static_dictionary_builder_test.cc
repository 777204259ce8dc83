/*
 * Builds dictionaries from small entry lists with SingleTrieStaticDictionaryBuilder and checks the
 * result, the changes made to the caller's entries and the inputs that are refused. The tests turn
 * text tables into entries with EntriesOf, adjust MarisaOptions and call Build, which sorts the
 * entries in place and writes their ids. Later reads use those ids, so they must come after Build
 * and use the same vector. Where storage matters, the dictionary is also written out and loaded
 * again by its type name. A refused build shows as a null result, and one test also counts the
 * error it logs.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/testing/builder_round_trip.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace {

using builder_testing::EntriesOf;
using builder_testing::MarisaOptions;
using builder_testing::ReloadedByName;
using builder_testing::TextEntry;
using Entry = DictionaryBuilderInterface::Entry;
using Options = DictionaryBuilderInterface::Options;
using Builder = SingleTrieStaticDictionaryBuilder;

// A value shared by two keys, a value that is also a key (with its self
// pair given), a self pair with a payload, several values per key, payloads
// with trailing zeros, an entry without a key.
const std::vector<TextEntry> kSingleTrieTexts = {
    {"zhong", "middle", "\x03", std::string("\x07\x00", 2)},
    {"a", "ah", "\x01", "\x01\x02"},
    {"ah", "ah", "\x05", "\x01\x02"},
    {"ah", "oh", "\x02", std::string("\x03\x00", 2)},
    {"ban", "ah", "\x09", "\x01\x02"},
    {"a", "b", "", std::string("\x09\x00", 2)},
    {"", "lonely", "\x06", "\x04\x05"},
};

// Every case stores the same texts, so only the flags and the trie name can explain a difference
// between cases. DATrie is paired with the basic layout because the compact one works only over
// tries such as MarisaTrie.
TEST(SingleTrieStaticDictionaryBuilderTest, RoundTripThroughTheRegistries) {
  struct Case {
    const char* name;
    bool compact;
    bool value_only;
    bool fingerprints;
    const char* data_trie;
  } cases[] = {{"basic", false, false, true, "MarisaTrie"},
               {"basic without fingerprints", false, false, false, "MarisaTrie"},
               {"basic over a double array", false, false, true, "DATrie"},
               {"compact", true, false, true, "MarisaTrie"},
               {"value only", false, true, true, "MarisaTrie"},
               {"compact value only", true, true, false, "MarisaTrie"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = EntriesOf(kSingleTrieTexts);
    Options options = MarisaOptions();
    options.compact = c.compact;
    options.build_value_only = c.value_only;
    options.store_value_fingerprint = c.fingerprints;
    options.key_set.trie_name = c.data_trie;
    // The category is set to 7 so that the check on the reloaded copy shows that the number
    // travels through the stored image.
    options.token_category = 7;
    std::unique_ptr<DictionaryInterface> built =
        dictionary_builder_utils::BuildDictionary("SingleTrieStaticDictionary", options, &entries);
    ASSERT_NE(built, nullptr);
    auto* typed = dynamic_cast<SingleTrieStaticDictionary*>(built.get());
    ASSERT_NE(typed, nullptr);
    // build_value_only wins over compact. The last case sets both, and its metadata must report
    // compact 0 and value_only 1.
    EXPECT_EQ(typed->metadata().compact, c.compact && !c.value_only ? 1 : 0);
    EXPECT_EQ(typed->metadata().value_only, c.value_only ? 1 : 0);
    EXPECT_EQ(typed->metadata().has_fingerprint_table, c.fingerprints ? 1 : 0);
    const auto loaded =
        ReloadedByName<SingleTrieStaticDictionary>(built.get(), "SingleTrieStaticDictionary");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSupportedTokenCategory(), 7);
    // Trailing zero bytes do not count towards the width: "\x07\x00" needs 1 byte and "\x01\x02"
    // needs 2, so the width here is 2. The read-back needs it to compare payloads that were given
    // in different lengths.
    const uint32_t width = Builder::BuilderBase::DetectValuePayloadSize(entries);
    builder_testing::ExpectEntriesReadBack(*built, entries, width, !c.value_only, c.fingerprints);
    builder_testing::ExpectEntriesReadBack(*loaded, entries, width, !c.value_only, c.fingerprints);
  }
}

TEST(SingleTrieStaticDictionaryBuilderTest, SharedValueGetsOneValueNode) {
  const std::vector<TextEntry> texts = {{"c", "b", "\x01", ""}, {"a", "b", "\x02", ""}};
  std::vector<Entry> extended;
  // The list is not sorted at this stage. The given pairs (c, b) and (a, b) stay in front and the
  // one missing pair (b, b) lands at index 2, whereas a sorted list would have c there.
  ASSERT_TRUE(Builder::BuilderBase::AppendValueEntries(EntriesOf(texts), &extended));
  ASSERT_EQ(extended.size(), 3u);
  EXPECT_EQ(extended[2].key, "b");
  EXPECT_EQ(extended[2].value, "b");
  EXPECT_EQ(extended[2].key_value_payload.GetSize(), 0u);

  std::vector<Entry> entries = EntriesOf(texts);
  const auto d = Builder().Build(MarisaOptions(), &entries);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(entries[0].key, "a") << "the caller's entries are left sorted";
  EXPECT_EQ(entries[0].value_node_id, entries[1].value_node_id);
  std::string value;
  // A value-based id is made from the value node alone, so the text can be read without knowing
  // which key led to it.
  ASSERT_TRUE(d->GetValue(dictionary_utils::ValueBasedEntryId(
                              static_cast<uint32_t>(entries[0].value_node_id)),
                          &value));
  EXPECT_EQ(value, "b");
  EXPECT_EQ(d->Size(), 3u);
}

// In the first case (a, b) and (c, b) are stored and the added (b, b) is left out, so the size is
// 2 + 1 = 3. In the second, payload 5 would be lost if (b, b) were dropped, so it is stored: again
// 2 + 1. In the third only (a, b) remains, giving 1 + 1 = 2.
TEST(SingleTrieStaticDictionaryBuilderTest, CompactLeavesOutBareSelfPairs) {
  struct Case {
    const char* name;
    std::vector<TextEntry> texts;
    uint32_t size;  // stored pairs plus the final zero byte
  } cases[] = {
      {"added self pair", {{"a", "b", "\x01", ""}, {"c", "b", "\x02", ""}}, 3},
      {"self pair with payload 5", {{"a", "b", "\x01", ""}, {"b", "b", "\x05", ""}}, 3},
      {"given self pair with payload 0", {{"a", "b", "\x01", ""}, {"b", "b", "", ""}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = EntriesOf(c.texts);
    Options options = MarisaOptions();
    options.compact = true;
    const auto d = Builder().Build(options, &entries);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Size(), c.size);
    const auto loaded = ReloadedByName<SingleTrieStaticDictionary>(d.get(), "SingleTrieStaticDictionary");
    ASSERT_NE(loaded, nullptr);
    // Build has filled entry_id in this vector, and the same ids must work on the reloaded copy.
    for (const Entry& e : entries) {
      if (e.key == e.value) continue;  // read back by the round trip above
      std::string text;
      ASSERT_TRUE(loaded->GetValue(e.entry_id, &text));
      EXPECT_EQ(text, e.value);
      MemoryChunk payload;
      ASSERT_TRUE(loaded->GetKeyValuePayload(e.entry_id, &payload));
      EXPECT_EQ(chunk_bytes::Bytes(payload), chunk_bytes::Bytes(e.key_value_payload));
    }
  }
}

// Each input breaks one rule. In the first, b is the key of (b, c) but has no pair (b, b), so its
// node cannot serve as a value node. In the payload width case, "\x01\x02" sets the width to 2
// while the given pair (b, b) brings no value payload.
TEST(SingleTrieStaticDictionaryBuilderTest, RefusedBuilds) {
  struct Case {
    const char* name;
    std::vector<TextEntry> texts;
    bool compact;
  } cases[] = {
      {"value that is another key", {{"a", "b", "\x01", ""}, {"b", "c", "\x01", ""}}, false},
      {"duplicated pair", {{"a", "b", "\x01", ""}, {"a", "b", "\x02", ""}}, false},
      {"empty value", {{"a", "", "\x01", ""}}, false},
      {"two-byte key-value payload", {{"a", "b", "\x01\x02", ""}}, false},
      {"compact two-byte key-value payload", {{"a", "b", "\x01\x02", ""}}, true},
      {"self pair payload shorter than the width",
       {{"a", "b", "\x01", "\x01"}, {"c", "d", "\x01", "\x01\x02"}, {"b", "b", "\x01", ""}},
       false},
      {"no entries", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = EntriesOf(c.texts);
    Options options = MarisaOptions();
    options.compact = c.compact;
    EXPECT_EQ(Builder().Build(options, &entries), nullptr);
  }
  // Giving the self pair resolves the conflict.
  const std::vector<TextEntry> resolved = {
      {"a", "b", "\x01", ""}, {"b", "c", "\x01", ""}, {"b", "b", "\x01", ""}};
  std::vector<Entry> entries = EntriesOf(resolved);
  EXPECT_NE(Builder().Build(MarisaOptions(), &entries), nullptr);
}

// Value payloads of the self pairs that do not all reach the width refuse
// the build with the sparse vector's message.
TEST(SingleTrieStaticDictionaryBuilderTest, UnequalValuePayloadsAreRefusedByTheirSize) {
  const char kMessage[] = "The size of all memory chunk objects must be identical";
  const struct {
    const char* name;
    std::vector<TextEntry> texts;
    bool builds;
  } cases[] = {
      {"sizes 2, 2 and 1",
       {{"a", "x", "", "\x01\x02"}, {"b", "y", "", "\x03\x04"}, {"c", "z", "", "\x05"}},
       false},
      {"a given self pair without payload",
       {{"a", "b", "\x01", "\x01"}, {"c", "d", "\x01", "\x01\x02"}, {"b", "b", "\x01", ""}},
       false},
      {"every self pair shorter than another entry's payload",
       {{"a", "b", "", "\x01\x02\x03"}, {"b", "b", "", "\x01"}},
       false},
      {"trailing zeros do not count",
       {{"a", "x", "", std::string("\x01\x00", 2)}, {"b", "y", "", "\x02"}},
       true},
      {"equal sizes", {{"a", "x", "", "\x01\x02"}, {"b", "y", "", "\x03\x04"}}, true},
  };
  // Both layouts must agree, since the value payloads hang off value nodes in either one. With
  // sizes 2, 2 and 1 the width is 2 and z falls short; with "\x01\x00" and "\x02" both shrink to 1
  // byte and the build succeeds.
  for (const auto& c : cases) {
    for (bool compact : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (compact ? " (compact)" : ""));
      std::vector<Entry> entries = EntriesOf(c.texts);
      Options options = MarisaOptions();
      options.compact = compact;
      // The capture is created anew for each build, so the count below belongs to that build
      // alone: one message for a refusal, none for a success.
      tools::LogCapture log;
      EXPECT_EQ(Builder().Build(options, &entries) != nullptr, c.builds);
      EXPECT_EQ(log.Count(google::GLOG_ERROR, kMessage), c.builds ? 0 : 1);
    }
  }
}

TEST(SingleTrieStaticDictionaryBuilderTest, VariantChoice) {
  Options options = MarisaOptions();
  options.compact = true;
  EXPECT_NE(dynamic_cast<Builder::CompactBuilder*>(Builder::GetBuilder(options).get()), nullptr);
  // A value-only dictionary has no tables to compact.
  options.build_value_only = true;
  EXPECT_NE(dynamic_cast<Builder::BasicBuilder*>(Builder::GetBuilder(options).get()), nullptr);
  options.compact = true;
  options.key_set.trie_name = "DATrie";
  const std::vector<TextEntry> texts = {{"a", "b", "\x01", ""}};
  std::vector<Entry> entries = EntriesOf(texts);
  // compact and build_value_only are both set here. The compact request over DATrie is refused,
  // although the same two flags made GetBuilder choose the basic builder above.
  EXPECT_EQ(Builder().Build(options, &entries), nullptr);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
