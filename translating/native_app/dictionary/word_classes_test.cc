/*
 * Checks that a word table parses into the right classes and that the index made from it reads
 * back alike, and that bad input of either kind is refused with a message saying what is wrong.
 * The table tests give text to Parse and look words up with Find. The index tests take the bytes
 * of index() from a parsed table, whole or with some bytes changed, and pass them through Handle
 * to ReadIndex. Expected class bytes use the bit order of WordClassBits, so a change to that order
 * or to the index layout has to be made here too.
 */
#include "translating/native_app/dictionary/word_classes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Nine lines give six words, since "blanco", "juego" and "lunes" have two lines each. "ñandú"
// stands last because the order is by bytes: its first byte is 0xC3, above every ASCII letter.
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
  // ASSERT rather than EXPECT, here and before each pointer is read: going on after a failure
  // would dereference a failed result or a null pointer.
  ASSERT_TRUE(classes.ok()) << classes.status();
  EXPECT_EQ(classes->size(), 6u);
  const WordClass* agua = classes->Find("agua");
  ASSERT_NE(agua, nullptr);
  // All eight members are checked, the false ones as well, so that a class set by mistake fails
  // too.
  EXPECT_TRUE(agua->noun && agua->feminine && !agua->masculine && agua->singular &&
              !agua->plural && agua->takes_el && !agua->adjective && !agua->verb);
  const WordClass* artista = classes->Find("artista");
  ASSERT_NE(artista, nullptr);
  // "mf" sets both genders from a single line; "lunes" below gets both numbers from two lines.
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
  // Each near miss lands elsewhere in the binary search: "" and "a" come before all words, "agu"
  // and "aguaa" are one byte shorter and longer than a word, and "casa" falls between two words.
  // "zz" stops at "ñandú", so the final comparison has to reject it. "Agua" is absent because Find
  // compares bytes and does not fold case.
  for (const char* absent : {"casa", "Agua", "", "a", "zz", "agu", "aguaa"}) {
    EXPECT_EQ(classes->Find(absent), nullptr) << absent;
  }
  // The header alone is an empty table; the last line may lack its break.
  ASSERT_TRUE(WordClasses::Parse("word-classes 1\n").ok());
  EXPECT_EQ(WordClasses::Parse("word-classes 1\ncasa\tn f sg")->size(), 1u);
}

// A table written with "\r\n" line ends is the same table.
TEST(WordClassesTest, LinesMayEndWithCarriageReturnAndLineFeed) {
  // The three texts end their lines with "\r\n" throughout, with both kinds mixed and no break
  // after the last line, and with a last line that has "\r" but no "\n".
  for (const char* text : {"word-classes 1\r\nagua\tn f sg el\r\njuego\tn m sg\r\njuego\tv\r\n",
                           "word-classes 1\r\nagua\tn f sg el\njuego\tn m sg\r\njuego\tv",
                           "word-classes 1\r\nagua\tn f sg el\r\njuego\tn m sg\njuego\tv\r"}) {
    SCOPED_TRACE(absl::CEscape(text));
    const absl::StatusOr<WordClasses> classes = WordClasses::Parse(text);
    ASSERT_TRUE(classes.ok()) << classes.status();
    EXPECT_EQ(classes->size(), 2u);
    const WordClass* agua = classes->Find("agua");
    ASSERT_NE(agua, nullptr);
    EXPECT_TRUE(agua->takes_el);
    const WordClass* juego = classes->Find("juego");
    ASSERT_NE(juego, nullptr);
    EXPECT_TRUE(juego->noun && juego->verb);
    // The whole index is compared, so no "\r" may have stayed in a word. The view on the right
    // points into a temporary that lives until the comparison is done.
    EXPECT_EQ(classes->index(), WordClasses::Parse("word-classes 1\nagua\tn f sg el\n"
                                                   "juego\tn m sg\njuego\tv\n")
                                    ->index());
  }
}

