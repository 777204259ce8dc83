// SingleTrieStaticDictionary: both layouts, keys that are their own values,
// value iterators, the limit on property matches, the lexicon view, and the
// checks of its loader.
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_checks.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace single_trie_static_dictionary_test {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::PersistedBytes;
using dictionary_checks::Answers;
using dictionary_checks::BruteForce;
using dictionary_writer::Entry;
using dictionary_writer::Options;
using KeyIterator = scoped_destroyable_ptr<DictionaryInterface::Iterator>;
using Lexicon = std::unique_ptr<keyboard::decoder::LexiconInterface>;

// Each value has one payload; "thee" and "an" are keys and values.
const std::vector<Entry> kEntries = {
    {"the", "thee", 1, "\x10"}, {"the", "de", 2, "\x20"},   {"then", "thee", 3, "\x10"},
    {"an", "an", 4, "\xff"},    {"ant", "an", 5, "\xff"},   {"ant", "ants", 6, std::string(1, '\0')},
    {"x", "de", 7, "\x20"},     {"zebra", "zebra", 0, "\x7f"},
};

// The names are more than trace labels: LexiconView looks for "DATrie" in them to excuse that
// layout from one check, so a new layout over a DATrie needs the word in its name. Fingerprints
// are switched off in one layout to cover reads that must report their absence.
std::vector<std::pair<const char*, Options>> Layouts() {
  Options basic;
  Options datrie;
  datrie.key_trie_type = "DATrie";
  Options compact;
  compact.compact = true;
  Options no_fingerprints;
  no_fingerprints.fingerprints = false;
  no_fingerprints.compact = true;
  return {{"basic", basic}, {"basic DATrie", datrie}, {"compact", compact},
          {"compact without fingerprints", no_fingerprints}};
}

// The written dictionary is a temporary that is gone when this returns, so the tests work on the
// copy that was loaded from its bytes. That way each read also checks the stored form.
std::unique_ptr<SingleTrieStaticDictionary> Reloaded(const std::vector<Entry>& entries,
                                                     const Options& options) {
  return dictionary_checks::Reloaded(
      dictionary_writer::WriteSingleTrieStaticDictionary(entries, options).get());
}

// A null iterator and a failed Push both give an empty answer. This lets a query without matches,
// such as "q", be compared directly with a brute force scan that finds nothing.
Answers ReadKeys(const DictionaryInterface& d, const std::string& query, bool prefix) {
  KeyIterator it(d.GetKeyIterator(prefix ? DictionaryInterface::kPrefixMatch
                                         : DictionaryInterface::kExactMatch));
  if (it == nullptr || !it->Push(query)) return {};
  return dictionary_checks::ReadKeyIterator(d, it.get());
}

TEST(SingleTrieStaticDictionaryTest, KeyIteratorsMatchABruteForceScan) {
  // The expected answers come from the extended list because each value is also a key. "thee"
  // appears only as a value in kEntries, yet a lookup of "thee" must return the pair (thee, thee).
  const std::vector<Entry> extended = dictionary_writer::ExtendedEntries(kEntries);
  for (const auto& [name, options] : Layouts()) {
    SCOPED_TRACE(name);
    const auto d = Reloaded(kEntries, options);
    ASSERT_NE(d, nullptr);
    for (const std::string query : {"", "t", "the", "then", "thee", "a", "an", "ant", "ants", "d",
                                    "de", "x", "zebra", "q"}) {
      for (bool prefix : {false, true}) {
        // The empty query is tried only as a prefix, where it matches every key.
        if (query.empty() && !prefix) continue;
        EXPECT_EQ(ReadKeys(*d, query, prefix), BruteForce(extended, query, prefix))
            << query << (prefix ? " (prefix)" : "");
      }
    }
  }
}

// In the compact layout a key whose only entry is itself with payload 0 has
// a run of length 0: one entry, at the self-value position, with the payload
// table's last byte.
TEST(SingleTrieStaticDictionaryTest, KeysThatAreTheirOwnValue) {
  Options compact;
  compact.compact = true;
  const auto d = Reloaded(kEntries, compact);
  ASSERT_NE(d, nullptr);
  uint32_t node = 0;
  ASSERT_TRUE(d->data_trie().GetNodeId("zebra", &node));
  uint32_t begin = 0;
  // The count starts at 7 so that the 0 expected below proves that the call wrote it. The call
  // also returns true: an empty run is still a run, unlike a node without one.
  uint32_t count = 7;
  ASSERT_TRUE(d->RangeFromKeyTrieNodeId(node, &begin, &count));
  EXPECT_EQ(count, 0u);
  KeyIterator it(d->GetKeyIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->Push("zebra"));
  uint64_t id = 0;
  ASSERT_TRUE(it->GetEntryId(&id));
  // Runs hold at most 511 entries, so ordinary positions go from 0 to 510. Position 511 is
  // therefore free to mean "the key itself", and the id needs no slot in the node table.
  EXPECT_EQ(id, dictionary_utils::KeyBasedEntryId(node, 511));
  std::string value;
  EXPECT_TRUE(it->GetValue(&value));
  EXPECT_EQ(value, "zebra");
  MemoryChunk payload;
  EXPECT_TRUE(d->GetKeyValuePayload(id, &payload));
  EXPECT_EQ(chunk_bytes::Bytes(payload), std::string(1, '\0'));
  uint32_t value_node = 0;
  EXPECT_TRUE(d->GetValueNodeIdByEntryId(id, &value_node));
  // Keys and values share one trie, so the value node of a self pair is the key's own node.
  EXPECT_EQ(value_node, node);
  // One step must finish the iterator: the empty run counts as exactly one entry, neither none nor
  // more.
  it->Next();
  EXPECT_TRUE(it->Done());
}

TEST(SingleTrieStaticDictionaryTest, CompactIndexRuns) {
  auto bits = std::make_unique<BitVector>();
  // Each 1 opens the run of the next node and each 0 after it is one entry. In 1 0 0 1 1 0 1, node
  // 0 has two zeros, giving begin 0 and count 2. Node 1 is followed at once by another 1, so its
  // count is 0 and its begin is the 2 zeros already passed. Node 2 has one zero, giving begin 2
  // and count 1.
  for (bool bit : {true, false, false, true, true, false, true}) bits->push_back(bit);
  // The second argument asks for the select index, which finds the n-th 1 and so the start of a
  // node's run. The last part of this test shows that a vector built without it is rejected.
  ASSERT_TRUE(bits->build(false, true));
  // release() gives up the unique_ptr's hold on the vector, so bits is null from here on and must
  // not be used again.
  SingleTrieStaticDictionary::KeyValueTableIndex index(bits.release());
  const struct {
    uint32_t node;
    bool has_run;
    uint32_t begin;
    uint32_t count;
  } cases[] = {{0, true, 0, 2}, {1, true, 2, 0}, {2, true, 2, 1}, {3, false, 0, 0},
               {UINT32_MAX, false, 0, 0}};
  // The last 1 only closes the run of node 2, so four ones describe three nodes and node 3 has no
  // run. UINT32_MAX is tried because adding 1 to it to find the end of a run would wrap to 0.
  // Outputs are compared only when a run exists.
  for (const auto& c : cases) {
    uint32_t begin = 0;
    uint32_t count = 0;
    EXPECT_EQ(index.RangeFromTrieNodeId(c.node, &begin, &count), c.has_run) << c.node;
    if (c.has_run) {
      EXPECT_EQ(begin, c.begin) << c.node;
      EXPECT_EQ(count, c.count) << c.node;
    }
  }
  // Without its select index a bit vector is refused.
  auto plain = std::make_unique<BitVector>();
  plain->push_back(true);
  ASSERT_TRUE(plain->build(false, false));
  SingleTrieStaticDictionary::KeyValueTableIndex loaded;
  // A refused load reports 0 bytes used, and the index stays unloaded.
  EXPECT_EQ(loaded.Load(ChunkOf(PersistedBytes(*plain))), 0u);
  EXPECT_FALSE(loaded.loaded());
}

// A dictionary from parts over the keys "a", "b", "c" whose runs all have
// length 0, flags {1} (nodes 1 and 2 lie beyond the flags) and a payload
// table of `payloads`.
std::unique_ptr<SingleTrieStaticDictionary> SelfValueDictionary(const std::string& payloads) {
  std::vector<std::string> keys = {"a", "b", "c"};
  std::vector<TrieBuilderInterface::Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    entries[i].key = keys[i];
    // The run is packed into the trie's 4-byte value, as the basic layout expects, with begin 0
    // and count 0. All three keys thus fall back to being their own value.
    entries[i].values = {ChunkOf(Le32(dictionary_utils::PackRun(0, 0)))};
  }
  auto trie = MarisaTrieBuilder().Build(TrieBuilderInterface::Options(), &entries);
  if (trie == nullptr) return nullptr;
  SingleTrieStaticDictionary::MetaData metadata;
  metadata.data_trie_type = "MarisaTrie";
  // The size follows the payload table, one byte per stored pair. It can be 0 even though the trie
  // holds three keys, and the tests below rely on that mismatch.
  metadata.size = static_cast<uint32_t>(payloads.size());
  // Only node 0 gets a value payload, "p"; nodes 1 and 2 have no element in the sparse vector.
  const auto value_payloads = SparseVector<MemoryChunk>::Build({{0, ChunkOf("p")}});
  // The node table gets 4 zero bytes per payload byte so that both tables describe the same number
  // of pairs. The empty chunk stands for absent fingerprints, and the null index goes with the
  // basic layout, whose runs are in the trie.
  return std::make_unique<SingleTrieStaticDictionary>(
      metadata, std::move(trie), ChunkOf(PersistedBytes(FlatVector<32>(std::vector<uint32_t>{1}))),
      ChunkOf(std::string(payloads.size() * 4, '\0')), ChunkOf(payloads), MemoryChunk(),
      ChunkOf(PersistedBytes(*value_payloads)), nullptr);
}

