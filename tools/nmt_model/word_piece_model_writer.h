// Writes WordPiece models (nlp::WordPieceModelPB) for tests, fuzz seeds and
// benchmarks: by hand, unit by unit and merge by merge, or learnt from a
// word list.
#ifndef TOOLS_NMT_MODEL_WORD_PIECE_MODEL_WRITER_H_
#define TOOLS_NMT_MODEL_WORD_PIECE_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/tavik/nmt_decoder/word_piece_model.pb.h"

namespace tools {

class WordPieceModelWriter {
 public:
  // A model whose first two units are the word-start mark U+2581 (id 0)
  // and the unknown-character mark U+2585 (id 1), one unit per character.
  WordPieceModelWriter();

  // Adds a basic unit and its symbol under the next free id, or returns
  // the id the unit already has.
  int32_t AddUnit(absl::string_view text);
  // Adds the rule (left, right) -> a new symbol under the next free id
  // whose text is the two texts joined; returns that id. Later merges get
  // higher ids, so they apply after earlier ones.
  int32_t AddMerge(int32_t left, int32_t right);
  // The raw forms, for models with chosen ids and broken ones: a symbol
  // (only), a unit mapping to any id, a rule with any merged id.
  void SetSymbol(int32_t id, absl::string_view text, int64_t i64 = 0);
  void MapUnit(absl::string_view unit, int32_t id);
  void AddRule(int32_t left, int32_t right, int32_t merged);

  void AddException(absl::string_view word);
  void AddExceptionRegex(absl::string_view pattern);
  void SetUnitDelimiters(absl::string_view delimiters);

  // The id of a symbol text; -1 when there is none.
  int32_t IdOf(absl::string_view text) const;

  const nlp::WordPieceModelPB& pb() const { return pb_; }
  nlp::WordPieceModelPB* mutable_pb() { return &pb_; }
  // The message's bytes, map entries sorted by key.
  std::string Serialize() const;

 private:
  nlp::WordPieceModelPB pb_;
  int32_t next_id_ = 0;
  absl::flat_hash_map<std::string, int32_t> ids_;
};

// Learns a model from words (repeated words count as often as they occur):
// every character of the words is a unit, and then `num_merges` times the
// most frequent adjacent pair of symbols (the smallest pair of ids among
// equals) becomes a merge, counted within words marked with U+2581 in front
// as the tokenizer marks them. Stops early when no pair is left.
nlp::WordPieceModelPB LearnWordPieceModel(absl::Span<const std::string> words, int num_merges);

// A small model over lower-case ASCII letters: merges that make "▁the",
// "▁he", "ing", "▁a" and "er" among others, the exception word "N.Y." and
// the exception pattern "[0-9]+".
nlp::WordPieceModelPB SampleWordPieceModel();

}  // namespace tools

#endif  // TOOLS_NMT_MODEL_WORD_PIECE_MODEL_WRITER_H_
