// English noun pairs and "to" with a verb after a noun are rewritten for a
// Spanish translation where the entries show the words' kinds, and left
// alone wherever a word may be of another kind.
#include "translating/native_app/dictionary/text_rules/english_to_spanish_rewrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The entries of a small package, as the demo package makes them: nouns
// after "the" and "this"/"these", adjectives and participles after "is",
// verb forms after "it" and "they", verbs after "to" and their gerunds
// after "for" and "of".
const std::set<std::string>& Entries() {
  static const auto* const entries = new std::set<std::string>{
      // Nouns.
      "the network", "this network", "the traffic", "this traffic", "the tool", "this tool",
      "the tools", "these tools", "the way", "this way", "the train", "this train",
      "the leaves", "these leaves", "the data", "this data", "the file", "this file",
      "the files", "these files", "the key", "this key", "the green", "this green",
      "the use", "this use", "the monitor", "this monitor", "the monitors", "these monitors",
      "the kind", "this kind", "the invalid", "this invalid", "the signature",
      "this signature", "the first", "this first", "the warrior", "this warrior", "the x",
      "this x", "the direction", "this direction", "the woman", "this woman", "the names",
      "these names", "the shows", "these shows", "the list", "this list", "the version",
      "this version", "the control", "this control", "the while", "this while", "the head",
      "this head", "the time", "this time",
      // Adjectives and participles; verb forms.
      "is green", "is new", "is selected", "is very", "is valid", "it leaves", "it shows",
      "they file", "it names", "they use", "it monitors",
      // Verbs after "to", and their gerunds after a preposition.
      "to do", "to encrypt", "to use", "to run", "to make", "to continue", "to file", "to monitor",
      "for doing", "of doing", "for encrypting", "of encrypting", "for using", "of using",
      "for running", "for making", "for continuing", "for filing",
      // A pair the texts showed.
      "file names",
  };
  return *entries;
}

std::string Rewrite(absl::string_view text) {
  const std::vector<absl::string_view> words = absl::StrSplit(text, ' ');
  return absl::StrJoin(
      RewriteEnglishForSpanish(words,
                               [](const std::vector<absl::string_view>& phrase) {
                                 return Entries().count(absl::StrJoin(phrase, " ")) > 0;
                               }),
      " ");
}

