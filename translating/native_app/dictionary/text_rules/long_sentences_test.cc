#include "translating/native_app/dictionary/text_rules/long_sentences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

std::string Repeat(absl::string_view unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) absl::StrAppend(&text, unit);
  return text;
}

// Whether `piece` of `sentence` is one of its protected spans but a name.
bool IsSpan(absl::string_view sentence, absl::string_view piece) {
  const size_t begin = static_cast<size_t>(piece.data() - sentence.data());
  for (const ProtectedSpan& span : FindProtectedSpans(sentence)) {
    if (span.kind != SpanKind::kName && span.begin == begin &&
        span.end == begin + piece.size()) {
      return true;
    }
  }
  return false;
}

// What is wrong with `pieces` as the cuts of `sentence`, or empty: each
// piece holds 1 to `max_bytes` bytes (or is a longer protected span) and
// neither starts nor ends with white space, and the pieces with white space
// (after_space) or nothing between them make the sentence.
std::string Misfit(absl::string_view sentence, const std::vector<SentencePiece>& pieces,
                   size_t max_bytes) {
  size_t at = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const SentencePiece& piece = pieces[k];
    if (piece.text.empty() ||
        (piece.text.size() > max_bytes && !IsSpan(sentence, piece.text))) {
      return absl::StrCat("piece ", k, " has ", piece.text.size(), " bytes");
    }
    if (piece.text.data() < sentence.data() + at ||
        piece.text.data() + piece.text.size() > sentence.data() + sentence.size()) {
      return absl::StrCat("piece ", k, " is not the next stretch of the sentence");
    }
    const absl::string_view gap =
        sentence.substr(at, static_cast<size_t>(piece.text.data() - sentence.data()) - at);
    if (k > 0 && (absl::StripAsciiWhitespace(gap).size() != 0 || gap.empty() == piece.after_space ||
                  absl::ascii_isspace(piece.text.front()) ||
                  absl::ascii_isspace(pieces[k - 1].text.back()))) {
      return absl::StrCat("the cut before piece ", k, " is not at white space it tells");
    }
    at = static_cast<size_t>(piece.text.data() - sentence.data()) + piece.text.size();
  }
  if (pieces.empty() || pieces.front().text.data() != sentence.data() || at != sentence.size()) {
    return "the pieces do not cover the sentence";
  }
  return "";
}

// Where the pieces were cut: the offset of each piece but the first.
std::vector<size_t> Cuts(absl::string_view sentence, const std::vector<SentencePiece>& pieces) {
  std::vector<size_t> cuts;
  for (size_t k = 1; k < pieces.size(); ++k) {
    cuts.push_back(static_cast<size_t>(pieces[k].text.data() - sentence.data()));
  }
  return cuts;
}

TEST(CutLongSentenceTest, ASentenceThatFitsIsOnePiece) {
  for (const std::string& sentence : {std::string("The door is open."), Repeat("a", 64),
                                      std::string(" two  spaces ")}) {
    const std::vector<SentencePiece> pieces = CutLongSentence(sentence, 64);
    ASSERT_EQ(pieces.size(), 1u) << sentence;
    EXPECT_EQ(pieces[0].text, sentence);
    EXPECT_EQ(pieces[0].text.data(), sentence.data());
  }
}

