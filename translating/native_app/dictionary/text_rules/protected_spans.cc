#include "translating/native_app/dictionary/text_rules/protected_spans.h"

#include <glog/logging.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/optional.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "nlp/preproc/upp2/utilities.h"
#include "translating/native_app/dictionary/text_rules/code_points.h"
#include "translating/native_app/dictionary/text_rules/language_scripts.h"
#include "translating/native_app/dictionary/text_rules/names.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using nlp::universal_preprocessor::UniversalPreprocessor2;
using nlp::universal_preprocessor::UPP2Utilities;

// Longer texts are left as they are (ICU's UTF-8 macros count in int32_t).
constexpr size_t kMaxScannedBytes = size_t{1} << 30;
// The tokenizer's URL test refuses longer texts.
constexpr size_t kMaxUrlBytes = 2048;
// The longest character reference: "&#x", a name of 32 characters, ";".
constexpr size_t kMaxReferenceBytes = 36;
// Longer digit strings inside a placeholder are not one of ours.
constexpr size_t kMaxPlaceholderDigits = 6;

bool IsSpace(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c);
}

// A decimal digit; ASCII without a look-up.
bool IsDigit(UChar32 c) { return c < 0x80 ? c >= '0' && c <= '9' : u_isdigit(c); }

bool IsAsciiSpace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

// An ASCII letter, digit or '_': a code point of its own that IsWordChar
// takes.
bool IsAsciiWordByte(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The start of a word: nothing of a word stands before it.
bool IsWordStart(absl::string_view text, size_t at) {
  const UChar32 c = CodePointBefore(text, at);
  return c < 0 || !IsWordChar(c);
}

// Where a URL, an address or a path may begin: after white space, an
// opening bracket or quote, or a tag's closing '>'.
bool IsTokenStart(absl::string_view text, size_t at) {
  const UChar32 c = CodePointBefore(text, at);
  if (c < 0 || IsSpace(c)) return true;
  // ASCII's opening brackets are its only start punctuation, and it has no
  // initial punctuation.
  if (c < 0x80) {
    return c == '(' || c == '[' || c == '{' || c == '"' || c == '\'' || c == '<' || c == '>';
  }
  const int8_t type = u_charType(c);
  return type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION || c == '"' || c == '\'' ||
         c == '<' || c == '>' || c == 0xA1 || c == 0xBF;  // '¡', '¿'
}

// Where a token's text may end as a URL, an address or a path: `end` (the
// end of the token, up to white space) without the punctuation that may
// follow a URL in prose.
size_t CoreEnd(absl::string_view text, size_t begin, size_t end) {
  const absl::string_view trailing(UniversalPreprocessor2::kSymbolsTrailingURL);
  while (end > begin && trailing.find(text[end - 1]) != absl::string_view::npos) --end;
  return end;
}

// The last of '/', '\\', '.' and '@' (which each of a URL, an address and a
// path needs) from `begin` to `end`, or npos.
size_t LastUrlSign(absl::string_view text, size_t begin, size_t end) {
  for (size_t i = end; i > begin; --i) {
    const char c = text[i - 1];
    if (c == '/' || c == '\\' || c == '.' || c == '@') return i - 1;
  }
  return absl::string_view::npos;
}

// "<i>", "</i>", "<br/>", "<a href=\"x\">": a name of ASCII letters and
// digits that starts with a letter, then white space and attributes, "/" or
// the closing '>' (no '<' in between).
size_t MatchTag(absl::string_view text, size_t at, absl::string_view) {
  if (text[at] != '<') return 0;
  size_t i = at + 1;
  if (i < text.size() && text[i] == '/') ++i;
  if (i >= text.size() || !absl::ascii_isalpha(static_cast<unsigned char>(text[i]))) return 0;
  while (i < text.size() && absl::ascii_isalnum(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size()) return 0;
  if (text[i] != '>' && text[i] != '/' &&
      !absl::ascii_isspace(static_cast<unsigned char>(text[i]))) {
    return 0;
  }
  const size_t close = text.find_first_of("<>", i);
  if (close == absl::string_view::npos || text[close] != '>') return 0;
  return close + 1 - at;
}

// "&amp;", "&#233;", "&#xE9;".
size_t MatchCharacterReference(absl::string_view text, size_t at, absl::string_view) {
  if (text[at] != '&') return 0;
  size_t i = at + 1;
  size_t first = i;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    first = i;
    while (i < text.size() && (hex ? absl::ascii_isxdigit(static_cast<unsigned char>(text[i]))
                                   : absl::ascii_isdigit(static_cast<unsigned char>(text[i])))) {
      ++i;
    }
  } else {
    if (i >= text.size() || !absl::ascii_isalpha(static_cast<unsigned char>(text[i]))) return 0;
    while (i < text.size() && absl::ascii_isalnum(static_cast<unsigned char>(text[i]))) ++i;
  }
  if (i == first || i - first > 32 || i >= text.size() || text[i] != ';') return 0;
  return i + 1 - at;
}

// Whether the character reference `reference` ("&eacute;", "&#233;")
// stands for a letter or a digit.
bool IsLetterReference(absl::string_view reference) {
  const absl::string_view name = reference.substr(1, reference.size() - 2);
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    uint32_t value = 0;
    for (char c : name.substr(hex ? 2 : 1)) {
      const int digit = absl::ascii_isdigit(static_cast<unsigned char>(c))
                            ? c - '0'
                            : absl::ascii_tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      if (value > 0x10FFFF) return false;
    }
    return IsWordChar(static_cast<UChar32>(value));
  }
  static const auto* const ligatures = new absl::flat_hash_set<absl::string_view>{
      "szlig", "aelig", "AElig", "oelig", "OElig", "eth", "ETH", "thorn", "THORN"};
  if (ligatures->contains(name)) return true;
  for (absl::string_view accent : {"acute", "grave", "uml", "circ", "tilde", "cedil", "ring",
                                   "slash", "caron", "breve", "macr", "ogon", "dot"}) {
    if (name.size() == accent.size() + 1 && absl::EndsWith(name, accent)) return true;
  }
  return false;
}

// Words joined by character references, with the references: a reference
// that stands for a letter or a digit ("caf&eacute;", "&Eacute;cole") and an
// ampersand between two words ("AT&amp;T", "Tom&amp;Jerry"). A word with such
// a reference is no word a path knows; other references ("&quot;",
// "&nbsp;") stand apart from the words beside them.
size_t MatchJoinedReference(absl::string_view text, size_t at, absl::string_view) {
  if (text[at] != '&' && !IsWordStart(text, at)) return 0;
  size_t i = at;
  int references = 0;
  int words = 0;
  bool word_before = false;
  while (i < text.size()) {
    size_t next;
    if (IsWordChar(CodePointAt(text, i, &next))) {
      while (next < text.size()) {
        size_t after;
        if (!IsWordChar(CodePointAt(text, next, &after))) break;
        next = after;
      }
      i = next;
      word_before = true;
      ++words;
      continue;
    }
    const size_t length = MatchCharacterReference(text, i, {});
    if (length == 0) break;
    const absl::string_view reference = text.substr(i, length);
    size_t unused;
    const bool word_after =
        i + length < text.size() && IsWordChar(CodePointAt(text, i + length, &unused));
    const bool joins = IsLetterReference(reference)
                           ? word_before || word_after
                           : (reference == "&amp;" || reference == "&#38;") && word_before &&
                                 word_after;
    if (!joins) break;
    ++references;
    i += length;
    word_before = false;
  }
  return references > 0 && words > 0 ? i - at : 0;
}

// The elements whose text is code, not prose: their text passes as it is.
bool IsCodeElement(absl::string_view name) {
  static const auto* const names = new absl::flat_hash_set<std::string>{
      "code", "script", "style", "pre", "kbd", "samp", "tt"};
  return names->contains(absl::AsciiStrToLower(name));
}

