/*
 * Parses vocabulary text into parallel word and score lists, where a word's index is its id, plus
 * a hash map for the way back. Create feeds the lines to ProcessLine in file order, which fixes
 * the ids, and then checks that the reserved words turned up. Lookups only read these tables; a
 * word that is not found falls back to a class built from its first and last byte, then to the
 * general unknown id.
 */
#include "nlp/tavik/nmt_decoder/vocab.h"

#include <limits>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace vesk_nmt {
namespace {

constexpr absl::string_view kUnkInfix = "_<unk>_";

// A refusal names the broken rule, then what was found.
absl::Status InvalidVocabulary(absl::string_view condition, absl::string_view detail) {
  return absl::InvalidArgumentError(
      absl::StrCat("Invalid vocabulary: ", condition, " (", detail, ")"));
}

}  // namespace

// Before C++17, static constexpr arrays need these definitions when they are used by reference or
// address; from C++17 on they are redundant but allowed.
constexpr char Vocab::kUnk[];
constexpr char Vocab::kBos[];
constexpr char Vocab::kEos[];

absl::StatusOr<std::unique_ptr<Vocab>> Vocab::Create(absl::string_view bytes) {
  std::unique_ptr<Vocab> vocab(new Vocab);
  size_t line_number = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // A last line without a line feed is still read; start then moves past the end and stops the
    // loop.
    if (end == absl::string_view::npos) end = bytes.size();
    ++line_number;
    // Only zero-length lines are skipped. A line of blanks goes on to ProcessLine, becomes an
    // empty word and takes an id.
    if (end > start) {
      absl::Status status = vocab->ProcessLine(bytes.substr(start, end - start), line_number);
      if (!status.ok()) return status;
    }
    start = end + 1;
  }
  const struct {
    int32_t id;
    const char* word;
    const char* condition;
  } reserved[] = {{vocab->unk_id_, kUnk, "-1 != unk_id_"},
                  {vocab->bos_id_, kBos, "-1 != bos_id_"},
                  {vocab->eos_id_, kEos, "-1 != eos_id_"}};
  for (const auto& r : reserved) {
    // An id still at -1 means no line held that word.
    if (r.id == -1) {
      return InvalidVocabulary(r.condition, absl::StrCat("no line \"", r.word, "\""));
    }
  }
  return vocab;
}

absl::Status Vocab::ProcessLine(absl::string_view line, size_t line_number) {
  // Keeps every id, and the count returned by size(), within 32 bits.
  if (words_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return absl::InvalidArgumentError("Vocabulary with too many words");
  }
  const int32_t id = static_cast<int32_t>(words_.size());
  line = absl::StripAsciiWhitespace(line);
  const size_t tab = line.find('\t');
  // Without a tab, find gives npos and substr takes the whole line.
  const absl::string_view word = line.substr(0, tab);
  float score = 0.0f;
  if (tab != absl::string_view::npos) {
    const absl::string_view score_text = line.substr(tab + 1);
    if (!score_text.empty() && !absl::SimpleAtof(score_text, &score)) {
      return InvalidVocabulary("strings::safe_strtof(item.second, &prior)",
                               absl::StrCat("line ", line_number, ": the score is not a number"));
    }
  }
  int32_t* reserved = nullptr;
  const char* condition = nullptr;
  if (word == kUnk) {
    reserved = &unk_id_;
    condition = "-1 == unk_id_";
  } else if (word == kBos) {
    reserved = &bos_id_;
    condition = "-1 == bos_id_";
  } else if (word == kEos) {
    reserved = &eos_id_;
    condition = "-1 == eos_id_";
  }
  if (reserved != nullptr) {
    // Reserved words must be unique, unlike ordinary ones, which may repeat.
    if (*reserved != -1) {
      return InvalidVocabulary(
          condition, absl::StrCat("line ", line_number, ": \"", word, "\" occurs again"));
    }
    *reserved = id;
  }
  words_.emplace_back(word);
  scores_.push_back(score);
  // emplace leaves an existing entry alone, so a repeated word keeps its first id for lookups
  // while the later id still maps back to the word.
  word_to_id_.emplace(word, id);
  // More than 8 bytes means at least 1 + 7 + 1, as in "x_<unk>_y".
  if (word == kUnk || (word.size() > 8 && word.substr(1, kUnkInfix.size()) == kUnkInfix)) {
    unk_ids_.insert(id);
  }
  return absl::OkStatus();
}

int32_t Vocab::WordToId(absl::string_view word) const {
  const auto it = word_to_id_.find(word);
  // A hit on the general unknown id does not end the search, so "<unk>" itself also tries its
  // class form first.
  if (it != word_to_id_.end() && it->second != unk_id_) return it->second;
  if (word.empty()) return unk_id_;
  const auto unk = word_to_id_.find(ConvertToUnk(word));
  return unk != word_to_id_.end() ? unk->second : unk_id_;
}

std::vector<int32_t> Vocab::WordsToIds(absl::Span<const std::string> words) const {
  std::vector<int32_t> ids;
  ids.reserve(words.size());
  for (const std::string& word : words) ids.push_back(WordToId(word));
  return ids;
}

std::string Vocab::IdToWord(int32_t id) const {
  if (id < 0 || id >= size()) return std::string();
  return words_[id];
}

// For example, "hello" gives "h_<unk>_o" and "a" gives "a_<unk>_a".
std::string Vocab::ConvertToUnk(absl::string_view word) {
  if (word.empty()) return std::string();
  return absl::StrCat(word.substr(0, 1), kUnkInfix, word.substr(word.size() - 1));
}

}  // namespace vesk_nmt
