// Spans of a sentence that a translation gives back exactly as they are:
// numbers (digit groups with their separators: "1234567890", "14:35:00",
// "1,234.56", with the letters written against them: "3rd", "x86-64",
// "v2.0.1"), URLs and e-mail addresses (the universal tokenizer's tests),
// file paths, markup tags, comments and character references ("<i>",
// "</i>", "<!-- x -->", "&amp;", "&#233;"; with the words they join:
// "AT&amp;T", "caf&eacute;"), code (an element of code, script, style,
// preformatted or keyboard text from its start tag to its end tag:
// "<code>i</code>"; text in backquotes: "`i`"),
// emoji sequences (with their modifiers, variation selectors and zero-width
// joiners), marks in brackets ("Java(TM)", "Debian(R)", "(C) 2005", with
// their brackets); and, for a sentence of a known language, names
// (names.h: "iPhone", "UNIX", "Install Debian", "Tom &amp; Jerry", "東京";
// not the words of a sentence written in capitals, "NO ABRA EL ARCHIVO",
// nor a capitalised word that starts a sentence, a line, a table's cell
// after a tab or a block element such as a list item: IsBlockTag).
//
// A path first translates a sentence as it is; a translation that holds
// every span of the sentence, unchanged, and no other is kept. Otherwise the
// path translates the sentence again with each run of touching spans
// replaced by a placeholder, "[1]", "[2]", ... in the order of the sentence,
// and each placeholder of that translation is replaced by its run. The
// phrase-based path passes a placeholder through as a word it does not know;
// the neural model copies it in most sentences. A translation that lost a
// placeholder, repeated one, made one up or broke one (a digit outside the
// placeholders) cannot be restored: the caller then takes another path, or
// translates the sentence piece by piece: the text between its runs, each
// piece on its own, with the runs put back where the sentence had them. No
// span is ever lost.
//
// A translation keeps a name when it holds the name as a word of its own
// (the path may move it, and the translation may write other names, such
// as a language's name, that the source did not).
//
// The masked sentence holds no digit but those of its placeholders (every
// digit is in a span), so a placeholder never meets a look-alike written by
// the user.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_PROTECTED_SPANS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_PROTECTED_SPANS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <unicode/locid.h>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"

namespace translating {
namespace native_app {
namespace mergeddict {

enum class SpanKind { kMarkup, kEmail, kUrl, kPath, kEmoji, kNumber, kName, kCode, kMark };

struct ProtectedSpan {
  SpanKind kind;
  // Byte offsets into the text.
  size_t begin;
  size_t end;
};

// Whether a capitalised word (first letter only) or a word in capitals
// inside a sentence is a common word of the sentence's language written so,
// as titles and headings write them ("Sección 3.5", "Una Guía Sencilla") and
// usage texts their placeholders ("cp SOURCE DEST"): then it is no name (a
// word in capitals still counts towards a text written in capitals). Null:
// every such word is a name.
//
// It may also know whether the language writes a capitalised word with
// its capital inside a sentence (`written_capitalised`: "Linux" yes,
// "Version" no; none where it does not know the word), which decides the
// capitalised words of a title (names.h).
class CommonWordTest {
 public:
  using Test = std::function<bool(absl::string_view word)>;
  using CaseTest = std::function<absl::optional<bool>(absl::string_view word)>;

  CommonWordTest() = default;
  CommonWordTest(std::nullptr_t) {}  // NOLINT: as a null std::function
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CommonWordTest> &&
                                        std::is_invocable_r_v<bool, F&, absl::string_view>>>
  CommonWordTest(F test) : test_(std::move(test)) {}  // NOLINT: as a std::function
  CommonWordTest(Test test, CaseTest written_capitalised, Test beside_common_word = nullptr,
                 Test word_anywhere = nullptr)
      : test_(std::move(test)),
        written_capitalised_(std::move(written_capitalised)),
        beside_common_word_(std::move(beside_common_word)),
        word_anywhere_(std::move(word_anywhere)) {}