// The name of the tag at `at` (MatchTag matched there), without "/".
absl::string_view TagName(absl::string_view text, size_t at) {
  size_t begin = at + 1;
  if (begin < text.size() && text[begin] == '/') ++begin;
  size_t end = begin;
  while (end < text.size() && absl::ascii_isalnum(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(begin, end - begin);
}

// The elements that make a block of their own: a paragraph, a heading, a
// list item, a table's row or cell, a line break, ... Text on either side
// of one of their tags belongs to different sentences.
bool IsBlockElement(absl::string_view name) {
  static const auto* const names = new absl::flat_hash_set<std::string>{
      "address", "article", "aside", "blockquote", "body", "br", "caption", "dd", "div", "dl",
      "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
      "h6", "head", "header", "hr", "html", "legend", "li", "main", "nav", "ol", "option", "p",
      "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr", "ul"};
  return names->contains(absl::AsciiStrToLower(name));
}

// "<!-- x -->" at `at`: its length, or 0. `no_end_from` is where a search
// for an end found none before: nothing after it has one either.
size_t MatchComment(absl::string_view text, size_t at, size_t* no_end_from) {
  if (text[at] != '<' || text.compare(at, 4, "<!--") != 0 || at >= *no_end_from) return 0;
  const size_t end = text.find("-->", at + 4);
  if (end == absl::string_view::npos) {
    *no_end_from = at;
    return 0;
  }
  return end + 3 - at;
}

// What is no whole comment at `at`: a comment's start without its end
// ("<!--") or an end without its start ("-->"), with the hyphens written
// against it ("<!---", "--->"): its length, or 0. It is kept as written (a
// path reads its hyphens as a dash), and whole: a translation that wrote a
// hyphen against it shows another mark than the sentence's.
size_t MatchCommentMark(absl::string_view text, size_t at) {
  size_t end = at;
  if (text[at] == '<') {
    if (text.compare(at, 4, "<!--") != 0) return 0;
    for (end = at + 4; end < text.size() && text[end] == '-';) ++end;
    return end - at;
  }
  // From the run's first hyphen only: the work stays linear in a run of
  // hyphens.
  if (text[at] != '-' || (at > 0 && text[at - 1] == '-')) return 0;
  while (end < text.size() && text[end] == '-') ++end;
  return end - at >= 2 && end < text.size() && text[end] == '>' ? end + 1 - at : 0;
}

// Whether `inside`, the text between two backquotes, is rather prose
// quoted the old way, from a backquote to an apostrophe ("`quoted' and
// `this'"): it starts or ends with white space, and its first apostrophe
// (at `quote`; npos: none) closes a word (a letter or a digit before it,
// none after it).
bool IsQuotedProse(absl::string_view inside, size_t quote) {
  if (!IsAsciiSpace(inside.front()) && !IsAsciiSpace(inside.back())) return false;
  if (quote == absl::string_view::npos || quote == 0) return false;
  return IsAsciiWordByte(inside[quote - 1]) &&
         (quote + 1 == inside.size() || !IsAsciiWordByte(inside[quote + 1]));
}

// Text in backquotes ("`i`", "``a ` b``", "`the house `"): a run of
// backquotes, text on the same line, whatever spaces it holds, and the
// first run of as many after it; not prose quoted from a backquote to an
// apostrophe (IsQuotedProse) nor white space alone.
//
// One per text, asked at increasing positions. It reads a line's runs once,
// from the first it is asked about to the end of the line, and gives each
// the next run of as many on the line; and it keeps the text's next
// apostrophe. So no part of a line is read again from each run: a line of
// runs of many lengths ("`a ``b ```c ...", none closed) was searched to
// its end from every run.
class CodeSpans {
 public:
  explicit CodeSpans(absl::string_view text) : text_(text) {}

  // The text in backquotes at `at`: its length, or 0.
  size_t Match(size_t at) {
    if (text_[at] != '`' || (at > 0 && text_[at - 1] == '`')) return 0;
    if (runs_.empty() || at > line_end_) ReadLine(at);
    while (run_ < runs_.size() && runs_[run_].start < at) ++run_;
    if (run_ == runs_.size() || runs_[run_].start != at) return 0;
    const Run& run = runs_[run_];
    if (run.next == absl::string_view::npos) return 0;
    const size_t begin = at + run.length;
    const absl::string_view inside = text_.substr(begin, run.next - begin);
    if (std::all_of(inside.begin(), inside.end(), IsAsciiSpace)) return 0;
    // The first apostrophe from `begin` on, found again only once passed.
    if (!quote_found_ || (quote_ != absl::string_view::npos && quote_ < begin)) {
      quote_ = text_.find('\'', begin);
      quote_found_ = true;
    }
    const size_t quote =
        quote_ != absl::string_view::npos && quote_ < run.next ? quote_ - begin
                                                               : absl::string_view::npos;
    if (IsQuotedProse(inside, quote)) return 0;
    return run.next + run.length - at;
  }

 private:
  struct Run {
    size_t start;
    size_t length;
    // Where the next run of as many starts on the line (npos: none).
    size_t next;
  };

  // The runs from `at` to the end of its line.
  void ReadLine(size_t at) {
    runs_.clear();
    run_ = 0;
    for (size_t i = at;;) {
      i = text_.find_first_of("`\n\r", i);
      if (i == absl::string_view::npos || text_[i] != '`') {
        line_end_ = i == absl::string_view::npos ? text_.size() : i;
        break;
      }
      size_t length = 0;
      while (i + length < text_.size() && text_[i + length] == '`') ++length;
      runs_.push_back({i, length, absl::string_view::npos});
      i += length;
    }
    // From the last run back: the nearest later run of each length.
    absl::flat_hash_map<size_t, size_t> later;
    for (size_t k = runs_.size(); k-- > 0;) {
      const auto [it, first] = later.try_emplace(runs_[k].length, k);
      if (!first) {
        runs_[k].next = runs_[it->second].start;
        it->second = k;
      }
    }
  }

  absl::string_view text_;
  std::vector<Run> runs_;
  // The end of the line of `runs_`, and the first run not yet asked about.
  size_t line_end_ = 0;
  size_t run_ = 0;
  size_t quote_ = absl::string_view::npos;
  bool quote_found_ = false;
};

// The end of the line that `at` is on: its line break, or the end of the
// text.
size_t LineEnd(absl::string_view text, size_t at) {
  const size_t end = text.find_first_of("\n\r", at);
  return end == absl::string_view::npos ? text.size() : end;
}

// The start of the line after the one `at` is on, or the end of the text.
size_t NextLine(absl::string_view text, size_t at) {
  size_t end = LineEnd(text, at);
  if (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  return end;
}

// The columns of the indentation of the line that starts at `line` (a tab
// to the next multiple of four), and where its text starts.
size_t Indentation(absl::string_view text, size_t line, size_t* text_start) {
  size_t columns = 0;
  size_t at = line;
  for (; at < text.size() && (text[at] == ' ' || text[at] == '\t'); ++at) {
    columns = text[at] == '\t' ? columns / 4 * 4 + 4 : columns + 1;
  }
  *text_start = at;
  return columns;
}

// Whether the line that starts at `line` holds white space alone.
bool IsBlankLine(absl::string_view text, size_t line) {
  size_t start;
  Indentation(text, line, &start);
  return start >= text.size() || text[start] == '\n' || text[start] == '\r';
}

// Whether `at` is the first character of its line after up to
// `max_indentation` spaces; `line` is set to the line's start.
bool StartsLine(absl::string_view text, size_t at, size_t max_indentation, size_t* line) {
  size_t i = at;
  while (i > 0 && text[i - 1] == ' ' && at - i < max_indentation) --i;
  *line = i;
  return i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r';
}

// The run of `sign` that starts the line at `line` (after up to three
// spaces) when white space alone follows it on the line: its length, else
// 0; `start` is set to where the run starts.
size_t FenceRun(absl::string_view text, size_t line, char sign, size_t* start) {
  if (Indentation(text, line, start) > 3) return 0;
  size_t run = 0;
  while (*start + run < text.size() && text[*start + run] == sign) ++run;
  const size_t end = LineEnd(text, *start);
  const absl::string_view rest = text.substr(*start + run, end - *start - run);
  return std::all_of(rest.begin(), rest.end(), IsAsciiSpace) ? run : 0;
}

// The lines of a text that can close a fenced block of code of one sign
// (runs of three signs or more, alone on their line), in the text's order,
// with the longest run from each on. Made once per text and sign, in one
// pass, so that a fence finds its closing line without searching the rest
// of the text again: a text of fences that nothing closes ("~~~~ a" line
// after line) was searched to its end from every line.
class ClosingFences {
 public:
  ClosingFences(absl::string_view text, char sign) {
    for (size_t line = 0; line < text.size(); line = NextLine(text, line)) {
      size_t start;
      const size_t run = FenceRun(text, line, sign, &start);
      if (run >= 3) lines_.push_back({start, run, 0});
    }
    size_t longest = 0;
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
      longest = std::max(longest, line->run);
      line->longest_from = longest;
    }
  }

  // The first line from `from` on whose run is `fence` signs or more: the
  // end of that run, or 0 when there is none.
  size_t CloseFrom(size_t from, size_t fence) const {
    auto line = std::lower_bound(lines_.begin(), lines_.end(), from,
                                 [](const Line& l, size_t at) { return l.start < at; });
    if (line == lines_.end() || line->longest_from < fence) return 0;
    while (line->run < fence) ++line;
    return line->start + line->run;
  }

 private:
  struct Line {
    size_t start;
    size_t run;
    size_t longest_from;
  };
  std::vector<Line> lines_;
};

// A fenced block of code at `at`: a line that starts (after up to three
// spaces) with three backquotes or tildes or more, and the lines after it up
// to one of as many of the same sign or more, alone on its line. A
// backquoted fence's line holds no other backquote. A fence without its
// closing one is none: a line of signs alone stays in the text.
// `closing(sign)` gives the text's closing lines of that sign.
template <typename Closing>
size_t MatchFencedCode(absl::string_view text, size_t at, const Closing& closing) {
  const char sign = text[at];
  size_t line;
  if ((sign != '`' && sign != '~') || !StartsLine(text, at, 3, &line)) return 0;
  size_t fence = 0;
  while (at + fence < text.size() && text[at + fence] == sign) ++fence;
  if (fence < 3) return 0;
  const size_t line_end = LineEnd(text, at);
  if (sign == '`' && text.substr(at + fence, line_end - at - fence).find('`') !=
                         absl::string_view::npos) {
    return 0;
  }
  const size_t end = closing(sign).CloseFrom(NextLine(text, at), fence);
  return end > 0 ? end - at : 0;
}

// Whether the line that starts at `line` is a list item: its text starts
// with a bullet or an item's number and white space after it.
bool IsListItemLine(absl::string_view text, size_t line) {
  size_t at;
  Indentation(text, line, &at);
  if (at + 1 >= text.size()) return false;
  if ((text[at] == '*' || text[at] == '-' || text[at] == '+') &&
      (text[at + 1] == ' ' || text[at + 1] == '\t')) {
    return true;
  }
  size_t end = at;
  while (end < text.size() && absl::ascii_isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return end > at && end + 1 < text.size() && (text[end] == '.' || text[end] == ')') &&
         (text[end + 1] == ' ' || text[end + 1] == '\t');
}

// Whether `block`, a block of indented lines, reads as prose, not code: four
// tokens in five or more (between white space) are words (letters, with a
// hyphen or an apostrophe inside, or digits alone), with prose's punctuation
// about them (quotes, brackets, a comma, a colon, a sentence's end), and a
// sentence ends in it: a word that ends with '.', '!' or '?' after two more
// words. Plain text indents its paragraphs ("    This program converts
// images to text."); "ls -l", "make all", "x = f(y);" or "Usage: prog
// [options] FILE" are code.
bool ReadsAsProse(absl::string_view block) {
  // Quotes and brackets before a word; those and punctuation after it.
  const auto opening = [](UChar32 c) {
    return c == '"' || c == '\'' || c == '(' || c == '[' || c == '{' || c == 0x201C ||
           c == 0x2018 || c == 0xAB || c == 0xBF || c == 0xA1;  // “ ‘ « ¿ ¡
  };
  const auto closing = [](UChar32 c) {
    return c == '"' || c == '\'' || c == ')' || c == ']' || c == '}' || c == ',' || c == ';' ||
           c == ':' || c == '.' || c == '!' || c == '?' || c == 0x201D || c == 0x2019 ||
           c == 0xBB || c == 0x2026;  // ” ’ » …
  };
  size_t tokens = 0;
  size_t words = 0;
  // The words since the last that was no word or ended a sentence.
  size_t run = 0;
  bool sentence = false;
  for (absl::string_view token : absl::StrSplit(block, absl::ByAnyChar(" \t\n\r\f\v"),
                                                absl::SkipEmpty())) {
    ++tokens;
    size_t begin = 0;
    size_t end = token.size();
    for (size_t next; begin < end && opening(CodePointAt(token, begin, &next));) begin = next;
    while (end > begin && closing(CodePointBefore(token, end))) {
      U8_BACK_1(reinterpret_cast<const uint8_t*>(token.data()), 0, end);
    }
    const absl::string_view core = token.substr(begin, end - begin);
    bool letters = false;
    bool digits = false;
    bool other = core.empty();
    for (size_t i = 0; i < core.size() && !other;) {
      const size_t index = i;
      const UChar32 c = CodePointAt(core, index, &i);
      if (u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) {
        letters = true;
      } else if (IsDigit(c)) {
        digits = true;
      } else {
        // A hyphen or an apostrophe between letters ("one-by-one", "don't").
        other = !((c == '-' || c == '\'' || c == 0x2019) && index > 0 && i < core.size());
      }
    }
    if (other || letters == digits) {
      run = 0;
      continue;
    }
    ++words;
    ++run;
    const absl::string_view after = token.substr(end);
    if (letters && (after.find_first_of(".!?") != absl::string_view::npos ||
                    absl::StrContains(after, "\u2026"))) {
      sentence = sentence || run >= 3;
      run = 0;
    }
  }
  return sentence && words * 5 >= tokens * 4;
}

// Whether `text` is written in Markdown: a line of it is a fence (three
// backquotes or tildes or more) or a heading ("# ", "## ", ...), or it holds
// a code span ("`x`" on one line), strong emphasis ("**x**", "__x__") or a
// link ("[x](y)").
bool IsMarkdown(absl::string_view text) {
  if (absl::StrContains(text, "](")) return true;
  for (size_t line = 0; line < text.size(); line = NextLine(text, line)) {
    size_t start;
    if (Indentation(text, line, &start) <= 3 && start < text.size()) {
      size_t run = 0;
      while (start + run < text.size() && text[start + run] == text[start]) ++run;
      if ((text[start] == '`' || text[start] == '~') && run >= 3) return true;
      if (text[start] == '#' && run <= 6 && start + run < text.size() &&
          (text[start + run] == ' ' || text[start + run] == '\t')) {
        return true;
      }
    }
    const absl::string_view rest = text.substr(start, LineEnd(text, start) - start);
    const size_t tick = rest.find('`');
    if (tick != absl::string_view::npos) {
      const size_t inside = rest.find_first_not_of('`', tick);
      if (inside != absl::string_view::npos && rest.find('`', inside) != absl::string_view::npos) {
        return true;
      }
    }
    for (absl::string_view strong : {"**", "__"}) {
      const size_t open = rest.find(strong);
      if (open != absl::string_view::npos &&
          rest.find(strong, open + strong.size() + 1) != absl::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

// An indented block of code at `at`, the first character of a line indented
// by four columns or more: a blank line before it, and before that a line of
// text neither indented so nor a list item's (whose text goes on indented);
// from there over the lines indented so, and blank lines between them. A
// block that reads as prose (ReadsAsProse) is an indented paragraph of
// plain text unless the text is written in Markdown (`in_markdown()`).
template <typename InMarkdown>
size_t MatchIndentedCode(absl::string_view text, size_t at, const InMarkdown& in_markdown) {
  if (IsAsciiSpace(text[at])) return 0;
  size_t line = at;
  while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t')) --line;
  if (line == 0 || (text[line - 1] != '\n' && text[line - 1] != '\r')) return 0;
  size_t start;
  if (Indentation(text, line, &start) < 4) return 0;
  // Back over the blank lines before it to a line of text.
  size_t before = line;
  bool blank = false;
  while (true) {
    if (before == 0) return 0;
    size_t previous = before - 1;
    if (text[previous] == '\n' && previous > 0 && text[previous - 1] == '\r') --previous;
    while (previous > 0 && text[previous - 1] != '\n' && text[previous - 1] != '\r') {
      --previous;
    }
    before = previous;
    if (!IsBlankLine(text, before)) break;
    blank = true;
  }
  if (!blank || Indentation(text, before, &start) >= 4 || IsListItemLine(text, before)) return 0;
  size_t end = LineEnd(text, at);
  for (size_t next = NextLine(text, at); next < text.size(); next = NextLine(text, next)) {
    if (IsBlankLine(text, next)) continue;
    if (Indentation(text, next, &start) < 4) break;
    end = LineEnd(text, next);
  }
  while (end > at && IsAsciiSpace(text[end - 1])) --end;
  if (ReadsAsProse(text.substr(at, end - at)) && !in_markdown()) return 0;
  return end - at;
}

// A scheme ("http", "file", ...) followed by "://" and something more.
bool HasScheme(absl::string_view token) {
  const size_t colon = token.find("://");
  if (colon == absl::string_view::npos || colon == 0 || colon + 3 >= token.size()) return false;
  if (!absl::ascii_isalpha(static_cast<unsigned char>(token[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (!absl::ascii_isalnum(c) && c != '+' && c != '.' && c != '-') return false;
  }
  return true;
}

// An e-mail address, as the tokenizer recognises one.
size_t MatchEmail(absl::string_view, size_t, absl::string_view candidate) {
  if (!absl::StrContains(candidate, '@') || !absl::StrContains(candidate, '.') ||
      HasScheme(candidate) || !UPP2Utilities::IsValidAddress(candidate)) {
    return 0;
  }
  return candidate.size();
}

// A URL, as the tokenizer recognises one, or any "scheme://..." text.
size_t MatchUrl(absl::string_view, size_t, absl::string_view candidate) {
  if (candidate.empty()) return 0;
  if (!HasScheme(candidate) &&
      !(absl::StrContains(candidate, '.') && UPP2Utilities::IsValidUrl(candidate))) {
    return 0;
  }
  return candidate.size();
}

// An absolute path ("/etc/hosts", "~/notes", "./run", "C:\Windows"), or a
// relative one that ends in a file name with an extension ("src/main.cc").
// "and/or" or "km/h" are words.
bool IsPath(absl::string_view t) {
  if (t.size() < 2) return false;
  if (t[0] == '/') return t[1] != '/';
  for (absl::string_view prefix : {"~/", "./", "../", "\\\\"}) {
    if (absl::StartsWith(t, prefix)) return t.size() > prefix.size();
  }
  if (t.size() > 3 && absl::ascii_isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':' &&
      (t[2] == '\\' || t[2] == '/')) {
    return true;
  }
  // A host name before the first slash makes it a URL.
  if (absl::StrContains(t, "://") || absl::StrContains(t.substr(0, t.find('/')), '.')) return false;
  const size_t slash = t.find_last_of('/');
  if (slash == absl::string_view::npos || slash == 0) return false;
  const absl::string_view name = t.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == absl::string_view::npos || dot == 0) return false;
  const absl::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 5) return false;
  bool letter = false;
  for (char c : extension) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c))) return false;
    letter = letter || absl::ascii_isalpha(static_cast<unsigned char>(c));
  }
  return letter;
}

size_t MatchPath(absl::string_view, size_t, absl::string_view candidate) {
  return IsPath(candidate) ? candidate.size() : 0;
}

// Where a file's name that starts at `at` ends: characters of words, '-',
// '+' and '.', less the '.', '-' and '+' that end them (a sentence's full
// stop).
size_t FileNameEnd(absl::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size()) {
    size_t next;
    const UChar32 c = CodePointAt(text, end, &next);
    if (!IsWordChar(c) && c != '-' && c != '+' && c != '.') break;
    end = next;
  }
  while (end > at && (text[end - 1] == '.' || text[end - 1] == '-' || text[end - 1] == '+')) {
    --end;
  }
  return end;
}

// A file's name with an extension ("notes.txt", "setup.py", "README.md",
// "archive.tar.gz"), wherever a word may start (in a list of values too:
// "notes.txt,12"): characters of words, '-', '+' and '.' from a word's
// start, then a '.' and an extension of one to five ASCII letters and
// digits, with a letter, all small or all capitals (a single capital is
// none: "Ph.D"). The name before it holds a letter and is no abbreviation
// of single letters ("e.g.", "i.e.", "U.S."); nothing of a path, an
// address or a link stands against it.
size_t MatchFileName(absl::string_view text, size_t at, absl::string_view) {
  if (!IsWordStart(text, at)) return 0;
  const UChar32 before = CodePointBefore(text, at);
  if (before == '.' || before == '/' || before == '\\' || before == '@' || before == '-' ||
      before == '+') {
    return 0;
  }
  const size_t end = FileNameEnd(text, at);
  if (end < text.size() && (text[end] == '/' || text[end] == '\\' || text[end] == '@' ||
                            text.compare(end, 3, "://") == 0)) {
    return 0;
  }
  const absl::string_view name = text.substr(at, end - at);
  const size_t dot = name.rfind('.');
  if (dot == absl::string_view::npos || dot == 0) return 0;
  const absl::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 5) return 0;
  int small = 0;
  int capitals = 0;
  for (char c : extension) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c))) return 0;
    small += absl::ascii_islower(static_cast<unsigned char>(c)) ? 1 : 0;
    capitals += absl::ascii_isupper(static_cast<unsigned char>(c)) ? 1 : 0;
  }
  if ((small > 0) == (capitals > 0) || (capitals == 1 && extension.size() == 1)) return 0;
  bool letter = false;
  bool longer_part = false;
  for (absl::string_view part : absl::StrSplit(name.substr(0, dot), '.')) {
    size_t characters = 0;
    for (size_t i = 0; i < part.size();) {
      const bool is_letter = u_isalpha(CodePointAt(part, i, &i));
      letter = letter || is_letter;
      ++characters;
    }
    longer_part = longer_part || characters > 1;
  }
  return letter && (longer_part || extension.size() > 1) ? name.size() : 0;
}

