/*
 * Builds three kinds of token dictionary from plain token lists. The two trie-based writers first
 * collect a map of keys to encoded values, build the trie from it, and then let CodeTables look up
 * the node ids that the build left in the entries. That order is required, and CodeTables must be
 * told the same key direction as the trie uses. The character writer needs no trie: it persists a
 * mapping and loads it again from the image.
 */
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

#include <algorithm>
#include <map>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::testing {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;

// `entries` is also an output: Build fills in each node_id, which NodeOf reads later. Coming from
// a map, the keys are distinct and in byte order.
std::unique_ptr<TrieInterface> BuildTrie(const std::map<std::string, std::string>& values,
                                         std::vector<TrieBuilderInterface::Entry>* entries) {
  for (const auto& [key, value] : values) {
    TrieBuilderInterface::Entry entry;
    entry.key = key;
    entry.values = {ChunkOf(value)};
    entries->push_back(std::move(entry));
  }
  return MarisaTrieBuilder().Build({}, entries);
}

// The 0 returned for an unknown key is only a fallback and looks like any other node id. The
// callers here put the key of every non-empty token text into the trie, so for those the search
// succeeds.
uint32_t NodeOf(const std::vector<TrieBuilderInterface::Entry>& entries, const std::string& key) {
  for (const auto& entry : entries) {
    if (entry.key == key) return entry.node_id;
  }
  return 0;
}

// The tokens' codes (the ids' low 21 bits) ascending and, parallel, the trie
// node of each token's key.
void CodeTables(const std::vector<TokenEntry>& tokens,
                const std::vector<TrieBuilderInterface::Entry>& entries, bool reversed_keys,
                std::vector<uint64_t>* codes, std::vector<uint32_t>* nodes) {
  std::vector<std::pair<uint64_t, uint32_t>> by_code;
  for (const TokenEntry& token : tokens) {
    const std::string key =
        reversed_keys ? string_utils::ReverseUTF8String(token.text) : token.text;
    // The mask keeps the low 21 bits, so an id of 0x200041 gets the code 0x41. Code and node are
    // sorted as one pair, which keeps the two output arrays parallel.
    by_code.emplace_back(token.id & 0x1FFFFF, NodeOf(entries, key));
  }
  std::sort(by_code.begin(), by_code.end());
  for (const auto& [code, node] : by_code) {
    codes->push_back(code);
    nodes->push_back(node);
  }
}

}  // namespace

std::unique_ptr<TokenDictionary> WriteTokenDictionary(const std::vector<TokenEntry>& tokens,
                                                      int category, bool case_sensitive,
                                                      int language) {
  std::map<std::string, std::string> values;
  for (const TokenEntry& token : tokens) {
    // A text that occurs twice keeps only the id of its last token, because the map holds one
    // value for each key. The text "abc" is stored under "cba".
    values[string_utils::ReverseUTF8String(token.text)] = Le64(token.id);
  }
  std::vector<TrieBuilderInterface::Entry> entries;
  std::unique_ptr<TrieInterface> trie = BuildTrie(values, &entries);
  std::vector<uint64_t> codes;
  std::vector<uint32_t> nodes;
  CodeTables(tokens, entries, /*reversed_keys=*/true, &codes, &nodes);
  return std::make_unique<TokenDictionary>(category, case_sensitive, language, std::move(trie),
                                           std::make_unique<FlatVector<64>>(codes),
                                           std::make_unique<FlatVector<32>>(nodes));
}

