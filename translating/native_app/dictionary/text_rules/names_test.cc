// Which words of a sentence are names, and which words and texts are
// written in capitals.
#include "translating/native_app/dictionary/text_rules/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "translating/native_app/dictionary/text_rules/testing/span_strings.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FindProtectedSpansTest, FindsNamesInASentenceOfAKnownLanguage) {
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "Install Debian and write it in Python.", {"name:Debian", "name:Python"}},
      // The words of a name joined by an ampersand, at a sentence's start
      // too; a reference stands for its character ("&quot;" a quote).
      {"en", "Tom &amp; Jerry chase a mouse.", {"name:Tom", "markup:&amp;", "name:Jerry"}},
      {"en", "Marks & Spencer sells food.", {"name:Marks", "name:Spencer"}},
      {"en", "He said &quot;Save it&quot; twice.",
       {"markup:&quot;", "name:Save", "markup:&quot;"}},
      {"en", "Save & Exit", {}},
      {"en", "Write f(X, Y) for me and I will see.", {"name:X", "name:Y"}},
      {"en", "An iPhone runs JavaScript.", {"name:iPhone", "name:JavaScript"}},
      // A sentence's first word may be any word; so may a word after a
      // sentence's end, an opening bracket or quote or a tag there.
      {"en", "Python is big. Tom: \"Save it.\" <b>Open</b> it. (Close) it. A test.",
       {"markup:<b>", "markup:</b>"}},
      // A quotation in typographic quotes starts anew (a title); one in
      // straight quotes holds a name.
      {"en",
       "See \u201cThe kernel message\u201d and \u00abThe Title\u00bb, not the \"Release\" file.",
       {"name:Title", "name:Release"}},
      // A title's capitalised words are words; a word in lower case or a
      // sentence's end makes it no title.
      {"en", "Locations to Ignore (Python)", {}},
      {"en", "Very Low Priority for Debian 12", {"number:12"}},
      {"en", "Install Debian and Python.", {"name:Debian", "name:Python"}},
      // Labels before a number are words; the same word before no number
      // is a name.
      {"en", "See Section 2.3 and Table 4 of Line.", {"number:2.3", "number:4", "name:Line"}},
      {"es", "Consulte Sección 2.3 y Tabla 4 de Debian 12.",
       {"number:2.3", "number:4", "name:Debian", "number:12"}},
      // A line, a table's cell (after a tab or its tag), a list item and a
      // paragraph start a sentence; an inline element and a comment do not.
      {"en", "Name\tSize\tDate\nOpen it", {}},
      {"en", "<li>Open the file</li><li>Close the window</li>",
       {"markup:<li>", "markup:</li>", "markup:<li>", "markup:</li>"}},
      {"en", "Done <br/>Close it <p>Open it</p> and<td>Size</td>",
       {"markup:<br/>", "markup:<p>", "markup:</p>", "markup:<td>", "markup:</td>"}},
      {"en", "Click the <b>Open</b> button <!-- x --> Close it.",
       {"markup:<b>", "name:Open", "markup:</b>", "markup:<!-- x -->", "name:Close"}},
      {"en", "<!-- x -->Close it.", {"markup:<!-- x -->"}},
      // The same with the tag masked by its placeholder, as the path
      // translates the sentence again.
      {"en", "[1]Warning[2]: the disk is full. [3] Open it.", {"number:1", "number:2", "number:3"}},
      // German capitalises its nouns.
      {"de", "Der alte Mann sieht X.", {"name:X"}},
      // Words the language capitalises are translated: days, months,
      // languages and countries.
      {"en", "On Sundays in May I speak English in Mexico.", {}},
      {"es", "Los domingos hablo inglés en México con Debian.", {"name:Debian"}},
      // Words in capitals are names or acronyms, wherever they stand.
      {"en", "I know UNIX/C and XHTML/CSS.",
       {"name:UNIX", "name:C", "name:XHTML", "name:CSS"}},
      // Without a language, no names.
      {"", "Install Debian and write it in Python.", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SpanStrings(c.text, c.language), c.spans) << c.text;
}