// A shared library's name with its version ("libc.so.6", "libz.so.1.2.13",
// "ld-linux.so.2"), wherever a file name may start: a name with a letter
// (characters of words, '-', '+' and '.'), then ".so" and one group of ASCII
// digits after a '.' or more, with nothing of a word, a path or an address
// against it. No other rule takes it whole: its version is no extension
// (MatchFileName), and the number rule takes its digits alone, so that a
// translation that broke the name ("libc..6") kept every span.
size_t MatchVersionedLibrary(absl::string_view text, size_t at, absl::string_view) {
  if (!IsWordStart(text, at)) return 0;
  const UChar32 before = CodePointBefore(text, at);
  if (before == '.' || before == '@' || before == '-' || before == '+') return 0;
  const size_t end = FileNameEnd(text, at);
  if (end < text.size() && (text[end] == '/' || text[end] == '\\' || text[end] == '@')) return 0;
  // Back over the version's groups of digits to ".so".
  size_t version = end;
  int groups = 0;
  while (true) {
    size_t digits = version;
    while (digits > at && absl::ascii_isdigit(static_cast<unsigned char>(text[digits - 1]))) {
      --digits;
    }
    if (digits == version || digits == at || text[digits - 1] != '.') break;
    version = digits - 1;
    ++groups;
  }
  constexpr absl::string_view kSuffix = ".so";
  if (groups == 0 || version - at <= kSuffix.size() ||
      text.substr(version - kSuffix.size(), kSuffix.size()) != kSuffix) {
    return 0;
  }
  for (size_t i = at; i < version - kSuffix.size();) {
    if (u_isalpha(CodePointAt(text, i, &i))) return end - at;
  }
  return 0;
}

