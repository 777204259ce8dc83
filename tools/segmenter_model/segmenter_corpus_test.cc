/*
 * Exercises the corpus readers and helpers on inputs built in the test itself. Message catalogs
 * are assembled byte by byte and a manual page is gzipped, each into a temporary directory, then
 * read back and compared with the expected lines. The remaining tests call the ICU labeller, the
 * script check and the UTF-8 conversions directly on short strings with known answers.
 */
#include "tools/segmenter_model/segmenter_corpus.h"

#include <unicode/unistr.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace segmenter_model {
namespace {

using ::testing::ElementsAre;

// Writes the low byte first whatever the host's byte order, which fixes the catalogs as
// little-endian.
void PutU32(uint32_t v, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// A little-endian message catalog of (original, translation) pairs.
std::string MessageCatalog(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  std::string header, strings;
  // The header is seven 32-bit words, 28 bytes, followed by two tables of 8 bytes per entry and
  // then the strings. With one entry the tables start at 28 and 36 and the strings at 44.
  const uint32_t originals = 28, translations = 28 + 8 * n;
  uint32_t offset = 28 + 16 * n;
  std::string original_table, translation_table;
  for (const auto& entry : entries) {
    PutU32(static_cast<uint32_t>(entry.first.size()), &original_table);
    PutU32(offset, &original_table);
    // The terminating zero is stored and moves the offset on by one, but the length in the table
    // leaves it out.
    strings += entry.first + '\0';
    offset += static_cast<uint32_t>(entry.first.size()) + 1;
  }
  // The offset carries on from the first loop, so all translations lie behind all originals;
  // merging the two loops would break the table offsets.
  for (const auto& entry : entries) {
    PutU32(static_cast<uint32_t>(entry.second.size()), &translation_table);
    PutU32(offset, &translation_table);
    strings += entry.second + '\0';
    offset += static_cast<uint32_t>(entry.second.size()) + 1;
  }
  PutU32(0x950412de, &header);
  PutU32(0, &header);
  PutU32(n, &header);
  PutU32(originals, &header);
  PutU32(translations, &header);
  PutU32(0, &header);
  PutU32(0, &header);
  return header + original_table + translation_table + strings;
}

std::string EucJp(const std::string& utf8) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::string bytes(64, '\0');
  // The text has to fit in 64 bytes of EUC-JP, because the returned length is used to cut the
  // buffer.
  const int32_t n = text.extract(0, text.length(), &bytes[0], 64, "EUC-JP");
  bytes.resize(n);
  return bytes;
}

TEST(SegmenterCorpusTest, ReadsCatalogsInTheirCharset) {
  tools::TempDir dir("corpus");
  const std::string utf8_path = (dir.path() / "utf8.mo").string();
  // The entry with the empty original carries the charset and yields no text. The lengths 8 and 13
  // keep the zero bytes inside the plural entry, where a plain literal would end at the first one;
  // its two forms come back as separate texts.
  tools::WriteFile(utf8_path,
                   MessageCatalog({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                   {"file", "文件"},
                                   {std::string("one\0many", 8), std::string("一个\0多个", 13)}}));
  auto texts = ReadMessageCatalog(utf8_path);
  ASSERT_TRUE(texts.ok()) << texts.status();
  EXPECT_THAT(*texts, ElementsAre("文件", "一个", "多个"));

  const std::string euc_path = (dir.path() / "euc.mo").string();
  tools::WriteFile(euc_path,
                   MessageCatalog({{"", "Content-Type: text/plain; charset=EUC-JP\n"},
                                   {"file", EucJp("ファイル")}}));
  texts = ReadMessageCatalog(euc_path);
  ASSERT_TRUE(texts.ok()) << texts.status();
  EXPECT_THAT(*texts, ElementsAre("ファイル"));

  const std::string catalog = MessageCatalog({{"a", "b"}});
  // Three kinds of damage: 20 bytes end inside the 28-byte header, the replaced first byte spoils
  // the magic number, and cutting 3 of the 4 string bytes leaves the translation outside the file.
  for (const std::string& broken : {catalog.substr(0, 20), "x" + catalog.substr(1),
                                    catalog.substr(0, catalog.size() - 3)}) {
    tools::WriteFile(dir.path() / "broken.mo", broken);
    EXPECT_FALSE(ReadMessageCatalog((dir.path() / "broken.mo").string()).ok());
  }
}

TEST(SegmenterCorpusTest, ManualPagesLoseRequestsAndEscapes) {
  tools::TempDir dir("corpus");
  const std::string path = (dir.path() / "page.1.gz").string();
  // The comment, .TH, .TP and blank lines yield nothing, while .SH and .B yield their argument
  // without quotes. Font escapes vanish, \- becomes a hyphen, and each \(aq becomes a space, hence
  // the double spaces in the last expected line.
  const std::string page =
      ".\\\" a comment\n"
      ".TH LS 1\n"
      ".SH \"名称\"\n"
      "\\fBls\\fR \\- 列出目录内容\n"
      ".TP\n"
      ".B \\-a\n"
      "不忽略以 \\(aq.\\(aq 开始的项 \\\" trailing comment\n"
      "\n";
  // gzclose writes out what is still buffered, so it has to come before the page is read.
  gzFile file = gzopen(path.c_str(), "wb");
  gzwrite(file, page.data(), static_cast<unsigned>(page.size()));
  gzclose(file);
  auto lines = ReadManualPage(path);
  ASSERT_TRUE(lines.ok()) << lines.status();
  EXPECT_THAT(*lines, ElementsAre("名称", "ls - 列出目录内容", "-a",
                                  "不忽略以  .  开始的项"));
}

TEST(SegmenterCorpusTest, IcuMarksWordStarts) {
  struct Case {
    std::string language;
    std::string line;
    std::vector<bool> starts;
  };
  // One flag per character, not per byte. The Korean case shows that a space gets a start flag of
  // its own, as does the character after it.
  const Case kCases[] = {
      {"zh", "我们是中国人", {true, false, true, true, false, false}},
      {"th", "ภาษาไทย", {true, false, false, false, true, false, false}},
      {"ko", "다시 시도", {true, false, true, true, false}},
  };
  for (const Case& c : kCases) {
    const LabelledLine labelled = IcuWordLabeller(c.language).Label(c.line);
    EXPECT_EQ(labelled.word_start, c.starts) << c.line;
    EXPECT_EQ(labelled.chars.size(), c.starts.size());
  }
}

TEST(SegmenterCorpusTest, ScriptsOfTheLanguages) {
  EXPECT_TRUE(InLanguageScript("zh", 0x4E2D));
  EXPECT_FALSE(InLanguageScript("zh", 0x30A2));
  EXPECT_TRUE(InLanguageScript("ja", 0x30A2));
  EXPECT_TRUE(InLanguageScript("ja", 0x4E2D));
  EXPECT_TRUE(InLanguageScript("ko", 0xD55C));
  EXPECT_TRUE(InLanguageScript("th", 0x0E01));
  EXPECT_FALSE(InLanguageScript("th", 'a'));
  // Covers sequences of one, three and four bytes; the last code point does not fit in 16 bits.
  EXPECT_EQ(DecodeUtf8("a\xE4\xB8\xAD\xF0\x9F\x98\x80"),
            (std::vector<int>{'a', 0x4E2D, 0x1F600}));
  EXPECT_EQ(EncodeUtf8(0x1F600), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace segmenter_model