// Words in capitals are names in a sentence that is not itself written in
// capitals, at its start too, common words or not ("CUPS", "RAM", "SANE"
// were translated before), and so are words with several capitals before
// their small letters ("GNUstep" was lowered) and words of another script
// ("東京" was dropped). A text written in capitals is made of words.
TEST(FindProtectedSpansTest, WordsInCapitalsAndOfOtherScriptsAreNames) {
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "NASA and the FBI met at IBM headquarters.", {"name:NASA", "name:FBI", "name:IBM"}},
      {"en", "Print with CUPS on an HP printer with 4 GB of RAM.",
       {"name:CUPS", "name:HP", "number:4", "name:GB", "name:RAM"}},
      {"en", "Set the IP address of the DVDs.", {"name:IP", "name:DVDs"}},
      {"es", "SANE usa la biblioteca PCRE y un m\u00f3dem USB.",
       {"name:SANE", "name:PCRE", "name:USB"}},
      {"en", "Battery monitor for GNUstep", {"name:GNUstep"}},
      {"en", "GLib, SELinux, GZip and GNUPlot",
       {"name:GLib", "name:SELinux", "name:GZip", "name:GNUPlot"}},
      // A sentence in capitals: its words and letters are words; small
      // letters of other spans do not count, names' do.
      {"es", "NO ABRA EL ARCHIVO.", {}},
      {"en", "PRESS A KEY OR SEE http://example.com/help", {"url:http://example.com/help"}},
      {"en", "DO NOT OPEN iPhone", {"name:DO", "name:NOT", "name:OPEN", "name:iPhone"}},
      // A word in capitals alone on its line is a name.
      {"en", "GNOME", {"name:GNOME"}},
      {"en", "USB 2.0", {"name:USB", "number:2.0"}},
      // Other scripts: a word, words one after another, a word written
      // against one of the language's; "ー" and the joiners inside words.
      {"en", "Tokyo is \u6771\u4eac.", {"name:\u6771\u4eac"}},
      {"es", "Dice \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd y "
             "\u0645\u0631\u062d\u0628\u0627.",
       {"name:\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
        "name:\u0645\u0631\u062d\u0628\u0627"}},
      {"en", "a tokyo\u6771\u4eac b \u30b3\u30fc\u30d2\u30fc c \u0645\u200c\u0631\u200c d",
       {"name:\u6771\u4eac", "name:\u30b3\u30fc\u30d2\u30fc", "name:\u0645\u200c\u0631"}},
      {"ja", "\u6771\u4eac\u306fTokyo\u3067\u3059", {"name:Tokyo"}},
      {"ru", "\u041e\u043d \u0437\u043d\u0430\u0435\u0442 Linux.", {"name:Linux"}},
      // A language written in two scripts has words in both: Serbian in
      // Latin letters was all names, and came back untranslated.
      {"sr", "Ovo je ku\u0107a.", {}},
      {"sr", "\u041e\u0432\u043e \u0458\u0435 \u043a\u0443\u045b\u0430.", {}},
      {"sr", "Ovo je \u6771\u4eac.", {"name:\u6771\u4eac"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SpanStrings(c.text, c.language), c.spans) << c.text;
  for (const auto& [text, in_capitals] : {std::pair<const char*, bool>{"NO ABRA EL ARCHIVO.", true},
                                          {"PRESS A KEY", true},
                                          {"GNOME", false},
                                          {"Set the IP address.", false}}) {
    bool written_in_capitals = !in_capitals;
    FindProtectedSpans(text, "en", nullptr, &written_in_capitals);
    EXPECT_EQ(written_in_capitals, in_capitals) << text;
    EXPECT_EQ(ProtectedSentences({text}, "en").written_in_capitals(0), in_capitals) << text;
  }
}

