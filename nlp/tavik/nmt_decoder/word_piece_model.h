// A WordPiece subword model: encodes one word at a time by cutting it into
// basic units, mapping them to symbol ids and then merging adjacent symbols
// by the model's rules, always applying the rule whose merged symbol has
// the lowest id, until no rule applies. Exception words, and words that
// fully match an exception pattern, are not cut: their id form is the
// single id -1 and their string form the word itself.
//
// The model is built from the bytes of a WordPieceModelPB, which come from a
// download. Loading refuses (returns false, logging why) every model that
// encoding could not use safely: bytes that do not parse, a repeated merge
// pair or exception word, an empty exception word, an id of a unit or a
// merge without a symbol text, the symbol id -1 (reserved for exception
// words) and a pattern that does not compile. A refused load leaves the
// model as it was.
//
// Loading must finish before encoding; the encoding operations only read
// the model and may run on several threads at once. Null out-lists and a
// negative `max_symbols` are programming errors.
#ifndef NLP_TAVIK_NMT_DECODER_WORD_PIECE_MODEL_H_
#define NLP_TAVIK_NMT_DECODER_WORD_PIECE_MODEL_H_

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "nlp/tavik/nmt_decoder/word_piece_model.pb.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace nlp {

class WordPieceModel {
 public:
  // The id form of an exception word.
  static constexpr int kExceptionId = -1;
  // Longer words are not encoded (text lengths are counted in int).
  static constexpr size_t kMaxWordBytes = 1 << 30;
  // Words of at most this many units rescan their pairs after each merge
  // round; longer ones keep them indexed (same result).
  static constexpr int kRescanUnits = 32;

  using SymbolPair = std::pair<int32_t, int32_t>;

  WordPieceModel();
  ~WordPieceModel();
  WordPieceModel(const WordPieceModel&) = delete;
  WordPieceModel& operator=(const WordPieceModel&) = delete;

  // Parses the serialized message and builds the model from it.
  bool LoadFromPbStr(absl::string_view model_pb_str);
  // Replaces every table with the message's content.
  bool InitFromPb(const WordPieceModelPB& model);
  // Replaces the exception patterns; false, keeping the old ones, when one
  // of them does not compile.
  bool SetRegexExceptions(const std::vector<std::string>& patterns);

  // The texts (or texts and numbers) of all symbols, in no particular
  // order; false for an empty symbol table.
  bool GetSymbolVec(std::vector<std::string>* symbolvec) const;
  bool GetSymbolVec(std::vector<std::pair<std::string, int64_t>>* symbolvec) const;

  // True for an exception word or a full match of an exception pattern.
  bool IsMatchingAnyExceptions(absl::string_view word) const;

  // The word's basic units: the pieces between delimiter bytes (empty ones
  // dropped), or, without delimiters, each character of the word read as
  // UTF-8 (bytes that are not interchange-valid read as one space each).
  // None for a word longer than kMaxWordBytes.
  void GetBasicStrings(absl::string_view word, std::vector<std::string>* s) const;

  // The basic units' ids, or the single id -1 for an exception word. False
  // when a unit has no id (the ids before it stay in the output) or the
  // word has no unit at all.
  bool EncodeSingleBasic(absl::string_view word, std::vector<int>* output) const;

  // The merged symbol ids. With a positive `max_symbols` only merges whose
  // merged id is below it apply; 0 lets every rule apply.
  bool EncodeSingle(absl::string_view word, std::vector<int>* output, int max_symbols) const;
  // The merged symbols' texts, or the word itself for an exception word.
  // On failure the output is left as it was.
  bool EncodeSingle(absl::string_view word, std::vector<std::string>* output,
                    int max_symbols) const;

  // Merges, in one pass from the left, the occurrences of the pair (or of
  // any pair of the set): a merged id is compared with the next id in the
  // same pass. False, with the ids unchanged, when nothing merged.
  bool ReplaceSymbolPair(std::vector<int>* ids, const SymbolPair& pair) const;
  bool ReplaceSymbolPairs(std::vector<int>* ids, const absl::flat_hash_set<SymbolPair>& pairs) const;

  const std::string& unit_delimiters() const { return unit_delimiters_; }

 private:
  // Applies the merge rules to basic unit ids (see EncodeSingle).
  void MergeSymbols(std::vector<int>* ids, int max_symbols) const;
  // Calls `visit` with each basic unit of the word, in order.
  template <typename Visit>
  void ForEachBasicUnit(absl::string_view word, Visit visit) const;

  int32_t int_value_ = 0;
  absl::flat_hash_map<std::string, int32_t> string2symbol_;
  absl::flat_hash_map<int32_t, std::pair<std::string, int64_t>> symbolset_;
  absl::flat_hash_map<SymbolPair, int32_t> symbolpairset_;
  std::string unit_delimiters_;
  std::bitset<256> is_delimiter_;
  std::set<std::string, std::less<>> exceptions_;
  std::vector<std::string> exception_regexes_;
  std::vector<std::unique_ptr<re2::RE2>> compiled_exception_regexes_;
};

}  // namespace nlp

#endif  // NLP_TAVIK_NMT_DECODER_WORD_PIECE_MODEL_H_
