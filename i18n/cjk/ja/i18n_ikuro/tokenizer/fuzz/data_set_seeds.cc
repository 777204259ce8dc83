// Writes Japanese tokenizer data sets made by the project's writers into
// the directory named by the first argument: an empty one, and one with a
// small dictionary, connection matrix, POS tables and kanji-number model.
#include <cstdio>
#include <fstream>
#include <string>

#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"
#include "tools/ja_tokenizer_data/connector_builder.h"
#include "tools/ja_tokenizer_data/data_set_writer.h"
#include "tools/ja_tokenizer_data/system_dictionary_builder.h"
#include "tools/ja_tokenizer_data/tiny_data_set.h"

using tools::ja_tokenizer_data::ConnectorBuilder;
using tools::ja_tokenizer_data::DataSetWriter;
using tools::ja_tokenizer_data::SystemDictionaryBuilder;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const i18n_ikuro::tokenizer::ReverseDictionaryCodec codec;
  SystemDictionaryBuilder dictionary(&codec);
  dictionary.Add({"東", "ひがし", 3000, 1, 1});
  dictionary.Add({"東京", "とうきょう", 2000, 1, 1});
  dictionary.Add({"行く", "いく", 2500, 2, 2});
  dictionary.Add({"に", "に", 100, 3, 3});
  dictionary.Add({"カタカナ", "かたかな", 400, 1, 2});
  dictionary.Add({"本", "ほん", 500, 4, 4});
  ConnectorBuilder connector(5, 1);
  // Each row gets a default cost and one explicit cell for the next id, wrapping at the end. For
  // rid 4 the default is 400 and the cell for lid 0 is 29.
  for (int rid = 0; rid < 5; ++rid) {
    connector.SetDefaultCost(rid, 100 * rid);
    connector.SetValue(rid, (rid + 1) % 5, 7 * rid + 1);
  }
  DataSetWriter full;
  full.dictionary = *dictionary.Build();
  full.connection = *connector.Build();
  full.pos_strings = {"BOS/EOS", "名詞,一般", "動詞,自立", "助詞,格助詞", "名詞,接尾,助数詞"};
  // The rule ids cycle through the five entries of pos_strings, so each one is a valid index; rule
  // 27 gets id 2.
  for (int rule = 0; rule < 28; ++rule) full.rule_ids.push_back(rule % 5);
  // All 28 tables must exist, but only the first and the last are filled, so the set has both
  // empty and non-empty ones.
  full.range_tables.assign(28, {});
  full.range_tables[0] = {{3, 3}};
  full.range_tables[27] = {{4, 4}};
  // The key joins the written suffix and its reading with a tab, the same form PrintPosStrings
  // builds for its search.
  full.counter_suffixes = {{"本\tほん", "H"}};
  full.kanji_number_readings = {"", "に", "さん", "せん", "ひゃく", "まん", "おく", "か"};
  // The numbers in this model are indexes into kanji_number_readings: 二 points at entry 1, に, and
  // 千 at entry 3, せん.
  full.kanji_number_digits = {{"二", 1}, {"三", 2}};
  full.kanji_number_small_units = {{"千", 3}, {"百", 4}};
  full.kanji_number_big_units = {{"億", 6}, {"万", 5}};
  full.kanji_number_suffixes = {{"日", 7}};
  // Shifts bind tighter than |, so key and value are both (2 << 16) | 4, which is 131076: two
  // 16-bit halves packed into one number.
  full.kanji_number_euphonic_rules = {{2 << 16 | 4, 2 << 16 | 4}};
  tools::ja_tokenizer_data::TinyDataSet tiny;
  using Pos = tools::ja_tokenizer_data::TinyDataSet;
  tiny.words = {{"東京", "とうきょう", 2000, Pos::kNoun, Pos::kNoun},
                {"東", "とう_1", 1500, Pos::kNoun, Pos::kNoun},
                {"に", "に", 100, Pos::kParticle, Pos::kParticle},
                {"行く", "いく", 2500, Pos::kVerb, Pos::kVerb},
                {"カタカナ", "かたかな", 400, Pos::kNoun, Pos::kNoun}};
  tiny.costs = {{{0, Pos::kNoun}, 300}, {{Pos::kNoun, Pos::kParticle}, 20}};
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {{"empty.data", *DataSetWriter().Write()},
               {"full.data", *full.Write()},
               {"tiny.data", *tiny.Build()}};
  for (const auto& seed : seeds) {
    std::ofstream out(absl::StrCat(argv[1], "/", seed.name), std::ios::binary);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both a
    // missing directory and a failed write.
    if (!out) return 1;
  }
  return 0;
}
