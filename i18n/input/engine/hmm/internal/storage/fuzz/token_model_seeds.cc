// Writes seed inputs for a token model fuzz target (TOKEN_MODEL_CLASS) into
// the directory named by the first argument: images written by the models'
// own Persist from small tables, each followed by a few query bytes.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

// W cannot be deduced from the argument, because Word is nested in FlatVector<W>, so callers spell
// it out, as in Vector<32>.
template <int W>
std::unique_ptr<FlatVector<W>> Vector(std::vector<typename FlatVector<W>::Word> values) {
  return std::make_unique<FlatVector<W>>(values);
}

// name -> image
using Seeds = std::vector<std::pair<std::string, std::string>>;

// Builds one image per case flag. The token map is walked three times, and the index i ties each
// token to its value and its trie entry, which works because a std::map iterates in the same order
// every time.
Seeds TokenDictionarySeeds() {
  Seeds seeds;
  for (int case_sensitive : {0, 1}) {
    const std::map<std::string, uint64_t> tokens = {
        {"%", 0x20000001},   {"a", 0x20000002},  {"ab", 0x20000003},
        {"abc", 0x20000004}, {"ka", 0x20000105}, {"\xC3\xA9t\xC3\xA9", 0x20000306}};
    std::vector<std::string> values;
    for (const auto& [text, id] : tokens) values.push_back(chunk_bytes::Le64(id));
    std::vector<TrieBuilderInterface::Entry> entries;
    size_t i = 0;
    for (const auto& [text, id] : tokens) {
      TrieBuilderInterface::Entry entry;
      entry.key = text;
      entry.values = {chunk_bytes::ChunkOf(values[i++])};
      entries.push_back(entry);
    }
    // Build fills in node_id, so the ids can be read only after it. The loop below pairs tokens
    // with entries by position and so relies on the entries still being in token order.
    std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
    std::map<uint64_t, uint32_t> by_code;
    i = 0;
    // The mask keeps the low 21 bits: 0x20000105 becomes 0x105. The map then sorts by that code,
    // giving 1, 2, 3, 4, 0x105, 0x306. Two tokens with equal low bits would overwrite each other.
    for (const auto& [text, id] : tokens) by_code[id & 0x1FFFFF] = entries[i++].node_id;
    std::vector<uint64_t> codes;
    std::vector<uint32_t> nodes;
    for (const auto& [code, node] : by_code) {
      codes.push_back(code);
      nodes.push_back(node);
    }
    // codes and nodes are parallel, in ascending code order: nodes[k] is the trie node of the
    // token whose code is codes[k].
    const TokenDictionary dict(1, case_sensitive != 0, 9, std::move(trie), Vector<64>(codes),
                               Vector<32>(nodes));
    // The target cuts its query into segments of 1 + byte % 3 bytes. 'A' is 65, so the first
    // segment is "Abc", and its odd first byte makes it a target push. The capital letter matters
    // because the trie holds only "abc".
    seeds.emplace_back("trie_" + std::to_string(case_sensitive),
                       chunk_bytes::PersistedBytes(dict) + "Abc\x83\x01");
  }
  return seeds;
}

Seeds DirectTokenDictionarySeeds() {
  DirectTokenDictionary::MetaData meta;
  meta.case_sensitive = 0;
  const DirectTokenDictionary dict(meta, Vector<32>({0x41, 0x61, 0x430}),
                                   Vector<32>({26, 26, 0x20}));
  // The literal is split because a hex escape takes in every hex digit that follows, and c is one.
  // The bytes D0 B0 are the UTF-8 form of 0x430, the last code point in the table.
  return {{"direct", chunk_bytes::PersistedBytes(dict) + "ab\xD0\xB0"
                                                         "c"}};
}

Seeds SimpleMappingSeeds() {
  SimpleMappingTokenDictionary::MetaData meta;
  meta.case_sensitive = 0;
  const SimpleMappingTokenDictionary dict(meta, Vector<32>({'a', 'b', 0xE9}),
                                          Vector<64>({5, 6, 0x300}));
  // The target pushes "ab" as target text, since 'a' is odd, and then the two bytes 0A 0C as
  // source text, since 0x0A is even.
  return {{"simple", chunk_bytes::PersistedBytes(dict) + "ab\x0A\x0C"}};
}