TEST(SingleTrieStaticDictionaryTest, SelfValuesWithoutPayloadTableAndValueFlags) {
  const auto d = SelfValueDictionary("");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->loaded());
  const Answers expected = {{"a", {{"a", -1, "p"}}}, {"b", {{"b", -1, ""}}}, {"c", {{"c", -1, ""}}}};
  KeyIterator keys(d->GetKeyIterator(DictionaryInterface::kPrefixMatch));
  ASSERT_TRUE(keys->Push(""));
  int entries = 0;
  // The loop must run three times, once per key, although the dictionary's size is 0: iteration
  // follows the trie's keys and not the tables.
  for (; !keys->Done(); keys->Next(), ++entries) {
    uint64_t id = 0;
    ASSERT_TRUE(keys->GetEntryId(&id));
    EXPECT_EQ(dictionary_utils::EntryIdPosition(id), 511u);
    // Both reads must give up before they touch the output, since a null pointer is passed. With
    // an empty table there is no last byte to fall back on.
    EXPECT_FALSE(keys->GetKeyValuePayload(nullptr)) << "the payload table is empty";
    EXPECT_FALSE(d->GetKeyValuePayload(id, nullptr));
  }
  EXPECT_EQ(entries, 3);

  // Only node 0 is flagged: the value iterator skips the others, also those
  // beyond the flag vector.
  uint32_t node_a = 0;
  ASSERT_TRUE(d->data_trie().GetNodeId("a", &node_a));
  KeyIterator values(d->GetValueIterator(DictionaryInterface::kPrefixMatch));
  ASSERT_TRUE(values->Push(""));
  std::vector<std::string> found;
  for (; !values->Done(); values->Next()) {
    std::string value;
    ASSERT_TRUE(values->GetValue(&value));
    found.push_back(value);
  }
  std::string flagged;
  // The builder decides which key gets node 0, so the test asks the trie for that key instead of
  // assuming the order of the input.
  ASSERT_TRUE(d->data_trie().GetKey(0, &flagged));
  EXPECT_EQ(found, std::vector<std::string>{flagged});

  // With the two bytes 3 and 9 in the table, a self-value position reads the last one, 9,
  // whichever node the id names.
  const auto with_payloads = SelfValueDictionary("\x03\x09");
  ASSERT_NE(with_payloads, nullptr);
  MemoryChunk payload;
  EXPECT_TRUE(with_payloads->GetKeyValuePayload(dictionary_utils::KeyBasedEntryId(2, 511), &payload));
  EXPECT_EQ(chunk_bytes::Bytes(payload), "\x09") << "the table's last byte";
  // A value-based id carries no key, so there is no pair whose payload could be returned, even
  // though the table has bytes.
  EXPECT_FALSE(with_payloads->GetKeyValuePayload(dictionary_utils::ValueBasedEntryId(2), &payload));
}

