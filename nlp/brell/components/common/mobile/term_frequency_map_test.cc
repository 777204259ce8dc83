/*
 * Tests the term-frequency reader and its line splitter, and also the UTF-8 helper and the file
 * and mmap helpers. The reader tests feed literal maps and compare the terms, or capture stderr
 * and look for the logged message. The file tests work on real files in a temporary directory,
 * because mapping and its errors come from the operating system.
 */
#include "nlp/brell/components/common/mobile/term_frequency_map.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/file_utils.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

TEST(TermFrequencyMapTest, ReadsTermsInFileOrder) {
  // Equal frequencies, as for NN and VB, are in order; only a rise is refused. In "a b 5\r" the
  // last space splits the line, so the term is "a b", and the carriage return is ignored as white
  // space after the number. A count of 0 succeeds without looking at the rest.
  const struct {
    const char* text;
    std::vector<std::string> terms;
  } kCases[] = {
      {"3\nNN 10\nVB 10\nJJ 7\n", {"NN", "VB", "JJ"}},
      {" 2 \r\na b 5\r\nc 1\r\n", {"a b", "c"}},
      // Lines after the announced count are not read.
      {"2\nx 3\ny 2\nz 9\n", {"x", "y"}},
      {"0\nwhatever", {}},
  };
  for (const auto& c : kCases) {
    // The entry present beforehand shows that the reader appends and does not clear.
    std::vector<std::string> terms = {"kept"};
    EXPECT_TRUE(ReadTermsFromTermFrequencyMap(c.text, &terms)) << c.text;
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.terms.begin(), c.terms.end());
    EXPECT_EQ(terms, expected) << c.text;
  }
}

TEST(TermFrequencyMapTest, MalformedMapsFailWithTheirMessage) {
  // Term lines are numbered from 0, so a map announcing 3 terms but holding 2 fails at term #2.
  // The frequency of twenty nines does not fit in 64 bits and is reported as a malformed line,
  // just like 0 and -2.
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"", "Unable to read line with num terms"},
      {"three\n", "Problem parsing num terms from line \"three\""},
      {"-1\n", "Number of terms should be >= 0, not -1"},
      {"3\nx 3\ny 2\n", "Unable to read line for term #2"},
      {"2\nx 7\ny 10\n",
       "Terms not listed in decreasing order of frequency: 7 < 10"},
      {"1\nnospace\n",
       "Line #0 does not have the form <something> <positive_integer>: "
       "\"nospace\""},
      {"1\nx 0\n", "Line #0 does not have the form"},
      {"1\nx -2\n", "Line #0 does not have the form"},
      {"1\nx 99999999999999999999\n", "Line #0 does not have the form"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> terms;
    // Capture has to start before the call that logs; reading the captured text ends it, so each
    // pass starts its own.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadTermsFromTermFrequencyMap(c.text, &terms)) << c.text;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
    // In the 7 < 10 case "x" was already read when the order check failed, yet it does not reach
    // the caller.
    EXPECT_TRUE(terms.empty()) << c.text;
  }
}

TEST(TermFrequencyMapTest, MinimumFrequencyAndMaximumCount) {
  StringInputBuffer buffer("4\na 9\nb 4\nc 5\nd 1\n");
  std::vector<std::pair<std::string, int64_t>> pairs;
  testing::internal::CaptureStderr();
  // "b" is below 5 and skipped, but still counts for the order check.
  EXPECT_FALSE((ReadTermFrequencyMap<std::string, StringInputBuffer, int64_t>(
      &buffer, 5, 0, &pairs)));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("4 < 5"));
  // "a" was appended before the failure and stays, since the template writes straight into
  // `pairs`.
  EXPECT_THAT(pairs, ElementsAre(Pair("a", 9)));

  StringInputBuffer limited("4\na 9\nb 4\nc 5\nd 1\n");
  pairs.clear();
  // The limit of 2 ends the loop before "c 5", so the order error that failed above is never
  // reached. The extra parentheses keep the commas of the template arguments from splitting the
  // macro argument.
  EXPECT_TRUE((ReadTermFrequencyMap<std::string, StringInputBuffer, int64_t>(
      &limited, 0, 2, &pairs)));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", 9), Pair("b", 4)));
}

