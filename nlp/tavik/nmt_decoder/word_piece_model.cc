#include "nlp/tavik/nmt_decoder/word_piece_model.h"

#include <glog/logging.h>
#include <re2/re2.h>

#include <limits>
#include <set>

#include "util/logging/user_text.h"
#include "util/utf8/unicode_text.h"

namespace nlp {
namespace {

// One pass from the left over the ids: where `merge` gives a merged id for
// (the id written last, the next id), the written id becomes it; else the
// next id is written after it. False, with the ids unchanged, when nothing
// merged.
template <typename Merge>
bool MergePass(std::vector<int>* ids, Merge merge) {
  std::vector<int>& v = *ids;
  if (v.size() < 2) return false;
  size_t w = 0;
  bool merged = false;
  for (size_t r = 1; r < v.size(); ++r) {
    if (const int32_t* m = merge(WordPieceModel::SymbolPair(v[w], v[r]))) {
      v[w] = *m;
      merged = true;
    } else {
      v[++w] = v[r];
    }
  }
  if (!merged) return false;
  v.resize(w + 1);
  return true;
}

}  // namespace

constexpr int WordPieceModel::kExceptionId;
constexpr size_t WordPieceModel::kMaxWordBytes;
constexpr int WordPieceModel::kRescanUnits;

WordPieceModel::WordPieceModel() = default;
WordPieceModel::~WordPieceModel() = default;

bool WordPieceModel::LoadFromPbStr(absl::string_view model_pb_str) {
  WordPieceModelPB model;
  // Parsed partially, then checked, so that a model without a required
  // field is reported here like any other malformed one.
  if (model_pb_str.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !model.ParsePartialFromArray(model_pb_str.data(), static_cast<int>(model_pb_str.size()))) {
    LOG(ERROR) << "WordPiece model of " << model_pb_str.size() << " bytes does not parse";
    return false;
  }
  if (!model.IsInitialized()) {
    LOG(ERROR) << "WordPiece model lacks a required field";
    return false;
  }
  return InitFromPb(model);
}

bool WordPieceModel::InitFromPb(const WordPieceModelPB& model) {
  absl::flat_hash_map<int32_t, std::pair<std::string, int64_t>> symbolset;
  for (const auto& [id, symbol] : model.symbolset()) {
    if (id == kExceptionId) {
      LOG(ERROR) << "WordPiece model uses the symbol id " << kExceptionId
                 << ", which marks exception words";
      return false;
    }
    symbolset.emplace(id, std::make_pair(symbol.str(), symbol.i64()));
  }
  absl::flat_hash_map<std::string, int32_t> string2symbol;
  for (const auto& [unit, id] : model.string2symbol()) {
    if (!symbolset.contains(id)) {
      LOG(ERROR) << "WordPiece model maps a basic unit to the id " << id << ", which has no symbol";
      return false;
    }
    string2symbol.emplace(unit, id);
  }
  absl::flat_hash_map<SymbolPair, int32_t> symbolpairset;
  for (const WordPieceModelPB::I32I32Pair2I32& e : model.symbolpairset()) {
    if (!symbolset.contains(e.i32())) {
      LOG(ERROR) << "WordPiece model merges into the id " << e.i32() << ", which has no symbol";
      return false;
    }
    const SymbolPair pair(e.i32i32_pair().i32_1(), e.i32i32_pair().i32_2());
    if (!symbolpairset.emplace(pair, e.i32()).second) {
      LOG(ERROR) << "WordPiece model has two merge rules for the pair (" << pair.first << ", "
                 << pair.second << ")";
      return false;
    }
  }
  std::set<std::string, std::less<>> exceptions;
  for (const std::string& e : model.exceptions()) {
    if (e.empty()) {
      LOG(ERROR) << "WordPiece model lists an empty exception word";
      return false;
    }
    if (!exceptions.emplace(e).second) {
      LOG(ERROR) << "WordPiece model lists an exception word twice";
      return false;
    }
  }
  if (!SetRegexExceptions({model.exception_regexes().begin(), model.exception_regexes().end()})) {
    return false;
  }
  int_value_ = model.int_value();
  string2symbol_ = std::move(string2symbol);
  symbolset_ = std::move(symbolset);
  symbolpairset_ = std::move(symbolpairset);
  unit_delimiters_ = model.unit_delimiters();
  is_delimiter_.reset();
  for (const char c : unit_delimiters_) is_delimiter_.set(static_cast<unsigned char>(c));
  exceptions_ = std::move(exceptions);
  return true;
}

bool WordPieceModel::SetRegexExceptions(const std::vector<std::string>& patterns) {
  std::vector<std::unique_ptr<RE2>> compiled;
  compiled.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    auto regex = std::make_unique<RE2>(patterns[i], RE2::Quiet);
    if (!regex->ok()) {
      LOG(ERROR) << "WordPiece exception pattern " << i << " does not compile: " << regex->error();
      return false;
    }
    compiled.push_back(std::move(regex));
  }
  exception_regexes_ = patterns;
  compiled_exception_regexes_ = std::move(compiled);
  return true;
}

