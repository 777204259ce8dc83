#include "translating/native_app/dictionary/text_rules/text_sentences.h"

#include <algorithm>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "i18n/languages/language_util.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translating/native_app/dictionary/text_rules/long_sentences.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

bool IsSpaceByte(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

bool IsBlockTagSpan(absl::string_view text, const ProtectedSpan& span) {
  return span.kind == SpanKind::kMarkup &&
         IsBlockTag(text.substr(span.begin, span.end - span.begin));
}

// Whether a space or a tab stands at `at`.
bool BlankAt(absl::string_view text, size_t at) {
  return at < text.size() && (text[at] == ' ' || text[at] == '\t');
}

// Where the block of `text` that starts at or after `at` ends: at a line
// break, a tab, a run of two spaces or more (between a table's cells or a
// help text's columns) or a block tag (IsBlockTag), outside the spans. The
// spans from `*span` on start at or after `at`; *span moves past those the
// block holds.
size_t BlockEnd(absl::string_view text, const std::vector<ProtectedSpan>& spans, size_t at,
                size_t* span) {
  while (at < text.size()) {
    if (*span < spans.size() && spans[*span].begin == at) {
      if (IsBlockTagSpan(text, spans[*span])) return at;
      at = spans[(*span)++].end;
      continue;
    }
    const char c = text[at];
    if (c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' ||
        (c == ' ' && at + 1 < text.size() && IsSpaceByte(text[at + 1]))) {
      return at;
    }
    ++at;
  }
  return at;
}

// Whether `span` of `text` is an emphasis mark: a run of '*', '_' or '~'
// that the span finder took as one ("**", "_", "~~").
bool IsEmphasisMark(absl::string_view text, const ProtectedSpan& span) {
  if (span.kind != SpanKind::kMarkup || span.end == span.begin) return false;
  return text.substr(span.begin, span.end - span.begin).find_first_not_of("*_~") ==
         absl::string_view::npos;
}

// Emphasis marks around whole sentences ("**Fontconfig is a library. It
// is designed to find fonts.**") stand between them and the text beside
// them, as written: an opening mark that starts a sentence and the next
// mark of the same signs (the one that closes it, on the same line), where
// that ends a sentence, the same or a later one. Each sentence inside is
// then translated as a sentence of its own, its first word a sentence's,
// and the marks come back around their translations, where one sentence
// holding the opening mark and another the closing one would have them
// translated as words. `spans` are the text's, in order.
void SetEmphasisApart(absl::string_view text, const std::vector<ProtectedSpan>& spans,
                      std::vector<absl::string_view>* sentences) {
  // The next emphasis mark of the same signs after each one (npos: none),
  // found in one pass from the end.
  std::vector<size_t> next_same(spans.size(), absl::string_view::npos);
  absl::flat_hash_map<absl::string_view, size_t> later;
  for (size_t i = spans.size(); i-- > 0;) {
    if (!IsEmphasisMark(text, spans[i])) continue;
    const absl::string_view mark = text.substr(spans[i].begin, spans[i].end - spans[i].begin);
    const auto [found, inserted] = later.try_emplace(mark, i);
    if (!inserted) {
      next_same[i] = found->second;
      found->second = i;
    }
  }
  const auto offset = [&text](const char* at) { return static_cast<size_t>(at - text.data()); };
  size_t span = 0;
  for (size_t k = 0; k < sentences->size(); ++k) {
    const size_t begin = offset((*sentences)[k].data());
    while (span < spans.size() && spans[span].begin < begin) ++span;
    if (span == spans.size() || spans[span].begin != begin || !IsEmphasisMark(text, spans[span]) ||
        next_same[span] == absl::string_view::npos) {
      continue;
    }
    const ProtectedSpan& closing = spans[next_same[span]];
    // The sentence the closing mark ends, if any, found by halves: a
    // closing mark far away must not make each opening mark before it
    // read every sentence between.
    const size_t last = static_cast<size_t>(
        std::lower_bound(sentences->begin() + k, sentences->end(), closing.end,
                         [&offset](absl::string_view sentence, size_t end) {
                           return offset(sentence.data() + sentence.size()) < end;
                         }) -
        sentences->begin());
    if (last == sentences->size() ||
        offset((*sentences)[last].data() + (*sentences)[last].size()) != closing.end) {
      continue;
    }
    // The span finder wants no white space inside the marks, so that a
    // sentence's text stands against them.
    const size_t opening_length = spans[span].end - spans[span].begin;
    const size_t closing_length = closing.end - closing.begin;
    if (last == k) {
      if ((*sentences)[k].size() <= opening_length + closing_length) continue;
      (*sentences)[k] = (*sentences)[k].substr(
          opening_length, (*sentences)[k].size() - opening_length - closing_length);
      continue;
    }
    if ((*sentences)[k].size() <= opening_length || (*sentences)[last].size() <= closing_length) {
      continue;
    }
    (*sentences)[k].remove_prefix(opening_length);
    (*sentences)[last].remove_suffix(closing_length);
    k = last;
  }
}

}  // namespace