// A capitalised word that the language's words hold is no name: a title's
// words ("la Sección 3.5 de la Guía") are translated; the others, and words
// in capitals or with an inner capital, stay names.
TEST(FindProtectedSpansTest, CommonWordsWithACapitalAreNoNames) {
  const CommonWordTest is_common_word = [](absl::string_view word) {
    return word == "Sección" || word == "Guía" || word == "Sencilla";
  };
  const struct {
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"Consulte la Sección 3.5 de la Guía de Debian.", {"number:3.5", "name:Debian"}},
      {"Lea una Guía Sencilla de Latex/Lyx.", {"name:Latex", "name:Lyx"}},
      {"Instale Python y GNU con JavaScript.", {"name:Python", "name:GNU", "name:JavaScript"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SpanStrings(c.text, "es", is_common_word), c.spans) << c.text;
  // Without the test, each of them is a name (but a label before a number);
  // the masked sentence decides by the same test.
  EXPECT_EQ(SpanStrings("Consulte la Sección 3.5 de la Guía de Debian.", "es"),
            (std::vector<std::string>{"number:3.5", "name:Guía", "name:Debian"}));
  EXPECT_EQ(MaskedSentence("Consulte la Sección de Debian.", "es", is_common_word).text(),
            "Consulte la Sección de [1].");
}

// A word in capitals that the language writes so as a word (a usage
// text's placeholder) is no name, but still one of the words of a text
// written in capitals; every other word in capitals stays a name.
TEST(FindProtectedSpansTest, CommonWordsInCapitalsAreNoNames) {
  const CommonWordTest is_common_word = [](absl::string_view word) {
    return word == "FILE" || word == "MODE" || word == "FICHERO";
  };
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
    bool in_capitals;
  } kCases[] = {
      {"en", "Usage: chmod MODE FILE on UNIX", {"name:UNIX"}, false},
      {"en", "Print FILE with CUPS.", {"name:CUPS"}, false},
      {"es", "No se puede abrir FICHERO", {}, false},
      {"en", "FILE", {}, false},
      // Two words in capitals, one of them common: the text is written in
      // capitals, and its other word is a word too.
      {"en", "OPEN FILE", {}, true},
      {"es", "ABRA EL FICHERO", {}, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, c.language, is_common_word), c.spans) << c.text;
    bool written_in_capitals = !c.in_capitals;
    FindProtectedSpans(c.text, c.language, is_common_word, &written_in_capitals);
    EXPECT_EQ(written_in_capitals, c.in_capitals) << c.text;
  }
}

// A word in capitals joined without spaces to other words by an ampersand
// is one name with them, whatever its parts spell ("AT&T/Solaris" gave "EN
// &T/Solaris"); one joined by a slash is a name where the other side is a
// name, a word where both are common words in capitals.
TEST(FindProtectedSpansTest, WordsInCapitalsJoinedToOthersAreNames) {
  const std::set<std::string> common = {"AT", "JACK", "AND", "OR", "CALL", "NOW", "FILE", "R"};
  const CommonWordTest is_common_word(
      [&](absl::string_view word) { return common.count(std::string(word)) > 0; });
  const struct {
    const char* text;
    std::vector<std::string> spans;
    bool in_capitals;
  } kCases[] = {
      {"Call the AT&T/Solaris support.", {"name:AT&T", "name:Solaris"}, false},
      // At a sentence's start, a single capital and a run of joins too.
      {"AT&T funds R&D and A&B&C.", {"name:AT&T", "name:R&D", "name:A&B&C"}, false},
      {"Ask AT&amp;T.", {"markup:AT&amp;T"}, false},
      // No join: nothing after the ampersand, a character reference.
      {"Ask AT& now.", {}, false},
      {"Ask AT&quot;s&quot; now.", {"markup:&quot;", "markup:&quot;"}, false},
      // A slash: to a name, in capitals or not, on either side; not between
      // common words, nor to a small word.
      {"Pipe it to JACK/ALSA or Linux/JACK.",
       {"name:JACK", "name:ALSA", "name:Linux", "name:JACK"}, false},
      {"Read the I/O port.", {"name:I", "name:O"}, false},
      {"Keep it AND/OR drop it.", {}, false},
      {"Open FILE/dir now.", {}, false},
      // A line written in capitals keeps the joined name.
      {"CALL AT&T NOW", {"name:AT&T"}, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, "en", is_common_word), c.spans) << c.text;
    bool written_in_capitals = !c.in_capitals;
    FindProtectedSpans(c.text, "en", is_common_word, &written_in_capitals);
    EXPECT_EQ(written_in_capitals, c.in_capitals) << c.text;
  }
  EXPECT_EQ(MaskedSentence("Call AT&T now.", "en", is_common_word).text(), "Call [1] now.");
}

// A contraction in capitals ("DON'T") is one word: its parts ("DON", a
// single capital "T") are common words where the whole is one, and names
// with the rest where it is not ("DON'T" stayed English, its "T" a name).
TEST(FindProtectedSpansTest, ContractionsInCapitalsAreOneWord) {
  const CommonWordTest is_common_word = [](absl::string_view word) {
    return word == "DON'T" || word == "CAN\u2019T" || word == "NOT";
  };
  const struct {
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"DON'T unplug the cable.", {}},
      {"You CAN\u2019T undo this.", {}},
      {"Please DON'T remove it on UNIX.", {"name:UNIX"}},
      // Not a common word as a whole: its parts are names as before.
      {"Ask O'NEIL about it.", {"name:O", "name:NEIL"}},
      {"It WON'T start.", {"name:WON", "name:T"}},
      // An apostrophe beside a word with small letters joins nothing.
      {"The NOT's meaning is plain.", {}},
      {"Read GNU's manual.", {"name:GNU"}},
      // A lone apostrophe at either end.
      {"Quote 'NOT' here.", {}},
      {"Quote 'GNU' here.", {"name:GNU"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, "en", is_common_word), c.spans) << c.text;
  }
}