bool IsEmojiExtender(UChar32 c) {
  return c == 0xFE0E || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F) ||
         u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER);
}

// A keycap ("1", U+FE0F, U+20E3), a flag (two regional indicators), or
// pictographs joined by U+200D, each with its modifiers, variation
// selectors and tags.
size_t MatchEmoji(absl::string_view text, size_t at, absl::string_view) {
  size_t i;
  const UChar32 first = CodePointAt(text, at, &i);
  if (first < 0x80) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(first)) && first != '#' && first != '*') {
      return 0;
    }
    size_t next = i;
    UChar32 c = i < text.size() ? CodePointAt(text, i, &next) : U_SENTINEL;
    if (c == 0xFE0F) {
      i = next;
      c = i < text.size() ? CodePointAt(text, i, &next) : U_SENTINEL;
    }
    return c == 0x20E3 ? next - at : 0;
  }
  if (u_hasBinaryProperty(first, UCHAR_REGIONAL_INDICATOR)) {
    size_t next;
    if (i < text.size() &&
        u_hasBinaryProperty(CodePointAt(text, i, &next), UCHAR_REGIONAL_INDICATOR)) {
      return next - at;
    }
    return 0;
  }
  if (!u_hasBinaryProperty(first, UCHAR_EXTENDED_PICTOGRAPHIC)) return 0;
  while (i < text.size()) {
    size_t next;
    const UChar32 c = CodePointAt(text, i, &next);
    if (IsEmojiExtender(c)) {
      i = next;
      continue;
    }
    size_t after;
    if (c == 0x200D && next < text.size() &&
        u_hasBinaryProperty(CodePointAt(text, next, &after), UCHAR_EXTENDED_PICTOGRAPHIC)) {
      i = after;
      continue;
    }
    break;
  }
  return i - at;
}

// Characters that join digit groups: "1,234.5", "14:35:00", "2024-03-15",
// "1/2", "1'000", "1 000" (no-break and thin spaces).
bool IsDigitGroupSeparator(UChar32 c) {
  if (c < 0x80)
    return absl::string_view(".,:/-'").find(static_cast<char>(c)) != absl::string_view::npos;
  return c == 0xA0 || c == 0x2009 || c == 0x202F || c == 0x2019;
}

// Whether `c` is a letter of a script written without spaces between words
// (Han, kana, Thai, ...) or a Hangul syllable, which Korean writes against
// the number it counts ("3곡"): a word of the sentence of its own beside a
// number ("北京15学校", "3月15日"), never a part of it.
bool StandsApartFromNumbers(UChar32 c) {
  if (c < 0x80) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  return U_SUCCESS(status) && (script == USCRIPT_HANGUL || uscript_breaksBetweenLetters(script));
}

// A character of a number's word (IsWordChar but StandsApartFromNumbers).
bool IsNumberWordChar(UChar32 c) { return IsWordChar(c) && !StandsApartFromNumbers(c); }

// Digit groups joined by their separators, with the letters written against
// them: "1234567890", "3.14", "14:35:00", "1st", "10km", and a word that
// one or two letters start ("x86-64", "v2.0.1", "mp3"). A longer word before
// the digits is a word of its own ("FILE" of "FILE1", "string" of "string2"),
// which a path may translate, and so are the letters of the scripts that
// stand apart from numbers on either side (StandsApartFromNumbers).
size_t MatchNumber(absl::string_view text, size_t at, absl::string_view) {
  size_t i = at;
  size_t next;
  UChar32 c = CodePointAt(text, i, &next);
  if (!IsDigit(c)) {
    const UChar32 before = CodePointBefore(text, at);
    if (before >= 0 && IsNumberWordChar(before)) return 0;
    for (int letters = 0; IsNumberWordChar(c) && !IsDigit(c); ++letters) {
      if (letters == 2 || next >= text.size()) return 0;
      i = next;
      c = CodePointAt(text, i, &next);
    }
    if (!IsDigit(c)) return 0;
  }
  bool last_is_digit = true;
  for (i = next; i < text.size();) {
    c = CodePointAt(text, i, &next);
    if (IsNumberWordChar(c)) {
      last_is_digit = IsDigit(c);
      i = next;
      continue;
    }
    size_t after;
    if (last_is_digit && IsDigitGroupSeparator(c) && next < text.size() &&
        IsDigit(CodePointAt(text, next, &after))) {
      i = next;
      continue;
    }
    break;
  }
  return i - at;
}