bool WordPieceModel::GetSymbolVec(std::vector<std::string>* symbolvec) const {
  CHECK(symbolvec != nullptr);
  symbolvec->clear();
  if (symbolset_.empty()) return false;
  symbolvec->reserve(symbolset_.size());
  for (const auto& [id, symbol] : symbolset_) symbolvec->push_back(symbol.first);
  return true;
}

bool WordPieceModel::GetSymbolVec(std::vector<std::pair<std::string, int64_t>>* symbolvec) const {
  CHECK(symbolvec != nullptr);
  symbolvec->clear();
  if (symbolset_.empty()) return false;
  symbolvec->reserve(symbolset_.size());
  for (const auto& [id, symbol] : symbolset_) symbolvec->push_back(symbol);
  return true;
}

bool WordPieceModel::IsMatchingAnyExceptions(absl::string_view word) const {
  if (exceptions_.find(word) != exceptions_.end()) {
    VLOG(1) << "word matching exceptions set";
    return true;
  }
  for (size_t i = 0; i < compiled_exception_regexes_.size(); ++i) {
    if (RE2::FullMatch(re2::StringPiece(word.data(), word.size()),
                       *compiled_exception_regexes_[i])) {
      VLOG(1) << "word matching exceptions regex " << i;
      return true;
    }
  }
  return false;
}

template <typename Visit>
void WordPieceModel::ForEachBasicUnit(absl::string_view word, Visit visit) const {
  if (word.size() > kMaxWordBytes) return;
  if (!unit_delimiters_.empty()) {
    size_t start = 0;
    for (size_t i = 0; i <= word.size(); ++i) {
      if (i == word.size() || is_delimiter_[static_cast<unsigned char>(word[i])]) {
        if (i > start) visit(word.substr(start, i - start));
        start = i + 1;
      }
    }
    return;
  }
  // Aliases the word when it is interchange-valid, else reads a repaired
  // copy.
  UnicodeText text;
  text.PointToUTF8(word.data(), static_cast<int>(word.size()));
  for (auto it = text.begin(); it != text.end(); ++it) {
    visit(absl::string_view(it.utf8_data(), it.utf8_length()));
  }
}

void WordPieceModel::GetBasicStrings(absl::string_view word, std::vector<std::string>* s) const {
  CHECK(s != nullptr);
  s->clear();
  ForEachBasicUnit(word, [s](absl::string_view unit) { s->emplace_back(unit); });
}

bool WordPieceModel::EncodeSingleBasic(absl::string_view word, std::vector<int>* output) const {
  CHECK(output != nullptr);
  output->clear();
  if (IsMatchingAnyExceptions(word)) {
    output->push_back(kExceptionId);
    return true;
  }
  bool found_all = true;
  ForEachBasicUnit(word, [&](absl::string_view unit) {
    if (!found_all) return;
    const auto it = string2symbol_.find(unit);
    if (it == string2symbol_.end()) {
      LOG(ERROR) << "letter (unit) " << output->size() << " of an input of " << word.size()
                 << " bytes not in symbolset";
      found_all = false;
      return;
    }
    output->push_back(it->second);
  });
  if (!found_all) return false;
  if (output->empty()) {
    VLOG(1) << "input of " << word.size() << " bytes has no basic unit";
    return false;
  }
  return true;
}

bool WordPieceModel::EncodeSingle(absl::string_view word, std::vector<int>* output,
                                  int max_symbols) const {
  CHECK(output != nullptr);
  CHECK(max_symbols >= 0) << "max_symbols >= 0 necessary";
  output->clear();
  if (!EncodeSingleBasic(word, output)) {
    LOG(ERROR) << "cannot encode a basic input symbol from an input of " << word.size()
               << " bytes, see previous errors";
    return false;
  }
  MergeSymbols(output, max_symbols);
  return true;
}

