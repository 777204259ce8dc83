/*
 * Builds small packages in memory and checks chosen bytes, numbers and offsets by hand, then gives
 * the same bytes to the engine's own structural checks. The two sides share no reading code, so a
 * layout mistake has to be made twice to go unnoticed. Segments are added before anything refers
 * to them, because refs and word numbers come from the ids that adding returns. The last test goes
 * through the command-line tool instead, running it on a JSON description and reading back the
 * files it leaves.
 */
#include "tools/merged_dict/merged_dict_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/merged_dict/sample_package.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"

namespace tools {
namespace {

namespace md = translating::native_app::mergeddict;

// Goes from the highest byte down, so bytes 02 00 01 00 give 0x00010002 on a host of either byte
// order. The cast keeps a char of 0x80 or more from sign-extending over the upper bytes. The
// caller keeps at + 3 inside the string.
uint32_t Word32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// Whether the engine's structural checks accept the files, loaded in this
// order.
bool EngineAccepts(const std::vector<std::string>& files) {
  // The areas point into the strings of `files` and own nothing, so they are good only while those
  // strings live unchanged.
  std::vector<md::MemoryArea> areas;
  for (const std::string& f : files) {
    areas.push_back({reinterpret_cast<const uint8_t*>(f.data()), static_cast<uint32_t>(f.size())});
  }
  std::vector<md::SegmentArea> segments;
  // The order matters: ExtractSegments fills `segments` for the two checks after it, and && stops
  // at the first refusal.
  return md::SanityCheckFiles(areas) && md::SanityCrossCheckFiles(areas) &&
         md::ExtractSegments(areas, &segments) && md::SanityCheckSegments(segments) &&
         md::SanityCrossCheckSegments(segments);
}

TEST(MergedDictWriterTest, EmptyFileIsHeaderAndEndSegment) {
  MergedDictWriter w("de", "en");
  const std::string file = w.Build().value();
  // The last four bytes are the file size as a little-endian word: a 48-byte header and a 16-byte
  // End segment make 64.
  const unsigned char expected_start[] = {0xa1, 0x59, 0xe9, 0xe8, 0xf1, 0x21, 1, 0, 64, 0, 0, 0};
  ASSERT_EQ(file.size(), 64u);
  EXPECT_EQ(file.substr(0, 12), std::string(reinterpret_cast<const char*>(expected_start), 12));
  // The explicit length keeps the zero byte in the comparison, so the name's terminator is checked
  // too.
  EXPECT_EQ(file.substr(16, 3), std::string("de\0", 3));
  EXPECT_EQ(file.substr(32, 3), std::string("en\0", 3));
  // The End segment: type 2, version 1.0, length 16, complemented sum.
  EXPECT_EQ(Word32(file, 48), 0x00010002u);
  EXPECT_EQ(Word32(file, 56), 16u);
  EXPECT_EQ(Word32(file, 60), ~(0x00010002u + 16u));
  // The file checksum is the complement of the sum of the other words, and x + ~x is 0xFFFFFFFF;
  // unsigned wraparound makes this hold for any contents.
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 4) sum += Word32(file, i);
  EXPECT_EQ(sum, 0xFFFFFFFFu);
  EXPECT_TRUE(EngineAccepts({file}));
}

TEST(MergedDictWriterTest, NumbersContinueSameLanguageDependencies) {
  MergedDictWriter w("de", "en");
  w.AddEncoding({});
  const auto a = w.AddWords(kSharedWordsLangA, {"b", "a", "ab"});
  const auto b = w.AddWords(kSharedWordsLangB, {"x"});
  const auto a2 = w.AddWords(kSourceOnlyWordsLangA, {"zz"}, {w.Ref(a), w.Ref(b)});
  // Per length, words sort by near-match class: a, b, then ab.
  EXPECT_EQ(w.WordNumber(a, "a"), 2u);
  EXPECT_EQ(w.WordNumber(a, "b"), 3u);
  EXPECT_EQ(w.WordNumber(a, "ab"), 4u);
  EXPECT_EQ(w.WordNumber(b, "x"), 2u);  // its own language starts at 2
  // Segment a holds 2, 3 and 4, so its language continues at 5; continuing from b would have given
  // 3.
  EXPECT_EQ(w.Ref(a2).firstnum, 5u);
  EXPECT_EQ(w.WordNumber(a2, "zz"), 5u);
  EXPECT_TRUE(EngineAccepts({w.Build().value()}));
}

TEST(MergedDictWriterTest, PayloadsAreEightByteAligned) {
  for (int padding_words = 0; padding_words < 2; ++padding_words) {
    MergedDictWriter w("de", "en");
    // With its 16-byte header this segment is 48 or 52 bytes long, so the next free offset is 96
    // or 100. A model payload 32 bytes further would fall on 128, which is aligned, or on 132,
    // which is not, so the second pass needs padding.
    w.AddRawSegment(kZeroUnusedA, 256, std::string(32 + 4 * padding_words, '\0'));
    const auto lm = w.AddPayload(kTargetLangModelLangB, 257, "model");
    const auto reorder = w.AddPayload(kReorderModelLangA, 256, "reorder");
    const auto splitter = w.AddPayload(kCompoundSplitterModelA, 256, "vocab");
    EXPECT_EQ((w.SegmentOffset(lm) + 32) % 8, 0u);
    EXPECT_EQ((w.SegmentOffset(reorder) + 40) % 8, 0u);
    EXPECT_EQ((w.SegmentOffset(splitter) + 16) % 8, 0u);
    const std::string file = w.Build().value();
    // The size word counts the 7 payload bytes alone, without the fill after them.
    EXPECT_EQ(file.substr(w.SegmentOffset(reorder) + 32, 4), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(file.substr(w.SegmentOffset(reorder) + 40, 7), "reorder");
    // The label, 18 digits and the colon take 26 bytes and "vocab" 5; one zero byte, not counted
    // in the length, completes the 32.
    EXPECT_EQ(file.substr(w.SegmentOffset(splitter) + 16, 32),
              std::string("length=000000000000000005:vocab\0", 32));
    EXPECT_TRUE(EngineAccepts({file}));
  }
}

TEST(MergedDictWriterTest, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    std::function<void(MergedDictWriter&)> add;
  };
  const Case cases[] = {
      {"words before an encoding", [](MergedDictWriter& w) { w.AddWords(4, {"a"}); }},
      {"a character outside the encoding",
       [](MergedDictWriter& w) {
         w.AddEncoding({});
         // This is U+4E2D, which the default one-byte encoding cannot hold without an `extra`
         // entry.
         w.AddWords(4, {"\xe4\xb8\xad"});
       }},
      {"a repeated word",
       [](MergedDictWriter& w) {
         w.AddEncoding({});
         w.AddWords(4, {"a", "a"});
       }},
      {"a phrase without options",
       [](MergedDictWriter& w) { w.AddPhrases(13, {PhraseSpec{}}, {}); }},
      {"a payload for a kind without one",
       [](MergedDictWriter& w) { w.AddPayload(4, 256, "x"); }},
  };
  // Adding reports no error at once: the writer keeps the first one and Build returns it. Each
  // case therefore needs a fresh writer.
  for (const Case& c : cases) {
    MergedDictWriter w("de", "en");
    c.add(w);
    EXPECT_FALSE(w.Build().ok()) << c.what;
  }
  // Here the constructor's arguments alone are refused, since language A sorts after B.
  EXPECT_FALSE(MergedDictWriter("en", "de").Build().ok());
}

TEST(MergedDictWriterTest, SamplePackagePassesTheEngineChecks) {
  const SamplePackage package = BuildSamplePackage();
  EXPECT_TRUE(EngineAccepts({package.both, package.from_de, package.update}));
}

TEST(MergedDictToolTest, WritesTheFilesOfADescription) {
  TempDir dir("merged_dict_tool");
  WriteFile(dir.path() / "lm.bin", std::string(24, 'L'));
  // The second file uses the names "de" and "ph" given in the first, so names must carry across
  // files. Its two translations cover both target forms, a single word with a cost and a phrase
  // picked by index.
  WriteFile(dir.path() / "d.json", R"({"files": [
    {"path": "both.bin", "langA": "de", "langB": "en", "segments": [
      {"type": "Encoding", "builddate": 20240131},
      {"name": "de", "type": "SharedWordsLangA", "words": ["haus", "hund"]},
      {"name": "en", "type": "SharedWordsLangB", "words": ["house", "dog", "the"]},
      {"name": "ph", "type": "PhrasesLangB", "depend_targ": "en",
       "cost_map": {"slopes": [1, 1, 1, 1], "offsets": [0, 0, 0, 0]},
       "phrases": [{"options": [{"words": ["the", "dog"]}, {"delta": 8, "words": ["dog"]}]}]},
      {"type": "TargetLangModelLangB", "version": 257, "payload_file": "lm.bin"}]},
    {"path": "from.bin", "langA": "de", "langB": "en", "segments": [
      {"type": "TranslatesLangA", "depend_src": "de", "depend_targ": "ph",
       "translations": {"haus": {"word": "house", "cost": 16},
                        "hund": {"phrase": "ph", "index": 0}}}]}]})");
  const std::filesystem::path tool = std::filesystem::path(TOOL_PATH);
  const std::string command = tool.string() + " " + (dir.path() / "d.json").string() + " " +
                              dir.path().string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string both = ReadFile(dir.path() / "both.bin");
  const std::string from = ReadFile(dir.path() / "from.bin");
  ASSERT_FALSE(both.empty());
  EXPECT_TRUE(EngineAccepts({both, from}));
  EXPECT_FALSE(EngineAccepts({from}));  // its dependencies are in the other file

  // An unknown type name must make the tool exit with a nonzero status; the redirection keeps the
  // expected message out of the test log.
  WriteFile(dir.path() / "bad.json", R"({"files": [{"path": "x.bin", "langA": "de",
    "langB": "en", "segments": [{"type": "NoSuchKind"}]}]})");
  EXPECT_NE(std::system((tool.string() + " " + (dir.path() / "bad.json").string() + " " +
                         dir.path().string() + " 2>/dev/null")
                            .c_str()),
            0);
}

}  // namespace
}  // namespace tools
