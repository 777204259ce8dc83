/*
 * Trains, reads, writes and prunes back-off n-gram models keyed by words, then renumbers them by
 * word id. A model comes from TrainNGramModel or ParseArpa, may pass through
 * KeepMostProbableWords, and AssignWordIds turns it into an IdNGramModel with a persisted word-id
 * table. Entries hold natural logs throughout; base 10 appears only in ARPA text. PlainNGramTable
 * is a simple hash lookup over the id model that scores by the same back-off rule LowerProb uses
 * in training.
 */
#include "tools/input_engine/lm/ngram_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace tools::input_engine_lm {
namespace {

using WordGram = std::vector<std::string>;
using i18n_input::engine::MemoryChunk;
using i18n_input::engine::MemoryChunkStoragePersister;
using i18n_input::engine::hmm::WordIDTable;

// The log probability the unknown word gets when a model has none.
constexpr float kUnknownLogProb = -20.0f;

// P(w | context) under the back-off rule, from what is computed so far.
double LowerProb(const std::map<WordGram, NGramEntry>& ngrams, const WordGram& gram) {
  // Tries the longest form first and drops the oldest word after each miss, adding the back-off of
  // the context that failed. If (a, b, c) is missing, (a, b) has back-off -0.5 and (b, c) has log
  // probability -1.5, the result is exp(-2.0), about 0.135. A context that is not stored adds
  // nothing.
  double log_backoff = 0.0;
  for (size_t start = 0; start < gram.size(); ++start) {
    const WordGram suffix(gram.begin() + start, gram.end());
    auto it = ngrams.find(suffix);
    if (it != ngrams.end()) return std::exp(log_backoff + it->second.log_prob);
    const WordGram context(gram.begin() + start, gram.end() - 1);
    auto c = ngrams.find(context);
    if (c != ngrams.end()) log_backoff += c->second.backoff;
  }
  // Even the last word alone is unknown, so it has no probability.
  return 0.0;
}

// Drops the n-grams whose prefix or suffix is missing, shortest first.
void Close(NGramModel* model) {
  for (auto it = model->ngrams.begin(); it != model->ngrams.end();) {
    const WordGram& gram = it->first;
    bool closed = true;
    if (gram.size() > 1) {
      closed = model->ngrams.count(WordGram(gram.begin(), gram.end() - 1)) > 0 &&
               model->ngrams.count(WordGram(gram.begin() + 1, gram.end())) > 0;
    }
    it = closed ? std::next(it) : model->ngrams.erase(it);
  }
}

}  // namespace

