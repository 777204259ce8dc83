/*
 * Drives FstDecoder with small rewrite-rule transducers. Most models are built in memory, written
 * in OpenFst's binary form and loaded inverted, so rules stored as romanized-to-native text decode
 * native text; the cascade tests go through temporary files, since a multi-stage load takes paths.
 * The refusal tests damage the bytes or the machine and check the status. Costs are compared
 * exactly.
 */
#include "nlp/plimm/translit/fst/fst_decoder.h"

#include <fst/fstlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nlp/plimm/translit/fst/string_path_iterator.h"
#include "speech/portable/fst/compact/fst_log_capture.h"
#include "speech/portable/fst/compact/split_compact_fst.h"
#include "tools/fst_romanizer/devanagari_rules.h"
#include "tools/fst_romanizer/toy_cascade.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAreArray;
using TopK = std::vector<std::pair<std::string, float>>;

// Write is virtual, so the concrete type behind the reference picks the container format: a
// vector, const or compact machine is written under its own type name.
template <class Arc>
std::string Bytes(const fst::Fst<Arc>& f) {
  std::ostringstream out;
  f.Write(out, fst::FstWriteOptions("test"));
  return out.str();
}

// Inversion swaps the two sides of the stored rules, so a rule from Latin a to Cyrillic а reads
// the Cyrillic letter and writes the Latin one.
absl::Status LoadBytes(FstDecoder* decoder, const std::string& bytes) {
  std::istringstream in(bytes);
  return decoder->Load(in, /*invert=*/true);
}

// The Latin-to-Cyrillic toy, decoding Cyrillic.
class ToyDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadBytes(&decoder_, Bytes(tools::RuleFst(tools::LatinToCyrillicRules()))).ok());
  }
  FstDecoder decoder_;
};

TEST_F(ToyDecoderTest, TransducesAlphabetRunsAndCopiesTheRest) {
  // The last row spells a as \x61 because a hex escape swallows the hex digits that follow it, and
  // \xff before a plain a would be read as one escape. Its first \xd0 pairs with \xb0 into а; the
  // final one has no second byte and is copied.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"шах", "shakh"},                               // х: kh (0) beats h (1)
      {"е", "e"},                                     // e (0) beats ye (0.7)
      {"бах мат", "bakh mat"},                        // the space is outside the alphabet
      {"Шах", "Шakh"},                                // capitals are not in the alphabet
      {"123, ok!", "123, ok!"},                       // nothing to transduce
      {"жат", "жat"},                                 // ж has no rule
      {"\xff\xd0\xb0\xd1\x82\xd0", "\xff\x61t\xd0"},  // broken bytes around "ат"
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(decoder_.Transduce(text), expected) << text;
  }
}

TEST_F(ToyDecoderTest, TopKListsDistinctStringsWithTheirCosts) {
  struct Case {
    std::string text;
    int k;
    TopK expected;  // in any order
  };
  // k is an upper bound: "е" fills both places, "а" only one. Copied text adds no cost, so "бах 1"
  // costs 0 and 1 just as its letters do. Empty text still has one answer, the empty string, while
  // k = 0 gives none.
  const std::vector<Case> cases = {
      {"шах", 1, {{"shakh", 0.0f}}},
      // Four paths (а has two rules), two strings.
      {"шах", 3, {{"shakh", 0.0f}, {"shah", 1.0f}}},
      {"а", 2, {{"a", 0.0f}}},
      {"е", 2, {{"e", 0.0f}, {"ye", 0.7f}}},
      {"бах 1", 2, {{"bakh 1", 0.0f}, {"bah 1", 1.0f}}},
      {"", 1, {{"", 0.0f}}},
      {"123", 2, {{"123", 0.0f}}},
      {"шах", 0, {}},
      // The number of paths searched is capped, whatever k asks.
      {"шах", INT_MAX, {{"shakh", 0.0f}, {"shah", 1.0f}}},
      // A stray continuation byte outside the alphabet compiles to nothing.
      {"ат \x80", 2, {}},
  };
  for (const Case& c : cases) {
    const TopK got = decoder_.TransduceTopK(c.text, c.k);
    EXPECT_THAT(got, UnorderedElementsAreArray(c.expected)) << c.text << " k=" << c.k;
  }
  // The best string comes first.
  EXPECT_THAT(decoder_.TransduceTopK("шах мат", 2).front(), Pair("shakh mat", 0.0f));
}

