// How a text is cut into the sentences the dispatcher translates: blocks,
// the marks that start a line, and code that stays whole.
#include "translating/native_app/dictionary/text_rules/text_sentences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The sentences of `text`, each in brackets, with their joints as they
// stood: "## [Getting started]".
std::string Marked(absl::string_view text) {
  const TextSentences cut = SplitTextIntoSentences(text, i18n::languages::ENGLISH, true);
  std::string out;
  for (size_t k = 0; k < cut.sentences.size(); ++k) {
    out += cut.joints[k];
    out += "[" + std::string(cut.sentences[k]) + "]";
  }
  out += cut.joints.back();
  return out;
}

TEST(SplitTextIntoSentencesTest, LineMarksStandBeforeTheirSentences) {
  const struct {
    const char* text;
    const char* marked;
  } kCases[] = {
      {"## Getting started", "## [Getting started]"},
      {"# Title\n###### Sixth level\n####### Not a heading",
       "# [Title]\n###### [Sixth level]\n[####### Not a heading]"},
      {"> Back up the disk.\n>No space", "> [Back up the disk.]\n>[No space]"},
      {"1. Open the file\n2) Close it\n10. Save it", "1. [Open the file]\n2) [Close it]\n10. [Save it]"},
      {"- [ ] Back up the disk\n- [x] Check it\n* [X] Done",
       "- [ ] [Back up the disk]\n- [x] [Check it]\n* [X] [Done]"},
      // Marks after one another: a list in a quotation.
      {"> - [ ] Open it", "> - [ ] [Open it]"},
      // No mark without white space after it, nor a number too long for
      // one: these start sentences.
      {"#hashtag here\n1.5 litres\n1234567890. Big", "[#hashtag here]\n[1.5 litres]\n[1234567890. Big]"},
      {"**Warning:** do not unplug it.", "[**Warning:** do not unplug it.]"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Marked(c.text), c.marked) << c.text;
}

// Emphasis marks around whole sentences stand between them and the text
// beside them, so that each sentence inside starts as a sentence; marks
// that open or close inside a sentence stay in it.
TEST(SplitTextIntoSentencesTest, EmphasisAroundSentencesStandsApart) {
  const struct {
    const char* text;
    const char* marked;
  } kCases[] = {
      {"**Fontconfig is a library. It is designed to find fonts.**",
       "**[Fontconfig is a library.] [It is designed to find fonts.]**"},
      {"**Back up the disk.**", "**[Back up the disk.]**"},
      {"Read this. _One. Two._", "[Read this.] _[One.] [Two.]_"},
      {"~~Old. Gone.~~\n*New.*", "~~[Old.] [Gone.]~~\n*[New.]*"},
      {"**One.** Two. **Three. Four.**", "[**One.** Two.] **[Three.] [Four.]**"},
      // Marks that open or close inside a sentence.
      {"**Warning:** do not unplug it. It breaks.",
       "[**Warning:** do not unplug it.] [It breaks.]"},
      {"**One. Two**.", "[**One.] [Two**.]"},
      {"See **this. Or that.**", "[See **this.] [Or that.**]"},
      // No closing mark: no emphasis.
      {"**One. Two.", "[**One.] [Two.]"},
      // Marks alone.
      {"**", "[**]"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Marked(c.text), c.marked) << c.text;
}

TEST(SplitTextIntoSentencesTest, CodeBlocksAreSentencesOfTheirOwn) {
  const struct {
    const char* text;
    const char* marked;
  } kCases[] = {
      {"Run this:\n```\nls -l | sort\nmake all\n```\nThen stop.",
       "[Run this:]\n```\nls -l | sort\nmake all\n```\n[Then stop.]"},
      {"Run this:\n~~~ sh\nls -l. Then stop.\n~~~", "[Run this:]\n~~~ sh\nls -l. Then stop.\n~~~"},
      // An indented block after a blank line, whose lines may start as line
      // marks do.
      {"Type:\n\n    - ls -l\n    # sort it\n\nDone.",
       "[Type:]\n\n    - ls -l\n    # sort it\n\n[Done.]"},
      // An indented paragraph of plain text is prose.
      {"Introduction\n\n    This program converts images to text. It reads the files one by "
       "one.",
       "[Introduction]\n\n    [This program converts images to text.] [It reads the files one "
       "by one.]"},
      // Code inside a line is the sentence's.
      {"Type `ls -l` now.\n`ls -l`", "[Type `ls -l` now.]\n`ls -l`"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Marked(c.text), c.marked) << c.text;
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