// A word in capitals that is no common word alone (its translation is rare)
// but one the language writes small alone is a word beside a common word in
// capitals, along a run of them with spaces alone between: a usage line's
// placeholders, a warning's words ("MINOR" stayed English among translated
// placeholders).
TEST(FindProtectedSpansTest, WordsInCapitalsBesideCommonOnesAreWords) {
  const std::set<std::string> common = {"NAME", "TYPE", "MAJOR", "DO", "NOT"};
  const std::set<std::string> small_alone = {"MINOR", "LIBRARY", "DELETE"};
  const CommonWordTest is_common_word(
      [&](absl::string_view word) { return common.count(std::string(word)) > 0; },
      [](absl::string_view) { return absl::nullopt; },
      [&](absl::string_view word) { return small_alone.count(std::string(word)) > 0; });
  const struct {
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"Usage: mknod NAME TYPE MAJOR MINOR", {}},
      {"Please DO NOT DELETE this file.", {}},
      // Taken to the left and along a run.
      {"Set LIBRARY MINOR MAJOR here.", {}},
      // Alone, or beside a name only, it stays a name.
      {"Link it against LIBRARY now.", {"name:LIBRARY"}},
      {"Set MAJOR UNIX MINOR here.", {"name:UNIX", "name:MINOR"}},
      {"Set LIBRARY MINOR here.", {"name:LIBRARY", "name:MINOR"}},
      // Not beside: punctuation between, or a number written in the word.
      {"Set MAJOR, MINOR here.", {"name:MINOR"}},
      {"Set MAJOR-MINOR here.", {"name:MINOR"}},
      {"Set MAJOR MINOR2 here.", {"name:MINOR2"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, "en", is_common_word), c.spans) << c.text;
  }
  // Without that test, such a word stays a name.
  EXPECT_EQ(SpanStrings("Usage: mknod NAME MINOR", "en",
                        [&](absl::string_view word) { return common.count(std::string(word)) > 0; }),
            std::vector<std::string>{"name:MINOR"});
}

// Such a word is a word, alone too, after a small word that a verb or an
// adjective follows: a modal verb, a Spanish form of "ser" ("This will
// ERASE all data", "Este paso es OBLIGATORIO." stayed as written).
// Elsewhere, and where the test does not take it, it stays a name.
TEST(FindProtectedSpansTest, WordsInCapitalsAfterVerbsAreWords) {
  const std::set<std::string> small_alone = {"ERASE", "OBLIGATORIO", "DEFAULT", "IMPORTANT"};
  const CommonWordTest is_common_word(
      [](absl::string_view) { return false; }, [](absl::string_view) { return absl::nullopt; },
      [&](absl::string_view word) { return small_alone.count(std::string(word)) > 0; });
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "This will ERASE all data.", {}},
      {"en", "It must  ERASE the disk.", {}},
      {"en", "It is very IMPORTANT.", {}},
      {"es", "Este paso es OBLIGATORIO.", {}},
      {"es", "El campo será OBLIGATORIO.", {}},
      // After a sentence's first word.
      {"es", "Es OBLIGATORIO firmar.", {}},
      // Nouns after other words: keywords and names.
      {"en", "Use the DEFAULT value.", {"name:DEFAULT"}},
      // A manual page's value after English "is".
      {"en", "The default is DEFAULT.", {"name:DEFAULT"}},
      {"en", "Press ERASE now.", {"name:ERASE"}},
      {"en", "This will, ERASE it.", {"name:ERASE"}},
      // A word the test does not take, after such a word too.
      {"en", "This will GNU all data.", {"name:GNU"}},
      // Another language's small words.
      {"en", "Este paso es OBLIGATORIO.", {"name:OBLIGATORIO"}},
      {"es", "This will ERASE all data.", {"name:ERASE"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, c.language, is_common_word), c.spans) << c.text;
  }
}