TEST_F(ToyDecoderTest, InputAlphabetIsWhatTheFirstStageReads) {
  // Once inverted, the first stage reads the Cyrillic side of the rules. The matcher pairs entries
  // one to one, so а is listed once although it has two rules.
  EXPECT_THAT(decoder_.input_alphabet(),
              UnorderedElementsAreArray({"а", "б", "е", "к", "м", "о", "с", "т", "ш", "ч", "х"}));
}

TEST_F(ToyDecoderTest, ConcurrentTransductionsAgree) {
  // Four threads share one decoder without a lock, so both decoding calls must leave no state that
  // another call could see changing.
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (decoder_.Transduce("шах мат") != "shakh mat" ||
            decoder_.TransduceTopK("шах", 2).size() != 2) {
          ++mismatches;
        }
      }
    });
  }
  // Joining first makes the count final and keeps the locals the lambda refers to alive while the
  // threads run.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(FstDecoderTest, CascadeIsAppliedLastStoredFirst) {
  tools::TempDir dir("fst_decoder");
  // The list follows the stored direction, Latin to Cyrillic to Greek. Decoding runs back through
  // it: βατ becomes бат by the inverted second file, then bat by the inverted first.
  const std::string latin = (dir.path() / "latin.fst").string();
  const std::string greek = (dir.path() / "greek.fst").string();
  ASSERT_TRUE(tools::WriteVectorFst(tools::RuleFst(tools::LatinToCyrillicRules()), latin));
  ASSERT_TRUE(tools::WriteVectorFst(tools::RuleFst(tools::CyrillicToGreekRules()), greek));
  FstDecoder decoder;
  ASSERT_TRUE(decoder.Load(std::vector<std::string>{latin, greek}, true).ok());
  ASSERT_EQ(decoder.fsts().size(), 2u);
  // The stage that meets the text sets the alphabet: Greek α belongs to it, Cyrillic а, read by
  // the next stage, does not.
  EXPECT_TRUE(decoder.input_alphabet().contains("α"));
  EXPECT_FALSE(decoder.input_alphabet().contains("а"));
  EXPECT_EQ(decoder.Transduce("σαχ"), "saχ");  // χ is not in the alphabet
  EXPECT_EQ(decoder.Transduce("βατ κοτ"), "bat kot");
  // γ goes through the first stage (to г), which the second cannot read:
  // the token comes back unchanged.
  EXPECT_EQ(decoder.Transduce("γατ βα"), "γατ ba");
  EXPECT_THAT(decoder.TransduceTopK("γατ", 2), ElementsAre(Pair("γατ", 0.0f)));
}

TEST(StringPathIteratorTest, WalksDepthFirstInArcOrder) {
  // 0 -a/1-> 1 (final 0.25) -eps/0-> 3 (final 0); 0 -b/0.5-> 2 (final 0);
  // 2 -c/0-> 4, which is not final.
  fst::StdVectorFst f;
  f.AddStates(5);
  f.SetStart(0);
  f.AddArc(0, fst::StdArc('x', 'a', 1.0f, 1));
  f.AddArc(0, fst::StdArc('y', 'b', 0.5f, 2));
  f.AddArc(1, fst::StdArc('z', 0, 0.0f, 3));
  f.AddArc(2, fst::StdArc('w', 'c', 0.0f, 4));
  f.SetFinal(1, 0.25f);
  f.SetFinal(3, 0.0f);
  f.SetFinal(2, 0.0f);
  TopK paths;
  // State 1 is final and has an arc, so its path is reported before the walk goes on: a at 1 +
  // 0.25 = 1.25, then a again at 1.0 through state 3, without state 1's final weight. b costs 0.5,
  // and going on to state 4 yields nothing. Repeats are not merged and costs are not sorted.
  for (StringPathIterator<fst::StdArc> it(f); !it.Done(); it.Next()) {
    paths.emplace_back(it.OString(), it.Cost());
  }
  EXPECT_THAT(paths, ElementsAre(Pair("a", 1.25f), Pair("a", 1.0f), Pair("b", 0.5f)));

  // A cycle is not followed for ever.
  f.AddArc(3, fst::StdArc('v', 'd', 0.0f, 0));
  // The new arc closes the loop 0, 1, 3, 0. The earlier three paths must still appear; how many
  // more come before the walk stops is left open.
  int count = 0;
  for (StringPathIterator<fst::StdArc> it(f); !it.Done(); it.Next()) ++count;
  EXPECT_GE(count, 3);
  // A machine without states has no start state, so the iterator is done at once.
  EXPECT_TRUE(StringPathIterator<fst::StdArc>(fst::StdVectorFst()).Done());
}