// The end of the name from `begin` to `end`, with the number that its last
// digits start when that number goes on past it ("AbAb4.56", "IPv4.1"):
// read without names, the text has a number there ("4.56"), which would
// cut through the name, and a translation that holds the name again would
// show a span the sentence lacks.
size_t WithItsNumber(absl::string_view text, size_t begin, size_t end) {
  size_t digits = end;
  while (digits > begin && IsDigit(CodePointBefore(text, digits))) {
    U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, digits);
  }
  if (digits == end) return end;
  return std::max(end, digits + MatchNumber(text, digits, {}));
}

// A mark in brackets: one to four capital letters between round brackets,
// with no letter or digit after them ("Java(TM)", "Debian(R)", "(C) 2005",
// "(SM)"), and the marks of the trademark and the copyright in small letters
// ("(tm)", "(r)", "(c)"). The brackets go with the letters: a translation
// keeps the mark whole, never the letters without a bracket.
size_t MatchMark(absl::string_view text, size_t at, absl::string_view) {
  if (text[at] != '(') return 0;
  // Four letters take 16 bytes at most.
  const size_t found = text.substr(at + 1, 17).find(')');
  if (found == absl::string_view::npos || found == 0) return 0;
  const size_t close = at + 1 + found;
  size_t after = close + 1;
  if (after < text.size() && IsWordChar(CodePointAt(text, after, &after))) return 0;
  const absl::string_view inside = text.substr(at + 1, close - at - 1);
  if (inside == "tm" || inside == "r" || inside == "c") return close + 1 - at;
  int letters = 0;
  for (size_t i = 0; i < inside.size();) {
    const UChar32 c = CodePointAt(inside, i, &i);
    if (!(u_isupper(c) || u_istitle(c))) return 0;
    ++letters;
  }
  return letters <= 4 ? close + 1 - at : 0;
}

// The rules tried at each position after those that keep a state across
// the text (code elements, comments, emphasis, fenced and indented code,
// code spans: FindProtectedSpans), in this order; the first that matches
// takes its text. Each gets the text, the position and what a URL, an
// address or a path there could be (`candidate_at` in FindProtectedSpans).
struct Rule {
  SpanKind kind;
  size_t (*match)(absl::string_view text, size_t at, absl::string_view candidate);
};

constexpr Rule kRules[] = {
    {SpanKind::kMarkup, MatchTag},    {SpanKind::kMarkup, MatchJoinedReference},
    {SpanKind::kMarkup, MatchCharacterReference},
    {SpanKind::kPath, MatchVersionedLibrary},
    {SpanKind::kPath, MatchPath},     {SpanKind::kEmail, MatchEmail},
    {SpanKind::kUrl, MatchUrl},       {SpanKind::kPath, MatchFileName},
    {SpanKind::kEmoji, MatchEmoji},
    {SpanKind::kNumber, MatchNumber},  {SpanKind::kMark, MatchMark},
};

// -------------------------------------------------- placeholders, sentences
// "[k]" at `open` (spaces allowed inside the brackets, as a tokenizer may
// put them): its number and the position after it.
bool ParsePlaceholder(absl::string_view text, size_t open, size_t* number, size_t* end) {
  size_t i = open + 1;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t digits = i;
  size_t value = 0;
  while (i < text.size() && absl::ascii_isdigit(static_cast<unsigned char>(text[i])) &&
         i - digits < kMaxPlaceholderDigits) {
    value = value * 10 + static_cast<size_t>(text[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || text[i] != ']') return false;
  *number = value;
  *end = i + 1;
  return true;
}

// The start of the placeholder that ends at `at` ("[12]", "[ 3 ]"), or
// npos. It looks back no farther than a placeholder reaches.
size_t PlaceholderEndingAt(absl::string_view text, size_t at) {
  if (at == 0 || text[at - 1] != ']') return absl::string_view::npos;
  size_t open = at - 1;
  while (open > 0 && text[open - 1] == ' ') --open;
  const size_t digits_end = open;
  while (open > 0 && absl::ascii_isdigit(static_cast<unsigned char>(text[open - 1])) &&
         digits_end - open < kMaxPlaceholderDigits) {
    --open;
  }
  if (open == digits_end) return absl::string_view::npos;
  while (open > 0 && text[open - 1] == ' ') --open;
  if (open == 0 || text[open - 1] != '[') return absl::string_view::npos;
  size_t number;
  size_t end;
  return ParsePlaceholder(text, open - 1, &number, &end) && end == at ? open - 1
                                                                       : absl::string_view::npos;
}

// The start of the comment that ends at `at` ("<!-- x -->") with no '<'
// inside it, or npos. It looks back no farther than such a comment may
// start: to its '<', and never past an earlier "-->" (which would end it).
size_t CommentEndingAt(absl::string_view text, size_t at) {
  if (at < 7 || text.compare(at - 3, 3, "-->") != 0) return absl::string_view::npos;
  // The comment's start lies after any "-->" that starts before at - 3, or
  // at most three bytes into one ("<!-->...").
  size_t floor = 0;
  for (size_t i = at - 3; i > floor;) {
    --i;
    if (text[i] == '<') {
      size_t no_end = text.size();
      return MatchComment(text, i, &no_end) == at - i ? i : absl::string_view::npos;
    }
    if (floor == 0 && text.compare(i, 3, "-->") == 0) floor = i >= 3 ? i - 3 : 0;
  }
  return absl::string_view::npos;
}

// Whether the word at `at` starts a sentence: before it, back to the start
// of the text, to a sentence's end (".", "!", "?", ":", ";", "…") or to an
// opening typographic quotation mark ("“", "«"), stand
// only white space, opening brackets and quotes, list marks, tags and the
// placeholders of masked runs ("[1]Warning" of "<b>Warning").
bool StartsSentence(absl::string_view text, size_t at) {
  while (at > 0) {
    const UChar32 c = CodePointBefore(text, at);
    // A line, a table's cell and a block element (a list item, a
    // paragraph) start anew.
    if (c == '\n' || c == '\r' || c == '\t') return true;
    if (c == '>') {
      // A tag holds no '<' or '>' but its own.
      const size_t open = at >= 2 ? text.find_last_of("<>", at - 2) : absl::string_view::npos;
      if (open != absl::string_view::npos && text[open] == '<' &&
          MatchTag(text, open, {}) == at - open) {
        if (IsBlockElement(TagName(text, open))) return true;
        at = open;
        continue;
      }
      const size_t comment = CommentEndingAt(text, at);
      if (comment != absl::string_view::npos) {
        at = comment;
        continue;
      }
    }
    if (c == ';') {
      // A character reference stands for a character of the text: "&quot;"
      // for a quote, "&nbsp;" for a space; "Tom &amp; Jerry" names both.
      // A reference's name has at most 32 characters ("&#x" and ";" besides).
      const size_t from = at > kMaxReferenceBytes ? at - kMaxReferenceBytes : 0;
      const size_t amp = text.substr(from, at - from).rfind('&');
      if (amp != absl::string_view::npos &&
          MatchCharacterReference(text, from + amp, {}) == at - from - amp) {
        at = from + amp;
        continue;
      }
    }
    if (c == ']') {
      const size_t open = PlaceholderEndingAt(text, at);
      if (open != absl::string_view::npos) {
        at = open;
        continue;
      }
    }
    const int8_t type = u_charType(c);
    if (c == '.' || c == '!' || c == '?' || c == ':' || c == ';' || c == 0x2026) return true;
    // A quotation in typographic quotes starts a sentence of its own, a
    // title ("see “The kernel message”"); straight quotes mostly hold a
    // literal string, a field's or a file's name ("the "Release" file").
    if (type == U_INITIAL_PUNCTUATION) return true;
    if (!IsSpace(c) && type != U_START_PUNCTUATION && type != U_INITIAL_PUNCTUATION &&
        type != U_DASH_PUNCTUATION && c != '"' && c != '\'' && c != '*' && c != 0x2022 &&
        c != 0xA1 && c != 0xBF) {
      return false;
    }
    U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, at);
  }
  return true;
}

}  // namespace

bool IsBlockTag(absl::string_view tag) {
  return !tag.empty() && MatchTag(tag, 0, {}) == tag.size() && IsBlockElement(TagName(tag, 0));
}

std::string LowerCase(absl::string_view word, const icu::Locale& locale) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())))
      .toLower(locale)
      .toUTF8String(out);
  return out;
}

