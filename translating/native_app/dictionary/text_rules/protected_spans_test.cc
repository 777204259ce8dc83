// The spans a translation keeps as they are: which texts are spans, how a
// sentence is masked and restored, and what happens to a translation that
// lost a placeholder.
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "translating/native_app/dictionary/text_rules/testing/span_strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FindProtectedSpansTest, FindsEachKindAndLeavesWordsAlone) {
  const struct {
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      // Numbers: digit groups with their separators and the letters written
      // against them.
      {"call 1234567890 now", {"number:1234567890"}},
      {"at 14:35:00.", {"number:14:35:00"}},
      {"1,234.56 and 1.234,56 and 3\u00A0000 (3 000)",
       {"number:1,234.56", "number:1.234,56", "number:3\u00A0000", "number:3", "number:000"}},
      {"v2.0.1, x86-64, 3rd, mp3, 2024-03-15, 1/2",
       {"number:v2.0.1", "number:x86-64", "number:3rd", "number:mp3", "number:2024-03-15",
        "number:1/2"}},
      {"(3600)", {"number:3600"}},
      {"it was 5.The end", {"number:5"}},
      {"COVID-19 and 12-hour", {"number:19", "number:12"}},
      // A longer word before the digits stays a word: it may be translated.
      {"FILE1, string2, genflags2str", {"number:1", "number:2", "number:2str"}},
      {"\xD9\xA3\xD9\xA4 items", {"number:\xD9\xA3\xD9\xA4"}},  // Arabic-Indic digits
      // Letters of the scripts written without spaces, and Hangul syllables,
      // are words beside the number, never part of it, on either side.
      {"北京15学校, 3月15日北京, 第2章", {"number:15", "number:3", "number:15", "number:2"}},
      {"음악3곡 2023년에 15일", {"number:3", "number:2023", "number:15"}},
      {"東京x86と15km", {"number:x86", "number:15km"}},
      // URLs and addresses, without the punctuation after them.
      {"see https://example.com/a?b=1, then", {"url:https://example.com/a?b=1"}},
      {"(www.example.org).", {"url:www.example.org"}},
      {"on http://localhost:8080/x", {"url:http://localhost:8080/x"}},
      {"write to john.doe@example.org.", {"email:john.doe@example.org"}},
      {"a file.txt, e.g. this, i.e. that, etc.", {"path:file.txt"}},
      // Paths.
      {"open /etc/hosts or ~/notes.txt or ./run.sh",
       {"path:/etc/hosts", "path:~/notes.txt", "path:./run.sh"}},
      {"C:\\Windows\\System32 and src/main.cc.",
       {"path:C:\\Windows\\System32", "path:src/main.cc"}},
      {"and/or, km/h, input/output, a / b", {}},
      // Markup and character references.
      {"<i>x</i> &amp; <br/> <a href=\"x.html\">y</a>",
       {"markup:<i>", "markup:</i>", "markup:&amp;", "markup:<br/>", "markup:<a href=\"x.html\">",
        "markup:</a>"}},
      {"&#233;&#xE9;", {"markup:&#233;", "markup:&#xE9;"}},
      {"a < b > c, x<y, AT&T, & amp;", {}},
      // Comments, whatever they hold; the start of an unclosed one alone.
      {"Save the file <!-- note --> now.", {"markup:<!-- note -->"}},
      {"a<!---->b <!-- x. y; z | w\n- -> --> <!-- open", {"markup:<!---->",
       "markup:<!-- x. y; z | w\n- -> -->", "markup:<!--"}},
      // What is no whole comment keeps its characters as written.
      {"Open <!-- the file --> or -->; a -- b <!- c", {"markup:<!-- the file -->", "markup:-->"}},
      // With the hyphens written against them.
      {"x ---> y, a---> <!--- b", {"markup:--->", "markup:--->", "markup:<!---"}},
      // Written against the letters of a word.
      {"bold<b>x</b>y, AT&amp;T, emojis\xF0\x9F\x91\x8D",
       {"markup:<b>", "markup:</b>", "markup:AT&amp;T", "emoji:\xF0\x9F\x91\x8D"}},
      // Emoji: a family joined by U+200D, a skin tone, a flag, a keycap, a
      // heart with its variation selector.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ok",
       {"emoji:\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xAA\xF0\x9F\x87\xB8 "
       "1\xEF\xB8\x8F\xE2\x83\xA3 "
       "\xE2\x9D\xA4\xEF\xB8\x8F",
       {"emoji:\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "emoji:\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8",
        "emoji:1\xEF\xB8\x8F\xE2\x83\xA3", "emoji:\xE2\x9D\xA4\xEF\xB8\x8F"}},
      {"The house is red.", {}},
      // Marks in brackets, with their brackets: capitals, and the marks of
      // the trademark and the copyright in small letters.
      {"Java(TM) 6, Debian(R), (C) 2005 and (SM).",
       {"mark:(TM)", "number:6", "mark:(R)", "mark:(C)", "number:2005", "mark:(SM)"}},
      {"Copyright (c) 2005 Firefox(tm) (r)", {"mark:(c)", "number:2005", "mark:(tm)", "mark:(r)"}},
      {"(ABCDE) (Tm) (TM)x (a) () (TM", {}},
      // Code: an element of code from its start tag to its end tag (the tag
      // alone without one), text in backquotes; prose's quotes are none.
      {"Call <code>i</code>, <script>alert('x')</script> and <STYLE>p{}</STYLE>.",
       {"code:<code>i</code>", "code:<script>alert('x')</script>", "code:<STYLE>p{}</STYLE>"}},
      {"<kbd>Ctrl</kbd> <pre>a\nb</pre> <code>no end, <pre/> <b>x</b>",
       {"code:<kbd>Ctrl</kbd>", "code:<pre>a\nb</pre>", "markup:<code>", "markup:<pre/>",
        "markup:<b>", "markup:</b>"}},
      {"Run `ls -l` or ``a ` b`` now.", {"code:`ls -l`", "code:``a ` b``"}},
      {"the `quoted' and `this' words, ` x ` and `  `", {"code:` x `"}},
      {"`a\nb`", {}},
      // Character references with the words they join: those of letters,
      // and an ampersand between two words; other references stand apart.
      {"caf&eacute; &Eacute;cole &#233;t&#xE9; Tom&amp;Jerry &amp;c &quot;x&quot; &lt;b&gt;",
       {"markup:caf&eacute;", "markup:&Eacute;cole", "markup:&#233;t&#xE9;",
        "markup:Tom&amp;Jerry", "markup:&amp;", "markup:&quot;", "markup:&quot;", "markup:&lt;",
        "markup:&gt;"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SpanStrings(c.text), c.spans) << c.text;
}

// What users paste from Markdown and from lists of files: code in fences,
// indented code, code spans whatever spaces they hold, emphasis marks and
// file names.
TEST(FindProtectedSpansTest, FindsMarkdownCodeEmphasisAndFileNames) {
  const struct {
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      // Fenced code, up to a fence of as many signs or more alone on its
      // line; a fence without one, or inside a line, is none.
      {"Run:\n```\nls -l | sort\nmake all\n```\nDone.", {"code:```\nls -l | sort\nmake all\n```"}},
      {"Run:\n  ~~~~ sh\nmake\n~~~\n~~~~~\nok", {"code:~~~~ sh\nmake\n~~~\n~~~~~"}},
      {"Run:\n```\nmake all. Then stop\n\n", {}},
      {"say ```hi``` and ``` now", {"code:```hi```"}},
      // Indented code after a blank line that follows a line of text; not a
      // line of a list item, nor of a help text's columns.
      {"Type:\n\n    ls -l\n\n\tmake all\nDone.", {"code:ls -l\n\n\tmake all"}},
      {"    ls -l\n\n- Item\n\n    more of the item\nOptions:\n    --help  the help", {}},
      // Plain text indents its paragraphs: an indented block that reads as
      // prose (words, and a sentence's end) is code only in Markdown.
      {"Introduction\n\n    This program converts images to text. It reads the files one by "
       "one.\n\n    \u00abIt's quick,\u00bb they say (mostly).",
       {}},
      {"# Introduction\n\n    This program converts images to text.",
       {"code:This program converts images to text."}},
      {"Introduction\n\n    This program converts images to text.\n\nRun `convert` now.",
       {"code:This program converts images to text.", "code:`convert`"}},
      {"Usage:\n\n    prog [options] FILE\n\nExample:\n\n    cp notes.txt /tmp/x. Then stop.",
       {"code:prog [options] FILE", "code:cp notes.txt /tmp/x. Then stop."}},
      // Code spans whatever spaces they hold.
      {"Run `the house ` now, ` the house` or `` `x` ``.",
       {"code:`the house `", "code:` the house`", "code:`` `x` ``"}},
      // Emphasis marks that open and close on a line; an underscore's hold
      // white space.
      {"**Warning:** do *not* ~~ever~~ unplug it",
       {"markup:**", "markup:**", "markup:*", "markup:*", "markup:~~", "markup:~~"}},
      {"__Read me first__ and _this one_ now", {"markup:__", "markup:__", "markup:_", "markup:_"}},
      {"a * b * c, *args and **kwargs, __init__, snake_case_name, a*b*c, ** x **", {}},
      {"***all*** of it", {"markup:***", "markup:***"}},
      // File names with an extension, in prose and in a list of values (a
      // name the tokenizer takes for a host's is a link: kept all the same);
      // abbreviations and sentence ends are none.
      {"Edit notes.txt, setup.py and README.md.",
       {"path:notes.txt", "url:setup.py", "url:README.md"}},
      {"name,notes.txt,12\nbackup-2.tar.gz;main.c", {"path:notes.txt", "number:12",
                                                  "path:backup-2.tar.gz", "path:main.c"}},
      {"e.g. this, i.e. that, U.S. law, a Ph.D. and 1.5x faster, done.Then", {"number:1.5x"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SpanStrings(c.text), c.spans) << c.text;
}

// A text of fences that nothing closes, line after line, is read once, not
// from every fence to its end: a megabyte of them takes no longer than
// other text. A closing line at the end closes the first fence.
TEST(FindProtectedSpansTest, FencesThatNothingClosesAreReadOnce) {
  std::string text;
  while (text.size() < (size_t{1} << 20)) text += "~~~~ a\n";
  EXPECT_THAT(SpanStrings(text), IsEmpty());
  const std::vector<ProtectedSpan> spans = FindProtectedSpans(text + "~~~~\n");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].kind, SpanKind::kCode);
  EXPECT_EQ(spans[0].begin, 0u);
  EXPECT_EQ(spans[0].end, text.size() + 4);
}

// A line of thousands of marks has each mark's span as a short line has
// it: emphasis marks, code spans, and the names after the ends of comments,
// tags and placeholders (whose starts the rules for names look back for).
// The finder reads such a line once, not from every mark to its end; the
// time that takes is measured by benchmarks/span_finder_benchmark.cc.
TEST(FindProtectedSpansTest, MarksOnALongLineAreFoundAsOnAShortOne) {
  constexpr int kUnits = 2000;
  const struct {
    const char* language;
    // `before`, then `unit` kUnits times, then `after`.
    const char* before;
    const char* unit;
    const char* after;
    std::vector<std::string> before_spans;
    std::vector<std::string> unit_spans;
    std::vector<std::string> after_spans;
  } kCases[] = {
      {"", "", "**bold** house ", "", {}, {"markup:**", "markup:**"}, {}},
      {"", "", "*bold* ", "", {}, {"markup:*", "markup:*"}, {}},
      {"", "", "~~old~~ ", "", {}, {"markup:~~", "markup:~~"}, {}},
      // An underscore's emphasis holds a blank.
      {"", "", "_it_ ", "", {}, {}, {}},
      {"", "", "_it is_ ", "", {}, {"markup:_", "markup:_"}, {}},
      // Every mark opens, and the one closing run at the end has no blank
      // before it back to any of them.
      {"", "", "-_a", "a_.", {}, {}, {}},
      // Prose quoted from a backquote to an apostrophe, then a code span.
      {"", "", "`it' ", "`x`", {}, {}, {"code:`x`"}},
      {"en", "<b> ", "--> Abc ", "", {"markup:<b>"}, {"markup:-->", "name:Abc"}, {}},
      {"en", "<b x> Abc ", "x> Abc ", "", {"markup:<b x>"}, {"name:Abc"}, {}},
      {"en", "[ 1] Abc is ", "1] Abc is ", "", {"number:1"}, {"number:1", "name:Abc"}, {}},
  };
  for (const auto& c : kCases) {
    std::string text = c.before;
    std::vector<std::string> spans = c.before_spans;
    for (int k = 0; k < kUnits; ++k) {
      text += c.unit;
      spans.insert(spans.end(), c.unit_spans.begin(), c.unit_spans.end());
    }
    text += c.after;
    spans.insert(spans.end(), c.after_spans.begin(), c.after_spans.end());
    EXPECT_EQ(SpanStrings(text, c.language), spans) << c.before << c.unit << c.after;
  }
  // Runs of backquotes of many lengths, none closed but the first, by a
  // run at the line's end: one span.
  std::string runs = "`a ";
  for (size_t length = 2; length <= 300; ++length) runs += std::string(length, '`') + "a ";
  runs += "`";
  EXPECT_THAT(SpanStrings(runs), ElementsAre("code:" + runs));
  // A comment that holds thousands of '>' ends at the last "-->": the word
  // after it starts a sentence, no name.
  std::string comment = "<!-- a ";
  for (int k = 0; k < kUnits; ++k) comment += "b > c ";
  comment += "-->";
  EXPECT_THAT(SpanStrings(comment + " Abc", "en"), ElementsAre("markup:" + comment));
}

// A text written in capitals goes to a model written as a sentence, and its
// translation is written in capitals; the spans stay as they are.
// A shared library's name with its version is one span, with the dots a
// translation could drop ("libc..6" kept the digits alone before), and a
// translation that broke it no longer keeps the sentence's spans.
TEST(FindProtectedSpansTest, VersionedLibraryNamesAreSpansWhole) {
  const struct {
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"Install libc.so.6 and libz.so.1.", {"path:libc.so.6", "path:libz.so.1"}},
      {"libz.so.1.2.13, libstdc++.so.6 or ld-linux.so.2?",
       {"path:libz.so.1.2.13", "path:libstdc++.so.6", "path:ld-linux.so.2"}},
      // In a path the path is the span; after a relative one's slash, the
      // name alone.
      {"see /usr/lib/libfoo.so.1 and lib/libfoo.so.1",
       {"path:/usr/lib/libfoo.so.1", "path:libfoo.so.1"}},
      // No version, no name before it, or letters in the version: no
      // library's name of this kind.
      {"so.6 and .so.6 and 2.so.6", {"number:6", "number:6", "number:2", "number:6"}},
      {"libfoo.1.2 and libfoo.so", {"number:1.2", "url:libfoo.so"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SpanStrings(c.text, "en"), c.spans) << c.text;
  const MaskedSentence sentence("Install libc.so.6 and libz.so.1.", "en");
  EXPECT_FALSE(sentence.Keeps("Instalar libc..6 y libz..1."));
  EXPECT_TRUE(sentence.Keeps("Instalar libc.so.6 y libz.so.1."));
  EXPECT_EQ(sentence.text(), "Install [1] and [2].");
  EXPECT_EQ(sentence.Restore("Instalar [1] y [2]."), "Instalar libc.so.6 y libz.so.1.");
}

TEST(WriteLettersTest, WritesTheLettersOutsideTheSpans) {
  const icu::Locale spanish("es");
  const struct {
    const char* text;
    LetterCase letter_case;
    const char* written;
  } kCases[] = {
      {"GUARDE LOS CAMBIOS", LetterCase::kSentence, "Guarde los cambios"},
      {"\u00bfABRO EL FICHERO?", LetterCase::kSentence, "\u00bfAbro el fichero?"},
      {"<B>OPEN</B> THE FILE AT http://EXAMPLE.com/Help", LetterCase::kSentence,
       "<B>Open</B> the file at http://EXAMPLE.com/Help"},
      {"1234 \u00d1AND\u00da", LetterCase::kSentence, "1234 \u00d1and\u00fa"},
      {"la peque\u00f1a <b>casa</b> en /tmp/x.txt", LetterCase::kCapitals,
       "LA PEQUE\u00d1A <b>CASA</b> EN /tmp/x.txt"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteLetters(c.text, c.letter_case, spanish), c.written) << c.text;
  }
}

// A common word in capitals is no span, but a translation that lost it (or
// wrote it in small letters) is refused, as one that lost a name: a model
// that garbled "SOURCE" and "DIRECTORY" gave "Copiar el ejecto." before. A
// text written in capitals wants none back in capitals, nor a text of a
// script without case.
TEST(MaskedSentenceTest, RefusesATranslationThatLostAWordInCapitals) {
  const CommonWordTest is_common_word = [](absl::string_view word) {
    return word == "SOURCE" || word == "DIRECTORY" || word == "FILE";
  };
  const struct {
    const char* sentence;
    const char* translation;
    bool kept;
  } kCases[] = {
      {"Copy SOURCE to DIRECTORY.", "Copiar ORIGEN a DIRECTORIO.", true},
      {"Copy SOURCE to DIRECTORY.", "Copiar el ejecto.", false},
      {"Copy SOURCE to DIRECTORY.", "Copiar origen a directorio.", false},
      {"Print FILE with CUPS.", "Imprimir FICHERO con CUPS.", true},
      {"Print FILE with CUPS.", "Imprimir el fichero con CUPS.", false},
      {"COPY THE FILE", "copiar el fichero", true},
  };
  for (const auto& c : kCases) {
    const MaskedSentence sentence(c.sentence, "en", is_common_word);
    EXPECT_EQ(sentence.Keeps(c.translation), c.kept) << c.sentence << " -> " << c.translation;
  }
  // Words of a script without case are in no capitals ("北京15学校" wanted
  // one back, and every translation of it was refused).
  EXPECT_TRUE(MaskedSentence("北京15学校", "zh").Keeps("Beijing 15 school"));
  EXPECT_TRUE(MaskedSentence("3月15日北京", "zh").Keeps("3 month 15 day beijing"));
  const MaskedSentence plain("Copy SOURCE to DIRECTORY.", "en", is_common_word);
  EXPECT_EQ(plain.Restore("Copiar el ejecto."), absl::nullopt);
  EXPECT_EQ(plain.Restore("Copiar ORIGEN a DIRECTORIO."), "Copiar ORIGEN a DIRECTORIO.");
  const MaskedSentence masked("Print FILE with CUPS.", "en", is_common_word);
  EXPECT_EQ(masked.text(), "Print FILE with [1].");
  EXPECT_EQ(masked.Restore("Imprimir el fichero con [1]."), absl::nullopt);
  EXPECT_EQ(masked.Restore("Imprimir FICHERO con [1]."), "Imprimir FICHERO con CUPS.");
}

TEST(MaskedSentenceTest, KeepsANameWhereverTheTranslationPutsIt) {
  const struct {
    const char* sentence;
    const char* translation;
    bool keeps;
  } kCases[] = {
      {"I use Debian and Python.", "Uso Python y Debian.", true},
      {"I use Debian and Python.", "Uso pitón y Debian.", false},
      {"I use Debian and Python.", "Uso Pythons y Debian.", false},
      // Other names of the translation do not matter; every occurrence does.
      {"Install Debian on Debian.", "Instalar Debian en Debian, English.", true},
      {"Install Debian on Debian.", "Instalar Debian en debian.", false},
      // The digits of a name are the name's, not a number of their own.
      {"Save the IPv6 rules on port 80.", "Guardar las reglas IPv6 en el puerto 80.", true},
      {"Save the IPv6 rules on port 80.", "Guardar las reglas IPv6 en el puerto 8080.", false},
      {"Save the IPv6 rules on port 80.", "Guardar las reglas IPv 6 en el puerto 80.", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MaskedSentence(c.sentence, "en").Keeps(c.translation), c.keeps)
        << c.sentence << " / " << c.translation;
  }
  EXPECT_EQ(MaskedSentence("I use Debian and Python.", "en").text(), "I use [1] and [2].");
}

// A mark is kept whole: a translation that changed its letters or dropped
// a bracket does not keep it, and the mask takes it with its brackets.
TEST(MaskedSentenceTest, KeepsMarksWithTheirBrackets) {
  const struct {
    const char* translation;
    bool keeps;
  } kCases[] = {
      {"Java(TM) es una marca.", true},
      {"Java(T) es una marca.", false},
      {"Java(TMM) es una marca.", false},
      {"Java(TM es una marca.", false},
      {"Java TM es una marca.", false},
  };
  const MaskedSentence sentence("Java(TM) is a mark.", "en");
  for (const auto& c : kCases) EXPECT_EQ(sentence.Keeps(c.translation), c.keeps) << c.translation;
  EXPECT_EQ(sentence.text(), "Java[1] is a mark.");
  EXPECT_EQ(sentence.Restore("Java[1] es una marca."), "Java(TM) es una marca.");
}

// Tags part a sentence's words where letters stand on both sides of one;
// comments, references and code are no tags, and a tag's attributes are no
// words.
TEST(MaskedSentenceTest, TellsWhetherTagsPartItsWords) {
  const struct {
    const char* sentence;
    bool parted;
  } kCases[] = {
      {"<b>Open</b> the file.", true},
      {"Delete the <i>old</i> files", true},
      {"Open <a href=\"x y\">it</a>", true},
      {"<b>Open the file.</b>", false},
      {"<a title=\"Open it\">Close</a>", false},
      {"Copy <i>42</i> and <b>8</b>", true},
      {"Copy <i>42</i>, <b>8</b>.", false},
      {"Save it <!-- note --> now, <code>a</code> &amp; b.", false},
      {"no tags at all", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MaskedSentence(c.sentence, "en").tags_part_words(), c.parted) << c.sentence;
  }
}

TEST(MaskedSentenceTest, MasksRunsOfTouchingSpans) {
  const struct {
    const char* sentence;
    const char* masked;
  } kCases[] = {
      {"The file 1234567890 was copied.", "The file [1] was copied."},
      {"<i>x</i> &amp; y", "[1]x[2] [3] y"},
      {"at <b>14:35</b>, not 15:00", "at [1], not [2]"},
      {"[12] is a note", "[[1]] is a note"},
      {"no spans here", "no spans here"},
  };
  for (const auto& c : kCases) EXPECT_EQ(MaskedSentence(c.sentence).text(), c.masked) << c.sentence;
}

TEST(MaskedSentenceTest, RestoresEveryRunOrNothing) {
  const struct {
    const char* sentence;
    const char* translation;
    const char* restored;  // null: cannot be restored
  } kCases[] = {
      {"The file 1234567890 was copied.", "El fichero [1] fue copiado.",
       "El fichero 1234567890 fue copiado."},
      // Runs may move; a tokenizer's spaces inside the brackets are fine.
      {"Copy 1 to 2.", "[2] from [ 1 ].", "2 from 1."},
      // Spaces the path put where the sentence had none go, as long as the
      // neighbour is of the same kind.
      {"<i>x</i> y", "[1] equis [2] y", "<i>equis</i> y"},
      {"costs $5 (net)", "cuesta $ [1] (neto)", "cuesta $5 (neto)"},
      {"at 14:35.", "a las [1] y", "a las 14:35 y"},
      {"at 14:35.", "a las [1] .", "a las 14:35."},
      // Lost, repeated or unknown placeholders.
      {"Copy 1 to 2.", "Copiar [1].", nullptr},
      {"Copy 1 to 2.", "Copiar [1] a [1] [2].", nullptr},
      {"Copy 1 to 2.", "Copiar [1] a [2] [3].", nullptr},
      {"Play the mp3 files.", "Los archivos [1]s ficheros [1.", nullptr},
      // Other brackets of the sentence are text; a bracket it has not is a
      // piece of a broken placeholder, and a run written against what the
      // path wrote may not become another span.
      {"Copy 1 [a].", "Copiar [1] [a].", "Copiar 1 [a]."},
      {"Copy 1 [a].", "Copiar [1] [a] [].", nullptr},
      {"Room 101, floor 7, building B-12.", "Sala [1], piso [2], edificio B].[3].", nullptr},
      {"Room 101, floor 7, building B-12.", "Sala [1], piso [2], edificio B-[3].",
       "Sala 101, piso 7, edificio B-12."},
      {"Install GTK+ 2.x first.", "Instale GTK+ [1].x].x primero.", nullptr},
      {"Install GTK+ 2.x first.", "Instale GTK+ [1].x primero.", "Instale GTK+ 2.x primero."},
      {"Version 2 of it.", "Versión [1]a de ello.", nullptr},
      // Without spans the translation is the answer, whatever it holds.
      {"no spans", "[1] sin", "[1] sin"},
  };
  for (const auto& c : kCases) {
    const absl::optional<std::string> restored = MaskedSentence(c.sentence).Restore(c.translation);
    if (c.restored == nullptr) {
      EXPECT_FALSE(restored.has_value()) << c.sentence << " / " << c.translation;
    } else {
      EXPECT_EQ(restored.value_or("(none)"), c.restored) << c.sentence << " / " << c.translation;
    }
  }
}

// A sentence's masked text gives the sentence again, and the sentence keeps
// its own spans: a name that ends in the digits of a number going on past
// it ("AbAb4.56") takes the number whole, as the text read without names
// has it ("see [1]4.[2]" and no restoring before); a name written against
// a word is found so again; a word in capitals of a line written in
// capitals keeps its digits as numbers ("FILE1" left a bare digit).
TEST(MaskedSentenceTest, ASentenceRestoresFromItsOwnMaskedText) {
  const struct {
    const char* sentence;
    const char* masked;
  } kCases[] = {
      {"see AbAb4.56", "see [1]"},
      {"Use IPv4.1 or IPv6 now.", "Use [1] or [2] now."},
      {"Update FooBar2.0.1 today.", "Update [1] today."},
      {"Open AbAb4 4.56 and AbAb 4.56.", "Open [1] [2] and [3] [4]."},
      {"La ciudad \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0" "4.5 es grande.",
       "La ciudad [1] es grande."},
      // A name of another script written against a word of the sentence's.
      {"The \u0786iA door is open.", "The [1]iA door is open."},
      // A line written in capitals: its words are words, their digits
      // numbers.
      {"COPY FILE1 TO DIR2.", "COPY FILE[1] TO DIR[2]."},
  };
  for (const auto& c : kCases) {
    const MaskedSentence masked(c.sentence, "en");
    EXPECT_EQ(masked.text(), c.masked) << c.sentence;
    EXPECT_EQ(masked.Restore(masked.text()).value_or("(none)"), c.sentence);
    EXPECT_TRUE(masked.Keeps(c.sentence)) << c.sentence;
  }
}

// An unclosed comment's start or end comes back with the hyphens it had
// and the words beside it as they stood: one written against it is another
// mark ("<!-----sula" was kept as "<!--" and hyphens before, "<!--elo"
// as "<!--" and a word).
TEST(MaskedSentenceTest, ACommentMarkKeepsItsHyphensExactly) {
  const struct {
    const char* sentence;
    const char* translation;
    bool kept;
  } kCases[] = {
      {"Open <!-- the file", "Abrir <!-- el archivo", true},
      {"Open <!-- the file", "Abrir el archivo <!--", true},
      {"Open <!-- the file", "Abrir <!--- el archivo", false},
      {"Open <!-- the file", "Abrir <!---- el archivo", false},
      {"Open <!--- the file", "Abrir <!--- el archivo", true},
      {"Open <!--- the file", "Abrir <!-- el archivo", false},
      {"Save the file. -->", "Guardar el fichero. -->", true},
      {"Save the file. -->", "Guardar el fichero. --->", false},
      {"Save the file. -->", "Guardar el fichero -->.", true},
      // Written against a word where the sentence had it apart, or the other
      // way.
      {"Close <!-- the window", "Cerrar <!--ela ventana", false},
      {"Close <!-- the window", "Cerrar<!-- la ventana", false},
      {"Close<!-- the window", "Cerrar<!-- la ventana", true},
      {"Close<!-- the window", "Cerrar <!-- la ventana", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MaskedSentence(c.sentence, "en").Keeps(c.translation), c.kept)
        << c.sentence << " / " << c.translation;
  }
}

TEST(MaskedSentenceTest, PiecesAreTheTextBetweenRunsAndAssembleAroundThem) {
  const MaskedSentence sentence("Visit https://example.com for details, <b>now</b>!");
  EXPECT_THAT(sentence.Pieces(), ElementsAre("Visit", "for details,", "now", "!"));
  EXPECT_EQ(sentence.Assemble({"Visite", "para detalles,", "ya", "!"}),
            "Visite https://example.com para detalles, <b>ya</b>!");
  EXPECT_THAT(MaskedSentence("1234567890").Pieces(), IsEmpty());
  EXPECT_EQ(MaskedSentence("1234567890").Assemble({}), "1234567890");
  // Pieces of a script written without spaces are words beside the runs.
  const MaskedSentence unspaced("北京15学校2024年");
  EXPECT_THAT(unspaced.Pieces(), ElementsAre("北京", "学校", "年"));
  EXPECT_EQ(unspaced.Assemble({"Beijing", "school", "year"}), "Beijing 15 school 2024 year");
}

// A path that writes "t(<text>)" before and "T(<text>)" after
// postprocessing, <text> the sentence as `rewrite` leaves it, and records
// the sentences it was given.
struct RecordingPath {
  absl::Status operator()(const std::vector<absl::string_view>& sentences,
                          absl::Span<const int> indices, std::vector<std::string>* before,
                          std::vector<std::string>* after, std::vector<int>* failed) {
    for (int i : indices) {
      seen->push_back(std::string(sentences[i]));
      if (untranslated.count(std::string(sentences[i])) != 0) {
        failed->push_back(i);
        continue;
      }
      const std::string text = absl::StrReplaceAll(sentences[i], rewrite);
      (*before)[i] = absl::StrCat("t(", text, ")");
      (*after)[i] = absl::StrCat("T(", text, ")");
    }
    return status;
  }
  std::vector<std::string>* seen;
  std::vector<std::pair<std::string, std::string>> rewrite;
  absl::Status status = absl::OkStatus();
  // Sentences (or pieces) the path gives no translation.
  std::set<std::string> untranslated = {};
};

TEST(ProtectedSentencesTest, MasksOnlyWhereTheTranslationChangedASpan) {
  const ProtectedSentences sentences({"Copy 1234567890 to /tmp now.", "plain", "at 14:35"});
  std::vector<std::string> seen;
  std::vector<std::string> before(3);
  std::vector<std::string> after(3);
  std::vector<int> lost;
  // Spans kept: the first translation stands.
  ASSERT_TRUE(
      sentences.Translate(RecordingPath{&seen, {}}, {0, 1, 2}, &before, &after, &lost).ok());
  EXPECT_THAT(seen, ElementsAre("Copy 1234567890 to /tmp now.", "plain", "at 14:35"));
  EXPECT_THAT(after, ElementsAre("T(Copy 1234567890 to /tmp now.)", "T(plain)", "T(at 14:35)"));
  EXPECT_THAT(lost, IsEmpty());

  // A path that changes numbers gets the sentences that hold them again,
  // masked.
  seen.clear();
  ASSERT_TRUE(
      sentences.Translate(RecordingPath{&seen, {{"4", "6"}}}, {0, 1, 2}, &before, &after, &lost)
          .ok());
  EXPECT_THAT(seen, ElementsAre("Copy 1234567890 to /tmp now.", "plain", "at 14:35",
                                "Copy [1] to [2] now.", "at [1]"));
  EXPECT_THAT(before, ElementsAre("t(Copy 1234567890 to /tmp now.)", "t(plain)", "t(at 14:35)"));
  EXPECT_THAT(after, ElementsAre("T(Copy 1234567890 to /tmp now.)", "T(plain)", "T(at 14:35)"));
  EXPECT_THAT(lost, IsEmpty());

  // One that drops a placeholder too loses those sentences; they are
  // translated again piece by piece.
  seen.clear();
  std::vector<int> failed;
  ASSERT_TRUE(sentences
                  .TranslateKeepingSpans(RecordingPath{&seen, {{"4", "6"}, {"[1]", ""}}}, {0, 2},
                                         &before, &after, &failed)
                  .ok());
  EXPECT_THAT(failed, IsEmpty());
  EXPECT_THAT(seen, ElementsAre("Copy 1234567890 to /tmp now.", "at 14:35", "Copy [1] to [2] now.",
                                "at [1]", "Copy", "to", "now.", "at"));
  EXPECT_EQ(before[0], "t(Copy) 1234567890 t(to) /tmp t(now.)");
  EXPECT_EQ(after[0], "T(Copy) 1234567890 T(to) /tmp T(now.)");
  EXPECT_EQ(after[2], "T(at) 14:35");
}

// A sentence without spans whose translation is refused (it lost a word in
// capitals) is lost at once: its masked text is itself, and was asked again.
TEST(ProtectedSentencesTest, ARefusedSentenceWithoutSpansIsNotAskedAgain) {
  const ProtectedSentences sentences({"Copy SOURCE now.", "Copy SOURCE to /tmp now."}, "en",
                                     [](absl::string_view word) { return word == "SOURCE"; });
  std::vector<std::string> seen;
  std::vector<std::string> before(2);
  std::vector<std::string> after(2);
  std::vector<int> lost;
  ASSERT_TRUE(sentences
                  .Translate(RecordingPath{&seen, {{"SOURCE", "source"}}}, {0, 1}, &before, &after,
                             &lost)
                  .ok());
  EXPECT_THAT(seen, ElementsAre("Copy SOURCE now.", "Copy SOURCE to /tmp now.",
                                "Copy SOURCE to [1] now."));
  EXPECT_THAT(lost, ElementsAre(0, 1));
}

TEST(ProtectedSentencesTest, AFailedPathsStatusComesBackAsItIs) {
  const ProtectedSentences sentences({"Copy 1234567890 now."});
  std::vector<std::string> seen;
  std::vector<std::string> before(1);
  std::vector<std::string> after(1);
  std::vector<int> lost;
  const absl::Status failure = absl::InternalError("decoder broke");
  EXPECT_EQ(sentences.Translate(RecordingPath{&seen, {}, failure}, {0}, &before, &after, &lost),
            failure);
  std::vector<int> failed;
  EXPECT_EQ(sentences.TranslatePiecewise(RecordingPath{&seen, {}, failure}, {0}, &before, &after,
                                         &failed),
            failure);
}

// A sentence the path gives no translation is lost with those whose spans
// cannot be restored, whichever pass it failed in; a piece without a
// translation fails its whole sentence.
TEST(ProtectedSentencesTest, SentencesThePathLeavesUntranslatedAreLost) {
  const ProtectedSentences sentences(
      {"Copy 1234567890 now.", "plain", "at 14:35", "Move 42 to /tmp."});
  std::vector<std::string> seen;
  std::vector<std::string> before(4);
  std::vector<std::string> after(4);
  std::vector<int> lost;
  RecordingPath path{&seen, {{"4", "6"}}};
  path.untranslated = {"plain", "at [1]"};
  ASSERT_TRUE(sentences.Translate(path, {0, 1, 2, 3}, &before, &after, &lost).ok());
  EXPECT_THAT(lost, ElementsAre(1, 2));
  EXPECT_EQ(after[0], "T(Copy 1234567890 now.)");
  EXPECT_EQ(after[1], "");
  EXPECT_EQ(after[2], "");
  EXPECT_EQ(after[3], "T(Move 42 to /tmp.)");

  seen.clear();
  std::vector<int> failed;
  path.untranslated = {"to"};
  ASSERT_TRUE(sentences.TranslatePiecewise(path, {0, 3}, &before, &after, &failed).ok());
  EXPECT_THAT(failed, ElementsAre(3));
  EXPECT_EQ(after[0], "T(Copy) 1234567890 T(now.)");
  EXPECT_EQ(after[3], "");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