// A common word in capitals that is no everyday word nor a placeholder
// (CommonWordTest::WordAnywhere) is a name where a name stands: an English
// one but after a verb's helper, a negation, a pronoun or an adverb, or
// first in its sentence without a name in capitals after it; a Spanish one
// after an article or a preposition ("de y a GATO", "BARRO cliente",
// "HIERBA GIS" before). Everyday words and placeholders are words wherever
// they stand.
TEST(FindProtectedSpansTest, RarerWordsInCapitalsAreNamesWhereNamesStand) {
  const std::set<std::string> common = {"JACK",  "GRASS", "MUD",   "CAB",  "ERASE",
                                        "REMOVE", "FIRST", "LAST", "NOT",  "FILE",
                                        "DEBEN", "PROGRAMA", "IMPORTANTE", "NO", "BORRAR"};
  const std::set<std::string> anywhere = {"FIRST", "LAST", "NOT", "FILE", "NO"};
  const auto is_common = [&](absl::string_view word) {
    return common.count(std::string(word)) > 0;
  };
  const CommonWordTest is_common_word(
      is_common, [](absl::string_view) { return absl::nullopt; }, nullptr,
      [&](absl::string_view word) { return anywhere.count(std::string(word)) > 0; });
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "Pipe audio-data from and to JACK", {"name:JACK"}},
      {"en", "A text-based MUD client", {"name:MUD"}},
      {"en", "It extracts CAB files.", {"name:CAB"}},
      {"en", "Read it (GRASS) now.", {"name:GRASS"}},
      // First, before a name in capitals or not.
      {"en", "GRASS GIS core components", {"name:GRASS", "name:GIS"}},
      {"en", "ERASE all data?", {}},
      // Emphasis: after a helper, a contraction's end, a word in capitals.
      {"en", "This will ERASE all data.", {}},
      {"en", "Don't REMOVE the cover.", {}},
      {"en", "Do NOT REMOVE the cover.", {}},
      // Everyday words and placeholders stand anywhere.
      {"en", "Print numbers from FIRST to LAST.", {}},
      {"en", "Copy it to FILE now.", {}},
      // Spanish verbs and adjectives follow their nouns.
      {"es", "Las conexiones DEBEN cifrarse.", {}},
      {"es", "Un archivo IMPORTANTE.", {}},
      {"es", "Instale el PROGRAMA ahora.", {"name:PROGRAMA"}},
      {"es", "Llame a JACK ahora.", {"name:JACK"}},
      {"es", "Las conexiones (802.11w) DEBEN cifrarse.", {"number:802.11w"}},
      {"es", "Se usa para BORRAR datos y ERASE otros.", {}},
      {"es", "El archivo NO se abre.", {}},
      // Other languages keep every common word a word.
      {"de", "Sende es an JACK.", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, c.language, is_common_word), c.spans) << c.text;
  }
  // Without the test every common word is one wherever it stands.
  EXPECT_THAT(SpanStrings("Pipe audio-data from and to JACK", "en", is_common), IsEmpty());
}

