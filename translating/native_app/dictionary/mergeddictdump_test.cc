/*
 * Checks the text that the package dump prints, using a small German-English sample package. The
 * fixture loads three package files into one state through CheckAndSortSegments. The tests then
 * find a segment by its type number, run a print function under PrintedText, which hands back the
 * output as a string, and compare it with literal text. Column widths, word numbers and segment
 * lengths are part of the expected text, so a change to the sample package or the layout shows up
 * here. Tests that read the sample's segments assert loaded_ first, because Segment depends on the
 * sorted list.
 */
#include "translating/native_app/dictionary/mergeddictdump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/merged_dict/sample_package.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"
#include "translating/native_app/dictionary/package_bytes.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Text that ends in a newline gives one empty string at the end, so the sizes expected below are
// one more than the number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  return absl::StrSplit(text, '\n');
}

class DumpTest : public ::testing::Test {
 protected:
  DumpTest() {
    // The order fixes the file indexes: memory_areas[0] is package_.both, which the header test
    // relies on, and index 2 is the update file. The areas hold pointers into the strings of
    // package_ and copy nothing.
    for (const std::string* file : {&package_.both, &package_.from_de, &package_.update}) {
      state_.memory_areas.push_back(
          {reinterpret_cast<const uint8_t*>(file->data()), static_cast<uint32_t>(file->size())});
    }
    // The result is kept for the tests to assert, because a gtest ASSERT cannot be used in a
    // constructor.
    loaded_ = CheckAndSortSegments(&state_);
  }

  // The segment of `type` in the loaded package.
  const uint8_t* Segment(uint32_t type) const {
    // The segments of all three files are in one list, so for a type that occurs in several files
    // the first in sorted order wins. Detail passes a null result straight on to the printer, so
    // ask for types the sample contains.
    for (const SegmentArea& area : state_.segment_areas) {
      if (SegmentTypeOf(area.start) == type) return area.start;
    }
    return nullptr;
  }
  // The index does not select anything here: the segment is found by type, and the number goes to
  // the printer, which shows it in brackets before the header.
  std::string Detail(uint32_t type, int index) const {
    return PrintedText([&](FILE* f) {
      PrintOneSegmentDetail(f, state_, Segment(type), index, kPrintSegmentKindDetail);
    });
  }

  // Must stay declared before state_: members are built in this order and destroyed in reverse, so
  // the strings are there for as long as the state points into them.
  const tools::SamplePackage package_ = tools::BuildSamplePackage();
  MergedDictState state_;
  bool loaded_ = false;
};

TEST_F(DumpTest, FileAndSegmentHeaders) {
  ASSERT_TRUE(loaded_);
  const std::string file = package_.both;
  // The length is padded to seven columns, so the expected string can be built for file sizes of
  // up to seven digits. The checksum is read back from byte 12 of the file instead of being
  // written out.
  EXPECT_EQ(PrintedText([&](FILE* f) { PrintFileHeader(f, state_.memory_areas[0].start); }),
            "signature=a159e9e8f121 file_version=01.00 length=" +
                std::to_string(file.size()) + std::string(7 - std::to_string(file.size()).size(), ' ') +
                " rawchecksum=" + absl::StrFormat("%08x", Get32(file, 12)) +
                "\n    langA=de    langB=en\n");

  // A word segment: two lines brief, six in full (it is longer than 96).
  const uint8_t* words = Segment(4);
  const std::string brief = PrintedText([&](FILE* f) { PrintSegmentHeader(f, words, 1, true); });
  EXPECT_EQ(Lines(brief).size(), 3u);  // two lines and the empty rest
  EXPECT_THAT(brief, ::testing::StartsWith("[1] segment=[0004] SharedWordsLangA     version=01.00 length=332     rawchecksum="));
  // The bracketed 6 is nextnum - firstnum = 8 - 2: the range is half-open and the segment holds
  // the words 2 to 7.
  EXPECT_THAT(Lines(brief)[1],
              "     depend_src=00000000, depend_targ=00000000, firstnum=2, nextnum=8 (6)");
  const std::vector<std::string> full =
      Lines(PrintedText([&](FILE* f) { PrintSegmentHeader(f, words, 1, false); }));
  // Six printed lines and the empty rest. The first two are the ones of the brief form, so the
  // extra header words start at full[2].
  ASSERT_EQ(full.size(), 7u);
  EXPECT_EQ(full[2], "     00000030 00000128 00000000 00000000 (0 0 0 0 0 0)");
  EXPECT_EQ(full[3], "     0000000e 00000000 00000002 00000000");

  // The End segment: one line and an empty one; the Encoding has no
  // dependency line.
  EXPECT_EQ(PrintedText([&](FILE* f) { PrintSegmentHeader(f, Segment(2), 10, false); }),
            absl::StrFormat("[10] segment=[0002] End                  version=01.00 length=16      "
                            "rawchecksum=%08x\n\n",
                            Get32(file, FindSegment(file, 2) + 12)));
  // One printed line and the empty rest, where the word segment above gave three entries.
  EXPECT_EQ(Lines(PrintedText([&](FILE* f) { PrintSegmentHeader(f, Segment(3), 0, true); })).size(),
            2u);
}