// Every shape of long text is cut into pieces of bounded size that make the
// sentence again, never inside a character or before a mark that combines
// with the character before it.
TEST(CutLongSentenceTest, PiecesAreBoundedAndMakeTheSentence) {
  constexpr size_t kMax = 48;
  const std::string kShapes[] = {
      Repeat("the house is big and ", 20),
      Repeat("Tom &amp; ", 30) + "Tom is here.",
      Repeat("Tom&amp;", 40),
      Repeat("&amp;", 50),
      Repeat("<code>", 40) + Repeat("</code>", 40),
      Repeat("(", 100) + "x" + Repeat(")", 100),
      Repeat("`", 300),
      Repeat("a", 300),
      Repeat("\xC3\xA9", 150),               // é
      Repeat("e\xCC\x81", 100),              // e and a combining acute accent
      Repeat("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 30),  // woman, joiner, computer
      Repeat("word   \t ", 40),
      "  " + Repeat("x y ", 40) + "  ",
  };
  for (const std::string& sentence : kShapes) {
    const std::vector<SentencePiece> pieces = CutLongSentence(sentence, kMax);
    EXPECT_GT(pieces.size(), 1u) << sentence;
    EXPECT_EQ(Misfit(sentence, pieces, kMax), "") << sentence;
    for (size_t cut : Cuts(sentence, pieces)) {
      const unsigned char byte = static_cast<unsigned char>(sentence[cut]);
      EXPECT_NE(byte & 0xC0, 0x80) << "inside a character at " << cut << ": " << sentence;
      EXPECT_NE(sentence.substr(cut, 2), "\xCC\x81") << "before a combining mark at " << cut;
      EXPECT_NE(sentence.substr(cut >= 3 ? cut - 3 : 0, 3), "\xE2\x80\x8D")
          << "after a joiner at " << cut;
    }
  }
}

// A cut goes to white space outside the protected spans where there is
// some: prose is cut between words, and links, markup and numbers stay
// whole; a run without white space is cut before a reference or a tag.
TEST(CutLongSentenceTest, CutsAtWhiteSpaceOutsideSpans) {
  constexpr size_t kMax = 64;
  const std::string kWithSpaces[] = {
      Repeat("see https://example.org/a/b/c.html and ", 10),
      Repeat("press <kbd>Ctrl</kbd> then ", 10),
      Repeat("<code>x = 1; y = 2;</code> or ", 10),
      Repeat("version 1.2.3-rc4 of caf&eacute; ", 10),
  };
  for (const std::string& sentence : kWithSpaces) {
    const std::vector<SentencePiece> pieces = CutLongSentence(sentence, kMax);
    ASSERT_EQ(Misfit(sentence, pieces, kMax), "") << sentence;
    const std::vector<ProtectedSpan> spans = FindProtectedSpans(sentence);
    for (size_t k = 1; k < pieces.size(); ++k) {
      EXPECT_TRUE(pieces[k].after_space) << k << ": " << sentence;
    }
    for (size_t cut : Cuts(sentence, pieces)) {
      for (const ProtectedSpan& span : spans) {
        EXPECT_FALSE(span.begin < cut && cut < span.end)
            << "cut at " << cut << " inside " << sentence.substr(span.begin, span.end - span.begin);
      }
    }
  }
  const std::string joined = Repeat("Tom&amp;", 40);
  for (const SentencePiece& piece : CutLongSentence(joined, kMax)) {
    EXPECT_THAT(std::string(piece.text), ::testing::MatchesRegex("(Tom|&amp;)+")) << piece.text;
  }
  // A span longer than a piece is a piece of its own, between pieces of
  // the prose around it.
  const std::string code = "Open the file " + Repeat("word ", 4) + "<pre>" +
                           Repeat("if (x > 0) { y = f(x); }\n", 8) + "</pre> and close it now.";
  const std::vector<SentencePiece> pieces = CutLongSentence(code, kMax);
  EXPECT_EQ(Misfit(code, pieces, kMax), "");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text, "Open the file word word word word");
  EXPECT_EQ(pieces[1].text, code.substr(code.find("<pre>"), code.find("</pre>") + 6 - code.find("<pre>")));
  EXPECT_EQ(pieces[2].text, "and close it now.");
  const std::string tags = Repeat("<b>x</b>", 40);
  for (const SentencePiece& piece : CutLongSentence(tags, kMax)) {
    EXPECT_THAT(std::string(piece.text), ::testing::MatchesRegex("(<b>|x|</b>)+")) << piece.text;
  }
}

// The words of `piece`: its runs of characters between white space.
size_t WordCount(absl::string_view piece) {
  return std::vector<absl::string_view>(absl::StrSplit(piece, ' ', absl::SkipEmpty())).size();
}

// `tail` after as many words "so" and "a" as make `size` bytes.
std::string Padded(absl::string_view tail, size_t size) {
  std::string text;
  while (text.size() + tail.size() < size) {
    absl::StrAppend(&text, (size - text.size() - tail.size()) % 3 == 0 ? "so " : "a ");
  }
  return absl::StrCat(text, tail);
}

