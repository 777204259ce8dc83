/*
 * Turns the collected entries into one dictionary file image. Entries are grouped by encoded key
 * while their encoded values and (lid, rid) counts are gathered. Both tries are built before any
 * token run, because a run is placed by its key's trie id and its tokens carry value ids. The
 * tries, the token array and the pair table then become four sections under names the codec
 * supplies. The first step that fails ends the build with its status.
 */
#include "tools/ja_tokenizer_data/system_dictionary_builder.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "tools/ja_tokenizer_data/bit_vector_array_builder.h"
#include "tools/ja_tokenizer_data/dictionary_file_writer.h"
#include "tools/ja_tokenizer_data/image_bytes.h"
#include "tools/ja_tokenizer_data/louds_trie_builder.h"

namespace tools {
namespace ja_tokenizer_data {

using i18n_ikuro::dictionary::Token;
using i18n_ikuro::dictionary::TokenInfo;

absl::StatusOr<std::string> SystemDictionaryBuilder::Build() const {
  // Entries by encoded key, each key's entries by cost.
  std::map<std::string, std::vector<const DictionaryEntry*>> by_key;
  // A value shared by several entries is added once per entry, whereas a key is added once, since
  // by_key has already merged its entries.
  LoudsTrieBuilder values;
  absl::flat_hash_map<std::pair<int, int>, int> pos_counts;
  for (const DictionaryEntry& entry : entries_) {
    std::string key;
    codec_->EncodeKey(entry.key, &key);
    by_key[key].push_back(&entry);
    std::string value;
    codec_->EncodeValue(entry.value, &value);
    values.Add(value);
    ++pos_counts[{entry.lid, entry.rid}];
  }
  LoudsTrieBuilder keys;
  for (auto& [key, list] : by_key) {
    keys.Add(key);
    // Value and ids break cost ties, so the order of a run doesn't depend on the order of the
    // Add() calls.
    std::sort(list.begin(), list.end(), [](const DictionaryEntry* a, const DictionaryEntry* b) {
      return std::tie(a->cost, a->value, a->lid, a->rid) <
             std::tie(b->cost, b->value, b->lid, b->rid);
    });
  }
  absl::StatusOr<std::string> key_image = keys.Build();
  if (!key_image.ok()) return key_image.status();
  absl::StatusOr<std::string> value_image = values.Build();
  if (!value_image.ok()) return value_image.status();

  // The most frequent pairs, most frequent first (then by ids).
  std::vector<std::pair<int, std::pair<int, int>>> ranked;
  // Counts are negated so that an ascending sort puts the largest first: counts 5 for (2,0), 9 for
  // (3,3) and 5 for (1,1) rank as (3,3), (1,1), (2,0). The full sort also hides the hash map's
  // iteration order.
  for (const auto& [pair, count] : pos_counts) ranked.push_back({-count, pair});
  std::sort(ranked.begin(), ranked.end());
  if (ranked.size() > kFrequentPosSize) ranked.resize(kFrequentPosSize);
  absl::flat_hash_map<std::pair<int, int>, int> frequent_index;
  std::string frequent_pos;
  for (const auto& [count, pair] : ranked) {
    // The right side of an assignment is evaluated first, so size() is read before the pair is
    // inserted and the first pair gets index 0, matching its position in frequent_pos.
    frequent_index[pair] = static_cast<int>(frequent_index.size());
    // lid fills the high half and rid the low half: (2, 3) becomes 0x00020003.
    AppendLittleEndian(static_cast<uint32_t>(pair.first) << 16 | (pair.second & 0xFFFF), 4,
                       &frequent_pos);
  }
  if (frequent_pos.empty()) AppendLittleEndian(0, 4, &frequent_pos);  // sections are not empty

  // Token runs in key id order.
  std::vector<const std::vector<const DictionaryEntry*>*> runs(by_key.size());
  // Key ids have to cover 0 to size - 1, since the loop below dereferences every slot. The
  // pointers stay valid because by_key no longer changes.
  for (const auto& [key, list] : by_key) runs[keys.GetId(key)] = &list;
  BitVectorArrayBuilder tokens;
  for (const auto* list : runs) {
    // Sized up front, so the token addresses handed to TokenInfo hold until the run is encoded.
    std::vector<Token> token_storage(list->size());
    std::vector<TokenInfo> infos;
    for (size_t i = 0; i < list->size(); ++i) {
      const DictionaryEntry& entry = *(*list)[i];
      Token& token = token_storage[i];
      token.cost = entry.cost;
      token.lid = entry.lid;
      token.rid = entry.rid;
      TokenInfo info(&token);
      std::string value;
      codec_->EncodeValue(entry.value, &value);
      info.value_id = values.GetId(value);
      const std::pair<int, int> pair(entry.lid, entry.rid);
      auto frequent = frequent_index.find(pair);
      // Checked before the frequent table because repeating the pair is the shorter form. The
      // first token has no predecessor; a pair matching neither case keeps the pos_type that
      // TokenInfo was constructed with.
      if (i > 0 && (*list)[i - 1]->lid == entry.lid && (*list)[i - 1]->rid == entry.rid) {
        info.pos_type = TokenInfo::POS_SAME_AS_PREVIOUS;
      } else if (frequent != frequent_index.end()) {
        info.pos_type = TokenInfo::POS_FREQUENT;
        info.frequent_pos_index = frequent->second;
      }
      infos.push_back(info);
    }
    std::string run;
    absl::Status status = codec_->EncodeTokens(infos, &run);
    if (!status.ok()) {
      // front() exists because a key enters by_key together with its first entry. The message
      // shows the key as added, not its encoded form.
      return absl::InvalidArgumentError(
          absl::StrCat("tokens of \"", list->front()->key, "\": ", status.message()));
    }
    tokens.Add(run);
  }
  absl::StatusOr<std::string> token_image = tokens.Build();
  if (!token_image.ok()) return token_image.status();

  DictionaryFileWriter file;
  file.AddSection(codec_->GetSectionNameForKey(), *std::move(key_image));
  file.AddSection(codec_->GetSectionNameForValue(), *std::move(value_image));
  file.AddSection(codec_->GetSectionNameForTokens(), *std::move(token_image));
  file.AddSection(codec_->GetSectionNameForPos(), std::move(frequent_pos));
  return file.Write();
}

}  // namespace ja_tokenizer_data
}  // namespace tools