TEST(SingleTrieStaticDictionaryTest, ValueIteratorMatchesTheValues) {
  for (const auto& [name, options] : Layouts()) {
    SCOPED_TRACE(name);
    const auto d = Reloaded(kEntries, options);
    ASSERT_NE(d, nullptr);
    KeyIterator it(d->GetValueIterator(DictionaryInterface::kPrefixMatch));
    // Three keys begin with "t": "the", "then" and "thee". Only the node of "thee" is flagged as a
    // value, so the iterator has to pass over the other two.
    ASSERT_TRUE(it->Push("t"));
    std::vector<std::string> values;
    for (; !it->Done(); it->Next()) {
      std::string value;
      uint64_t id = 0;
      uint16_t fingerprint = 0;
      MemoryChunk payload;
      ASSERT_TRUE(it->GetValue(&value));
      ASSERT_TRUE(it->GetEntryId(&id));
      EXPECT_FALSE(dictionary_utils::IsKeyBasedEntryId(id));
      EXPECT_TRUE(it->GetValuePayload(&payload));
      EXPECT_EQ(chunk_bytes::Bytes(payload), "\x10");
      // Without a fingerprint table the call must return false. With one, the stored number must
      // equal the fingerprint computed afresh from the text.
      EXPECT_EQ(it->GetValueFingerprint(&fingerprint), options.fingerprints);
      if (options.fingerprints) {
        EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint(value));
      }
      values.push_back(value);
    }
    EXPECT_EQ(values, std::vector<std::string>{"thee"}) << "\"the\" and \"then\" are keys only";
  }
}