// A run of keywords in capitals mixed with identifiers, and operators
// named beside their small forms, are code and stay as written ("SELECT
// nombre DE usuarios DONDE id IN", "usar Y o OR", "ALTER TABLE NOT FORCE"
// before); placeholders, emphasis and phrases in capitals beside names
// are not.
TEST(FindProtectedSpansTest, KeywordRunsAreCode) {
  const std::set<std::string> common = {"SELECT", "FROM", "WHERE", "AND", "NO",   "FILE",
                                        "MODE",   "NOT",  "USE",   "DO",  "FIRST", "LAST",
                                        "PARA",   "UN",   "PROPÓSITO", "DE"};
  // Words beside a common one in capitals.
  const std::set<std::string> beside = {"TABLA", "CONTENIDOS"};
  const CommonWordTest is_common_word(
      [&](absl::string_view word) { return common.count(std::string(word)) > 0; },
      [](absl::string_view) { return absl::nullopt; },
      [&](absl::string_view word) { return beside.count(std::string(word)) > 0; });
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "Write the query as SELECT name FROM users WHERE id IN (1, 2).",
       {"name:SELECT", "name:FROM", "name:WHERE", "name:IN", "number:1", "number:2"}},
      {"en", "To match either, use AND or OR.", {"name:AND", "name:OR"}},
      {"es", "Use ALTER TABLE NO FORCE ROW LEVEL SECURITY.",
       {"name:ALTER", "name:TABLE", "name:NO", "name:FORCE", "name:ROW", "name:LEVEL",
        "name:SECURITY"}},
      // Placeholders and emphasis beside names, with joining words between.
      {"en", "Print FILE with CUPS on UNIX.", {"name:CUPS", "name:UNIX"}},
      {"en", "Usage: chmod MODE FILE on UNIX", {"name:UNIX"}},
      {"en", "Do NOT use GNU here.", {"name:GNU"}},
      {"en", "URI NOT NUL terminated", {"name:URI", "name:NUL"}},
      {"en", "DO NOT USE NFS for it.", {"name:NFS"}},
      {"en", "None of FIRST, LAST and INCREMENT.", {"name:INCREMENT"}},
      {"en", "Use FIRST and INCREMENT.", {"name:INCREMENT"}},
      // Names beside a common word are words first: "DE" is enclosed by no
      // name then.
      {"es", "TABLA DE CONTENIDOS: nada.", {}},
      // A phrase in capitals whose common words no two names enclose.
      {"es", "Ni siquiera para COMERCIALIZACIÓN o UTILIZACIÓN PARA UN PROPÓSITO PARTICULAR.",
       {"name:COMERCIALIZACIÓN", "name:UTILIZACIÓN", "name:PARTICULAR"}},
      // Identifiers alone, without a name: no code.
      {"en", "Use SELECT name FROM users.", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, c.language, is_common_word), c.spans) << c.text;
  }
}

// A Spanish line without a final full stop (a title, a package's summary, a
// menu entry) capitalises its first word and its names: a capitalised word
// there is a name unless the language writes it small inside a sentence
// ("Emulador of sony PlayStation" before). An English title capitalises
// each of its words, which stay words.
TEST(FindProtectedSpansTest, SpanishTitlesKeepTheirNames) {
  // The words each language writes small inside a sentence.
  const CommonWordTest is_common_word = [](absl::string_view word) {
    static const auto* const words =
        new std::set<std::string>{"Emulador", "Herramientas", "Red", "Gestor", "Archivos"};
    return words->count(std::string(word)) > 0;
  };
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"es", "Emulador de Sony PlayStation", {"name:Sony", "name:PlayStation"}},
      {"es", "Herramientas de Red para GNOME", {"name:GNOME"}},
      {"es", "Gestor de Archivos de Xfce", {"name:Xfce"}},
      // The first word may be any word.
      {"es", "Debian Herramientas", {}},
      {"en", "Very Low Priority", {}},
      {"en", "Network Traffic Tools", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, c.language, is_common_word), c.spans) << c.text;
  }
  // Without a test of the language's words, a title is made of words.
  EXPECT_EQ(SpanStrings("Emulador de Sony Ericsson", "es"), std::vector<std::string>{});
}