  bool operator()(absl::string_view word) const { return test_(word); }
  // Null when it has no case test or does not know the word.
  absl::optional<bool> WrittenCapitalised(absl::string_view word) const {
    return written_capitalised_ == nullptr ? absl::nullopt : written_capitalised_(word);
  }
  // Whether a word in capitals that the test does not take is a common word
  // where it stands beside one in capitals ("MAJOR MINOR", "NO BORRE") or
  // after a small word that a verb or an adjective follows ("will ERASE",
  // "es OBLIGATORIO"): false without such a test.
  bool BesideCommonWord(absl::string_view word) const {
    return beside_common_word_ != nullptr && beside_common_word_(word);
  }
  // Whether a common word in capitals is a word wherever it stands: one of
  // the language's everyday words, which a text writes in capitals for
  // emphasis ("NOT", "ALL", "FIRST"), or a usage text's placeholder that
  // the package translates in capitals ("FILE"). A rarer one ("MUD",
  // "ERASE") is a word only where emphasis stands, a name where a name
  // stands (names.h): true without such a test, as every common word then
  // is.
  bool WordAnywhere(absl::string_view word) const {
    return word_anywhere_ == nullptr || word_anywhere_(word);
  }
  friend bool operator==(const CommonWordTest& test, std::nullptr_t) {
    return test.test_ == nullptr;
  }
  friend bool operator!=(const CommonWordTest& test, std::nullptr_t) {
    return test.test_ != nullptr;
  }

 private:
  Test test_;
  CaseTest written_capitalised_;
  Test beside_common_word_;
  Test word_anywhere_;
};

// Whether `tag` is one whole start or end tag ("<li>", "</td>", "<br/>") of
// an element that makes a block of its own: a paragraph, a heading, a list
// item, a table's row or cell, a line break, ... Text on either side of one
// belongs to different sentences, as does text on different lines or on
// either side of a tab.
bool IsBlockTag(absl::string_view tag);

// `word` (UTF-8) in small letters, by the rules of `locale`.
std::string LowerCase(absl::string_view word, const icu::Locale& locale);

// The spans of `text` (UTF-8), in order and not overlapping; spans may touch.
// Names only with a `language` (a code such as "en"): which words are names
// depends on it, and on `is_common_word`. `written_in_capitals` (may be
// null) is set to whether the text is written in capitals (with a language
// only).
std::vector<ProtectedSpan> FindProtectedSpans(absl::string_view text,
                                              absl::string_view language = {},
                                              const CommonWordTest& is_common_word = nullptr,
                                              bool* written_in_capitals = nullptr);

// How WriteLetters writes a text's letters.
enum class LetterCase {
  // In small letters but the first: "Guarde los cambios".
  kSentence,
  // In capitals: "GUARDE LOS CAMBIOS".
  kCapitals,
};

// `text` with its letters outside its spans (those FindProtectedSpans finds
// without a language: numbers, links, paths, markup, code, ...) written in
// `letter_case`, by the rules of `locale`. A model that learnt from text
// written as sentences translates a text written in capitals so, and its
// translation is written in capitals again.
std::string WriteLetters(absl::string_view text, LetterCase letter_case,
                         const icu::Locale& locale);

// One sentence with its runs of touching spans masked by placeholders.
class MaskedSentence {
 public:
  explicit MaskedSentence(absl::string_view sentence, absl::string_view language = {},
                          const CommonWordTest& is_common_word = nullptr);

  // The sentence with placeholders; the sentence itself when it has no span.
  const std::string& text() const { return text_; }
  bool has_spans() const { return !runs_.empty(); }
  // The texts of its names (FindProtectedSpans), sorted.
  const std::vector<absl::string_view>& names() const { return names_; }
  // Whether tags stand between its words ("<b>Open</b> the file", "the
  // <i>old</i> files"): its text lies in more than one element, and a
  // translation of the whole sentence may move words from one to another
  // with every tag kept.
  bool tags_part_words() const { return tags_part_words_; }
  bool written_in_capitals() const { return written_in_capitals_; }

  // Whether the spans of `translation` (of the sentence itself) but names
  // are those of the sentence, each as often, and it holds each name of the
  // sentence as a word, as often. The spans inside such a word are the
  // name's ("6" of "IPv6"), as in the sentence. A sentence not written in
  // capitals also wants as many words in capitals at least: its common
  // words in capitals are no spans, and come back translated in capitals
  // ("FILE": "FICHERO") or are lost. An unclosed comment's start or end
  // ("<!--", "-->") is kept with its hyphens, none added, and apart from
  // the words beside it where the sentence had it so ("<!--elo" is none).
  bool Keeps(absl::string_view translation) const;

  // `translation` (of text()) with its placeholders replaced by their runs;
  // none when a placeholder is missing, repeated, names no run or is broken
  // (a digit, or a bracket the sentence has not, stands outside the
  // placeholders), or when the result does not keep the sentence's spans
  // (Keeps: a run written against a letter or a digit may make another
  // span). Where the
  // sentence wrote a run against its neighbour (no space between them), a
  // space the path put between them is taken out again, as long as the
  // neighbour in the translation is of the same kind (both letters or digits,
  // or both other characters): "<i>x</i>" stays "<i>x</i>".
  absl::optional<std::string> Restore(absl::string_view translation) const;