TEST(SingleTrieStaticDictionaryTest, BreadthFirstKeyIteratorMatchesABruteForceScan) {
  const std::vector<Entry> extended = dictionary_writer::ExtendedEntries(kEntries);
  for (const auto& [name, options] : Layouts()) {
    SCOPED_TRACE(name);
    const auto d = Reloaded(kEntries, options);
    ASSERT_NE(d, nullptr);
    DictionaryInterface::BFSIteratorOptions bfs;
    // The first round uses the default options. "xan" holds the keys "x" at offset 0 and "an" at
    // offset 1, so matches that start in the middle of the text are covered too.
    for (const char* text : {"the", "ant", "xan"}) {
      dictionary_checks::ExpectBFSKeyIteratorMatchesBruteForce(*d, extended, text, bfs);
    }
    bfs.lookup_type = DictionaryInterface::kPrefixMatch;
    bfs.non_exact_match_penalty = -1.5f;
    // Scoring combines both payloads so that a mix-up of either one changes the ranking. For (the,
    // thee) with payload 1 and value byte 0x10 the result is 0.5 * 1 - 16 / 64 = 0.25. The value
    // byte is read as unsigned, because 0xff must count as 255 and not as -1 where char is signed.
    // An empty value payload scores 0 instead of being read.
    bfs.ranking_score_function = [](const MemoryChunk& payload, const MemoryChunk& value) {
      return 0.5f * static_cast<float>(payload.GetConstBasePointer()[0]) -
             (value.GetSize() > 0 ? static_cast<uint8_t>(value.GetConstBasePointer()[0]) / 64.0f
                                  : 0.0f);
    };
    for (const char* text : {"th", "a", "xan", "z"}) {
      dictionary_checks::ExpectBFSKeyIteratorMatchesBruteForce(*d, extended, text, bfs);
    }
  }
}