TEST(WordClassesTest, RefusesMalformedTablesNamingTheLine) {
  const struct {
    const char* name;
    // A std::string and not a C string, because the "NUL inside" case carries a zero byte; its
    // length of 25 is given by hand, as the literal would otherwise be cut at that byte.
    std::string text;
    const char* message;
  } kCases[] = {
      {"empty", "", "the first line is not \"word-classes 1\""},
      {"no header", "casa\tn f sg\n", "the first line is not \"word-classes 1\""},
      {"other version", "word-classes 2\ncasa\tn f sg\n", "the first line"},
      {"header with CR alone", "word-classes 1\rcasa\tn f sg\n", "the first line"},
      {"two CRs", "word-classes 1\r\r\ncasa\tn f sg\n", "the first line"},
      {"CR inside", "word-classes 1\ncasa\tn f\r sg\n", "line 2"},
      {"empty line with CR", "word-classes 1\ncasa\tadj\r\n\r\n", "line 3"},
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

// A table above the stated size is refused for its size, before its lines
// are read; one of that size is read.
TEST(WordClassesTest, RefusesATableAboveItsSize) {
  // Filled with the same 12-byte line over and over, which is allowed as repeated lines of one
  // word stand together; they count as one word.
  std::string text = "word-classes 1\n";
  const std::string line = "casa\tn f sg\n";
  while (text.size() + line.size() + 8 <= kMaxWordClassesBytes) text += line;
  // A last word that makes the size.
  const std::string tail = "\tadj\n";
  // The loop stops with 8 to 19 bytes left, so after the 5 bytes of the tail at least 3 remain for
  // the word and the subtraction cannot wrap. Here 16777203 bytes are filled, 13 are left, and the
  // word is eight times "z".
  const std::string largest =
      text + std::string(kMaxWordClassesBytes - text.size() - tail.size(), 'z') + tail;
  ASSERT_EQ(largest.size(), kMaxWordClassesBytes);
  const absl::StatusOr<WordClasses> read = WordClasses::Parse(largest);
  ASSERT_TRUE(read.ok()) << read.status();
  EXPECT_EQ(read->size(), 2u);
  // The added "z" also spoils the header, so getting the size message shows that the size is
  // checked first.
  const absl::StatusOr<WordClasses> larger = WordClasses::Parse("z" + largest);
  ASSERT_FALSE(larger.ok());
  EXPECT_EQ(larger.status().message(),
            absl::StrCat("word classes: the table has ", kMaxWordClassesBytes + 1,
                         " bytes, more than the ", kMaxWordClassesBytes, " a table may have"));
}

// The handle owns the bytes and the classes share the handle, so callers may pass a temporary
// string.
std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> Handle(std::string bytes) {
  return std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(std::move(bytes));
}

// The index a table makes is read in place and answers as the table.
TEST(WordClassIndexTest, TheIndexOfATableAnswersAsTheTable) {
  const absl::StatusOr<WordClasses> table = WordClasses::Parse(
      "word-classes 1\nagua\tn f sg el\nartista\tn mf sg\nblanco\tadj\nblanco\tn m sg\n"
      "juego\tn m sg\njuego\tv\nlunes\tn m sg\nlunes\tn m pl\nñandú\tn m sg\n");
  ASSERT_TRUE(table.ok()) << table.status();
  const std::string bytes(table->index());
  // Laid out as the header says: 6 words, their ends, classes and bytes.
  EXPECT_EQ(bytes.substr(0, 8), "wcindex1");
  // 16 bytes of header, then 5 a word (a 4-byte end and a class byte), then the words without
  // separators: 16 + 30 + 34 = 80, with "ñ" and "ú" taking two bytes each.
  EXPECT_EQ(bytes.size(), 16u + 6 * 5 + std::string("aguaartistablancojuegolunesñandú").size());
  EXPECT_EQ(bytes.substr(16 + 6 * 5), "aguaartistablancojuegolunesñandú");
  const absl::StatusOr<WordClasses> index = WordClasses::ReadIndex(Handle(bytes));
  ASSERT_TRUE(index.ok()) << index.status();
  EXPECT_EQ(index->size(), 6u);
  for (const char* word : {"agua", "artista", "blanco", "juego", "lunes", "ñandú", "", "a",
                           "aguaa", "agu", "zz", "ñandu", "casa"}) {
    SCOPED_TRACE(word);
    const WordClass* in_table = table->Find(word);
    const WordClass* in_index = index->Find(word);
    // Both null or both found; only then may the two be dereferenced together.
    ASSERT_EQ(in_table == nullptr, in_index == nullptr);
    if (in_table != nullptr) {
      EXPECT_EQ(WordClassBits(*in_index), WordClassBits(*in_table));
    }
  }
  // noun 1, feminine 4, singular 8 and takes_el 32 make 45; the two lines of "blanco" and of
  // "juego" are merged into one byte, 75 and 139.
  EXPECT_EQ(WordClassBits(*index->Find("agua")), 1 | 4 | 8 | 32);
  EXPECT_EQ(WordClassBits(*index->Find("blanco")), 1 | 2 | 8 | 64);
  EXPECT_EQ(WordClassBits(*index->Find("juego")), 1 | 2 | 8 | 128);
}

// Every class byte that some lines of a table give is read from an index,
// and no other: the lines of each set of line kinds for one word.
TEST(WordClassIndexTest, TakesTheClassesThatTablesGiveAndNoOthers) {
  const char* const kLines[] = {"adj",      "v",        "n m sg", "n m pl",     "n f sg",
                                "n f pl",   "n mf sg",  "n mf pl", "n f sg el"};
  std::set<int> given;
  // Runs over the 511 non-empty sets of the nine lines, bit k of the number choosing line k.
  // Different sets can give the same byte, which the std::set keeps once.
  for (int set = 1; set < (1 << 9); ++set) {
    std::string text = "word-classes 1\n";
    for (int k = 0; k < 9; ++k) {
      if (set & (1 << k)) absl::StrAppend(&text, "w\t", kLines[k], "\n");
    }
    const absl::StatusOr<WordClasses> classes = WordClasses::Parse(text);
    ASSERT_TRUE(classes.ok()) << text;
    given.insert(WordClassBits(*classes->Find("w")));
  }
  // One word of one byte that ends at 1. The length 12 is needed because the literal holds zero
  // bytes; with the class byte and "w" the index has 16 + 5 + 1 = 22 bytes, as its header says.
  const std::string header = std::string("wcindex1") + std::string("\1\0\0\0\1\0\0\0\1\0\0\0", 12);
  for (int bits = 0; bits < 256; ++bits) {
    const absl::StatusOr<WordClasses> index =
        WordClasses::ReadIndex(Handle(header + static_cast<char>(bits) + "w"));
    // Compared both ways: a byte that tables give must be read, and one they don't give, such as
    // 0, must be refused.
    EXPECT_EQ(index.ok(), given.count(bits) == 1) << bits << ": " << index.status();
    if (index.ok()) {
      EXPECT_EQ(WordClassBits(*index->Find("w")), bits);
    }
  }
}

// A damaged index is refused with what is wrong with it, never read
// outside its bytes.
TEST(WordClassIndexTest, RefusesDamagedIndexes) {
  const std::string good(
      WordClasses::Parse("word-classes 1\nagua\tn f sg el\nblanco\tadj\njuego\tv\n")->index());
  ASSERT_TRUE(WordClasses::ReadIndex(Handle(good)).ok());
  // The parts of the good index: three words.
  const size_t ends = 16;
  // The ends are 4, 10 and 15, so the class bytes start at 28 and the words, "aguablancojuego", at
  // 31.
  const size_t bits = ends + 12;
  const size_t words = bits + 3;
  // Overwrites as many bytes as it is given, so the length stays at 46 and the damage is not
  // reported as a wrong size unless a count in the header changes.
  auto with = [&good](size_t at, absl::string_view bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytes.data(), bytes.size());
    return damaged;
  };
  // Copies the number in the machine's own byte order, which is the index's order only on a
  // little-endian machine.
  auto u32 = [](uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
  };
  // "agua" twice: the second ends 4 bytes after the first.
  std::string twice = with(ends + 4, u32(8));
  // The words become "agua", "agua" and "cojuego", so the repeated word is the only thing wrong.
  twice.replace(words + 4, 4, "agua");
  // The huge counts need the expected size in 64 bits: 0xfffffff0 word bytes give 4294967311,
  // which would wrap to 15 in 32. An end of 4 or 2 for word 2, which starts at 4, wraps in the
  // range check and is caught like 1000. The end 13 leaves "jue" as a valid third word, so only
  // the final check against 15 finds it. Byte 0x42 is masculine and adjective, 0x05 noun and
  // feminine, 0x2b noun, masculine, singular and takes_el.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } kCases[] = {
      {"empty", "", "it does not start with its header"},
      {"short header", good.substr(0, 15), "it does not start with its header"},
      {"other magic", with(0, "wcindex2"), "it does not start with its header"},
      {"truncated", good.substr(0, good.size() - 1), "bytes, not the"},
      {"bytes after", good + "x", "bytes, not the"},
      {"more words", with(8, u32(4)), "bytes, not the"},
      {"all the words a u32 counts", with(8, u32(0xffffffff)), "bytes, not the"},
      {"more word bytes", with(12, u32(0xfffffff0)), "bytes, not the"},
      {"an empty word", with(ends + 4, u32(4)), "word 2 ends outside the words"},
      {"an end beyond the words", with(ends + 4, u32(1000)), "word 2 ends outside the words"},
      {"ends going back", with(ends + 4, u32(2)), "word 2 ends outside the words"},
      {"words ending early", with(ends + 8, u32(13)), "its words do not end where"},
      {"no class", with(bits + 1, std::string(1, '\0')), "word 2 has classes of no known form"},
      {"a gender without a noun", with(bits + 1, "\x42"), "word 2 has classes"},
      {"a noun without a number", with(bits, "\x05"), "word 1 has classes"},
      {"el on a masculine", with(bits, "\x2b"), "word 1 has classes"},
      {"out of order", with(words, "zgua"), "word 2 is out of the order of the words"},
      {"twice", twice, "word 2 is out of the order"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const absl::StatusOr<WordClasses> index = WordClasses::ReadIndex(Handle(c.bytes));
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(std::string(index.status().message()),
                ::testing::AllOf(::testing::StartsWith("word class index: "),
                                 ::testing::HasSubstr(c.message)));
  }
  // The header still gives 46 bytes, so this message rather than the one on a wrong length shows
  // that the limit is tested first.
  const absl::StatusOr<WordClasses> large =
      WordClasses::ReadIndex(Handle(good + std::string(kMaxWordClassesBytes, 'x')));
  ASSERT_FALSE(large.ok());
  EXPECT_THAT(std::string(large.status().message()),
              ::testing::HasSubstr("more than the 16777216 an index may have"));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