// With how the language writes its words inside a sentence (a package's
// table of word cases), a title's capitalised word is a name where the
// language writes it with its capital ("Utilities for linux" before) and a
// word where it writes it small, in either language; a word the table
// does not know follows the rule above.
TEST(FindProtectedSpansTest, TitlesAskHowTheLanguageWritesTheirWords) {
  const CommonWordTest is_common_word(
      [](absl::string_view word) { return word == "Herramientas" || word == "Sony"; },
      [](absl::string_view word) -> absl::optional<bool> {
        if (word == "Linux" || word == "Debian" || word == "Sony" || word == "Internet") {
          return true;
        }
        if (word == "Version" || word == "Control" || word == "Tools" || word == "Red" ||
            word == "Chat" || word == "De" || word == "Gestor") {
          return false;
        }
        return absl::nullopt;
      });
  const struct {
    const char* language;
    const char* text;
    std::vector<std::string> spans;
  } kCases[] = {
      {"en", "Utilities for Linux", {"name:Linux"}},
      {"en", "Tools for Debian and Linux", {"name:Debian", "name:Linux"}},
      {"en", "Version Control Tools", {}},
      // Not known: an English title's word is a word.
      {"en", "Very Low Priority", {}},
      // The first word may be any word.
      {"en", "Linux Tools", {}},
      // The table outweighs the Spanish rule of the dictionary's words.
      {"es", "Herramientas de Red para Sony", {"name:Sony"}},
      {"es", "Emulador de Sony PlayStation", {"name:Sony", "name:PlayStation"}},
      // A Spanish title's word the language writes small is part of a name
      // of several words ("Client to Internet Relay chat" before): a run
      // of capitalised words after a small one that holds a word the
      // language writes with its capital. Not a run that the title's first
      // word starts (the headings of a table's columns), nor one without
      // such a word.
      {"es", "Cliente de Internet Relay Chat", {"name:Internet", "name:Relay", "name:Chat"}},
      {"es", "Cliente de Chat Linux", {"name:Chat", "name:Linux"}},
      {"es", "Chat Relay de Linux", {"name:Relay", "name:Linux"}},
      {"es", "Ventana Relay Chat Tools", {"name:Relay"}},
      {"es", "Herramientas de Red Tools", {}},
      {"es", "Herramientas de Relay Chat", {"name:Relay"}},
      {"es", "Gestor De Tools", {}},
      {"en", "Utilities for Linux Tools", {"name:Linux"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpanStrings(c.text, c.language, is_common_word), c.spans) << c.text;
  }
  // Inside a sentence a capitalised word stays a name, whatever the table.
  EXPECT_EQ(SpanStrings("Open the Version menu.", "en", is_common_word),
            std::vector<std::string>{"name:Version"});
}

// A sentence's capitalised first word that the language writes with its
// capital inside a sentence is a name wherever the answer puts it
// ("Tipos de memoria de linux" before); one it writes small, one the test
// does not know, and a first word in capitals are left as the answer writes
// them. An answer that lost the name holds it in no case.
TEST(FirstWordNameTest, KeepsTheCapitalOfANameThatStartsASentence) {
  const CommonWordTest is_common_word(
      [](absl::string_view) { return false; },
      [](absl::string_view word) -> absl::optional<bool> {
        if (word == "Linux" || word == "Debian" || word == "\u00c1vila") return true;
        if (word == "Tools" || word == "Files") return false;
        return absl::nullopt;
      });
  const icu::Locale english("en");
  const icu::Locale spanish("es");
  const struct {
    const char* sentence;
    const char* translation;
    const char* kept;
    bool lost;
  } kCases[] = {
      {"Linux Memory Types", "Tipos de memoria de linux", "Tipos de memoria de Linux", false},
      {"Linux kernels are free.", "N\u00facleos de linux son libres.",
       "N\u00facleos de Linux son libres.", false},
      {"Linux is free.", "Linux es libre.", "Linux es libre.", false},
      // The first of its small words alone.
      {"Debian packages for debian", "Paquetes debian para debian",
       "Paquetes Debian para debian", false},
      {"\u00c1vila is old.", "\u00e1vila es antigua.", "\u00c1vila es antigua.", false},
      {"Linux kernels are free.", "Los kernels son libres.", "Los kernels son libres.", true},
      {"Tools are small.", "Herramientas son peque\u00f1as; tools.",
       "Herramientas son peque\u00f1as; tools.", false},
      {"Files are small.", "Los archivos son peque\u00f1os.", "Los archivos son peque\u00f1os.",
       false},
      {"Python is a language.", "python es un lenguaje.", "python es un lenguaje.", false},
      {"LINUX is free.", "linux es libre.", "linux es libre.", false},
      {"\"Linux\" is a name.", "\"linux\" es un nombre.", "\"Linux\" es un nombre.", false},
      // A command's name, which only the answer's loss concerns.
      {"Usage: kill PID", "Uso: matar PID", "Uso: matar PID", true},
      {"Usage: kill PID", "Uso: kill PID", "Uso: kill PID", false},
      {"apt-get -y install", "apt obtener -y instalar", "apt obtener -y instalar", true},
      {"", "", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(KeepFirstWordName(c.sentence, c.translation, is_common_word, english, spanish),
              c.kept)
        << c.sentence;
    EXPECT_EQ(LostMovableName(c.sentence, c.translation, is_common_word, english, spanish),
              c.lost)
        << c.sentence;
  }
  // Without a test of how the language writes its words, nothing changes.
  EXPECT_EQ(KeepFirstWordName("Linux is free.", "linux es libre.", nullptr, english, spanish),
            "linux es libre.");
}

// The names no span holds, which a path passes as words that may move: a
// sentence's first word that is a name, and a command's name where a usage
// line or the options after it say it is one; the same words elsewhere
// are words.
TEST(MovableNamesTest, FindsFirstWordNamesAndCommands) {
  const CommonWordTest is_common_word(
      [](absl::string_view) { return false; },
      [](absl::string_view word) -> absl::optional<bool> {
        if (word == "Linux" || word == "Python") return true;
        if (word == "Home") return false;
        return absl::nullopt;
      });
  const struct {
    const char* language;
    const char* sentence;
    std::vector<std::string> names;
  } kCases[] = {
      {"en", "Python is a programming language.", {"Python"}},
      {"en", "Linux Home", {"Linux"}},
      {"en", "Home of Linux", {}},
      {"en", "Chapter 2. Linux Home: Python tools; Home", {"Linux", "Python"}},
      {"en", "The Linux kernel and Python", {}},
      {"en", "Usage: kill [-s SIGNAL] PID", {"kill"}},
      {"en", "  usage: apt-get install PACKAGE", {"apt-get"}},
      {"en", "Usage: mkfs.ext4 DEVICE.", {"mkfs.ext4"}},
      {"en", "tar [OPTION...] [FILE]...", {"tar"}},
      {"en", "kill -9 1234", {"kill"}},
      {"en", "tar --create FILE", {"tar"}},
      {"en", "kill <pid>", {"kill"}},
      // A word no option follows, a dash between words, and a usage line
      // of another language.
      {"en", "kill the process", {}},
      {"en", "kill - the process", {}},
      {"en", "instead [1] is used.", {}},
      {"en", "Uso: kill PID", {}},
      {"en", "Usage: Kill PID", {}},
      {"es", "Uso: kill [-s SE\u00d1AL] PID", {"kill"}},
      {"es", "Modo de empleo: tar [OPCI\u00d3N...]", {"tar"}},
      {"es", "tar [OPCI\u00d3N...]", {"tar"}},
      {"de", "tar [OPTION...]", {}},
      {"en", "", {}},
  };
  for (const auto& c : kCases) {
    const std::vector<absl::string_view> names =
        MovableNames(c.sentence, c.language, is_common_word);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.names) << c.sentence;
  }
  // Without a test of how the language writes its words, a first word is
  // no name; a command still is.
  EXPECT_THAT(MovableNames("Python: kill -9 1", "en", nullptr), IsEmpty());
  EXPECT_THAT(MovableNames("kill -9 1", "en", nullptr), ElementsAre("kill"));
}

// The answers to a language without case take the capitals the target
// language writes its names with, wherever they stand; words it writes
// small, words it does not know and words already written with a capital
// stay as they are.
TEST(WriteNamesCapitalisedTest, WritesNamesAsTheTargetLanguageDoes) {
  EXPECT_FALSE(HasLetterCase(ScriptsOf("zh")));
  EXPECT_FALSE(HasLetterCase(ScriptsOf("ja")));
  EXPECT_FALSE(HasLetterCase(ScriptsOf("ko")));
  EXPECT_TRUE(HasLetterCase(ScriptsOf("en")));
  EXPECT_TRUE(HasLetterCase(ScriptsOf("ru")));
  EXPECT_TRUE(HasLetterCase(ScriptsOf("el")));
  EXPECT_FALSE(HasLetterCase({}));
  const auto written_capitalised = [](absl::string_view word) -> absl::optional<bool> {
    if (word == "beijing" || word == "\u00e1vila") return true;
    if (word == "school" || word == "day") return false;
    return absl::nullopt;
  };
  const struct {
    const char* translation;
    const char* written;
  } kCases[] = {
      {"3 month 15 day beijing", "3 month 15 day Beijing"},
      {"Beijing 15 school", "Beijing 15 school"},
      {"School beijing, beijing.", "School Beijing, Beijing."},
      {"\u00e1vila school", "\u00c1vila school"},
      {"BEIJING and beijing2", "BEIJING and beijing2"},
      {"", ""},
  };
  const icu::Locale english("en");
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteNamesCapitalised(c.translation, written_capitalised, english), c.written)
        << c.translation;
  }
}

TEST(IsFormOfTest, TellsFormsOfAWordFromOtherWords) {
  const struct {
    const char* word;
    const char* translation;
    bool form;
  } kCases[] = {
      {"todos", "todo", true},      {"importantes", "importante", true},
      {"perdido", "perdida", true}, {"no", "no", true},
      {"eliminar", "elimine", true}, {"not", "no", false},
      {"nosotros", "no", false},    {"todo", "total", false},
      {"casa", "cosa", false},      {"archivo", "archivista", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsFormOf(c.word, c.translation), c.form) << c.word << " " << c.translation;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