// Matches whose path took property bit 0 over several edges yield at most
// max_property_match_results results.
TEST(SingleTrieStaticDictionaryTest, PropertyMatchesAreLimited) {
  // "xyz", "yz", "xwz" and "wz" end at 3 over flagged edges; "z" over one.
  const std::vector<Entry> entries = {
      {"xyz", "p1", 100, ""}, {"xwz", "p2", 100, ""}, {"wz", "p3", 100, ""}, {"z", "q", 0, ""}};
  const auto d = Reloaded(entries, Options());
  ASSERT_NE(d, nullptr);
  // A limit of 0 means no limit, so all four entries come back. With 2, two of the three matches
  // over several edges remain and "q" is added, which makes 3.
  for (int32_t limit : {0, 2}) {
    DictionaryInterface::BFSIteratorOptions options;
    options.max_property_match_results = limit;
    // The payload is the whole score: 100 for the three longer keys and 0 for "z". That puts "q"
    // at the end in both rounds and makes the check on the last value reliable.
    options.ranking_score_function = [](const MemoryChunk& payload, const MemoryChunk&) {
      return static_cast<float>(static_cast<uint8_t>(payload.GetConstBasePointer()[0]));
    };
    scoped_destroyable_ptr<DictionaryInterface::BFSIterator> it(d->GetBFSKeyIterator(options));
    ASSERT_NE(it, nullptr);
    // Every edge carries property bit 0, also the one for "z". The match of "z" still escapes the
    // limit because its path has a single edge.
    auto add = [&](int32_t start, int32_t end, const char* key, int edge) {
      BFSIteratorInput input;
      input.start = start;
      input.end = end;
      input.key = key;
      input.edge_index = edge;
      input.property_bits = 1;
      it->Add(input);
    };
    add(0, 1, "x", 0);
    add(1, 2, "y", 0);
    // "w" spans the same positions as "y" and so needs its own edge index, 1. The two parallel
    // edges create the paths "xyz" and "xwz" from position 0, and "yz" and "wz" from position 1;
    // "yz" is not a key and yields nothing.
    add(1, 2, "w", 1);
    add(2, 3, "z", 0);
    // All edges are added before this call, which collects the matches that end at position 3,
    // whatever their start.
    ASSERT_TRUE(it->PrepareEntries(3));
    std::vector<std::string> values;
    for (; !it->Done(); it->Next()) {
      std::string value;
      ASSERT_TRUE(it->GetValue(&value));
      values.push_back(value);
    }
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), "q") << "the unflagged match ranks last";
    EXPECT_EQ(values.size(), limit == 0 ? 4u : 3u) << "limit " << limit;
  }
}

