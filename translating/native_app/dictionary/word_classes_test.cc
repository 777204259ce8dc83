#include "translating/native_app/dictionary/word_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "absl/strings/str_cat.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

TEST(WordClassesTest, ReadsNounsAdjectivesAndVerbFormsWithTheirSeveralClasses) {
  absl::StatusOr<WordClasses> classes = WordClasses::Parse(
      "word-classes 1\n"
      "agua\tn f sg el\n"
      "artista\tn mf sg\n"
      "blanco\tadj\n"
      "blanco\tn m sg\n"
      "juego\tn m sg\n"
      "juego\tv\n"
      "lunes\tn m sg\n"
      "lunes\tn m pl\n"
      "ñandú\tn m sg\n");
  ASSERT_TRUE(classes.ok()) << classes.status();
  EXPECT_EQ(classes->size(), 6u);
  const WordClass* agua = classes->Find("agua");
  ASSERT_NE(agua, nullptr);
  EXPECT_TRUE(agua->noun && agua->feminine && !agua->masculine && agua->singular &&
              !agua->plural && agua->takes_el && !agua->adjective && !agua->verb);
  const WordClass* artista = classes->Find("artista");
  ASSERT_NE(artista, nullptr);
  EXPECT_TRUE(artista->masculine && artista->feminine && !artista->takes_el);
  const WordClass* juego = classes->Find("juego");
  ASSERT_NE(juego, nullptr);
  EXPECT_TRUE(juego->noun && juego->verb && !juego->adjective);
  const WordClass* lunes = classes->Find("lunes");
  ASSERT_NE(lunes, nullptr);
  EXPECT_TRUE(lunes->singular && lunes->plural);
  const WordClass* blanco = classes->Find("blanco");
  ASSERT_NE(blanco, nullptr);
  EXPECT_TRUE(blanco->noun && blanco->adjective);
  EXPECT_NE(classes->Find("ñandú"), nullptr);
  for (const char* absent : {"casa", "Agua", "", "a", "zz", "agu", "aguaa"}) {
    EXPECT_EQ(classes->Find(absent), nullptr) << absent;
  }
  // The header alone is an empty table; the last line may lack its break.
  ASSERT_TRUE(WordClasses::Parse("word-classes 1\n").ok());
  EXPECT_EQ(WordClasses::Parse("word-classes 1\ncasa\tn f sg")->size(), 1u);
}

TEST(WordClassesTest, RefusesMalformedTablesNamingTheLine) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } kCases[] = {
      {"empty", "", "the first line is not \"word-classes 1\""},
      {"no header", "casa\tn f sg\n", "the first line is not \"word-classes 1\""},
      {"other version", "word-classes 2\ncasa\tn f sg\n", "the first line"},
      {"header with CR", "word-classes 1\r\ncasa\tn f sg\n", "the first line"},
      {"no tab", "word-classes 1\ncasa n f sg\n", "line 2 is no word and class"},
      {"two tabs", "word-classes 1\ncasa\tn f sg\tx\n", "line 2"},
      {"empty word", "word-classes 1\n\tadj\n", "line 2"},
      {"empty line", "word-classes 1\ncasa\tadj\n\n", "line 3"},
      {"space in word", "word-classes 1\nla casa\tn f sg\n", "line 2"},
      {"capital", "word-classes 1\nCasa\tn f sg\n", "line 2"},
      {"control byte", "word-classes 1\nca\x01sa\tn f sg\n", "line 2"},
      {"bad UTF-8", "word-classes 1\nca\xc3sa\tn f sg\n", "line 2"},
      {"unknown class", "word-classes 1\ncasa\tnoun\n", "line 2"},
      {"no gender", "word-classes 1\ncasa\tn sg\n", "line 2"},
      {"bad gender", "word-classes 1\ncasa\tn x sg\n", "line 2"},
      {"bad number", "word-classes 1\ncasa\tn f sp\n", "line 2"},
      {"el on a masculine", "word-classes 1\nbanco\tn m sg el\n", "line 2"},
      {"el on a plural", "word-classes 1\naguas\tn f pl el\n", "line 2"},
      {"other mark", "word-classes 1\nagua\tn f sg la\n", "line 2"},
      {"too many fields", "word-classes 1\nagua\tn f sg el x\n", "line 2"},
      {"trailing space", "word-classes 1\ncasa\tadj \n", "line 2"},
      {"NUL inside", std::string("word-classes 1\ncasa\tad\0j\n", 25), "line 2"},
      // The lines are in the order of their words, a word's lines together.
      {"out of order", "word-classes 1\ncasa\tadj\nbanco\tadj\n", "line 3 is out of the order"},
      {"apart", "word-classes 1\ncasa\tadj\ncosa\tadj\ncasa\tv\n", "line 4 is out of the order"},
      {"accent after", "word-classes 1\nárbol\tn m sg\nzumo\tn m sg\n", "line 3 is out"},
  };
  for (const auto& c : kCases) {
    const absl::StatusOr<WordClasses> classes = WordClasses::Parse(c.text);
    ASSERT_FALSE(classes.ok()) << c.name;
    EXPECT_EQ(classes.status().code(), absl::StatusCode::kInvalidArgument) << c.name;
    EXPECT_NE(classes.status().message().find(c.message), absl::string_view::npos)
        << c.name << ": " << classes.status();
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
