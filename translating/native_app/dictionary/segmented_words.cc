#include "translating/native_app/dictionary/segmented_words.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "absl/strings/ascii.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictlookup.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// How far past the end of the piece before it a piece is looked for in the
// text: what lies between two pieces there is white space, or text the
// preprocessing wrote otherwise (a piece it normalized, a character it
// dropped).
constexpr size_t kSearchWindow = 256;

constexpr size_t kNotFound = absl::string_view::npos;

bool InUnsegmentedScript(absl::string_view piece) {
  if (piece.empty()) return false;
  const char* p = piece.data();
  const char* end = p + piece.size();
  while (p < end) {
    if (!IsUnsegmentedLanguageChar(NextUTF8Char(&p, end))) return false;
  }
  return true;
}

// Whether the piece at `at` of `text` is written right after a number's
// digit ("日北京" of "3月15日北京"): the segmenter, which sees the digits
// as no word of its script, may leave a counter or a date's unit ("日",
// "个", "일") joined to the word after it.
bool AfterNumber(absl::string_view text, size_t at) {
  return at > 0 && absl::ascii_isdigit(static_cast<unsigned char>(text[at - 1]));
}

// Whether `piece` holds more than one character.
bool HasSeveralCharacters(absl::string_view piece) {
  const char* p = piece.data();
  const char* end = p + piece.size();
  if (p < end) NextUTF8Char(&p, end);
  return p < end;
}

bool IsSourceWord(const MergedDictState& state, absl::string_view text) {
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  ConvertSourceToInternal(state, {text}, &texts, &numbers);
  return numbers[0] > 1;  // 1 is the reserved identity number
}

// A cut of a run's first characters, compared as the header says:
// characters outside dictionary words of two or more characters, then
// words, then words that are not the segmenter's pieces, fewer first.
struct Cost {
  size_t uncovered = std::numeric_limits<size_t>::max();
  size_t words = 0;
  size_t new_pieces = 0;
  bool operator<(const Cost& other) const {
    return std::tie(uncovered, words, new_pieces) <
           std::tie(other.uncovered, other.words, other.new_pieces);
  }
};

// The run `run` of `text` (byte offsets of its characters' starts and of
// its end in `offsets`; `piece_end[k]` the character index where the
// segmenter's piece starting at character k ends, 0 where none starts) cut
// as CutAtDictionaryWords says, appended to `out`.
void CutRun(const MergedDictState& state, absl::string_view run,
            const std::vector<size_t>& offsets, const std::vector<size_t>& piece_end,
            bool after_number, std::vector<std::string>* out) {
  const size_t n = offsets.size() - 1;  // characters
  std::vector<Cost> best(n + 1);
  std::vector<size_t> from(n + 1, 0);
  best[0].uncovered = 0;
  // Where the segmenter's piece that holds each character ends.
  std::vector<size_t> rest_end(n, n);
  for (size_t k = 0, end = n; k < n; ++k) {
    if (piece_end[k] != 0) end = piece_end[k];
    rest_end[k] = end;
  }
  auto relax = [&](size_t start, size_t end, bool word) {
    Cost cost = best[start];
    // A run after a number's digit starts with its counter or unit, a word
    // of one character ("日" of "日上海").
    const bool covered = word && (end - start > 1 || (after_number && start == 0));
    cost.uncovered += covered ? 0 : end - start;
    ++cost.words;
    cost.new_pieces += piece_end[start] == end ? 0 : 1;
    if (cost < best[end]) {
      best[end] = cost;
      from[end] = start;
    }
  };
  for (size_t start = 0; start < n; ++start) {
    auto text_of = [&](size_t end) {
      return run.substr(offsets[start], offsets[end] - offsets[start]);
    };
    const size_t last = std::min(n, start + kMaxDictionaryWordCharacters);
    for (size_t end = start + 1; end <= last; ++end) {
      const bool word = IsSourceWord(state, text_of(end));
      // Every single character, word of the dictionary and piece.
      if (word || end == start + 1 || piece_end[start] == end) relax(start, end, word);
    }
    // A longer piece.
    if (piece_end[start] > last) {
      relax(start, piece_end[start], IsSourceWord(state, text_of(piece_end[start])));
    }
    // The rest of a piece after the dictionary words cut from its start: a
    // word the dictionary lacks stays whole ("上海" of "日上海"). Only a
    // rest as long as a dictionary word is looked up, so that a long piece
    // costs no more than its length times that.
    if (piece_end[start] == 0 && rest_end[start] > start + 1) {
      relax(start, rest_end[start],
            rest_end[start] - start <= kMaxDictionaryWordCharacters &&
                IsSourceWord(state, text_of(rest_end[start])));
    }
  }
  std::vector<size_t> ends;
  for (size_t end = n; end > 0; end = from[end]) ends.push_back(end);
  size_t start = 0;
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    out->emplace_back(run.substr(offsets[start], offsets[*it] - offsets[start]));
    start = *it;
  }
}

}  // namespace

absl::optional<std::vector<std::string>> CutAtDictionaryWords(
    const MergedDictState& state, absl::string_view text,
    const std::vector<absl::string_view>& words) {
  // Where each piece of such a script starts in the text, and whether two
  // of them make a run.
  std::vector<size_t> starts(words.size(), kNotFound);
  bool runs = false;
  size_t cursor = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const absl::string_view window =
        text.substr(cursor, std::min(text.size() - cursor, words[i].size() + kSearchWindow));
    const size_t at = window.find(words[i]);
    if (at == kNotFound) continue;
    cursor += at + words[i].size();
    if (!InUnsegmentedScript(words[i])) continue;
    starts[i] = cursor - words[i].size();
    runs = runs ||
           (i > 0 && starts[i - 1] != kNotFound &&
            starts[i - 1] + words[i - 1].size() == starts[i]) ||
           (AfterNumber(text, starts[i]) && HasSeveralCharacters(words[i]));
  }
  if (!runs) return absl::nullopt;

  std::vector<std::string> cut;
  for (size_t i = 0; i < words.size();) {
    if (starts[i] == kNotFound) {
      cut.emplace_back(words[i++]);
      continue;
    }
    // The run of pieces i..j-1.
    size_t j = i + 1;
    while (j < words.size() && starts[j] != kNotFound &&
           starts[j - 1] + words[j - 1].size() == starts[j]) {
      ++j;
    }
    if (j == i + 1 && !(AfterNumber(text, starts[i]) && HasSeveralCharacters(words[i]))) {
      cut.emplace_back(words[i++]);  // a piece on its own
      continue;
    }
    // Its characters and where its pieces end.
    std::vector<size_t> offsets;
    std::vector<size_t> piece_end;
    for (size_t k = i; k < j; ++k) {
      const size_t first = offsets.size();
      const char* p = text.data() + starts[k];
      const char* end = p + words[k].size();
      while (p < end) {
        offsets.push_back(static_cast<size_t>(p - text.data()) - starts[i]);
        NextUTF8Char(&p, end);
      }
      piece_end.resize(offsets.size(), 0);
      piece_end[first] = offsets.size();
    }
    offsets.push_back(starts[j - 1] + words[j - 1].size() - starts[i]);
    piece_end.push_back(0);
    CutRun(state, text.substr(starts[i], offsets.back()), offsets, piece_end,
           AfterNumber(text, starts[i]), &cut);
    i = j;
  }
  if (cut.size() == words.size() && std::equal(cut.begin(), cut.end(), words.begin())) {
    return absl::nullopt;
  }
  return cut;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