std::unique_ptr<ForwardTokenDictionary> WriteForwardTokenDictionary(
    const std::vector<TokenEntry>& unsorted, int category, int language,
    bool prefix_match_scores) {
  std::vector<TokenEntry> tokens = unsorted;
  // Sorting by text puts all tokens with a common prefix next to each other, so a first and an end
  // position are enough to describe them. The same order is used for the ids, levels and lengths
  // below, since the positions index those arrays.
  std::sort(tokens.begin(), tokens.end(),
            [](const TokenEntry& a, const TokenEntry& b) { return a.text < b.text; });
  // Every prefix of a token names the positions of the tokens it begins.
  std::map<std::string, std::string> values;
  for (const TokenEntry& token : tokens) {
    // Prefixes are cut by bytes, so a token with a multi-byte character also gets keys that end
    // inside that character.
    for (size_t n = 1; n <= token.text.size(); ++n) {
      const std::string key = token.text.substr(0, n);
      // The first token with this prefix already scanned the whole list, so another scan would
      // give the same range.
      if (values.count(key) != 0) continue;
      uint32_t first = 0xFFFF;
      uint32_t end = 0;
      for (uint32_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].text.compare(0, n, key) == 0) {
          first = std::min(first, i);
          end = i + 1;
        }
      }
      // The low half holds the first position and the high half the position after the last. For
      // the tokens "a", "ab" and "b", key "a" covers positions 0 and 1 and gives 0x20000, while
      // "b" gives 0x30002. Both numbers must fit in 16 bits, which limits a dictionary to 65535
      // tokens.
      values[key] = Le32(first | end << 16);
    }
  }
  std::vector<TrieBuilderInterface::Entry> entries;
  std::unique_ptr<TrieInterface> trie = BuildTrie(values, &entries);
  std::vector<uint64_t> ids;
  std::vector<uint32_t> levels;
  std::vector<uint32_t> lengths;
  for (const TokenEntry& token : tokens) {
    ids.push_back(token.id);
    levels.push_back(token.level);
    lengths.push_back(static_cast<uint32_t>(token.text.size()));
  }
  std::vector<uint64_t> codes;
  std::vector<uint32_t> nodes;
  // The trie keys are in reading order here; with reversed keys NodeOf would miss them or find the
  // node of another text.
  CodeTables(tokens, entries, /*reversed_keys=*/false, &codes, &nodes);
  // Codes have at most 21 bits, so narrowing them to the 32-bit table this dictionary takes loses
  // nothing.
  const std::vector<uint32_t> code_table(codes.begin(), codes.end());
  proto::ForwardTokenDictionaryMetaData meta;
  meta.set_category(category);
  meta.set_language(language);
  meta.set_has_token_scores(true);
  meta.set_use_prefix_match_scores(prefix_match_scores);
  return std::make_unique<ForwardTokenDictionary>(
      meta, std::move(trie), std::make_unique<FlatVector<64>>(ids),
      std::make_unique<FlatVector<32>>(levels), std::make_unique<FlatVector<32>>(lengths),
      std::make_unique<FlatVector<32>>(code_table), std::make_unique<FlatVector<32>>(nodes),
      MemoryChunk(), nullptr);
}

std::unique_ptr<CharacterTokenDictionary> WriteCharacterTokenDictionary(
    const std::vector<TokenEntry>& tokens, int category) {
  std::vector<uint32_t> code_points;
  std::vector<uint64_t> ids;
  for (const TokenEntry& token : tokens) {
    // Code points and ids stay parallel and in the order of the caller's list; nothing is sorted
    // here.
    code_points.push_back(static_cast<uint32_t>(string_utils::Utf8StringToChar32(token.text)));
    ids.push_back(token.id);
  }
  SimpleMappingTokenDictionary::MetaData meta;
  meta.category = category;
  const SimpleMappingTokenDictionary built(meta, std::make_unique<FlatVector<32>>(code_points),
                                           std::make_unique<FlatVector<64>>(ids));
  auto written = std::make_unique<CharacterTokenDictionary>();
  // The image is stored in its final place before loading, because the dictionary reads it there.
  // Both live in one heap object, so returning the pointer does not move the bytes, and as the
  // later member the dictionary is destroyed before the image.
  written->image = chunk_bytes::PersistedBytes(built);
  if (!written->dictionary.LoadFromMemoryChunk(ChunkOf(written->image), "").ok()) return nullptr;
  return written;
}

}  // namespace i18n_input::engine::hmm::testing