  // Whether a letter stands outside the sentence's spans.
  bool HasLetters() const;

  // The text between the runs, trimmed of white space; pieces of white space
  // alone are left out.
  std::vector<absl::string_view> Pieces() const;
  // The sentence again with each piece replaced by its translation (in the
  // order of Pieces()), a single space where the sentence had white space.
  std::string Assemble(const std::vector<std::string>& piece_translations) const;

 private:
  // What stands beside a run in the sentence.
  enum class Neighbour { kSpace, kWord, kOther };
  struct Run {
    absl::string_view text;
    Neighbour before;
    Neighbour after;
  };
  // The sentence cut into text and runs, in order, with nothing left out.
  struct Part {
    absl::string_view text;
    bool is_run;
  };

  static Neighbour NeighbourOf(int32_t code_point);

  std::string text_;
  // The texts of the spans but names, sorted.
  std::vector<absl::string_view> span_texts_;
  // The texts of the names, sorted.
  std::vector<absl::string_view> names_;
  // The names the sentence writes against a word's character.
  std::vector<absl::string_view> glued_names_;
  // The unclosed comment marks with the sides a word touches (a
  // translation keeps them as they stood: "<!-- x" is no "<!--x").
  std::vector<std::string> comment_marks_;
  std::vector<Run> runs_;
  std::vector<Part> parts_;
  // The brackets of the sentence outside its runs.
  size_t opening_brackets_ = 0;
  size_t closing_brackets_ = 0;
  bool tags_part_words_ = false;
  bool written_in_capitals_ = false;
  // The words in capitals of a sentence not written in capitals.
  size_t words_in_capitals_ = 0;
};

// A translation path: translates the sentences of `indices` into `before`
// and `after` (before and after postprocessing) at their indices, and
// appends to `failed` (never null), in ascending order, those it gave no
// translation (a decode that never ended, came out empty or looped).
using SentencePath = std::function<absl::Status(
    const std::vector<absl::string_view>& sentences, absl::Span<const int> indices,
    std::vector<std::string>* before, std::vector<std::string>* after,
    std::vector<int>* failed)>;

// The sentences of a text, each with its spans found and masked, and their
// translation through a path.
class ProtectedSentences {
 public:
  // `language` is the sentences' (see FindProtectedSpans).
  explicit ProtectedSentences(const std::vector<absl::string_view>& sentences,
                              absl::string_view language = {},
                              const CommonWordTest& is_common_word = nullptr);

  // Runs `path` on the sentences of `indices`, then on the masked ones of
  // those whose translation changed a span, and restores their spans in
  // `before` and `after`. The sentences the path gave no translation and
  // those whose translation cannot be restored are listed in `lost`, in
  // ascending order (their outputs are then empty or hold the path's masked
  // text); a failed path's status is returned as it is.
  absl::Status Translate(const SentencePath& path, absl::Span<const int> indices,
                         std::vector<std::string>* before, std::vector<std::string>* after,
                         std::vector<int>* lost) const;

  // Translates the pieces of the sentences of `indices` with `path` and
  // assembles each sentence from their translations and its runs. A
  // sentence with a piece the path gave no translation is listed in
  // `failed` instead, its outputs empty.
  absl::Status TranslatePiecewise(const SentencePath& path, absl::Span<const int> indices,
                                  std::vector<std::string>* before,
                                  std::vector<std::string>* after,
                                  std::vector<int>* failed) const;

  // The sentences as they were given, which `Translate` hands to the path
  // first; and the names of the sentence of `index`.
  const std::vector<absl::string_view>& originals() const { return originals_; }
  const std::vector<absl::string_view>& names(int index) const {
    return sentences_[index].names();
  }
  bool tags_part_words(int index) const { return sentences_[index].tags_part_words(); }
  // Whether the sentence of `index` is written in capitals.
  bool written_in_capitals(int index) const { return sentences_[index].written_in_capitals(); }
  // Whether the sentence of `index` has a letter outside its spans.
  bool HasLetters(int index) const { return sentences_[index].HasLetters(); }
  // The text of the sentence of `index` outside its spans (Pieces: views of
  // the sentence).
  std::vector<absl::string_view> pieces(int index) const { return sentences_[index].Pieces(); }

  // Translate, then TranslatePiecewise for the lost sentences.
  absl::Status TranslateKeepingSpans(const SentencePath& path, absl::Span<const int> indices,
                                     std::vector<std::string>* before,
                                     std::vector<std::string>* after,
                                     std::vector<int>* failed) const;

 private:
  std::vector<absl::string_view> originals_;
  std::vector<MaskedSentence> sentences_;
  std::vector<absl::string_view> masked_views_;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_PROTECTED_SPANS_H_