NGramModel TrainNGramModel(const std::vector<std::vector<std::string>>& sentences, int order,
                           float discount) {
  std::vector<std::map<WordGram, double>> counts(order + 1);
  for (const std::vector<std::string>& sentence : sentences) {
    WordGram seq;
    seq.push_back(kSentenceStart);
    seq.insert(seq.end(), sentence.begin(), sentence.end());
    seq.push_back(kSentenceEnd);
    // Counting starts at end = 1, so the start mark is never counted as a predicted word. This
    // zero count still creates its unigram, which later holds the back-off of the start context.
    counts[1][WordGram{kSentenceStart}] += 0;
    for (size_t end = 1; end < seq.size(); ++end) {
      // The second bound stops n-grams from reaching before the start mark. For "a b" at order 2
      // this counts a, (start, a), b, (a, b), the end mark and (b, end).
      for (int n = 1; n <= order && static_cast<size_t>(n) <= end + 1; ++n) {
        counts[n][WordGram(seq.begin() + (end + 1 - n), seq.begin() + end + 1)] += 1;
      }
    }
  }
  counts[1][WordGram{kUnknownWord}] += 1;  // the share of a word seen once
  NGramModel model;
  model.order = order;
  double total = 0.0;
  // Half a count is added to each unigram, so the start mark with count 0 still has a finite log.
  // For the single sentence "a b" the total is 0.5 + 4 * 1.5 = 6.5, and a gets 1.5 / 6.5, about
  // 0.23.
  for (const auto& [gram, count] : counts[1]) total += count + 0.5;
  for (const auto& [gram, count] : counts[1]) {
    model.ngrams[gram].log_prob = static_cast<float>(std::log((count + 0.5) / total));
  }
  // Orders must rise: the back-off weights of order n need the finished probabilities of order n -
  // 1.
  for (int n = 2; n <= order; ++n) {
    std::map<WordGram, double> context_total;
    for (const auto& [gram, count] : counts[n]) context_total[WordGram(gram.begin(), gram.end() - 1)] += count;
    std::map<WordGram, double> kept;
    std::map<WordGram, double> lower;
    for (const auto& [gram, count] : counts[n]) {
      const WordGram context(gram.begin(), gram.end() - 1);
      // The discount must be below 1, since an n-gram seen once would otherwise leave no positive
      // value for the log.
      const double p = (count - discount) / context_total[context];
      kept[context] += p;
      // Sums what the shorter model gives to the same successors; that share is taken out before
      // the freed mass is spread. The shortened n-gram was counted along with the full one, so it
      // is found at once.
      lower[context] += LowerProb(model.ngrams, WordGram(gram.begin() + 1, gram.end()));
    }
    for (const auto& [gram, count] : counts[n]) {
      const WordGram context(gram.begin(), gram.end() - 1);
      model.ngrams[gram].log_prob =
          static_cast<float>(std::log((count - discount) / context_total[context]));
    }
    for (const auto& [context, mass] : kept) {
      // With discount 0.5 and successors seen 3 and 1 times, the kept mass is 0.625 + 0.125 =
      // 0.75, leaving 0.25. If the lower order gives those two 0.4, the back-off is log(0.25 /
      // 0.6), about -0.88. The floors keep the log and the division finite when either rest
      // reaches zero.
      const double left = std::max(1e-6, 1.0 - mass);
      const double rest = std::max(1e-6, 1.0 - lower[context]);
      model.ngrams[context].backoff = static_cast<float>(std::log(left / rest));
    }
  }
  return model;
}

absl::StatusOr<NGramModel> ParseArpa(absl::string_view text) {
  NGramModel model;
  int section = 0;
  const double ln10 = std::log(10.0);
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    line = absl::StripAsciiWhitespace(line);
    if (line.empty()) continue;
    // The declared counts are skipped and not compared with the lines that follow.
    if (line == "\\data\\" || absl::StartsWith(line, "ngram ")) continue;
    if (line == "\\end\\") break;
    if (absl::ConsumePrefix(&line, "\\") && absl::ConsumeSuffix(&line, "-grams:")) {
      if (!absl::SimpleAtoi(line, &section) || section < 1) {
        return absl::InvalidArgumentError(absl::StrCat("bad section header: ", line));
      }
      // The order is the highest section header seen, even if that section holds no n-grams.
      model.order = std::max(model.order, section);
      continue;
    }
    if (section == 0) return absl::InvalidArgumentError("n-gram line before any section");
    // "log10 p<TAB>w1 ... wn[<TAB>log10 back-off]".
    std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    if (fields.size() < 2 || fields.size() > 3) {
      return absl::InvalidArgumentError(absl::StrCat("bad n-gram line of order ", section));
    }
    std::vector<absl::string_view> words = absl::StrSplit(fields[1], ' ', absl::SkipEmpty());
    if (words.size() != static_cast<size_t>(section)) continue;  // an empty word
    double log_prob = 0.0;
    double backoff = 0.0;
    if (!absl::SimpleAtod(fields[0], &log_prob) ||
        (fields.size() == 3 && !absl::SimpleAtod(fields[2], &backoff))) {
      return absl::InvalidArgumentError("bad number in an n-gram line");
    }
    WordGram gram(words.begin(), words.end());
    // Base-10 logs become natural logs: -0.3010 is stored as about -0.6931. A missing back-off
    // field stays 0, and a repeated n-gram takes the values of its last line.
    model.ngrams[gram] = {static_cast<float>(log_prob * ln10), static_cast<float>(backoff * ln10)};
  }
  if (model.order == 0) return absl::InvalidArgumentError("no n-grams");
  Close(&model);
  return model;
}