std::vector<ProtectedSpan> FindProtectedSpans(absl::string_view text,
                                              absl::string_view language,
                                              const CommonWordTest& is_common_word,
                                              bool* written_in_capitals) {
  std::vector<ProtectedSpan> spans;
  if (written_in_capitals != nullptr) *written_in_capitals = false;
  if (text.size() > kMaxScannedBytes) return spans;
  const bool title = !language.empty() && IsTitle(text);
  const std::vector<UScriptCode>& scripts = ScriptsOf(language);
  // The names of capitals alone, by their index in `spans`, and where the
  // common words in capitals start.
  std::vector<size_t> capitals;
  std::vector<size_t> common_capitals;
  // The code elements whose end tag a search from the position given found
  // none: later start tags of theirs look for none again.
  absl::flat_hash_map<std::string, size_t> without_end_tag;
  size_t comments_without_end = text.size();
  // An element of code ("<code>i</code>", a script, a style sheet) at `at`,
  // from its start tag to its end tag: its length, or 0.
  auto match_code_element = [&](size_t at) -> size_t {
    if (text[at] != '<') return 0;
    const size_t tag = MatchTag(text, at, {});
    if (tag == 0 || text[at + 1] == '/' || text[at + tag - 2] == '/') return 0;
    const absl::string_view name = TagName(text, at);
    if (!IsCodeElement(name)) return 0;
    const std::string key = absl::AsciiStrToLower(name);
    const auto searched = without_end_tag.find(key);
    if (searched != without_end_tag.end() && searched->second <= at) return 0;
    for (size_t close = text.find("</", at + tag); close != absl::string_view::npos;
         close = text.find("</", close + 2)) {
      const size_t end_tag = MatchTag(text, close, {});
      if (end_tag > 0 && absl::EqualsIgnoreCase(TagName(text, close), name)) {
        return close + end_tag - at;
      }
    }
    without_end_tag[key] = at;
    return 0;
  };
  // The lines that close fenced code, for each sign, made at its first
  // fence.
  absl::optional<ClosingFences> backquote_fences;
  absl::optional<ClosingFences> tilde_fences;
  const auto closing_fences = [&](char sign) -> const ClosingFences& {
    absl::optional<ClosingFences>& fences = sign == '`' ? backquote_fences : tilde_fences;
    if (!fences.has_value()) fences.emplace(text, sign);
    return *fences;
  };
  CodeSpans code_spans(text);
  // Whether the text is written in Markdown, found when first asked.
  absl::optional<bool> markdown;
  const auto in_markdown = [&]() {
    if (!markdown.has_value()) markdown = IsMarkdown(text);
    return *markdown;
  };
  // Emphasis marks: a run of one to three '*' or '_', or "~~", that opens
  // (no white space after it, nothing of a word before it) and a run of the
  // same that closes it later on the same line (no white space before it,
  // nothing of a word after it): "**Warning:**", "*this*", "~~old~~". The
  // marks are spans, the text between them is translated. An underscore's
  // emphasis holds white space: "__init__" or "_id_" is a name in code.
  // `emphasis_search` keeps, for each kind of run, the last search for a
  // closing run: from where, up to where (the run it found, or the end of
  // the line), the run it found (npos: none) and the last blank before that
  // end (npos: none), so that no part of a line is searched twice, however
  // many marks it holds: a search goes no farther than the closing run or
  // the line's end, and a later mark before that end takes its answer.
  struct EmphasisSearch {
    size_t from = 0;
    size_t end = 0;
    size_t found = absl::string_view::npos;
    size_t last_blank = absl::string_view::npos;
    bool done = false;
  };
  EmphasisSearch emphasis_search[3][3];
  // The closing runs of the open emphases, and where each kind is open up to.
  std::set<size_t> closing_runs;
  size_t open_until[3][3] = {};
  const auto emphasis_run = [&text](size_t at, char sign) {
    size_t run = 0;
    while (at + run < text.size() && text[at + run] == sign) ++run;
    return run;
  };
  const auto match_emphasis = [&](size_t at) -> size_t {
    const char sign = text[at];
    const int kind = sign == '*' ? 0 : sign == '_' ? 1 : sign == '~' ? 2 : -1;
    if (kind < 0) return 0;
    if (!closing_runs.empty() && *closing_runs.begin() == at) {
      closing_runs.erase(closing_runs.begin());
      return emphasis_run(at, sign);
    }
    if (at > 0 && text[at - 1] == sign) return 0;
    const size_t run = emphasis_run(at, sign);
    if (run > 3 || (kind == 2 && run != 2) || at + run >= text.size()) return 0;
    const UChar32 before = CodePointBefore(text, at);
    size_t unused;
    if ((before >= 0 && IsWordChar(before)) || IsSpace(CodePointAt(text, at + run, &unused))) {
      return 0;
    }
    if (at < open_until[kind][run - 1]) return 0;
    EmphasisSearch& search = emphasis_search[kind][run - 1];
    const size_t from = at + run;
    if (!search.done || from < search.from || from > search.end) {
      search = {from, from, absl::string_view::npos, absl::string_view::npos, true};
      size_t i = from;
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') {
        if (text[i] != sign) {
          if (text[i] == ' ' || text[i] == '\t') search.last_blank = i;
          ++i;
          continue;
        }
        const size_t length = emphasis_run(i, sign);
        const UChar32 after =
            i + length < text.size() ? CodePointAt(text, i + length, &unused) : U_SENTINEL;
        if (length == run && !IsSpace(CodePointBefore(text, i)) &&
            (after < 0 || !IsWordChar(after))) {
          search.found = i;
          break;
        }
        i += length;
      }
      search.end = i;
    }
    if (search.found == absl::string_view::npos) return 0;
    // An underscore's emphasis holds a blank.
    if (kind == 1 && (search.last_blank == absl::string_view::npos || search.last_blank < from)) {
      return 0;
    }
    closing_runs.insert(search.found);
    open_until[kind][run - 1] = search.found;
    return run;
  };
  // The token at the position, up to white space: its end, where a URL, an
  // address or a path in it may end (CoreEnd), and the last sign one needs
  // (LastUrlSign), looked for once per token, when first wanted.
  size_t token_end = 0;
  size_t core_end = 0;
  size_t last_sign = absl::string_view::npos;
  bool last_sign_found = false;
  // What a URL, an address or a path at `at` could be: the rest of its
  // token to CoreEnd; empty where none may begin, the text is too long for
  // one or holds no sign one needs.
  const auto candidate_at = [&](size_t at) -> absl::string_view {
    if (at >= core_end || core_end - at > kMaxUrlBytes || !IsTokenStart(text, at)) return {};
    if (!last_sign_found) {
      last_sign = LastUrlSign(text, at, core_end);
      last_sign_found = true;
    }
    if (last_sign == absl::string_view::npos || last_sign < at) return {};
    return text.substr(at, core_end - at);
  };
  size_t at = 0;
  while (at < text.size()) {
    // No span starts at white space.
    if (IsAsciiSpace(text[at])) {
      ++at;
      continue;
    }
    if (at >= token_end) {
      token_end = at;
      size_t next;
      while (token_end < text.size() && !IsSpace(CodePointAt(text, token_end, &next))) {
        token_end = next;
      }
      core_end = CoreEnd(text, at, token_end);
      last_sign_found = false;
    }
    // An ASCII letter inside a word starts no span: each rule wants the
    // start of a word or of a token there, or one of '<', '&', '#', '*' or
    // a digit. Most positions are such letters.
    if (at > 0 && absl::ascii_isalpha(static_cast<unsigned char>(text[at])) &&
        IsAsciiWordByte(text[at - 1])) {
      ++at;
      continue;
    }
    const absl::string_view candidate = candidate_at(at);
    size_t length = match_code_element(at);
    if (length > 0) spans.push_back({SpanKind::kCode, at, at + length});
    if (length == 0) {
      length = MatchComment(text, at, &comments_without_end);
      if (length == 0) length = MatchCommentMark(text, at);
      if (length > 0) spans.push_back({SpanKind::kMarkup, at, at + length});
    }
    if (length == 0) {
      while (!closing_runs.empty() && *closing_runs.begin() < at) {
        closing_runs.erase(closing_runs.begin());
      }
      length = match_emphasis(at);
      if (length > 0) spans.push_back({SpanKind::kMarkup, at, at + length});
    }
    if (length == 0) {
      length = MatchFencedCode(text, at, closing_fences);
      if (length > 0) spans.push_back({SpanKind::kCode, at, at + length});
    }
    if (length == 0) {
      length = MatchIndentedCode(text, at, in_markdown);
      if (length == 0) length = code_spans.Match(at);
      if (length > 0) spans.push_back({SpanKind::kCode, at, at + length});
    }
    for (const Rule& rule : length > 0 ? absl::Span<const Rule>() : absl::MakeConstSpan(kRules)) {
      length = rule.match(text, at, candidate);
      if (length > 0) {
        spans.push_back({rule.kind, at, at + length});
        break;
      }
    }
    if (length == 0 && !language.empty()) {
      bool in_capitals = false;
      length = MatchOtherScript(text, at, scripts);
      if (length == 0) {
        length = MatchName(text, at, language, title, is_common_word, StartsSentence,
                           &in_capitals);
      }
      if (length > 0) {
        length = WithItsNumber(text, at, at + length) - at;
        if (in_capitals) capitals.push_back(spans.size());
        spans.push_back({SpanKind::kName, at, at + length});
      } else if (in_capitals) {
        common_capitals.push_back(at);
      }
    }
    if (length > 0) {
      at += length;
    } else {
      CodePointAt(text, at, &at);
    }
  }
  // Names beside common words are taken for words first ("TABLA DE
  // CONTENIDOS": "DE" between two names is no name's part then).
  const size_t beside_common =
      TakeWordsBesideCommonCapitals(text, is_common_word, common_capitals, &spans, &capitals);
  TakeCodeRuns(text, is_common_word, &common_capitals, &spans, &capitals);
  if (IsWrittenInCapitals(text, spans, capitals, common_capitals.size() + beside_common)) {
    if (written_in_capitals != nullptr) *written_in_capitals = true;
    // The words in capitals are words; the numbers written in them
    // ("FILE1") stay spans, as the text read without names has them.
    std::vector<ProtectedSpan> kept;
    kept.reserve(spans.size());
    for (size_t k = 0, c = 0; k < spans.size(); ++k) {
      if (c < capitals.size() && capitals[c] == k) {
        ++c;
        const ProtectedSpan& word = spans[k];
        for (const ProtectedSpan& inside :
             FindProtectedSpans(text.substr(word.begin, word.end - word.begin))) {
          kept.push_back({inside.kind, word.begin + inside.begin, word.begin + inside.end});
        }
        continue;
      }
      kept.push_back(spans[k]);
    }
    spans = std::move(kept);
  }
  return spans;
}