size_t LineMarkLength(absl::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  for (absl::string_view bullet : {"*", "-", "+", "\u2022", "\u2023", "\u25E6"}) {
    if (text.compare(at, bullet.size(), bullet) == 0 && BlankAt(text, at + bullet.size())) {
      return bullet.size() + 1;
    }
  }
  size_t end = at;
  switch (text[at]) {
    case '#':
      while (end < text.size() && text[end] == '#' && end - at < 7) ++end;
      return end - at <= 6 && BlankAt(text, end) ? end + 1 - at : 0;
    case '>':
      return BlankAt(text, at + 1) ? 2 : 1;
    case '[':
      if (text.size() - at >= 3 && text[at + 2] == ']' &&
          (text[at + 1] == ' ' || text[at + 1] == 'x' || text[at + 1] == 'X') &&
          BlankAt(text, at + 3)) {
        return 4;
      }
      return 0;
    default:
      while (end < text.size() && absl::ascii_isdigit(static_cast<unsigned char>(text[end])) &&
             end - at < 10) {
        ++end;
      }
      if (end == at || end - at > 9 || end >= text.size() ||
          (text[end] != '.' && text[end] != ')') || !BlankAt(text, end + 1)) {
        return 0;
      }
      return end + 2 - at;
  }
}

void TextSentences::AppendJoined(absl::Span<const std::string> translations, size_t begin,
                                 std::string* out) const {
  for (size_t k = 0; k < translations.size(); ++k) {
    out->append(joints[begin + k]);
    out->append(translations[k]);
  }
  if (begin + translations.size() == sentences.size()) out->append(joints.back());
}

void TextSentences::CutLongSentences(absl::string_view language) {
  std::vector<absl::string_view> cut;
  std::vector<std::string> cut_joints;
  for (size_t k = 0; k < sentences.size(); ++k) {
    const size_t first = cut.size();
    for (const SentencePiece& piece :
         CutLongSentence(sentences[k], kMaxSentenceBytes, language)) {
      cut_joints.push_back(cut.size() == first ? std::move(joints[k])
                           : piece.after_space  ? std::string(" ")
                                                : std::string());
      cut.push_back(piece.text);
    }
  }
  cut_joints.push_back(std::move(joints.back()));
  sentences = std::move(cut);
  joints = std::move(cut_joints);
}

TextSentences SplitTextIntoSentences(absl::string_view text,
                                     i18n::languages::Language language,
                                     bool split_sentences) {
  TextSentences out;
  if (!split_sentences) {
    out.sentences.push_back(text);
    out.joints.assign(2, std::string());
    out.CutLongSentences(i18n::languages::LanguageCode(language));
    return out;
  }
  const std::vector<ProtectedSpan> spans = FindProtectedSpans(text);
  size_t span = 0;
  std::vector<absl::string_view> block_sentences;
  for (size_t at = 0; at < text.size();) {
    // Separators between blocks.
    if (span < spans.size() && spans[span].begin == at && IsBlockTagSpan(text, spans[span])) {
      at = spans[span++].end;
      continue;
    }
    if (IsSpaceByte(text[at])) {
      ++at;
      continue;
    }
    // Code that starts a block and ends its line (a fenced or an indented
    // block of code, a line of code) stands between sentences: what makes it
    // code (the blank line before an indented block) may lie outside any
    // sentence of it.
    if (span < spans.size() && spans[span].begin == at && spans[span].kind == SpanKind::kCode) {
      size_t after = spans[span].end;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      if (after == text.size() || text[after] == '\n' || text[after] == '\r') {
        at = spans[span++].end;
        continue;
      }
    }
    // A line mark stands before its sentence; the spans inside it (the
    // number of "1. ") go with it, but a span that runs on past it (a
    // block of code whose line starts so) is no mark's.
    if (const size_t mark = LineMarkLength(text, at); mark > 0) {
      size_t inside = span;
      while (inside < spans.size() && spans[inside].end <= at + mark) ++inside;
      if (inside == spans.size() || spans[inside].begin >= at + mark) {
        span = inside;
        at += mark;
        continue;
      }
    }
    size_t inside = span;
    const size_t end = BlockEnd(text, spans, at, &span);
    translate::sentence_splitter::SentenceSplitter::BreakTextWithStringPiece(
        text.substr(at, end - at), language, &block_sentences);
    const size_t block_first = out.sentences.size();
    for (absl::string_view sentence : block_sentences) {
      if (out.sentences.size() > block_first) {
        // A sentence that ends inside a span of the block runs on to the
        // end of the next.
        absl::string_view& last = out.sentences.back();
        const size_t last_end = static_cast<size_t>(last.data() + last.size() - text.data());
        while (inside < span && spans[inside].end <= last_end) ++inside;
        if (inside < span && spans[inside].begin < last_end) {
          last = absl::string_view(last.data(), sentence.data() + sentence.size() - last.data());
          continue;
        }
      }
      out.sentences.push_back(sentence);
    }
    at = end;
  }
  if (out.sentences.empty()) {
    const bool blank = std::all_of(text.begin(), text.end(), IsSpaceByte);
    out.joints.emplace_back(blank ? absl::string_view() : text);
    return out;
  }
  SetEmphasisApart(text, spans, &out.sentences);
  const char* done = text.data();
  for (absl::string_view sentence : out.sentences) {
    const absl::string_view between(done, sentence.data() - done);
    out.joints.emplace_back(between.empty() && done != text.data() ? absl::string_view(" ")
                                                                   : between);
    done = sentence.data() + sentence.size();
  }
  out.joints.emplace_back(done, text.data() + text.size() - done);
  out.CutLongSentences(i18n::languages::LanguageCode(language));
  return out;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