// A long sentence is cut where its clauses meet: after a comma, a semicolon
// or a colon, or before a word that joins clauses in its language, at the
// one nearest an even share, so that the pieces are about even and none is
// a word or two cut off the end ("car." of "... sleeps in the old car."
// was a piece of its own before, and "the old" ended the piece before it).
TEST(CutLongSentenceTest, CutsWhereClausesMeetIntoEvenPieces) {
  constexpr size_t kMax = 160;
  const std::string kEnglishClauses =
      "the children play in the garden behind the house, the old man reads a book "
      "by the window of the kitchen; the cat watches the birds on the roof of the barn "
      "and the dog sleeps in the old car.";
  const std::string kSpanishClauses =
      "los niños juegan en el jardín detrás de la casa y el viejo lee un libro junto a "
      "la ventana de la cocina o el gato mira los pájaros en el tejado del granero y "
      "el perro duerme en el coche viejo.";
  const struct {
    std::string sentence;
    const char* language;
    // Where each cut goes: right after one of these, or before one of
    // these words; empty: at white space.
    std::vector<const char*> after;
    std::vector<const char*> before;
  } kCases[] = {
      // One byte longer than a piece, and more.
      {Padded("the old man reads a book by the window, the cat watches the birds on the "
              "roof and the dog sleeps in the old car.",
              kMax + 1),
       "en", {",", ";"}, {"and"}},
      {kEnglishClauses, "en", {",", ";"}, {"and"}},
      {kEnglishClauses + " " + kEnglishClauses, "en", {",", ";", "car."}, {"and"}},
      {kEnglishClauses, "", {",", ";"}, {}},
      // Without marks, before the words that join clauses in the language.
      {kSpanishClauses, "es", {}, {"y", "o"}},
      // Written in capitals, in letters outside ASCII too.
      {"ДЕТИ ИГРАЮТ В САДУ ЗА ДОМОМ И СТАРИК ЧИТАЕТ КНИГУ У ОКНА НА КУХНЕ ИЛИ КОШКА СМОТРИТ "
       "НА ПТИЦ НА КРЫШЕ САРАЯ И СОБАКА СПИТ В СТАРОЙ МАШИНЕ.",
       "ru", {}, {"И", "ИЛИ"}},
      {"ΤΑ ΠΑΙΔΙΑ ΠΑΙΖΟΥΝ ΣΤΟΝ ΚΗΠΟ ΠΙΣΩ ΑΠΟ ΤΟ ΣΠΙΤΙ ΚΑΙ Ο ΓΕΡΟΣ ΔΙΑΒΑΖΕΙ ΕΝΑ ΒΙΒΛΙΟ ΔΙΠΛΑ "
       "ΣΤΟ ΠΑΡΑΘΥΡΟ Ή Η ΓΑΤΑ ΚΟΙΤΑΖΕΙ ΤΑ ΠΟΥΛΙΑ ΣΤΗ ΣΤΕΓΗ ΚΑΙ Ο ΣΚΥΛΟΣ ΚΟΙΜΑΤΑΙ ΣΤΟ ΠΑΛΙΟ "
       "ΑΥΤΟΚΙΝΗΤΟ.",
       "el", {}, {"ΚΑΙ", "Ή"}},
      {"Step one: " + kEnglishClauses, "en", {",", ";", ":"}, {"and"}},
      // Without any, at white space near the middle.
      {Repeat("the house is big ", 11), "en", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sentence);
    ASSERT_GT(c.sentence.size(), kMax);
    const std::vector<SentencePiece> pieces = CutLongSentence(c.sentence, kMax, c.language);
    ASSERT_EQ(Misfit(c.sentence, pieces, kMax), "");
    const size_t fewest = (c.sentence.size() + kMax - 1) / kMax;
    EXPECT_EQ(pieces.size(), fewest);
    const size_t share = c.sentence.size() / pieces.size();
    for (const SentencePiece& piece : pieces) {
      EXPECT_GE(WordCount(piece.text), 3u) << piece.text;
      EXPECT_GE(piece.text.size(), share / 2) << piece.text;
    }
    if (c.after.empty() && c.before.empty()) continue;
    for (size_t k = 1; k < pieces.size(); ++k) {
      const absl::string_view last = pieces[k - 1].text;
      const absl::string_view first = pieces[k].text.substr(0, pieces[k].text.find(' '));
      bool at_clause = false;
      for (const char* mark : c.after) at_clause = at_clause || absl::EndsWith(last, mark);
      for (const char* word : c.before) at_clause = at_clause || first == word;
      EXPECT_TRUE(at_clause) << "cut between \"" << last.substr(last.size() - 10) << "\" and \""
                             << pieces[k].text.substr(0, 10) << "\"";
    }
  }
}

// Scripts written without spaces end their clauses with wide marks, after
// which a cut goes; a sentence with no white space at all has no words to
// count, and is cut all the same.
TEST(CutLongSentenceTest, CutsAfterTheWideMarksOfScriptsWithoutSpaces) {
  constexpr size_t kMax = 96;
  const std::string clause = "我们在北京的银行工作";  // 30 bytes
  const std::string sentence = clause + "，" + clause + "；" + clause + "、" + clause + "。";
  const std::vector<SentencePiece> pieces = CutLongSentence(sentence, kMax, "zh");
  ASSERT_EQ(Misfit(sentence, pieces, kMax), "");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, clause + "，" + clause + "；");
  EXPECT_FALSE(pieces[1].after_space);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