std::string WriteArpa(const NGramModel& model) {
  const double ln10 = std::log(10.0);
  // Indexed by n-gram length, so no n-gram may be longer than model.order.
  std::vector<size_t> counts(model.order + 1, 0);
  for (const auto& [gram, entry] : model.ngrams) ++counts[gram.size()];
  std::string text = "\\data\\\n";
  for (int n = 1; n <= model.order; ++n) absl::StrAppend(&text, "ngram ", n, "=", counts[n], "\n");
  for (int n = 1; n <= model.order; ++n) {
    absl::StrAppend(&text, "\n\\", n, "-grams:\n");
    for (const auto& [gram, entry] : model.ngrams) {
      if (gram.size() != static_cast<size_t>(n)) continue;
      absl::StrAppend(&text, absl::StrFormat("%.4f", entry.log_prob / ln10), "\t",
                      absl::StrJoin(gram, " "));
      // A zero back-off can be left out because ParseArpa reads a missing field as 0. Four
      // decimals are written, so a model read back is rounded.
      if (n < model.order && entry.backoff != 0.0f) {
        absl::StrAppend(&text, absl::StrFormat("\t%.4f", entry.backoff / ln10));
      }
      text += '\n';
    }
  }
  text += "\n\\end\\\n";
  return text;
}

NGramModel KeepMostProbableWords(const NGramModel& model, size_t words) {
  std::vector<std::pair<float, std::string>> unigrams;
  for (const auto& [gram, entry] : model.ngrams) {
    // Negated so that an ascending sort puts the most probable word first; equal scores fall back
    // to the order of the words.
    if (gram.size() == 1) unigrams.push_back({-entry.log_prob, gram[0]});
  }
  std::sort(unigrams.begin(), unigrams.end());
  // The three special words stay whatever their rank, but one that ranks among the first `words`
  // still uses up a place there.
  std::set<std::string> kept = {kSentenceStart, kSentenceEnd, kUnknownWord};
  for (size_t i = 0; i < unigrams.size() && i < words; ++i) kept.insert(unigrams[i].second);
  NGramModel out;
  out.order = model.order;
  for (const auto& [gram, entry] : model.ngrams) {
    // One dropped word removes every n-gram that contains it. The remaining entries keep their
    // scores as they were, without renormalizing.
    if (std::all_of(gram.begin(), gram.end(),
                    [&](const std::string& word) { return kept.count(word) > 0; })) {
      out.ngrams.emplace(gram, entry);
    }
  }
  return out;
}

const NGramEntry* IdNGramModel::Find(const std::vector<uint32_t>& ngram) const {
  auto it = ngrams.find(ngram);
  return it == ngrams.end() ? nullptr : &it->second;
}