// Walks the whole lexicon: every node spells a prefix of a key, and a term
// ends exactly at the keys, with the level of its first value's payload.
TEST(SingleTrieStaticDictionaryTest, LexiconView) {
  const std::vector<Entry> extended = dictionary_writer::ExtendedEntries(kEntries);
  std::map<std::string, std::string> first_value_payload;  // per key
  for (const Entry& e : extended) {
    for (const Entry& v : extended) {
      if (v.value == e.value) {
        // emplace does not replace an existing element, so a key with several values keeps the
        // payload of the value that comes first in the extended list. The inner loop stops at the
        // first entry that carries the value.
        first_value_payload.emplace(e.key, v.value_payload);
        break;
      }
    }
  }
  for (const auto& [name, options] : Layouts()) {
    SCOPED_TRACE(name);
    const auto d = Reloaded(kEntries, options);
    ASSERT_NE(d, nullptr);
    Lexicon lexicon(d->GetTraversableLexiconInterface(nullptr));
    ASSERT_NE(lexicon, nullptr);
    EXPECT_TRUE(lexicon->EncodesCodepoints());
    EXPECT_FALSE(lexicon->HasPrefixProbabilities());
    std::vector<keyboard::decoder::LexiconNode> stack = {lexicon->GetRootNode()};
    EXPECT_EQ(lexicon->GetKey(stack[0]), "");
    std::map<std::string, float> terms;
    bool inside_label = false;
    while (!stack.empty()) {
      const keyboard::decoder::LexiconNode node = stack.back();
      stack.pop_back();
      const std::string key = lexicon->GetKey(node);
      // The start value 1 differs from the costs checked below, -20 and -0, so an output that was
      // not written would show up in the comparison.
      float log_prob = 1.0f;
      EXPECT_FALSE(lexicon->PrefixLogProb(node, &log_prob));
      if (lexicon->IsEndOfTerm(node)) {
        EXPECT_TRUE(lexicon->TermLogProb(node, &log_prob)) << key;
        terms[key] = log_prob;
      }
      std::vector<keyboard::decoder::LexiconNode> children;
      lexicon->GetChildren(node, &children);
      for (const auto& child : children) {
        const std::string child_key = lexicon->GetKey(child);
        // A child adds exactly one byte to its parent's key, even when the trie keeps several
        // bytes in one label.
        EXPECT_EQ(child_key, key + static_cast<char>(child.label)) << key;
        // Bits from 48 upwards are nonzero while a node lies partway through a label. The check
        // after the walk wants this seen at least once, except for the DATrie layout.
        inside_label |= (child.position >> 48) != 0;
        stack.push_back(child);
      }
    }
    // A term's cost is the default quantizer's level of its first payload byte.
    const Quantizer quantizer;
    std::map<std::string, float> expected;
    for (const auto& [key, payload] : first_value_payload) {
      // An empty payload counts as level 0, and the cast keeps 0xff at 255 where char is signed.
      const uint8_t level = payload.empty() ? 0 : static_cast<uint8_t>(payload[0]);
      expected[key] = -quantizer.Decode(level);
    }
    // Comparing the whole maps checks both directions: no key is missing from the walk and no term
    // ends at a mere prefix such as "th". It has to come before the lookups with [], which would
    // insert a missing key.
    EXPECT_EQ(terms, expected);
    // "an" has the value payload 0xff, so level 255 decodes to 20 and the cost is its negative.
    // "ants" has a zero byte, so level 0 gives 0.
    EXPECT_EQ(terms["an"], -20.0f);
    EXPECT_EQ(terms["ants"], -0.0f);
    EXPECT_TRUE(inside_label || std::string(name).find("DATrie") != std::string::npos)
        << "labels of several bytes are walked byte by byte";
  }
}

