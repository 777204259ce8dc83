/*
 * Assembles a complete small data set image in stages. The words go through
 * SystemDictionaryBuilder and the costs through ConnectorBuilder; both images then join fixed
 * part-of-speech, rule and kanji-number tables in a DataSetWriter. A failed builder returns its
 * status before the writer is filled. The fixed tables refer to each other by position, so an id
 * or reading index has to change in all of them together.
 */
#include "tools/ja_tokenizer_data/tiny_data_set.h"

#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"
#include "tools/ja_tokenizer_data/connector_builder.h"
#include "tools/ja_tokenizer_data/data_set_writer.h"

namespace tools {
namespace ja_tokenizer_data {

absl::StatusOr<std::string> TinyDataSet::Build() const {
  // Declared before the builder, which keeps only a pointer to it.
  const i18n_ikuro::tokenizer::ReverseDictionaryCodec codec;
  SystemDictionaryBuilder dictionary(&codec);
  for (const DictionaryEntry& word : words) dictionary.Add(word);
  absl::StatusOr<std::string> dictionary_image = dictionary.Build();
  if (!dictionary_image.ok()) return dictionary_image.status();

  ConnectorBuilder connector(kPosCount, resolution);
  for (const auto& [ids, cost] : costs) connector.SetValue(ids.first, ids.second, cost);
  absl::StatusOr<std::string> connector_image = connector.Build();
  if (!connector_image.ok()) return connector_image.status();

  DataSetWriter writer;
  writer.dictionary = *std::move(dictionary_image);
  writer.connection = *std::move(connector_image);
  // The position of a string is its Pos value, so the list needs kPosCount strings in enum order.
  writer.pos_strings = {"BOS/EOS,*,*,*,*,*,*,*",   "名詞,一般,*,*,*,*,*",
                        "助詞,格助詞,*,*,*,*,*",   "名詞,数,*,*,*,*,*",
                        "名詞,数,漢数字,*,*,*,*",  "名詞,接尾,助数詞,*,*,*,*",
                        "名詞,固有名詞,*,*,*,*,*", "動詞,自立,*,*,*,*,*"};
  // Every rule starts as kNoun; the lines below override single slots.
  writer.rule_ids.assign(28, kNoun);
  writer.rule_ids[1] = kUnknown;
  writer.rule_ids[4] = kNumber;
  for (int rule = 5; rule <= 11; ++rule) writer.rule_ids[rule] = kKanjiNumber;
  writer.rule_ids[27] = kCounter;
  writer.range_tables.assign(28, {});
  writer.range_tables[0] = {{kParticle, kParticle}};
  writer.range_tables[27] = {{kCounter, kCounter}};
  writer.counter_suffixes = {{"本\tほん", "H"}};
  // The numbers in the digit, unit and suffix tables below are positions in this list: 三 has 3 for
  // さん, 百 has 5 for ひゃく, 本 has 8 for ほん.
  writer.kanji_number_readings = {"",       "いち", "に",   "さん", "せん",
                                  "ひゃく", "まん", "おく", "ほん", "びゃく"};
  writer.kanji_number_digits = {{"一", 1}, {"二", 2}, {"三", 3}};
  writer.kanji_number_small_units = {{"千", 4}, {"百", 5}};
  writer.kanji_number_big_units = {{"億", 7}, {"万", 6}};
  writer.kanji_number_suffixes = {{"本", 8}};
  // Each side packs two reading positions, the left one in the high 16 bits: (3, 5) becomes (3,
  // 9).
  writer.kanji_number_euphonic_rules = {{3u << 16 | 5, 3u << 16 | 9}};  // さん ひゃく
  return writer.Write();
}

}  // namespace ja_tokenizer_data
}  // namespace tools