// Decodes а to a, starting every piece with "<": shows where a run is cut.
fst::StdVectorFst MarkerFst() {
  fst::StdVectorFst f;  // stored direction: "<" a* -> а*
  f.AddStates(2);
  // The only way out of state 0 is the "<" arc, whose stored output is empty. Inverted, it reads
  // nothing and writes "<" once per piece; the loop on state 1 then turns each а (code point
  // 0x430) into a.
  f.SetStart(0);
  f.AddArc(0, fst::StdArc('<', 0, 0.0f, 1));
  f.AddArc(1, fst::StdArc('a', 0x430, 0.0f, 1));
  f.SetFinal(1, 0.0f);
  return f;
}

// n counts copies, not bytes: Cyrillic а takes two bytes in UTF-8.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FstDecoderTest, LongRunsGoThroughInNearlyEqualPieces) {
  FstDecoder decoder;
  ASSERT_TRUE(LoadBytes(&decoder, Bytes(MarkerFst())).ok());
  // The sizes fit a limit of 1000 letters a piece: 2500 needs three, 2500 / 3 rounded up is 834,
  // and the last piece takes the remaining 832. Likewise 1001 splits into 501 and 500, not 1000
  // and 1.
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {1, {1}}, {1000, {1000}}, {1001, {501, 500}}, {2500, {834, 834, 832}}};
  for (const auto& [n, pieces] : cases) {
    std::string expected;
    for (int piece : pieces) expected += "<" + Repeat("a", piece);
    const std::string text = Repeat("а", n);
    EXPECT_EQ(decoder.Transduce(text), expected) << n;
    EXPECT_THAT(decoder.TransduceTopK(text, 1), ElementsAre(Pair(expected, 0.0f))) << n;
  }
}

TEST(FstDecoderTest, WhitespaceAfterDigits) {
  tools::TempDir dir("fst_decoder");
  FstDecoder toy, marker, digits;
  ASSERT_TRUE(LoadBytes(&toy, Bytes(tools::RuleFst(tools::LatinToCyrillicRules()))).ok());
  ASSERT_TRUE(LoadBytes(&marker, Bytes(MarkerFst())).ok());
  // ж decodes to x2, whose digit is not in the input. The q of "жq" is outside the alphabet, so
  // the space falls between transduced and copied text.
  ASSERT_TRUE(LoadBytes(&digits, Bytes(tools::RuleFst({{"x2", "ж"}}))).ok());
  struct Case {
    FstDecoder* decoder;
    std::string text;
    std::string off, on;
  };
  const std::vector<Case> cases = {
      {&toy, "12шах", "12shakh", "12 shakh"}, {&toy, "шах12", "shakh12", "shakh12"},
      {&toy, "шах", "shakh", "shakh"},        {&toy, "12 шах", "12 shakh", "12 shakh"},
      {&marker, "7ааа", "7<aaa", "7<aaa"},  // output starts with punctuation
      {&digits, "жq", "x2q", "x2 q"},       // a transduced digit counts too
  };
  for (const Case& c : cases) {
    FstDecoder* d = c.decoder;
    // The switch acts on the next call without a reload. Each case ends with it on, so toy still
    // has it on in the top-k check after the loop.
    d->set_whitespace_after_digits(false);
    EXPECT_EQ(d->Transduce(c.text), c.off) << c.text;
    d->set_whitespace_after_digits(true);
    EXPECT_EQ(d->Transduce(c.text), c.on) << c.text;
  }
  // Never on the top-k road.
  EXPECT_THAT(toy.TransduceTopK("12шах", 1), ElementsAre(Pair("12shakh", 0.0f)));
}