TEST(SingleTrieStaticDictionaryTest, MalformedImages) {
  const auto source = dictionary_writer::WriteSingleTrieStaticDictionary(kEntries, Options());
  ASSERT_NE(source, nullptr);
  const std::string good = PersistedBytes(*source);
  // The metadata (16 + 13 bytes and fill), then the node table's record.
  const size_t nodes = 32;
  uint64_t node_length = 0;
  // A record begins with its length in 8 bytes. memcpy reads it without treating the string's
  // bytes as an integer object.
  std::memcpy(&node_length, good.data() + nodes, 8);
  // The next record starts after the length field, the content and the fill. With a length of 44,
  // for example, 4 fill bytes follow and the payload record begins at 32 + 8 + 44 + 4 = 88.
  const size_t payloads = nodes + 8 + node_length + buffer_utils::FillSize(node_length, 8);
  uint64_t payload_length = 0;
  std::memcpy(&payload_length, good.data() + payloads, 8);
  const size_t trie = payloads + 8 + payload_length + buffer_utils::FillSize(payload_length, 8);
  const size_t flags = trie + source->data_trie().GetSerializedSizeInBytes();
  // Most cuts fall just inside the part named by the message, so all earlier parts are complete
  // and the loader must stop at that one. The last image keeps its full length and only changes
  // the first 4 bytes of the flag record's content; it gets past the reading of the parts and
  // fails afterwards.
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {good.substr(0, 16), "Failed to load the meta data."},
      {good.substr(0, nodes + 8), "Failed to load the key-value trie node table."},
      {good.substr(0, payloads + 4), "Failed to load the key-value payload table."},
      {good.substr(0, trie + 16), "Failed to load the data trie."},
      {good.substr(0, flags), "Failed to load the node flag chunk."},
      {good.substr(0, flags + 12), "Failed to load the node flag chunk."},
      {good.substr(0, good.size() - 8), "Failed to load value payload chunk"},
      // A node flag vector claiming more entries than its record holds.
      {good.substr(0, flags + 8) + Le32(0xFFFFFF) + good.substr(flags + 12),
       "Initialization failed."},
  };
  for (const auto& c : cases) {
    // Each case starts from a dictionary that is already loaded, since the test is about what a
    // failed second load does to the first.
    auto d = Reloaded(kEntries, Options());
    ASSERT_NE(d, nullptr);
    const absl::StatusOr<uint64_t> used = d->LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_FALSE(used.ok()) << c.message;
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(used.status().message(), "[SingleTrieStaticDictionary] " + c.message);
    // A failure while the parts are being read leaves the old content usable. A failure in the
    // final initialization leaves the dictionary unloaded with size 0, so a caller cannot go on
    // using the earlier data in that case.
    if (c.message == "Initialization failed.") {
      EXPECT_FALSE(d->loaded());
      EXPECT_EQ(d->Size(), 0u);
    } else {
      EXPECT_EQ(ReadKeys(*d, "an", false), BruteForce(dictionary_writer::ExtendedEntries(kEntries), "an", false))
          << "the earlier load stays";
    }
  }
}

TEST(SingleTrieStaticDictionaryTest, UnloadedValueOnlyAndCreatedByName) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("SingleTrieStaticDictionary");
  // The cast pointer only borrows the object; model keeps ownership and has to outlive d.
  auto* d = dynamic_cast<SingleTrieStaticDictionary*>(model.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Size(), 0u);
  EXPECT_TRUE(d->ValuesAreFullWords());
  // Before a load there is no trie to walk, so iterators and the lexicon view come back null, and
  // callers have to check for that. Writing such a dictionary out produces no bytes.
  EXPECT_EQ(d->GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  EXPECT_EQ(d->GetBFSValueIterator({}), nullptr);
  EXPECT_EQ(d->GetTraversableLexiconInterface(nullptr), nullptr);
  EXPECT_EQ(PersistedBytes(*d), "");

  Options value_only;
  value_only.value_only = true;
  const auto values = Reloaded(kEntries, value_only);
  ASSERT_NE(values, nullptr);
  // A value-only dictionary has no key-value runs, so both kinds of key iterator are refused while
  // value iterators keep working.
  EXPECT_EQ(values->GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  EXPECT_EQ(values->GetBFSKeyIterator({}), nullptr);
  KeyIterator it(values->GetValueIterator(DictionaryInterface::kExactMatch));
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Push("ants"));
  EXPECT_FALSE(it->Done());
  uint32_t node = 0;
  ASSERT_TRUE(values->data_trie().GetNodeId("ants", &node));
  std::string value;
  // Position 511 needs nothing but the node's own text, so this key-based id can still be resolved
  // to "ants" without any key-value table.
  EXPECT_TRUE(values->GetValue(dictionary_utils::KeyBasedEntryId(node, 511), &value));
  EXPECT_EQ(value, "ants");
}

}  // namespace
}  // namespace single_trie_static_dictionary_test
}  // namespace i18n_input::engine::hmm