TEST_F(DumpTest, UnknownTypes) {
  tools::MergedDictWriter w("de", "en");
  // The two 48s are unrelated: here it is a segment type the dump has no name for, below it is the
  // offset of the first segment in the file. The printer gets the segment by pointer, so it need
  // not belong to state_.
  w.AddRawSegment(48, 256, std::string(32, '\0'));
  const std::string file = w.Build().value();
  const uint8_t* segment = reinterpret_cast<const uint8_t*>(file.data()) + 48;
  const std::string out = PrintedText([&](FILE* f) {
    PrintOneSegmentDetail(f, state_, segment, 0, kPrintSegmentKindDetail);
  });
  EXPECT_THAT(out, HasSubstr("] UNKNOWN              version="));
  EXPECT_THAT(out, ::testing::EndsWith("Not done yet...\n\n"));
}

TEST_F(DumpTest, KindDetails) {
  ASSERT_TRUE(loaded_);
  const std::string words = Detail(4, 1);
  // The side table lists runs of words of equal width. The run of width 1 starts at number 2, and
  // so does the run of width 3 that holds "der", which means the width 1 run is empty.
  EXPECT_THAT(words, HasSubstr("PrintWordSegmentDetail SharedWordsLangA (de)\n"
                               "STE num,off,wid,ex 2 0 1 0\n"));
  // "der" fills 3 bytes, so the width 4 run starts at offset 3. It starts at number 3 and holds
  // two words, which makes "hund" number 4 without an entry of its own.
  EXPECT_THAT(words, HasSubstr("STE num,off,wid,ex 2 0 3 0\n  [de_x2] der\n"
                               "STE num,off,wid,ex 3 3 4 0\n  [de_x3] haus\n  [de_x4] hund\n"));
  EXPECT_THAT(words, HasSubstr("  [de_x5] grüße\n"));
  EXPECT_THAT(Detail(6, 2), HasSubstr("  [de_s8] häuser\n"));
  EXPECT_THAT(Detail(9, 4), HasSubstr("  [en_t8] houses\n"));

  // Phrase 9: fixed layout, "the dog" then "dog" for 8 more; phrase 10:
  // free layout, its second option only for the whole input.
  const std::string phrases = Detail(13, 5);
  EXPECT_THAT(phrases, HasSubstr("PrintPhraseSegmentDetail PhrasesLangB (en)\n"
                                 "  [en_t9] OPT #p2  c0 #w2 the dog  c8 #w1 dog \n"
                                 "  [en_t10] Non-opt  c0 #w2 the cat  c4088 #w1 cat \n"));

  // The brief header is produced by the function tested above, so this comparison covers what
  // follows it. "size 1" counts the keyed entry for "haus" and leaves out the default.
  EXPECT_EQ(Detail(15, 6),
            PrintedText([&](FILE* f) { PrintSegmentHeader(f, Segment(15), 6, true); }) +
                "PrintNgramSegmentDetail NgramsLangB (de=>en)\n"
                "  [en_t11] size 1\n"
                "    (default) => en_t4.0\n"
                "    [de_s3] haus => en_t5.8\n\n");

  const std::string translations = Detail(16, 11);
  EXPECT_THAT(translations, HasSubstr("PrintTranslateSegmentDetail TranslatesLangA (de=>en)\n"));
  EXPECT_THAT(translations, HasSubstr("trans[de_s3] haus => en_t5.16\n"));
  EXPECT_THAT(translations, HasSubstr("trans[de_s5] grüße => en_t6.4088\n"));
  // Target number 9 is the phrase "the dog" / "dog" printed above, and 5 is the word "house":
  // words and phrases share one run of target numbers, so a translation can name either.
  EXPECT_THAT(translations, HasSubstr("trans[de_s4] hund => en_t9.0\n"));

  EXPECT_THAT(Detail(28, 14), HasSubstr("PrintUpdateSegmentDetail eSegUpdateLangA (de)\n"
                                        "  2..9\n"
                                        "  [de_s6] updated\n\n"));
  EXPECT_THAT(Detail(11, 9), HasSubstr("PrintPrebuiltModelSegmentDetail TargetLangModelLangB (en)\n"));
  EXPECT_THAT(Detail(2, 10), HasSubstr("PrintEndSegmentDetail End\n\n"));
  // The transliteration lookup covers target numbers 0 to 5 (house is 5).
  EXPECT_EQ(TransliterationLookupSize(Segment(25)), 6u);

  // The Encoding's brief header is a single line, so the kind detail starts at index 1.
  const std::vector<std::string> encoding = Lines(Detail(3, 0));
  EXPECT_EQ(encoding[1], "PrintEncodingSegmentDetail Encoding");
  // In the row checked at the end, index 0x61 = 97 of the from-Unicode table holds key 0xC1 = 193.
  // The gap of 96 is the number of codes from 32 to 127, which ToInternal answers without the
  // table.
  EXPECT_EQ(encoding[2], "charactersize 1, fromunicount 160, dictFlags 00000001, builddate 20240131");
  EXPECT_THAT(encoding[3], ::testing::StartsWith(" i up lo un ha >uni <uni cp"));
  EXPECT_THAT(encoding[4], ::testing::StartsWith("== == == == == ==== ==== =="));
  // 'a' (0x61): upper 41, lower 61, unaccented 61, class 1, U+0061; the 0x61st
  // from-Unicode key and value belong to the Latin-1 range.
  EXPECT_THAT(Detail(3, 0), HasSubstr("61 41 61 61  1 0061 00c1 c1   "));
}

