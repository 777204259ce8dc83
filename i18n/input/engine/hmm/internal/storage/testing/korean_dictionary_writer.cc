/*
 * Builds Korean token dictionaries in memory from token lists, and the table of jamo pairs that
 * combine. A trie maps each key to its 64-bit id; the node ids that the trie builder writes back
 * into the entries then go into two parallel arrays, ordered by code, that tie a code to its trie
 * node. The node ids can therefore be read only after Build has succeeded. The jamo table is
 * independent of the dictionaries.
 */
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"

#include <map>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::korean_dictionary_writer {

std::string Utf8Of(const std::vector<int32_t>& code_points) {
  std::string text;
  for (int32_t c : code_points) text += string_utils::Char32ToUtf8String(c);
  return text;
}

std::unique_ptr<KoreanTokenDictionary> WriteKoreanTokenDictionary(const std::vector<Token>& tokens,
                                                                  int category, int language,
                                                                  bool reversed_keys) {
  std::vector<std::string> keys, values;
  for (const Token& token : tokens) {
    keys.push_back(reversed_keys ? string_utils::ReverseUTF8String(token.key) : token.key);
    values.push_back(chunk_bytes::Le64(token.id));
  }
  // The entries are made in a second loop, once `keys` and `values` have stopped growing, so no
  // reallocation can move a string that an entry's chunk may refer to.
  std::vector<TrieBuilderInterface::Entry> entries(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    entries[i].key = keys[i];
    entries[i].values = {chunk_bytes::ChunkOf(values[i])};
  }
  std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
  if (trie == nullptr) return nullptr;
  std::map<uint64_t, uint32_t> node_by_code;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Index i ties a token to its entry, which relies on Build leaving the entries in the order
    // given. The map sorts by code, so tokens with codes 0x1103 and 0x1100 come out as 0x1100,
    // 0x1103; of two tokens with the same code only the later would remain.
    node_by_code[tokens[i].id & token_utils::kCodePointMask] = entries[i].node_id;
  }
  std::vector<uint64_t> codes;
  std::vector<uint32_t> nodes;
  for (const auto& [code, node] : node_by_code) {
    codes.push_back(code);
    nodes.push_back(node);
  }
  return std::make_unique<KoreanTokenDictionary>(
      category, language, reversed_keys, std::move(trie), std::make_unique<FlatVector<64>>(codes),
      std::make_unique<FlatVector<32>>(nodes));
}

KoreanJamoCombiner::JamoPairs ModernJamoPairs() {
  // (first, second, combined) as conjoining code points.
  static constexpr int32_t kTriples[][3] = {
      // double initials
      {0x1100, 0x1100, 0x1101}, {0x1103, 0x1103, 0x1104}, {0x1107, 0x1107, 0x1108},
      {0x1109, 0x1109, 0x110A}, {0x110C, 0x110C, 0x110D},
      // compound vowels
      {0x1169, 0x1161, 0x116A}, {0x1169, 0x1162, 0x116B}, {0x1169, 0x1175, 0x116C},
      {0x116E, 0x1165, 0x116F}, {0x116E, 0x1166, 0x1170}, {0x116E, 0x1175, 0x1171},
      {0x1173, 0x1175, 0x1174},
      // double and compound finals
      {0x11A8, 0x11A8, 0x11A9}, {0x11A8, 0x11BA, 0x11AA}, {0x11AB, 0x11BD, 0x11AC},
      {0x11AB, 0x11C2, 0x11AD}, {0x11AF, 0x11A8, 0x11B0}, {0x11AF, 0x11B7, 0x11B1},
      {0x11AF, 0x11B8, 0x11B2}, {0x11AF, 0x11BA, 0x11B3}, {0x11AF, 0x11C0, 0x11B4},
      {0x11AF, 0x11C1, 0x11B5}, {0x11AF, 0x11C2, 0x11B6}, {0x11B8, 0x11BA, 0x11B9},
      {0x11BA, 0x11BA, 0x11BB},
  };
  KoreanJamoCombiner::JamoPairs pairs;
  // Keys and results are UTF-8 strings, not code points: 0x1169 with 0x1161 gives the text of
  // 0x116A. Initials and finals have separate code points, so the doubled initial 0x1100 and the
  // doubled final 0x11A8 are different keys and cannot overwrite each other.
  for (const auto& [first, second, combined] : kTriples) {
    pairs[{string_utils::Char32ToUtf8String(first), string_utils::Char32ToUtf8String(second)}] =
        string_utils::Char32ToUtf8String(combined);
  }
  return pairs;
}

}  // namespace i18n_input::engine::hmm::korean_dictionary_writer