TEST(EnglishToSpanishRewritesTest, NounPairsBecomeHeadOfModifier) {
  const struct {
    const char* text;
    const char* rewritten;
  } kCases[] = {
      {"Monitor the network traffic .", "Monitor the traffic of network ."},
      {"A new network tool", "A new tool of network"},
      {"count traffic on network tools", "count traffic on tools of network"},
      {"Network traffic", "traffic of network"},
      {"Note : network traffic", "Note : traffic of network"},
      // Runs of nouns: the head first, then each modifier, nearest first; a
      // pair the entries hold stays one noun.
      {"the network traffic monitor", "the monitor of traffic of network"},
      {"Version control tools", "tools of control of version"},
      {"of the version control network tools .", "of the tools of network of control of version ."},
      {"the file names list", "the list of file names"},
      {"the network file names", "the file names of network"},
      // Not after a verb or starting with one ("use files" is a verb and
      // its object), not
      // a pair the entries hold, not where the head may be a verb of the
      // modifier ("leaves", "shows", "names") or the modifier an adjective,
      // not names, not a run of five nouns.
      {"monitor network traffic", "monitor network traffic"},
      {"Use files", "Use files"},
      {"Names files", "Names files"},  // "it names"
      {"the file names are long", "the file names are long"},
      {"The train leaves at noon", "The train leaves at noon"},
      {"the data shows it", "the data shows it"},
      {"the file names", "the file names"},
      {"the green tool", "the green tool"},
      {"a tool green", "a tool green"},
      {"a very kind woman", "a very kind woman"},  // "is very" is no adjective
      {"Invalid signature", "Invalid signature"},  // "is valid"
      {"the first warrior , the x direction", "the first warrior , the x direction"},
      {"Time while head", "Time while head"},
      {"the Network traffic", "the Network traffic"},
      {"the version control network traffic tools", "the version control network traffic tools"},
      // A third noun that may be the pair's verb.
      {"the network traffic monitors it", "the traffic of network monitors it"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Rewrite(c.text), c.rewritten) << c.text;
}

// A title's capitals are no names: its nouns are rewritten as in lower case
// (the moved ones written so); a line with one word in lower case that a
// title would capitalise is no title, and its capitals stay names.
TEST(EnglishToSpanishRewritesTest, NounPairsOfTitleCaseLines) {
  const struct {
    const char* text;
    const char* rewritten;
  } kCases[] = {
      {"Network Traffic", "traffic of network"},
      {"The Network Traffic Monitor", "The monitor of traffic of network"},
      {"Tools for the Network Traffic", "Tools for the traffic of network"},
      {"A New Network Tool", "A New tool of network"},
      {"The File Names List", "The list of file names"},
      {"Monitors : Network Traffic", "Monitors : traffic of network"},
      // The same rules as in lower case: a verb and its object, an
      // adjective, a noun that may be the verb of the one before.
      {"Use Files", "Use Files"},
      {"The Green Tool", "The Green Tool"},
      {"The Train Leaves", "The Train Leaves"},
      // No title: a word in lower case, or a single capitalised word.
      {"the Network traffic", "the Network traffic"},
      {"The Network Traffic is slow", "The Network Traffic is slow"},
      {"Monitor the Network", "Monitor the Network"},
      // An acronym stays as it is; the words around it are a title's.
      {"Network Traffic of the VPN", "traffic of network of the VPN"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Rewrite(c.text), c.rewritten) << c.text;
}

TEST(EnglishToSpanishRewritesTest, ToAndAVerbAfterANounBecomeAPrepositionAndTheGerund) {
  const struct {
    const char* text;
    const char* rewritten;
  } kCases[] = {
      {"a tool to do that", "a tool for doing that"},
      {"There is a way to encrypt the files", "There is a way of encrypting the files"},
      {"the tools to run", "the tools for running"},
      {"Press the key to continue .", "Press the key for continuing ."},
      {"a new tool to make it", "a new tool for making it"},
      {"the network tool to do it", "the tool of network for doing it"},
      // A verb that is also a noun: only before its object.
      {"a way to use the data", "a way of using the data"},
      {"Save the data to file", "Save the data to file"},
      // The noun is the object of a verb and the subject of the
      // infinitive.
      {"It allows a tool to do it", "It allows a tool to do it"},
      {"This causes the files to run", "This causes the files to run"},
      {"wait for the files to run", "wait for the files to run"},
      // No noun before, no determiner before the noun, no verb after.
      {"I want to do it", "I want to do it"},
      {"files to do", "files to do"},
      {"the way to the file", "the way to the file"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Rewrite(c.text), c.rewritten) << c.text;
}

// Answers kept across sentences: each phrase is asked of the entries once,
// from any number of threads, with the entries' answer; once full, the
// kept answers are forgotten and asked again.
TEST(EntryAnswersTest, AsksEachPhraseOnceAcrossThreadsAndForgetsWhenFull) {
  EntryAnswers answers;
  std::atomic<int> asked{0};
  const HasEntry has_entry = [&asked](const std::vector<absl::string_view>& phrase) {
    ++asked;
    return phrase.size() == 2 && phrase[0] == "the";
  };
  const struct {
    std::vector<absl::string_view> phrase;
    bool has;
  } kCases[] = {{{"the", "file"}, true}, {{"this", "file"}, false}, {{"the"}, false},
                // Not the phrase of two words above.
                {{"the file"}, false}};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        for (const auto& c : kCases) EXPECT_EQ(answers.Has(c.phrase, has_entry), c.has);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A phrase asked by two threads at once may be asked twice, no more.
  EXPECT_GE(asked.load(), 4);
  EXPECT_LE(asked.load(), 4 * 4);

  asked = 0;
  for (size_t k = 0; k < EntryAnswers::kMaxAnswers; ++k) {
    answers.Has({"the", absl::StrCat("word", k)}, has_entry);
  }
  EXPECT_EQ(answers.Has({"the", "file"}, has_entry), true);
  EXPECT_EQ(asked.load(), static_cast<int>(EntryAnswers::kMaxAnswers) + 1);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
