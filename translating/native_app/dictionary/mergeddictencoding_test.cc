#include "translating/native_app/dictionary/mergeddictencoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/merged_dict/merged_dict_writer.h"
#include "translating/native_app/dictionary/package_bytes.h"
#include "translating/native_app/dictionary/test_dictionary.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The encoding segments of a writer file: Latin-1 with the euro sign on
// 0x80, then a two-byte encoding of the blocks 0x00 and 0x4E.
class EncodingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::MergedDictWriter w("de", "zh");
    tools::EncodingSpec latin;
    latin.extra = {{0x20AC, 0x80}};
    w.AddEncoding(latin);
    tools::EncodingSpec cjk;
    cjk.charactersize = 2;
    cjk.blocks = {0x00, 0x4E};
    w.AddEncoding(cjk);
    file_ = w.Build().value();
    const std::vector<size_t> offsets = SegmentOffsets(file_);
    EncodingSegmentToAnchor(Bytes() + offsets[0], &one_);
    EncodingSegmentToAnchor(Bytes() + offsets[1], &two_);
  }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(file_.data()); }

  std::string file_;
  EncodingSegmentAnchor one_;
  EncodingSegmentAnchor two_;
};

TEST(EncodingTest, CodePointsEncodeInOneToFourBytes) {
  struct Case {
    int code_point;
    const char* utf8;
    const char* appended;  // where AppendUTF8Char differs
  };
  const Case cases[] = {
      {0x41, "A", nullptr},
      {0x7F, "\x7F", nullptr},
      {0x80, "\xC2\x80", nullptr},
      {0xE9, "\xC3\xA9", nullptr},
      {0x7FF, "\xDF\xBF", nullptr},
      {0x800, "\xE0\xA0\x80", nullptr},
      {0x20AC, "\xE2\x82\xAC", nullptr},
      {0x1E9E, "\xE1\xBA\x9E", "SS"},  // capital sharp s
      {0xFFFF, "\xEF\xBF\xBF", nullptr},
      {0x10000, "\xF0\x90\x80\x80", nullptr},
      {0x1F600, "\xF0\x9F\x98\x80", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUTF8(c.code_point), c.utf8) << c.code_point;
    std::string text = "x";
    AppendUTF8Char(c.code_point, &text);
    EXPECT_EQ(text, std::string("x") + (c.appended != nullptr ? c.appended : c.utf8))
        << c.code_point;
  }
}

TEST_F(EncodingFixture, DecodingStopsAtTheEndOfTheText) {
  // Each text is a prefix of a longer buffer that would complete the
  // sequence: a decoder reading past the end would decode the character.
  const std::string buffer = "\xF0\x9F\x98\x80\xE4\xB8\xAD";
  struct Case {
    size_t start;
    size_t length;
    int code_point;
    size_t consumed;
  };
  const Case cases[] = {
      {0, 4, 0x1F600, 4}, {0, 3, 0xFFFD, 3}, {0, 2, 0xFFFD, 2}, {0, 1, 0xFFFD, 1},
      {4, 3, 0x4E2D, 3},  {4, 2, 0xFFFD, 2}, {4, 1, 0xFFFD, 1}, {4, 0, 0xFFFD, 0},
  };
  for (const Case& c : cases) {
    const char* begin = buffer.data() + c.start;
    const char* end = begin + c.length;
    EXPECT_EQ(GetUTF8Char(begin, end), c.code_point) << c.start << "+" << c.length;
    const char* p = begin;
    EXPECT_EQ(NextUTF8Char(&p, end), c.code_point) << c.start << "+" << c.length;
    EXPECT_EQ(p, begin + c.consumed) << c.start << "+" << c.length;
  }
  // A truncated character makes the whole word unrepresentable.
  EXPECT_EQ(UTF8ToInternal(two_, absl::string_view(buffer.data() + 4, 3)),
            std::string("\x01\x2D", 2));
  EXPECT_EQ(UTF8ToInternal(two_, absl::string_view(buffer.data() + 4, 2)), "-BOGUS-");
  EXPECT_EQ(ToInternal(two_, buffer.data() + 4, buffer.data() + 6), -1);
  EXPECT_EQ(ToInternal(two_, buffer.data() + 4, buffer.data() + 7), 0x012D);
  EXPECT_EQ(ToInternal(one_, buffer.data() + 4, buffer.data() + 7), -1);
}

TEST_F(EncodingFixture, CharacterCountsAndCaps) {
  EXPECT_EQ(UTF8CharCount(""), 0);
  EXPECT_EQ(UTF8CharCount("abc"), 3);
  EXPECT_EQ(UTF8CharCount("gr\xC3\xBC\xC3\x9F" "e"), 5);
  EXPECT_EQ(UTF8CharCount("\xE4\xB8\xAD\xF0\x9F\x98\x80"), 2);

  // Through the tables: ASCII and Latin-1 letters; the euro sign (in the
  // encoding, no case) stays; U+4E2D (not in the encoding) is kept; U+0101
  // (not in it either) is kept as it is.
  EXPECT_EQ(UTF8ToCapsUTF8(one_, "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9"),
            "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89");
  EXPECT_EQ(UTF8ToCapsUTF8(one_, "\xE2\x82\xAC" "a\xE4\xB8\xAD\xC4\x81"),
            "\xE2\x82\xAC" "A\xE4\xB8\xAD\xC4\x81");
  // Two-byte encodings are not upper-cased.
  EXPECT_EQ(UTF8ToCapsUTF8(two_, "abc"), "abc");
}