// Tokens ka, kan, kana; the trie also holds the prefix k. Values name
// position ranges [first, end).
Seeds ForwardSeeds() {
  Seeds seeds;
  // The low 16 bits hold first and the high 16 bits hold end; the shift binds tighter than the or.
  // For "kan", 1 | 3 << 16 is 0x30001, the range [1, 3), which covers kan and kana. "k" and "ka"
  // both cover all three tokens.
  const std::vector<std::pair<std::string, uint32_t>> keys = {
      {"k", 0 | 3 << 16}, {"ka", 0 | 3 << 16}, {"kan", 1 | 3 << 16}, {"kana", 2 | 3 << 16}};
  for (auto encoding : {proto::ForwardTokenDictionaryMetaData::VARINT,
                        proto::ForwardTokenDictionaryMetaData::UTF8}) {
    std::vector<std::string> values;
    for (const auto& [key, range] : keys) values.push_back(chunk_bytes::Le32(range));
    std::vector<TrieBuilderInterface::Entry> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      entries[i].key = keys[i].first;
      entries[i].values = {chunk_bytes::ChunkOf(values[i])};
    }
    std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
    proto::ForwardTokenDictionaryMetaData meta;
    meta.set_category(1);
    meta.set_language(26);
    meta.set_has_token_scores(true);
    meta.set_use_prefix_match_scores(true);
    meta.set_encoding_type(encoding);
    meta.set_case_sensitive(false);
    // 0x6B is 'k', the byte that all four keys start with.
    meta.set_escaped_byte(0x6B);
    meta.set_empty_token("%");
    // The three-element vectors follow token positions 0 to 2. The node ids therefore start at
    // entries[1], which is "ka"; entries[0] is the bare prefix "k", which is no token.
    const ForwardTokenDictionary dict(
        meta, std::move(trie), Vector<64>({0x20000005, 0x20000006, 0x20000007}),
        Vector<32>({51, 0, 255}), Vector<32>({2, 3, 4}), Vector<32>({5, 6, 7}),
        Vector<32>({entries[1].node_id, entries[2].node_id, entries[3].node_id}),
        chunk_bytes::ChunkOf(std::string("\x01\x02\x03\x04\x05", 5)), nullptr);
    // The enum's number goes into the name, so the two encodings get separate files.
    seeds.emplace_back("forward_" + std::to_string(encoding),
                       chunk_bytes::PersistedBytes(dict) + "Kana\x0A");
  }
  return seeds;
}

Seeds DirectMappingSeeds() {
  // The last three arguments are parallel, eight elements each. Element 4 is the only one flagged
  // true: its value 5 is the index where 200 stands, and its byte 3 equals the number of elements
  // after it. The byte string needs its explicit length because it begins with a zero byte.
  const DirectMappingTokenExpander expander(
      proto::FUZZY, 26, -1, true, Vector<64>({10, 13, 20}), Vector<32>({0, 3, 4}),
      Vector<64>({100, 101, 102, 103, 5, 200, 201, 202}),
      chunk_bytes::ChunkOf(std::string("\x00\x01\xff\x33\x03\x10\x20\x30", 8)),
      {false, false, false, false, true, false, false, false});
  // The target reads three bytes per token id, low byte first, so these are ids 10, 20 and 14. The
  // first two are in the table and 14 is not.
  return {{"direct_mapping", chunk_bytes::PersistedBytes(expander) +
                                 std::string("\x0a\x00\x00\x14\x00\x00\x0e\x00\x00", 9)}};
}

Seeds InMemorySeeds() {
  // Each entry has as many scores as tokens, and the last one has neither, which puts an empty
  // expansion into the image.
  const std::vector<TokenExpanderBuilderInterface::Entry> entries = {
      {1, {10, 11}, {-1.0f, -2.0f}}, {4, {40}, {-4.0f}}, {7, {}, {}}};
  const InMemoryTokenExpander expander(proto::INITIAL, 26, -1, true, entries);
  // These bytes read as ids 1, 4 and 5; 5 has no entry, so the seed also covers a missed lookup.
  return {{"in_memory", chunk_bytes::PersistedBytes(expander) +
                            std::string("\x01\x00\x00\x04\x00\x00\x05\x00\x00", 9)}};
}

// The pointer argument serves only to choose an overload by type and is never read. A build names
// one model class and so calls one overload, which leaves the others unused.
[[maybe_unused]] Seeds SeedsOf(const TokenDictionary*) { return TokenDictionarySeeds(); }
[[maybe_unused]] Seeds SeedsOf(const DirectTokenDictionary*) {
  return DirectTokenDictionarySeeds();
}
[[maybe_unused]] Seeds SeedsOf(const SimpleMappingTokenDictionary*) { return SimpleMappingSeeds(); }
[[maybe_unused]] Seeds SeedsOf(const ForwardTokenDictionary*) { return ForwardSeeds(); }
[[maybe_unused]] Seeds SeedsOf(const DirectMappingTokenExpander*) { return DirectMappingSeeds(); }
[[maybe_unused]] Seeds SeedsOf(const InMemoryTokenExpander*) { return InMemorySeeds(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  // The null pointer gives overload resolution the type TOKEN_MODEL_CLASS without constructing a
  // model. A class whose pointer converts to none of the parameter types above does not compile
  // here.
  for (const auto& [name, image] : SeedsOf(static_cast<const TOKEN_MODEL_CLASS*>(nullptr))) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
    out << image;
    if (!out || image.empty()) return 1;
  }
  return 0;
}