TEST(TermFrequencyMapTest, ReadLineSplitsAtLineFeeds) {
  StringInputBuffer buffer("a\n\nb");
  std::string line;
  std::vector<std::string> lines;
  while (buffer.ReadLine(&line)) lines.push_back(line);
  // Two line feeds in a row give an empty line, which counts as a successful read.
  EXPECT_THAT(lines, ElementsAre("a", "", "b"));
  StringInputBuffer trailing("a\n");
  ASSERT_TRUE(trailing.ReadLine(&line));
  EXPECT_FALSE(trailing.ReadLine(&line));
}

TEST(Utf8Test, SafeEndStopsBeforeACutCharacter) {
  const std::string text = "a\xC3\xA9z";
  const struct {
    size_t length;
    size_t end;
  } kCases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}};
  // The bytes C3 A9 at offsets 1 and 2 form one character. A length of 2 cuts it in half, so the
  // end moves back to 1; a length of 3 takes it whole.
  for (const auto& c : kCases) {
    EXPECT_EQ(utils::GetSafeEndOfUtf8String(text.data(), c.length) -
                  text.data(),
              static_cast<ptrdiff_t>(c.end))
        << c.length;
  }
  // The explicit length keeps the bytes after the zero in the string. The scan still stops at the
  // zero, at offset 2.
  const std::string with_zero("ab\0cd", 5);
  EXPECT_EQ(utils::GetSafeEndOfUtf8String(with_zero.data(), 5) -
                with_zero.data(),
            2);
  // A stray continuation byte counts as one byte.
  const std::string stray = "\x80\x80";
  EXPECT_EQ(utils::GetSafeEndOfUtf8String(stray.data(), 2) - stray.data(), 2);
}

TEST(FileUtilsTest, MapsReadOnlyAndReadsWholeFiles) {
  tools::TempDir dir("file_utils_test");
  const std::string path = (dir.path() / "model.bin").string();
  tools::WriteFile(path, "model bytes");
  std::string content;
  EXPECT_TRUE(file_utils::GetFileContent(path, &content));
  EXPECT_EQ(content, "model bytes");
  EXPECT_TRUE(file_utils::FileExists(path));
  // Each check is specific to its kind: a file is no directory, and below a directory is no file.
  EXPECT_FALSE(file_utils::DirectoryExists(path));
  EXPECT_TRUE(file_utils::DirectoryExists(dir.path().string()));
  EXPECT_FALSE(file_utils::FileExists(dir.path().string()));

  {
    ScopedMmap mapped(path);
    ASSERT_TRUE(mapped.handle().ok());
    EXPECT_EQ(std::string(static_cast<const char*>(mapped.handle().start),
                          mapped.handle().num_bytes),
              "model bytes");
    // The mapping is read-only: writing through it faults.
    char* writable = const_cast<char*>(
        static_cast<const char*>(mapped.handle().start));
    // The death test performs the write in a child process, so the fault does not end this one.
    EXPECT_DEATH(writable[0] = 'X', "");
  }

  // An empty file opens but cannot be mapped, since mmap refuses a length of zero. Its message
  // therefore differs from that of the missing file.
  const std::string empty = (dir.path() / "empty").string();
  tools::WriteFile(empty, "");
  const struct {
    std::string path;
    const char* message;
  } kFailures[] = {
      {(dir.path() / "missing").string(), "Error opening "},
      {empty, "Error while mmapping: "},
  };
  for (const auto& c : kFailures) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file_utils::GetFileContent(c.path, &content)) << c.path;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
  }
  // A default handle, with nothing mapped, unmaps successfully.
  EXPECT_TRUE(Unmap(MmapHandle()));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