TEST_F(DumpTest, HexDumpReportsRepeatedLines) {
  tools::MergedDictWriter w("de", "en");
  // The payload is 112 bytes, and with the 16-byte segment header that makes 128 bytes, or four
  // dump lines of 32.
  w.AddRawSegment(0, 256, std::string(32 * 4 - 16, '\0'));
  const std::string file = w.Build().value();
  std::string bytes = file.substr(48, 128);
  // Lines 2 and 3 repeat line 1 (which holds the type 0 and the length
  // 128); line 4 differs.
  bytes.assign(128, '\0');
  for (int line = 0; line < 3; ++line) bytes[32 * line + 8] = static_cast<char>(128);
  bytes[96] = 1;
  const std::string out =
      PrintedText([&](FILE* f) { DumpHex(f, reinterpret_cast<const uint8_t*>(bytes.data())); });
  EXPECT_THAT(Lines(out),
              ElementsAre("000000 00000000 00000000 80000000 00000000 00000000 00000000 00000000 "
                          "00000000 ",
                          "  (repeats 2 times)",
                          "000060 01000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                          "00000000 ",
                          ""));
  // Offset 0 has no line before it, so it cannot be a repeat, while the line at 64 equals the one
  // at 32. The line at 32 is not zero because its byte 8 holds 128.
  EXPECT_FALSE(RepeatLine(reinterpret_cast<const uint8_t*>(bytes.data()), 0));
  EXPECT_TRUE(RepeatLine(reinterpret_cast<const uint8_t*>(bytes.data()), 64));
  EXPECT_FALSE(ZeroLine(reinterpret_cast<const uint8_t*>(bytes.data()), 32));
  const std::string zeros(32, '\0');
  EXPECT_TRUE(ZeroLine(reinterpret_cast<const uint8_t*>(zeros.data()), 0));
}

TEST(DumpNumbersTest, ThousandsSeparators) {
  EXPECT_EQ(DT(0), "0");
  EXPECT_EQ(DT(999), "999");
  EXPECT_EQ(DT(1000), "1,000");
  EXPECT_EQ(DT(1234567), "1,234,567");
  EXPECT_EQ(DT(1000000000), "1,000,000,000");
  // Groups after the first keep their leading zeros (003, 004, 005). The value is above
  // 4,294,967,295, so it also needs an argument wider than 32 bits.
  EXPECT_EQ(DT(12003004005), "12,003,004,005");
  EXPECT_EQ(OcrWordToUTF8("ABC"), "abc");
}

TEST_F(DumpTest, DictionarySummary) {
  ASSERT_TRUE(loaded_);
  const std::string out = PrintedText([&](FILE* f) { DumpDictionary(f, state_, 1); });
  // Level 1 prints the summary alone. The 7 source words fit the six shared numbers 2 to 7 plus
  // number 8, "häuser". The sample is so small that every size rounds to 0.0 MB. The two empty
  // strings at the end come from a final blank line.
  EXPECT_THAT(Lines(out),
              ElementsAre("", "PrintDictionarySummary",
                          "This dictionary translates between languages de and en,  de => en  "
                          "only  It consists of 3 files totalling 0.0 MB",
                          "  Build date-time: 20240131-0800",
                          "Translating de => en, there are 7 source words and 7 target words (0.0 MB)",
                          "  In addition, there are 2 source phrases and 2 target phrases (0.0 MB)",
                          "  There is a target language model of ~512 entries (0.0 MB)",
                          "  There is a target transliteration table of 2 entries (0.0 MB)",
                          "  There is an update segment of 1 entries (0.0 MB)",
                          "  There is a decoder options segment of 0 entries (0.0 MB)",
                          "de_en_0MB_", "", ""));

  EXPECT_EQ(PrintedText([&](FILE* f) { DumpDictionary(f, MergedDictState(), 7); }),
            "DumpDictionary no valid dictionary loaded\n");
  // The lists passed in decide this message, not the state: state_ is loaded here, yet two empty
  // lists print "No files loaded".
  EXPECT_EQ(PrintedText([&](FILE* f) { PrintDictionarySummary(f, state_, {}, {}); }),
            "PrintDictionarySummary\n No files loaded\n\n");
  // Files and segments: every file header, then every segment.
  const std::string all = PrintedText([&](FILE* f) { DumpDictionary(f, state_, 2); });
  // Indexes start at 0, so File[2] is the third and last file, which shows that the loop over the
  // headers reaches the end.
  EXPECT_THAT(all, HasSubstr("File[2] signature=a159e9e8f121"));
  EXPECT_THAT(all, HasSubstr("[18] segment=[0002] End"));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