// A romanizer built from real data: Debian's Unicode character names.
TEST(FstDecoderTest, DevanagariFromUnicodeData) {
  const std::string data = "/usr/share/unicode/UnicodeData.txt";
  if (!std::filesystem::exists(data)) GTEST_SKIP() << "unicode-data is not installed";
  FstDecoder decoder;
  ASSERT_TRUE(
      LoadBytes(&decoder, Bytes(tools::RuleFst(tools::DevanagariRulesFromUnicodeData(data)))).ok());
  EXPECT_EQ(decoder.Transduce("नमस्ते दुनिया"), "namaste duniyaa");
  // For कम below, keeping both inherent vowels costs 0 and dropping either one 0.5; dropping both
  // would add up to 1.0 and fall outside k = 3.
  EXPECT_EQ(decoder.Transduce("भारत १९४७"), "bhaarata 1947");
  // Dropping an inherent vowel costs 0.5.
  EXPECT_THAT(decoder.TransduceTopK("कम", 3),
              UnorderedElementsAreArray(TopK{{"kama", 0.0f}, {"kam", 0.5f}, {"kma", 0.5f}}));
}

TEST(FstDecoderTest, ReadsSymbolTablesAndCompactFiles) {
  fst::StdVectorFst f = tools::RuleFst(tools::LatinToCyrillicRules());
  // The table names only two labels, yet шах decodes through letters it lacks: labels are taken as
  // code points.
  fst::SymbolTable symbols("letters");
  symbols.AddSymbol("<eps>", 0);
  symbols.AddSymbol("a", 'a');
  f.SetInputSymbols(&symbols);
  f.SetOutputSymbols(&symbols);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"vector with symbols", Bytes(f)},
      {"flt16 compact", Bytes(speech::Float16SplitCompactFst(f))},
  };
  for (const auto& [name, bytes] : files) {
    FstDecoder decoder;
    ASSERT_TRUE(LoadBytes(&decoder, bytes).ok()) << name;
    EXPECT_EQ(decoder.Transduce("шах"), "shakh") << name;
  }
}

// A vector FST file with a field of the header patched.
std::string Patched(std::string bytes, size_t offset, const void* value, size_t size) {
  // bytes is a copy, so one good string serves several cases. The value goes in with the machine's
  // byte order, as OpenFst writes its header; offset + size must lie within the string.
  std::memcpy(&bytes[offset], value, size);
  return bytes;
}

TEST(FstDecoderTest, RefusesBadModels) {
  const fst::StdVectorFst good = tools::RuleFst(tools::LatinToCyrillicRules());
  const std::string good_bytes = Bytes(good);
  // Header: magic (4), "vector" (4 + 6), "standard" (4 + 8), version,
  // flags, properties, start, numstates, numarcs.
  const size_t num_states_offset = 4 + 10 + 12 + 4 + 4 + 8 + 8;
  // The type name's length sits at offset 4, right after the magic number; the state count sits at
  // 4 + 10 + 12 + 4 + 4 + 8 + 8 = 50. Both values far exceed the data that follows, so memory must
  // not be sized from them unchecked.
  const int32_t huge_length = 0x7fffffff;
  const int64_t huge_count = int64_t{1} << 40;

  auto with = [&](auto change) {
    fst::StdVectorFst f = good;
    change(&f);
    return Bytes(f);
  };
  // Unicode ends at 0x10FFFF, so 0x110000 is the first value past it; 0xD800 is the first
  // surrogate. A loop of weight -1 has no cheapest path, as each turn lowers the cost. The log-arc
  // machine is empty too, yet counts as unreadable: its arc type is refused before its lack of
  // states matters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty input", ""},
      {"not an FST", "not an FST at all, just some text"},
      {"huge type name", Patched(good_bytes, 4, &huge_length, 4)},
      {"huge state count", Patched(good_bytes, num_states_offset, &huge_count, 8)},
      {"const type", Bytes(fst::StdConstFst(good))},
      {"log arcs", Bytes<fst::LogArc>(fst::VectorFst<fst::LogArc>())},
      {"label beyond Unicode",
       with([](fst::StdVectorFst* f) { f->AddArc(0, fst::StdArc(0x110000, 'a', 0.0f, 0)); })},
      {"surrogate label",
       with([](fst::StdVectorFst* f) { f->AddArc(0, fst::StdArc('a', 0xD800, 0.0f, 0)); })},
      {"arc to a missing state",
       with([](fst::StdVectorFst* f) { f->AddArc(0, fst::StdArc('a', 'a', 0.0f, 99)); })},
      {"NaN weight",
       with([](fst::StdVectorFst* f) { f->AddArc(0, fst::StdArc('a', 'a', NAN, 0)); })},
      {"negative cycle",
       with([](fst::StdVectorFst* f) { f->AddArc(0, fst::StdArc('a', 'a', -1.0f, 0)); })},
      {"no states", Bytes(fst::StdVectorFst())},
  };
  for (const auto& [name, bytes] : cases) {
    speech::FstLogCapture quiet;
    FstDecoder decoder;
    const absl::Status status = LoadBytes(&decoder, bytes);
    EXPECT_EQ(status.code(), absl::StatusCode::kInternal) << name;
    EXPECT_THAT(status.message(),
                HasSubstr(name == "no states" ? "Could not load empty FST."
                                              : "Could not read FST input stream."))
        << name;
    EXPECT_TRUE(decoder.fsts().empty()) << name;
  }
  // Every truncation of a file with symbol tables is refused.
  fst::StdVectorFst with_symbols = good;
  fst::SymbolTable symbols("s");
  symbols.AddSymbol("<eps>", 0);
  with_symbols.SetInputSymbols(&symbols);
  const std::string full = Bytes(with_symbols);
  // Sizes run from 0 to one byte short of the whole, so cuts also fall inside the symbol table
  // that OpenFst writes after the header.
  for (size_t size = 0; size < full.size(); ++size) {
    speech::FstLogCapture quiet;
    FstDecoder decoder;
    EXPECT_FALSE(LoadBytes(&decoder, full.substr(0, size)).ok()) << size;
  }
}

