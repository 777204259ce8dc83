/*
 * Builds a Japanese tokenizer data set from a lexicon and two text tables, and can first move the
 * lexicon's costs into the unsigned ranges that the image stores. ShiftCosts rewrites word and
 * connection costs in place; BuildJapaneseDataSet only checks connection costs, so a lexicon with
 * negative ones must go through ShiftCosts first. The build then fills one DataSetWriter step by
 * step: dictionary, connection matrix, POS rules and kanji-number tables. The rules come before
 * the kanji numbers, which look up the counter suffix's POS id among them.
 */
#include "tools/ja_tokenizer_data/ja_data_set_builder.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/pos_matcher.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"
#include "tools/ja_tokenizer_data/connector_builder.h"
#include "tools/ja_tokenizer_data/data_set_writer.h"

namespace tools {
namespace ja_tokenizer_data {
namespace {

using i18n_ikuro::tokenizer::POSMatcher;

constexpr int kMaxWordCost = 0x7FFF;
constexpr int kMaxConnectionCost = 0xFFFF;
// Rounds of relaxation allowed before a bias counts as too small.
constexpr int kMaxRounds = 64;

// Difference constraints on phi (left ids) and q (right ids):
//   q(r) - phi(l) <= m(r, l)         (shifted connection costs >= 0)
//   phi(l) - q(r) <= c(l, r) + bias  (shifted word costs >= 0)
// solved by relaxation from 0; false when they do not settle in time.
bool Solve(int size, const std::vector<int>& matrix,
           const std::vector<std::pair<std::pair<int, int>, int>>& word_mins, int bias,
           std::vector<int64_t>* phi, std::vector<int64_t>* q) {
  // Values start at 0 and only fall, each to the tightest bound seen so far, so a round without
  // change means that every constraint holds. With one id, m = -5 and c = 3, bias 2 settles at q =
  // -5, phi = 0; with bias 0 the loop of both constraints sums to -2, so q and phi sink each round
  // until the limit.
  phi->assign(size, 0);
  q->assign(size, 0);
  for (int round = 0; round < kMaxRounds; ++round) {
    bool changed = false;
    for (int r = 0; r < size; ++r) {
      const int* row = matrix.data() + static_cast<size_t>(r) * size;
      int64_t best = (*q)[r];
      for (int l = 0; l < size; ++l) best = std::min(best, (*phi)[l] + row[l]);
      if (best < (*q)[r]) (*q)[r] = best, changed = true;
    }
    for (const auto& [ids, cost] : word_mins) {
      const int64_t bound = (*q)[ids.second] + cost + bias;
      if (bound < (*phi)[ids.first]) (*phi)[ids.first] = bound, changed = true;
    }
    if (!changed) return true;
  }
  // phi and q are left partly relaxed here and must not be used.
  return false;
}

// Lines of a table file without comments and blanks, split at spaces.
std::vector<std::vector<std::string>> TableLines(absl::string_view text) {
  std::vector<std::vector<std::string>> lines;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    // A line of spaces alone yields an empty field list, which the callers have to expect.
    lines.push_back(absl::StrSplit(line, ' ', absl::SkipEmpty()));
  }
  return lines;
}

absl::Status AddPosRules(const std::vector<std::string>& pos, absl::string_view text,
                         DataSetWriter* writer) {
  // The terminator marks a rule as not yet given; the check after the loop relies on it.
  writer->rule_ids.assign(POSMatcher::kRuleCount, POSMatcher::kTerminator);
  writer->range_tables.assign(POSMatcher::kRangeTableCount, {});
  std::vector<std::vector<bool>> members(POSMatcher::kRangeTableCount,
                                         std::vector<bool>(pos.size()));
  for (const auto& fields : TableLines(text)) {
    int number;
    // The field count is tested first because the later terms index into `fields`. A first word
    // other than "rule" is taken as a range table.
    if (fields.size() != 3 || !absl::SimpleAtoi(fields[1], &number) || number < 0 ||
        (fields[0] == "rule" ? number >= POSMatcher::kRuleCount
                             : number >= POSMatcher::kRangeTableCount)) {
      return absl::InvalidArgumentError(
          absl::StrCat("bad rule line: ", absl::StrJoin(fields, " ")));
    }
    bool found = false;
    for (size_t id = 0; id < pos.size(); ++id) {
      if (!absl::StartsWith(pos[id], fields[2])) continue;
      found = true;
      // A rule takes the first POS id with the prefix, while a range table collects every match,
      // and several lines may add to one table.
      if (fields[0] == "rule") {
        writer->rule_ids[number] = static_cast<uint16_t>(id);
        break;
      }
      members[number][id] = true;
    }
    if (!found) return absl::InvalidArgumentError(absl::StrCat("no POS starts with ", fields[2]));
  }
  for (int rule = 0; rule < POSMatcher::kRuleCount; ++rule) {
    if (writer->rule_ids[rule] == POSMatcher::kTerminator) {
      return absl::InvalidArgumentError(absl::StrCat("rule ", rule, " is not given"));
    }
  }
  for (int table = 0; table < POSMatcher::kRangeTableCount; ++table) {
    // Runs of member ids become inclusive ranges: ids 3, 4, 5 and 9 give (3, 5) and (9, 9).
    // Setting `id` to the run's end keeps its other members from opening ranges of their own.
    for (size_t id = 0; id < pos.size(); ++id) {
      if (!members[table][id]) continue;
      size_t end = id;
      while (end + 1 < pos.size() && members[table][end + 1]) ++end;
      writer->range_tables[table].push_back(
          {static_cast<uint16_t>(id), static_cast<uint16_t>(end)});
      id = end;
    }
  }
  return absl::OkStatus();
}

absl::Status AddKanjiNumbers(const JapaneseLexicon& lexicon, absl::string_view text,
                             DataSetWriter* writer) {
  absl::flat_hash_map<std::string, uint16_t> reading_ids;
  // Position 0 is taken beforehand, so the readings named in the table are numbered from 1.
  writer->kanji_number_readings = {""};
  auto id_of = [&](const std::string& reading) {
    // The size before the push is the index the new reading will have; a known reading keeps its
    // first id.
    auto [it, added] = reading_ids.emplace(reading, writer->kanji_number_readings.size());
    if (added) writer->kanji_number_readings.push_back(reading);
    return it->second;
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> counter_types;
  for (const auto& f : TableLines(text)) {
    const std::string& kind = f.empty() ? "" : f[0];
    if ((kind == "digit" || kind == "small" || kind == "big" || kind == "suffix") &&
        f.size() == 3) {
      DataSetWriter::Words& words = kind == "digit"   ? writer->kanji_number_digits
                                    : kind == "small" ? writer->kanji_number_small_units
                                    : kind == "big"   ? writer->kanji_number_big_units
                                                      : writer->kanji_number_suffixes;
      words.push_back({f[1], id_of(f[2])});
    } else if (kind == "euphonic" && f.size() == 5) {
      // Two 16-bit reading ids share one word, the first in the high half: ids 3 and 5 make
      // 0x00030005.
      const uint32_t key = static_cast<uint32_t>(id_of(f[1])) << 16 | id_of(f[2]);
      const uint32_t value = static_cast<uint32_t>(id_of(f[3])) << 16 | id_of(f[4]);
      writer->kanji_number_euphonic_rules.push_back({key, value});
    } else if (kind == "counter_type" && f.size() >= 3) {
      // Only collected here and applied after the loop, so these lines may stand anywhere in the
      // table.
      counter_types.push_back({f[1], std::vector<std::string>(f.begin() + 2, f.end())});
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("bad kanji-number line: ", absl::StrJoin(f, " ")));
    }
  }
  // Counter suffixes of the lexicon, by surface and reading.
  std::map<std::string, std::string> counters;
  const uint16_t counter_id = writer->rule_ids[POSMatcher::kCounterSuffixRule];
  for (const DictionaryEntry& word : lexicon.words) {
    if (word.lid != counter_id || word.value.empty()) continue;
    std::string type = "N";
    for (const auto& [name, kana] : counter_types) {
      for (const std::string& k : kana) {
        // There is no break, so when several types match, the last one listed wins; a reading that
        // matches none stays "N".
        if (absl::StartsWith(word.value, k)) type = name;
      }
    }
    // The type depends on the reading alone, so entries with the same key and value agree and
    // merge without loss.
    counters.emplace(absl::StrCat(word.key, "\t", word.value), type);
  }
  writer->counter_suffixes.assign(counters.begin(), counters.end());
  return absl::OkStatus();
}

}  // namespace

// Adds phi of the left id to a connection and takes it from the word, and the reverse with q of
// the right id. Along a path these terms cancel between neighbours, so the total changes only by
// the bias per word and by terms of the two ends. With phi = -20, q = -30 and bias 5, a word of 20
// becomes 15 and a connection of -5 becomes 5: the sum stays 20, the bias having made up for the
// ends.
absl::StatusOr<CostShift> ShiftCosts(JapaneseLexicon* lexicon) {
  const int size = static_cast<int>(lexicon->pos_strings.size());
  if (lexicon->matrix.size() != static_cast<size_t>(size) * size) {
    return absl::InvalidArgumentError("the matrix is not square over the POS ids");
  }
  // A word that gains when it follows itself would make any bias too small
  // for some repetition of it; such words are left out of the constraints,
  // and their costs raised to 0 where the shift leaves them below.
  std::map<std::pair<int, int>, int> mins;
  for (const DictionaryEntry& w : lexicon->words) {
    if (w.lid < 0 || w.lid >= size || w.rid < 0 || w.rid >= size) {
      return absl::InvalidArgumentError(
          absl::StrCat("a POS id of \"", w.key, "\" is out of range"));
    }
    if (w.cost + lexicon->matrix[static_cast<size_t>(w.rid) * size + w.lid] < 0) continue;
    // Words with the same id pair differ only in cost, so the cheapest gives the tightest
    // constraint and stands for the rest.
    auto [it, added] = mins.emplace(std::make_pair(w.lid, w.rid), w.cost);
    if (!added) it->second = std::min(it->second, w.cost);
  }
  const std::vector<std::pair<std::pair<int, int>, int>> word_mins(mins.begin(), mins.end());
  std::vector<int64_t> phi, q;
  int lo = 0, hi = 1;
  // Doubles the bias until one works, then halves the gap; a larger bias only loosens the word
  // constraints. If 5 is the least that works, 1, 2 and 4 fail, 8 succeeds, and the search over 5
  // to 8 tries 6, then 5.
  while (!Solve(size, lexicon->matrix, word_mins, hi, &phi, &q)) {
    if (hi > (1 << 20)) return absl::InternalError("no bias brings the word costs into range");
    lo = hi + 1;
    hi *= 2;
  }
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Solve(size, lexicon->matrix, word_mins, mid, &phi, &q)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  CostShift shift;
  shift.word_bias = hi;
  // The last bias tried may have been a failing one, so phi and q are computed again for the bias
  // chosen.
  Solve(size, lexicon->matrix, word_mins, hi, &phi, &q);
  for (int r = 0; r < size; ++r) {
    for (int l = 0; l < size; ++l) {
      int& cost = lexicon->matrix[static_cast<size_t>(r) * size + l];
      const int64_t shifted = cost + phi[l] - q[r];  // >= 0 by the constraints
      // A clamped cost no longer follows the shift exactly, so paths through it can change rank;
      // the counts let the caller see how many there are.
      if (shifted > kMaxConnectionCost) ++shift.clamped_connections;
      cost = static_cast<int>(std::min<int64_t>(shifted, kMaxConnectionCost));
    }
  }
  for (DictionaryEntry& w : lexicon->words) {
    const int64_t shifted = w.cost + hi - phi[w.lid] + q[w.rid];  // >= 0 likewise
    // Below 0 can happen only for words left out of the constraints above.
    if (shifted > kMaxWordCost || shifted < 0) ++shift.clamped_words;
    w.cost = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(shifted, kMaxWordCost)));
  }
  return shift;
}