std::string WriteLetters(absl::string_view text, LetterCase letter_case,
                         const icu::Locale& locale) {
  std::string out;
  out.reserve(text.size());
  bool first = letter_case == LetterCase::kSentence;
  size_t done = 0;
  // Appends the text up to `end`, outside the spans.
  auto write = [&](size_t end) {
    absl::string_view gap = text.substr(done, end - done);
    if (first) {
      // The first letter stays as it is.
      for (size_t at = 0; at < gap.size();) {
        size_t next;
        const UChar32 c = CodePointAt(gap, at, &next);
        if (u_isalpha(c)) {
          out.append(gap.data(), next);
          gap.remove_prefix(next);
          first = false;
          break;
        }
        at = next;
      }
    }
    if (first) {
      out.append(gap.data(), gap.size());
      return;
    }
    icu::UnicodeString letters = icu::UnicodeString::fromUTF8(
        icu::StringPiece(gap.data(), static_cast<int32_t>(gap.size())));
    if (letter_case == LetterCase::kCapitals) {
      letters.toUpper(locale);
    } else {
      letters.toLower(locale);
    }
    letters.toUTF8String(out);
  };
  for (const ProtectedSpan& span : FindProtectedSpans(text)) {
    write(span.begin);
    out.append(text.data() + span.begin, span.end - span.begin);
    done = span.end;
  }
  write(text.size());
  return out;
}