TEST(FstDecoderTest, DoesNotBelieveStoredProperties) {
  // The toy with a rule that writes "q" from nothing (so that every
  // composition has cycles) in a file whose header claims it is acyclic,
  // which would send the shortest-path search to a topological-order queue
  // that has no order for these states.
  std::vector<tools::RewriteRule> rules = tools::LatinToCyrillicRules();
  // Each use of this rule costs 1.0, so going round a cycle only adds cost and the best answers
  // below contain no q.
  rules.push_back({"q", "", 1.0f});
  // The patch replaces the whole 64-bit word, so property bits not named here, such as the one for
  // a cyclic machine, are cleared.
  const uint64_t claimed =
      fst::kExpanded | fst::kMutable | fst::kAcyclic | fst::kInitialAcyclic | fst::kTopSorted;
  const size_t properties_offset = 4 + 10 + 12 + 4 + 4;
  const std::string bytes =
      Patched(Bytes(tools::RuleFst(rules)), properties_offset, &claimed, sizeof(claimed));
  FstDecoder decoder;
  ASSERT_TRUE(LoadBytes(&decoder, bytes).ok());
  EXPECT_EQ(decoder.Transduce("шах мат"), "shakh mat");
  EXPECT_THAT(decoder.TransduceTopK("шах", 1), ElementsAre(Pair("shakh", 0.0f)));
}

TEST(FstDecoderTest, RefusesStagesWhoseSymbolsDisagree) {
  // Stored [first, second] decodes as inverted second, then inverted first:
  // second's input symbols meet first's output symbols.
  tools::TempDir dir("fst_decoder");
  fst::SymbolTable one("one"), two("two");
  one.AddSymbol("<eps>", 0);
  two.AddSymbol("<eps>", 0);
  two.AddSymbol("x", 1);
  fst::StdVectorFst first = tools::RuleFst(tools::LatinToCyrillicRules());
  fst::StdVectorFst second = tools::RuleFst(tools::CyrillicToGreekRules());
  // These two sides meet when the stages are chained, and their tables differ in content, not just
  // in name: only two has "x".
  first.SetOutputSymbols(&one);
  second.SetInputSymbols(&two);
  const std::string a = (dir.path() / "a.fst").string();
  const std::string b = (dir.path() / "b.fst").string();
  ASSERT_TRUE(tools::WriteVectorFst(first, a));
  ASSERT_TRUE(tools::WriteVectorFst(second, b));
  FstDecoder decoder;
  const absl::Status status = decoder.Load(std::vector<std::string>{a, b}, true);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(status.message(), HasSubstr("do not match"));
}

TEST(FstDecoderTest, RefusesMissingFilesAndEmptyLists) {
  FstDecoder decoder;
  const absl::Status missing = decoder.Load("/nonexistent/model.fst", true);
  EXPECT_EQ(missing.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(missing.message(), HasSubstr("Could not read FST file: /nonexistent/model.fst"));
  // An empty list is an error, not a decoder that copies its input.
  EXPECT_FALSE(decoder.Load(std::vector<std::string>{}, true).ok());
}

}  // namespace
}  // namespace api
}  // namespace translit