absl::StatusOr<IdNGramModel> AssignWordIds(const NGramModel& model, const WordIdOptions& options) {
  std::map<WordGram, NGramEntry> ngrams = model.ngrams;
  // Works on a copy, so the caller's model does not gain this entry. It also ensures that the
  // unknown word has an id.
  if (ngrams.count(WordGram{kUnknownWord}) == 0) ngrams[WordGram{kUnknownWord}].log_prob = kUnknownLogProb;
  std::vector<std::string> vocabulary;
  for (const auto& [gram, entry] : ngrams) {
    if (gram.size() == 1) vocabulary.push_back(gram[0]);
  }
  WordIDTable table(options.class_ids);
  if (!table.SetWords(0, vocabulary)) return absl::InternalError("the word trie did not build");
  IdNGramModel out;
  out.order = model.order;
  out.words.assign(vocabulary.size(), std::string());
  std::map<std::string, uint32_t> ids;
  for (const std::string& word : vocabulary) {
    const uint32_t id = table.GetWordId(word);
    // Ids must be exactly 0 to size - 1, each used once, because the writers index their arrays by
    // id. A filled slot means two words share an id.
    if (id >= vocabulary.size() || !out.words[id].empty()) {
      return absl::InternalError("the word trie does not number its words densely");
    }
    out.words[id] = word;
    ids[word] = id;
  }
  auto special = [&](const char* word) {
    auto it = ids.find(word);
    // A start or end mark that the model lacks is recorded as unset rather than treated as an
    // error.
    return it == ids.end() ? WordIDTable::kUnsetWordId : it->second;
  };
  out.sentence_start = special(kSentenceStart);
  out.sentence_end = special(kSentenceEnd);
  out.unknown = special(kUnknownWord);
  // Special and class ids must be set before Persist below, which fixes the bytes of the table.
  table.SetSpecialWordID(WordIDTable::MAX_TERM_ID, out.max_term_id());
  table.SetSpecialWordID(WordIDTable::SENTENCE_START_ID, out.sentence_start);
  table.SetSpecialWordID(WordIDTable::SENTENCE_END_ID, out.sentence_end);
  table.SetSpecialWordID(WordIDTable::UNK_ID, out.unknown);
  if (options.class_ids) {
    table.SetSpecialWordID(WordIDTable::CLASS_ID_BEGIN, options.first_class_id);
    table.SetSpecialWordID(WordIDTable::CLASS_ID_END, options.last_class_id);
  }
  for (const auto& [gram, entry] : ngrams) {
    std::vector<uint32_t> id_gram;
    // Relies on each word of a longer n-gram having its own unigram, since ids were given only to
    // those.
    for (const std::string& word : gram) id_gram.push_back(ids.at(word));
    // Keying by id also re-sorts the n-grams by id, the order from which the LOUDS and bigram
    // writers derive their layouts.
    out.ngrams[id_gram] = entry;
  }
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  if (!table.Persist(&persister)) return absl::InternalError("the word-id table did not persist");
  out.word_id_table.assign(chunk.GetConstBasePointer(), chunk.GetSize());
  return out;
}

PlainNGramTable::PlainNGramTable(const IdNGramModel& model, std::function<float(float)> quantize)
    : order_(model.order) {
  entries_.reserve(model.ngrams.size());
  for (const auto& [gram, entry] : model.ngrams) {
    // quantize works on costs, so the sign is turned before and after. Passing QuantizedCost gives
    // this table the rounding of the stored codes.
    entries_[Key(gram.data(), static_cast<int>(gram.size()))] = {-quantize(-entry.log_prob),
                                                                 -quantize(-entry.backoff)};
  }
}

std::string PlainNGramTable::Key(const uint32_t* ids, int n) {
  // Uses the raw bytes of the ids, four per word, so n-grams of different lengths never share a
  // key.
  return std::string(reinterpret_cast<const char*>(ids), sizeof(uint32_t) * n);
}

const NGramEntry* PlainNGramTable::Find(const uint32_t* ids, int n) const {
  auto it = entries_.find(Key(ids, n));
  return it == entries_.end() ? nullptr : &it->second;
}

float PlainNGramTable::Score(const uint32_t* ids, int n, float floor, int* found) const {
  // At most the last order_ words can matter: with order 3 and n = 5 the search starts at index 2.
  const int start = std::max(0, n - order_);
  float backoff = 0.0f;
  for (int first = start; first < n; ++first) {
    if (const NGramEntry* entry = Find(ids + first, n - first)) {
      if (found != nullptr) *found = n - first;
      return backoff + entry->log_prob;
    }
    // The context is the same span without its last word. If a trigram is missing, its context has
    // back-off -0.4 and the bigram scores -1.2, the result is -1.6 with *found = 2.
    if (const NGramEntry* context = Find(ids + first, n - 1 - first)) backoff += context->backoff;
  }
  // Not even the last word is stored: floor stands in for its log probability, on top of the
  // back-offs gathered so far.
  if (found != nullptr) *found = 0;
  return backoff + floor;
}

}  // namespace tools::input_engine_lm
