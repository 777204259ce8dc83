// The id vocabulary of a WordPiece translation model (the neural
// translator's WordPiece processors and the first-generation decoder).
//
// File format (UTF-8 text): lines split at line feeds; empty lines are
// skipped and take no id. Each other line is trimmed of leading and
// trailing whitespace and split at its first TAB into the word and an
// optional decimal score (0 without one; spaces belong to the word). A
// word's id is its position among the non-empty lines; a word listed twice
// takes two ids and is looked up by the first. "<unk>", "<s>" and "</s>"
// must each occur exactly once.
//
// Unknown-class ids: the id of "<unk>" and of every word of the form one
// byte, "_<unk>_", one byte (ConvertToUnk), or longer with "_<unk>_" at
// bytes 1 to 7.
//
// The file comes from a download: Create refuses a file that breaks these
// rules as a whole, so no half-built vocabulary exists. A vocabulary is
// read-only and may be shared by threads.
#ifndef NLP_TAVIK_NMT_DECODER_VOCAB_H_
#define NLP_TAVIK_NMT_DECODER_VOCAB_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace vesk_nmt {

class Vocab {
 public:
  static constexpr char kUnk[] = "<unk>";
  static constexpr char kBos[] = "<s>";
  static constexpr char kEos[] = "</s>";

  // InvalidArgument naming the line (counted from 1 over all lines) for a
  // score that is not a number or a repeated reserved word, or naming the
  // missing reserved word.
  static absl::StatusOr<std::unique_ptr<Vocab>> Create(absl::string_view bytes);

  // Per word: its id; for a word without one, or whose id is "<unk>"'s, the
  // id of its ConvertToUnk form when the vocabulary has it, else unk_id().
  std::vector<int32_t> WordsToIds(absl::Span<const std::string> words) const;
  int32_t WordToId(absl::string_view word) const;
  // The word of an id; empty outside 0 .. size() - 1.
  std::string IdToWord(int32_t id) const;
  // The word's first byte, "_<unk>_" and its last byte; a one-byte word
  // gives that byte twice. Empty for an empty word.
  static std::string ConvertToUnk(absl::string_view word);

  bool IsUnknownId(int32_t id) const { return unk_ids_.contains(id); }
  int size() const { return static_cast<int>(words_.size()); }
  const std::vector<std::string>& words() const { return words_; }
  const std::vector<float>& scores() const { return scores_; }
  const absl::flat_hash_set<int32_t>& unk_ids() const { return unk_ids_; }
  int32_t unk_id() const { return unk_id_; }
  int32_t bos_id() const { return bos_id_; }
  int32_t eos_id() const { return eos_id_; }

 private:
  Vocab() = default;
  // Adds one non-empty line (`line_number` for messages).
  absl::Status ProcessLine(absl::string_view line, size_t line_number);

  std::vector<std::string> words_;
  std::vector<float> scores_;
  absl::flat_hash_map<std::string, int32_t> word_to_id_;
  absl::flat_hash_set<int32_t> unk_ids_;
  int32_t unk_id_ = -1;
  int32_t bos_id_ = -1;
  int32_t eos_id_ = -1;
};

}  // namespace vesk_nmt

#endif  // NLP_TAVIK_NMT_DECODER_VOCAB_H_