// The sorted texts of the spans of `text` of the kind name or of the other
// kinds.
std::vector<absl::string_view> SpanTexts(absl::string_view text,
                                         const std::vector<ProtectedSpan>& spans, bool names) {
  std::vector<absl::string_view> texts;
  for (const ProtectedSpan& span : spans) {
    if ((span.kind == SpanKind::kName) != names) continue;
    texts.push_back(text.substr(span.begin, span.end - span.begin));
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The unclosed comment marks of `text` among its `spans`, each with whether
// a word touches it on either side ("w<!--w" for the mark of "x<!--elo"),
// sorted.
std::vector<std::string> CommentMarkSides(absl::string_view text,
                                          const std::vector<ProtectedSpan>& spans) {
  std::vector<std::string> marks;
  for (const ProtectedSpan& span : spans) {
    if (span.kind != SpanKind::kMarkup ||
        MatchCommentMark(text, span.begin) != span.end - span.begin) {
      continue;
    }
    size_t unused;
    const UChar32 before = CodePointBefore(text, span.begin);
    const bool word_after =
        span.end < text.size() && IsWordChar(CodePointAt(text, span.end, &unused));
    marks.push_back(absl::StrCat(before >= 0 && IsWordChar(before) ? "w" : " ",
                                 text.substr(span.begin, span.end - span.begin),
                                 word_after ? "w" : " "));
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

MaskedSentence::Neighbour MaskedSentence::NeighbourOf(int32_t c) {
  if (c < 0 || IsSpace(c)) return Neighbour::kSpace;
  return IsWordChar(c) ? Neighbour::kWord : Neighbour::kOther;
}

bool HasLetter(absl::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (u_isalpha(CodePointAt(text, at, &at))) return true;
  }
  return false;
}

// Where `word` stands in `text`.
std::vector<size_t> Positions(absl::string_view text, absl::string_view word) {
  std::vector<size_t> positions;
  for (size_t at = text.find(word); at != absl::string_view::npos; at = text.find(word, at + 1)) {
    positions.push_back(at);
  }
  return positions;
}

// Where `word` stands in `text` as a word of its own.
std::vector<size_t> WordPositions(absl::string_view text, absl::string_view word) {
  std::vector<size_t> positions;
  for (size_t at = text.find(word); at != absl::string_view::npos;
       at = text.find(word, at + 1)) {
    size_t unused;
    const size_t end = at + word.size();
    if (IsWordStart(text, at) &&
        (end == text.size() || !IsWordChar(CodePointAt(text, end, &unused)))) {
      positions.push_back(at);
    }
  }
  return positions;
}

MaskedSentence::MaskedSentence(absl::string_view sentence, absl::string_view language,
                               const CommonWordTest& is_common_word) {
  size_t done = 0;
  const std::vector<ProtectedSpan> spans =
      FindProtectedSpans(sentence, language, is_common_word, &written_in_capitals_);
  span_texts_ = SpanTexts(sentence, spans, false);
  comment_marks_ = CommentMarkSides(sentence, spans);
  names_ = SpanTexts(sentence, spans, true);
  for (const ProtectedSpan& span : spans) {
    size_t unused;
    if (span.kind == SpanKind::kName &&
        (!IsWordStart(sentence, span.begin) ||
         (span.end < sentence.size() && IsWordChar(CodePointAt(sentence, span.end, &unused))))) {
      glued_names_.emplace_back(sentence.substr(span.begin, span.end - span.begin));
    }
  }
  if (!written_in_capitals_) words_in_capitals_ = WordsInCapitals(sentence);
  // The stretches between the sentence's tags that hold a letter.
  int worded = 0;
  size_t after_tag = 0;
  for (const ProtectedSpan& span : spans) {
    if (span.kind != SpanKind::kMarkup ||
        MatchTag(sentence, span.begin, {}) != span.end - span.begin) {
      continue;
    }
    if (HasLetter(sentence.substr(after_tag, span.begin - after_tag))) ++worded;
    after_tag = span.end;
  }
  tags_part_words_ = worded + (HasLetter(sentence.substr(after_tag)) ? 1 : 0) > 1;
  for (size_t k = 0; k < spans.size();) {
    // Touching spans make one run.
    const size_t begin = spans[k].begin;
    size_t end = spans[k].end;
    for (++k; k < spans.size() && spans[k].begin == end; ++k) end = spans[k].end;
    if (begin > done) {
      parts_.push_back({sentence.substr(done, begin - done), false});
      absl::StrAppend(&text_, parts_.back().text);
    }
    size_t unused;
    runs_.push_back(
        {sentence.substr(begin, end - begin), NeighbourOf(CodePointBefore(sentence, begin)),
         NeighbourOf(end < sentence.size() ? CodePointAt(sentence, end, &unused) : U_SENTINEL)});
    parts_.push_back({runs_.back().text, true});
    absl::StrAppend(&text_, "[", runs_.size(), "]");
    done = end;
  }
  if (done < sentence.size()) {
    parts_.push_back({sentence.substr(done), false});
    absl::StrAppend(&text_, parts_.back().text);
  }
  for (const Part& part : parts_) {
    if (part.is_run) continue;
    opening_brackets_ += static_cast<size_t>(std::count(part.text.begin(), part.text.end(), '['));
    closing_brackets_ += static_cast<size_t>(std::count(part.text.begin(), part.text.end(), ']'));
  }
}

bool MaskedSentence::Keeps(absl::string_view translation) const {
  if (WordsInCapitals(translation) < words_in_capitals_) return false;
  if (runs_.empty()) return true;
  std::vector<ProtectedSpan> spans = FindProtectedSpans(translation);
  // Where the translation holds a name of the sentence, the spans inside it
  // are the name's, as in the sentence ("6" of "IPv6").
  std::vector<std::pair<size_t, size_t>> in_names;
  for (size_t i = 0; i < names_.size();) {
    size_t same = i + 1;
    while (same < names_.size() && names_[same] == names_[i]) ++same;
    // A name the sentence wrote against a word ("ކ" of "ކiA": a word's
    // letters of another script) may stand so in the translation too.
    const bool glued = std::find(glued_names_.begin(), glued_names_.end(), names_[i]) !=
                       glued_names_.end();
    const std::vector<size_t> positions = glued ? Positions(translation, names_[i])
                                                : WordPositions(translation, names_[i]);
    if (positions.size() < same - i) return false;
    for (size_t at : positions) in_names.emplace_back(at, at + names_[i].size());
    i = same;
  }
  std::sort(in_names.begin(), in_names.end());
  // The farthest end of the names that start at or before each one's start.
  for (size_t k = 1; k < in_names.size(); ++k) {
    in_names[k].second = std::max(in_names[k].second, in_names[k - 1].second);
  }
  spans.erase(std::remove_if(spans.begin(), spans.end(),
                             [&](const ProtectedSpan& span) {
                               const auto after = std::upper_bound(
                                   in_names.begin(), in_names.end(),
                                   std::make_pair(span.begin, absl::string_view::npos));
                               return after != in_names.begin() &&
                                      std::prev(after)->second >= span.end;
                             }),
              spans.end());
  return SpanTexts(translation, spans, false) == span_texts_ &&
         CommentMarkSides(translation, spans) == comment_marks_;
}

absl::optional<std::string> MaskedSentence::Restore(absl::string_view translation) const {
  if (runs_.empty()) {
    if (!Keeps(translation)) return absl::nullopt;
    return std::string(translation);
  }
  std::string out;
  std::vector<bool> seen(runs_.size(), false);
  // What the previous run had after it in the sentence.
  Neighbour glue_after = Neighbour::kSpace;
  // A digit outside the placeholders is a piece of a broken one (the
  // masked sentence holds no other); so is a bracket the sentence does not
  // have outside its runs ("[1]]" for "[1]").
  bool broken = false;
  size_t opening = 0;
  size_t closing = 0;
  // Appends the translation's text up to the next run: without the spaces
  // after the previous run or before the next one where the sentence had
  // none and the neighbour is of the kind it had.
  auto append = [&](absl::string_view text, Neighbour glue_before) {
    broken = broken || std::any_of(text.begin(), text.end(), [](char c) {
               return absl::ascii_isdigit(static_cast<unsigned char>(c));
             });
    opening += static_cast<size_t>(std::count(text.begin(), text.end(), '['));
    closing += static_cast<size_t>(std::count(text.begin(), text.end(), ']'));
    size_t unused;
    if (glue_after != Neighbour::kSpace && !text.empty() && IsAsciiSpace(text[0])) {
      const absl::string_view rest = absl::StripLeadingAsciiWhitespace(text);
      if (!rest.empty() && NeighbourOf(CodePointAt(rest, 0, &unused)) == glue_after) text = rest;
    }
    out.append(text.data(), text.size());
    if (glue_before != Neighbour::kSpace && !out.empty() && IsAsciiSpace(out.back())) {
      const size_t kept = absl::StripTrailingAsciiWhitespace(out).size();
      if (kept > 0 && NeighbourOf(CodePointBefore(out, kept)) == glue_before) out.resize(kept);
    }
  };
  size_t copied = 0;
  for (size_t open = translation.find('['); open != absl::string_view::npos;
       open = translation.find('[', open + 1)) {
    size_t number;
    size_t end;
    if (!ParsePlaceholder(translation, open, &number, &end)) continue;
    if (number < 1 || number > runs_.size() || seen[number - 1]) return absl::nullopt;
    seen[number - 1] = true;
    const Run& run = runs_[number - 1];
    append(translation.substr(copied, open - copied), run.before);
    out.append(run.text.data(), run.text.size());
    glue_after = run.after;
    copied = end;
    open = end - 1;
  }
  append(translation.substr(copied), Neighbour::kSpace);
  if (broken || opening > opening_brackets_ || closing > closing_brackets_ ||
      std::find(seen.begin(), seen.end(), false) != seen.end()) {
    return absl::nullopt;
  }
  // The runs must come back as the spans they were: a run glued to what the
  // path wrote beside it may make another span ("2.x" and ".x": "2.x.x").
  if (!Keeps(out)) return absl::nullopt;
  return out;
}

bool MaskedSentence::HasLetters() const {
  for (const Part& part : parts_) {
    if (part.is_run) continue;
    for (size_t at = 0; at < part.text.size();) {
      if (u_isalpha(CodePointAt(part.text, at, &at))) return true;
    }
  }
  return false;
}

std::vector<absl::string_view> MaskedSentence::Pieces() const {
  std::vector<absl::string_view> pieces;
  for (const Part& part : parts_) {
    if (part.is_run) continue;
    const absl::string_view piece = absl::StripAsciiWhitespace(part.text);
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

std::string MaskedSentence::Assemble(const std::vector<std::string>& piece_translations) const {
  std::string out;
  size_t k = 0;
  for (const Part& part : parts_) {
    if (part.is_run) {
      out.append(part.text.data(), part.text.size());
      continue;
    }
    const absl::string_view piece = absl::StripAsciiWhitespace(part.text);
    if (piece.empty()) {
      out += ' ';
      continue;
    }
    // A piece that starts or ends with a letter of a script written without
    // spaces stands against its runs as words do ("北京15学校": "Beijing 15
    // School").
    size_t unused;
    if (IsAsciiSpace(part.text.front()) ||
        (!out.empty() && StandsApartFromNumbers(CodePointAt(piece, 0, &unused)))) {
      out += ' ';
    }
    CHECK(k < piece_translations.size()) << "one translation per piece";
    out += piece_translations[k++];
    if (IsAsciiSpace(part.text.back()) ||
        (&part != &parts_.back() && StandsApartFromNumbers(CodePointBefore(piece, piece.size())))) {
      out += ' ';
    }
  }
  return out;
}

ProtectedSentences::ProtectedSentences(const std::vector<absl::string_view>& sentences,
                                       absl::string_view language,
                                       const CommonWordTest& is_common_word)
    : originals_(sentences) {
  sentences_.reserve(sentences.size());
  for (absl::string_view sentence : sentences) {
    sentences_.emplace_back(sentence, language, is_common_word);
  }
  masked_views_.reserve(sentences_.size());
  for (const MaskedSentence& sentence : sentences_) masked_views_.push_back(sentence.text());
}

absl::Status ProtectedSentences::Translate(const SentencePath& path, absl::Span<const int> indices,
                                           std::vector<std::string>* before,
                                           std::vector<std::string>* after,
                                           std::vector<int>* lost) const {
  if (indices.empty()) return absl::OkStatus();
  std::vector<int> failed;
  absl::Status status = path(originals_, indices, before, after, &failed);
  if (!status.ok()) return status;
  std::sort(failed.begin(), failed.end());
  std::vector<int> masked;
  for (int i : indices) {
    if (std::binary_search(failed.begin(), failed.end(), i)) continue;
    if (!sentences_[i].Keeps((*before)[i]) || !sentences_[i].Keeps((*after)[i])) {
      // A sentence without spans is its masked text: it would be asked again
      // as it was.
      if (sentences_[i].has_spans()) {
        masked.push_back(i);
      } else {
        lost->push_back(i);
      }
    }
  }
  if (!masked.empty()) {
    VLOG(1) << masked.size() << " of " << indices.size()
            << " translations changed a protected span; translating them with placeholders";
    const size_t failed_first = failed.size();
    status = path(masked_views_, masked, before, after, &failed);
    if (!status.ok()) return status;
    std::sort(failed.begin() + failed_first, failed.end());
    for (int i : masked) {
      if (std::binary_search(failed.begin() + failed_first, failed.end(), i)) continue;
      const MaskedSentence& sentence = sentences_[i];
      absl::optional<std::string> restored_before = sentence.Restore((*before)[i]);
      absl::optional<std::string> restored_after = sentence.Restore((*after)[i]);
      if (!restored_before.has_value() || !restored_after.has_value()) {
        lost->push_back(i);
        continue;
      }
      (*before)[i] = *std::move(restored_before);
      (*after)[i] = *std::move(restored_after);
    }
  }
  for (int i : failed) {
    (*before)[i].clear();
    (*after)[i].clear();
  }
  lost->insert(lost->end(), failed.begin(), failed.end());
  std::sort(lost->begin(), lost->end());
  return absl::OkStatus();
}

absl::Status ProtectedSentences::TranslatePiecewise(const SentencePath& path,
                                                    absl::Span<const int> indices,
                                                    std::vector<std::string>* before,
                                                    std::vector<std::string>* after,
                                                    std::vector<int>* failed) const {
  std::vector<absl::string_view> pieces;
  for (int i : indices) {
    for (absl::string_view piece : sentences_[i].Pieces()) pieces.push_back(piece);
  }
  std::vector<std::string> pieces_before(pieces.size());
  std::vector<std::string> pieces_after(pieces.size());
  std::vector<int> failed_pieces;
  if (!pieces.empty()) {
    std::vector<int> all(pieces.size());
    std::iota(all.begin(), all.end(), 0);
    const absl::Status status = path(pieces, all, &pieces_before, &pieces_after, &failed_pieces);
    if (!status.ok()) return status;
    std::sort(failed_pieces.begin(), failed_pieces.end());
  }
  int next = 0;
  for (int i : indices) {
    const MaskedSentence& sentence = sentences_[i];
    const int count = static_cast<int>(sentence.Pieces().size());
    const auto first_failed =
        std::lower_bound(failed_pieces.begin(), failed_pieces.end(), next);
    if (first_failed != failed_pieces.end() && *first_failed < next + count) {
      (*before)[i].clear();
      (*after)[i].clear();
      failed->push_back(i);
    } else {
      (*before)[i] = sentence.Assemble(std::vector<std::string>(
          pieces_before.begin() + next, pieces_before.begin() + next + count));
      (*after)[i] = sentence.Assemble(std::vector<std::string>(
          pieces_after.begin() + next, pieces_after.begin() + next + count));
    }
    next += count;
  }
  return absl::OkStatus();
}

absl::Status ProtectedSentences::TranslateKeepingSpans(const SentencePath& path,
                                                       absl::Span<const int> indices,
                                                       std::vector<std::string>* before,
                                                       std::vector<std::string>* after,
                                                       std::vector<int>* failed) const {
  std::vector<int> lost;
  const absl::Status status = Translate(path, indices, before, after, &lost);
  if (!status.ok() || lost.empty()) return status;
  VLOG(1) << lost.size() << " translations lost a placeholder; translating them piece by piece";
  return TranslatePiecewise(path, lost, before, after, failed);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