TEST_F(EncodingFixture, CharacterSizeOtherThanOneOrTwo) {
  std::string file = file_;
  Put32(&file, SegmentOffsets(file)[0] + kEncCharacterSizeOffset, 3);
  EncodingSegmentAnchor three;
  EncodingSegmentToAnchor(reinterpret_cast<const uint8_t*>(file.data()) + SegmentOffsets(file)[0],
                          &three);
  EXPECT_EQ(UTF8ToInternal(three, "abc"), "-BOGUS_charactersize-");
  EXPECT_EQ(InternalToUTF8(three, "abc"), "-BOGUS_charactersize-");
  EXPECT_EQ(UTF8ToCapsUTF8(three, "abc"), "abc");
}

TEST(PhraseCharPerWordTest, SpacesAfterUnsegmentedCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "\xE4\xB8\xAD \xE6\x96\x87 \xE5\xAD\x97"},
      // A Latin word, then two Chinese characters: one space, between them.
      {"abc\xE4\xB8\xAD\xE6\x96\x87", "abc\xE4\xB8\xAD \xE6\x96\x87"},
      // An existing space is not doubled.
      {"\xE4\xB8\xAD \xE6\x96\x87", "\xE4\xB8\xAD \xE6\x96\x87"},
      // Thai.
      {"\xE0\xB8\x81\xE0\xB8\x82", "\xE0\xB8\x81 \xE0\xB8\x82"},
      {"\xE4\xB8\xAD" "a", "\xE4\xB8\xAD a"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakePhraseCharPerWord(c.text), c.expected) << c.text;

  EXPECT_TRUE(IsUnsegmentedLanguageChar(0x0E00));
  EXPECT_TRUE(IsUnsegmentedLanguageChar(0x0EFF));
  EXPECT_TRUE(IsUnsegmentedLanguageChar(0x3000));
  EXPECT_TRUE(IsUnsegmentedLanguageChar(0xFFFF));
  EXPECT_FALSE(IsUnsegmentedLanguageChar(0x0DFF));
  EXPECT_FALSE(IsUnsegmentedLanguageChar(0x0F00));
  EXPECT_FALSE(IsUnsegmentedLanguageChar(0x2FFF));
  EXPECT_FALSE(IsUnsegmentedLanguageChar(0x10000));
}

TEST(NmtDictTimestampTest, ModelTimestampOrTheDefault) {
  EXPECT_EQ(NmtDictTimestamp(""), "20171219-0730_N");
  EXPECT_EQ(NmtDictTimestamp("T"), "T_N");
}

TEST(WordNumberTest, SourceAndTargetWordsThroughTheState) {
  const GermanEnglishDictionary d = BuildGermanEnglishDictionary();
  TestDictionary dict({d.file}, "de", "en");
  ASSERT_TRUE(dict.ok());
  const MergedDictState& state = dict.state();
  EXPECT_EQ(SrcNumToUTF8(state, d.de.at("grüße")), "grüße");
  EXPECT_EQ(SrcNumToInternal(state, d.de.at("grüße")), "gr\xFC\xDF" "e");
  EXPECT_EQ(TargNumToUTF8(state, d.en.at("elderly")), "elderly");
  EXPECT_EQ(TargNumToUTF8(state, d.en.at("elderly"), 1), "Elderly");
  EXPECT_EQ(TargNumToUTF8(state, d.en.at("elderly"), 2), "ELDERLY");
  // The reserved and unknown numbers pass through the conversion.
  EXPECT_EQ(TargNumToUTF8(state, 1, 2), "-IDENTITY-");
  EXPECT_EQ(TargNumToUTF8(state, 0, 1), "");
  EXPECT_EQ(SrcNumToUTF8(state, 100000), "-bogus-");

  // The side-table entry of a number's run. There is no word of one letter:
  // that run is empty and shares its first number with the run of "ja".
  GenericSegmentAnchor words;
  GenericSegToAnchor(state.src_word_segments[0], &words);
  const absl::optional<SideTableEntry> ja = SeekToNum(words, d.de.at("ja"));
  ASSERT_TRUE(ja.has_value());
  EXPECT_EQ(ja->num, d.de.at("ja"));
  EXPECT_EQ(ja->wid, 16u);
  EXPECT_EQ(BinarySearchSideTable(words.side_table, d.de.at("ja")), 1);
  const absl::optional<SideTableEntry> der = SeekToNum(words, d.de.at("der"));
  ASSERT_TRUE(der.has_value());
  EXPECT_EQ(der->wid, 24u);
  EXPECT_FALSE(SeekToNum(words, 1).has_value());
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