absl::StatusOr<std::string> BuildJapaneseDataSet(const JapaneseLexicon& lexicon,
                                                 absl::string_view pos_rules,
                                                 absl::string_view kanji_numbers) {
  const int size = static_cast<int>(lexicon.pos_strings.size());
  DataSetWriter writer;
  // Declared before the builder that receives its address, so it is destroyed after it.
  const i18n_ikuro::tokenizer::ReverseDictionaryCodec codec;
  SystemDictionaryBuilder dictionary(&codec);
  for (const DictionaryEntry& word : lexicon.words) dictionary.Add(word);
  absl::StatusOr<std::string> dictionary_image = dictionary.Build();
  if (!dictionary_image.ok()) return dictionary_image.status();
  writer.dictionary = *std::move(dictionary_image);

  std::vector<uint16_t> costs(lexicon.matrix.size());
  for (size_t i = 0; i < costs.size(); ++i) {
    // Checked before the cast, which would otherwise wrap: -1 would turn into 65535, the highest
    // cost.
    if (lexicon.matrix[i] < 0 || lexicon.matrix[i] > kMaxConnectionCost) {
      return absl::InvalidArgumentError("a connection cost is out of range");
    }
    costs[i] = static_cast<uint16_t>(lexicon.matrix[i]);
  }
  absl::StatusOr<std::string> connection = ConnectorBuilder::FromDense(size, costs).Build();
  if (!connection.ok()) return connection.status();
  writer.connection = *std::move(connection);

  writer.pos_strings = lexicon.pos_strings;
  absl::Status status = AddPosRules(lexicon.pos_strings, pos_rules, &writer);
  if (status.ok()) status = AddKanjiNumbers(lexicon, kanji_numbers, &writer);
  if (!status.ok()) return status;
  return writer.Write();
}

}  // namespace ja_tokenizer_data
}  // namespace tools