// Each round finds the rule with the lowest merged id among all adjacent
// pairs (the leftmost pair among equals) and applies it in one pass from
// the left, as ReplaceSymbolPair does, until no rule applies.
//
// Words of ordinary length rescan their pairs every round. Longer ones, for
// which rounds of rescans would grow with the square of the length, keep
// the pairs that have a rule ordered by (merged id, position) and indexed
// by pair, in a list of the symbols linked by position, so a word of n
// units costs O(n log n) however long it is; both give the same ids.
void WordPieceModel::MergeSymbols(std::vector<int>* ids, int max_symbols) const {
  std::vector<int>& id = *ids;
  const int n = static_cast<int>(id.size());
  if (n < 2) return;
  if (n <= kRescanUnits) {
    while (id.size() > 1) {
      int best = std::numeric_limits<int32_t>::max();
      SymbolPair min_p;
      for (size_t i = 0; i + 1 < id.size(); ++i) {
        const auto it = symbolpairset_.find(SymbolPair(id[i], id[i + 1]));
        if (it == symbolpairset_.end()) continue;
        const int merged = it->second;
        if (merged < best && (max_symbols == 0 || merged < max_symbols)) {
          best = merged;
          min_p = it->first;
        }
      }
      if (best == std::numeric_limits<int32_t>::max()) return;
      VLOG_USER_TEXT << "replacing pair (" << min_p.first << ", " << min_p.second << ") with "
                     << best;
      const bool replaced = ReplaceSymbolPair(ids, min_p);
      CHECK(replaced) << "ReplaceSymbolPair(output, min_p)";
    }
    return;
  }
  std::vector<int> prev(n), next(n);
  for (int i = 0; i < n; ++i) {
    prev[i] = i - 1;
    next[i] = i + 1 < n ? i + 1 : -1;
  }
  std::vector<bool> alive(n, true);
  // (merged id, position) of every applicable pair, and its positions by
  // pair.
  std::set<std::pair<int32_t, int>> ranked;
  absl::flat_hash_map<SymbolPair, std::set<int>> positions;
  const auto rule = [&](int pos) -> const int32_t* {
    const auto it = symbolpairset_.find(SymbolPair(id[pos], id[next[pos]]));
    if (it == symbolpairset_.end()) return nullptr;
    // The highest id never wins the search for a lower one.
    if (it->second == std::numeric_limits<int32_t>::max()) return nullptr;
    if (max_symbols != 0 && it->second >= max_symbols) return nullptr;
    return &it->second;
  };
  const auto add = [&](int pos) {
    if (pos < 0 || next[pos] < 0) return;
    if (const int32_t* merged = rule(pos)) {
      ranked.emplace(*merged, pos);
      positions[SymbolPair(id[pos], id[next[pos]])].insert(pos);
    }
  };
  const auto remove = [&](int pos) {
    if (pos < 0 || next[pos] < 0) return;
    if (const int32_t* merged = rule(pos)) {
      ranked.erase({*merged, pos});
      positions[SymbolPair(id[pos], id[next[pos]])].erase(pos);
    }
  };
  for (int i = 0; i + 1 < n; ++i) add(i);

  std::vector<int> round;
  while (!ranked.empty()) {
    const auto [merged, first] = *ranked.begin();
    const SymbolPair pair(id[first], id[next[first]]);
    VLOG_USER_TEXT << "replacing pair (" << pair.first << ", " << pair.second << ") with "
                   << merged;
    const std::set<int>& at = positions[pair];
    round.assign(at.begin(), at.end());
    for (const int pos : round) {
      // A merge may chain into the next symbol when the merged id is the
      // pair's left id, as in the pass of ReplaceSymbolPair.
      while (alive[pos] && next[pos] >= 0 && id[pos] == pair.first &&
             id[next[pos]] == pair.second) {
        const int right = next[pos];
        remove(prev[pos]);
        remove(pos);
        remove(right);
        id[pos] = merged;
        alive[right] = false;
        next[pos] = next[right];
        if (next[pos] >= 0) prev[next[pos]] = pos;
        add(prev[pos]);
        add(pos);
      }
    }
  }
  int w = 0;
  for (int i = 0; i >= 0; i = next[i]) id[w++] = id[i];
  id.resize(w);
}

bool WordPieceModel::EncodeSingle(absl::string_view word, std::vector<std::string>* output,
                                  int max_symbols) const {
  CHECK(output != nullptr);
  std::vector<int> ids;
  if (!EncodeSingle(word, &ids, max_symbols)) return false;
  output->clear();
  if (ids.size() == 1 && ids[0] == kExceptionId) {
    output->emplace_back(word);
    return true;
  }
  output->reserve(ids.size());
  for (const int id : ids) {
    const auto it = symbolset_.find(id);
    // Loading refused every unit and merge without a symbol.
    CHECK(it != symbolset_.end()) << "symbolset_.count(symbol) > 0";
    output->push_back(it->second.first);
  }
  return true;
}

bool WordPieceModel::ReplaceSymbolPair(std::vector<int>* ids, const SymbolPair& pair) const {
  CHECK(ids != nullptr);
  const auto rule = symbolpairset_.find(pair);
  if (rule == symbolpairset_.end()) return false;
  return MergePass(ids, [&](const SymbolPair& p) { return p == pair ? &rule->second : nullptr; });
}

bool WordPieceModel::ReplaceSymbolPairs(std::vector<int>* ids,
                                        const absl::flat_hash_set<SymbolPair>& pairs) const {
  CHECK(ids != nullptr);
  return MergePass(ids, [&](const SymbolPair& p) -> const int32_t* {
    if (!pairs.contains(p)) return nullptr;
    const auto rule = symbolpairset_.find(p);
    return rule == symbolpairset_.end() ? nullptr : &rule->second;
  });
}

}  // namespace nlp
