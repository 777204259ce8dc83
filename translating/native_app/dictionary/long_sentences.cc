#include "translating/native_app/dictionary/long_sentences.h"

#include <glog/logging.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "absl/strings/ascii.h"
#include "translating/native_app/dictionary/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

bool IsBlank(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

// Letters, digits and every byte of a multi-byte character.
bool IsWordPartByte(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the character at `at` continues the one before it: a combining
// mark, a joiner or what follows a joiner.
bool ContinuesCharacter(absl::string_view text, size_t at) {
  if (at >= 3 && text.substr(at - 3, 3) == "\u200D") return true;
  if (static_cast<unsigned char>(text[at]) < 0x80) return false;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT_OR_FFFD(text.data(), i, static_cast<int32_t>(text.size()), c);
  const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// How good a cut before `at` is, from -2 (inside a character's bytes) and
// -1 (before a combining mark or a joined character) to 4, the best.
int CutScore(absl::string_view text, size_t at, bool in_span) {
  if (U8_IS_TRAIL(static_cast<unsigned char>(text[at]))) return -2;
  if (ContinuesCharacter(text, at)) return -1;
  const char before = text[at - 1];
  const char after = text[at];
  const bool blank = IsBlank(before) || IsBlank(after);
  if (in_span) {
    return blank || after == '<' || after == '&' || before == '>' || before == ';' ? 1 : 0;
  }
  if (blank) return 4;
  return IsWordPartByte(before) && IsWordPartByte(after) ? 2 : 3;
}

}  // namespace

std::vector<SentencePiece> CutLongSentence(absl::string_view sentence, size_t max_bytes) {
  CHECK(max_bytes >= 4) << "a piece holds a character of four bytes";
  if (sentence.size() <= max_bytes) return {{sentence, false}};
  std::vector<SentencePiece> pieces;
  bool after_space = false;
  size_t begin = 0;
  while (begin < sentence.size()) {
    if (sentence.size() - begin <= max_bytes) {
      pieces.push_back({sentence.substr(begin), after_space});
      break;
    }
    // The spans from `begin` on, over twice a piece's bytes: a span the
    // cut may fall into is seen whole where it is no longer than a piece.
    const absl::string_view ahead = sentence.substr(begin, 2 * max_bytes);
    const std::vector<ProtectedSpan> spans = FindProtectedSpans(ahead);
    // The spans that start before the cut.
    size_t span = static_cast<size_t>(
        std::upper_bound(spans.begin(), spans.end(), max_bytes,
                         [](size_t at, const ProtectedSpan& s) { return at <= s.begin; }) -
        spans.begin());
    size_t cut = max_bytes;
    int best = -3;
    for (size_t at = max_bytes; at > 0 && best < 4; --at) {
      while (span > 0 && spans[span - 1].begin >= at) --span;
      const bool in_span = span > 0 && spans[span - 1].end > at;
      const int score = CutScore(ahead, at, in_span);
      if (score > best) {
        best = score;
        cut = at;
      }
    }
    cut += begin;
    size_t end = cut;
    while (end > begin && IsBlank(sentence[end - 1])) --end;
    pieces.push_back({sentence.substr(begin, end - begin), after_space});
    begin = cut;
    while (begin < sentence.size() && IsBlank(sentence[begin])) ++begin;
    after_space = end < begin;
  }
  return pieces;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
