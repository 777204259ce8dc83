// The splitter's results over a large generated corpus, pinned: texts made
// by a seeded generator from words of many scripts, every sentence-end
// mark, quotes, brackets, abbreviations, ordinals, citations, white space
// of several kinds and ill-formed bytes, split in many languages with and
// without kept newlines. The pinned digests were taken from the splitter
// before it was rewritten for speed; a change of behaviour shows here (the
// failure prints the new digest and the first texts of the language).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translate/lib/sentence_splitter/sentence_splitter_test_util.h"

namespace translate {
namespace sentence_splitter {
namespace {

const char* const kWords[] = {
    "Mr", "Smith", "arrived", "U.S.A", "z.B", "bzw", "Nr", "etc", "p.m",
    "e.g", "Dr", "St", "No", "J", "A", "x", "3", "2020", "12", "iii", "M",
    "Inc", "M.I.T", "Fr", "Kfm", "z.Hd", "indus", "categ", "Sr", "Exmo",
    "дек", "т.п", "см", "ऋ", "प",
    "Il", "est", "Pourquoi", "г", "млн", "книг", "Это", "आज", "मौसम", "今天",
    "天气", "很好", "我们", "公园", "こんにちは", "本当", "สวัสดีครับทุกท่าน",
    "วันนี้อากาศดีมาก", "ภาษาไทย", "ครับ", "ສະບາຍດີທຸກຄົນ", "សួស្តី",
    "မင်္ဂလာပါ", "안녕", "잘", "ሰላም", "Բարեւ", "مرحبا", "Καλημέρα", "３",
    "٣", "१२", "Smith.[12][3]", "ref.[4]", "x.[a]", "(see", "above)", "\"Yes",
    "no\"", "'tis", "«Oui", "non»", "“Hi", "there”", "「你好", "好」",
    "（注", "意）"};

const char* const kMarks[] = {
    ".", "?", "!", ";", "\u1364", "\u061B", "\u0589", "\u061F", "\u06D4",
    "\u104A", "\u104B", "\u17D4", "\u17D5", "\u2024", "\uFE52", "\uFF0E",
    "\u0F0D", "\u0F12", "\u0964", "\u0965", "\u09F7", "\u1361\u1361",
    "\u1361", "\u1360", "\u1367", "\u1368", "\u1C7E", "\u0700", "\u07F9",
    "\uAA5E", "\u2CFE", "\u10FB", "\uA60E", "|", "\u3002", "\uFF01",
    "\uFF1F", "\u203C", "\u00A1", "\u00BF", "\u203D", "\uFE56", "\uFE57",
    "\u01C3", "\uFF61", "\u2026", ":", "::", "..", "...", "?!", ".\"", ".'",
    ".\u00BB", ".\u201D", "!)", ".)", "\u3002\u300D", "\uFF01\uFF09",
    "\u3002\"", "[1]", ".[2]"};

const char* const kSpaces[] = {" ", " ", " ", "  ", "\t", "\n", "\r\n",
                               "\n\n", "\u3000", "\u00A0", "\u2028",
                               "\u200B", ""};

const char* const kIllFormed[] = {"\xFF", "\xE4\xB8", "\xC0\xAF",
                                  "\xED\xA0\x80", "\x80"};

template <typename T, size_t N>
const char* Pick(std::mt19937* rng, T (&table)[N]) {
  return table[(*rng)() % N];
}

std::string RandomText(std::mt19937* rng) {
  std::string text;
  const unsigned shape = (*rng)() % 10;
  // Mostly short texts; some long runs without marks, beyond the length
  // from which quotes stop protecting marks.
  const int tokens = shape == 0 ? 200 + (*rng)() % 200 : 1 + (*rng)() % 40;
  const unsigned mark_odds = shape == 0 ? 100 : 3;
  for (int t = 0; t < tokens; ++t) {
    if ((*rng)() % 8 == 0) text += Pick(rng, kWords);  // glued to the last
    text += Pick(rng, kWords);
    if ((*rng)() % mark_odds == 0) {
      text += (*rng)() % 2 == 0 ? "." : Pick(rng, kMarks);
    }
    if ((*rng)() % 50 == 0) text += Pick(rng, kIllFormed);
    text += Pick(rng, kSpaces);
  }
  return text;
}

uint64_t Fnv(uint64_t hash, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

// The digest of the ranges of the corpus in one language.
uint64_t CorpusDigest(const char* code, std::vector<std::string>* rendered) {
  std::mt19937 rng(20240601);
  uint64_t digest = 0xCBF29CE484222325ULL;
  for (int i = 0; i < 400; ++i) {
    const std::string text = RandomText(&rng);
    for (bool keep_newlines : {false, true}) {
      SentenceSplitterOptions options;
      options.language_code = code;
      options.keep_newlines = keep_newlines;
      std::vector<SentenceSplitter::Range> ranges;
      SentenceSplitter::BreakTextWithType(options, text, &ranges);
      for (const SentenceSplitter::Range& range : ranges) {
        digest = Fnv(digest, static_cast<uint64_t>(range.first) * 2 +
                                 range.second);
      }
      digest = Fnv(digest, ~0ULL);
      if (rendered->size() < 3) rendered->push_back(Render(text, ranges));
    }
  }
  return digest;
}

// Under the default flags, and with the flags that change the rules:
// marks inside quotes cut, ordinals end sentences, sentences of 50
// characters and more are cut by force.
TEST(SentenceSplitterCorpusTest, SplitsAsPinned) {
  const struct {
    const char* code;
    uint64_t digest;
    uint64_t other_flags_digest;
  } kLanguages[] = {
      {"en", 0x556a38558cd95056ULL, 0xcd011ac91f504d38ULL},
      {"de", 0x9c3648f0e01cec8eULL, 0x4ae2783a1bb04eb4ULL},
      {"fr", 0x0143c5a4f795df02ULL, 0x5e57332efbc64558ULL},
      {"es", 0x7376a465266ea08aULL, 0x8afda00b3d5cb911ULL},
      {"ru", 0x400f509afbdabf46ULL, 0x4e3e29d0338a42c8ULL},
      {"hi", 0xf1e1221e844c14e2ULL, 0xf59beb42802e01acULL},
      {"ko", 0x8c6c13277170c3a2ULL, 0x87b752c8f840ad98ULL},
      {"am", 0xcda24a557153ca92ULL, 0xb298bfeb80fbebe8ULL},
      {"hy", 0x0630744844272abeULL, 0xd2dfe9d04581b274ULL},
      {"ar", 0xb40af7fad1b0cb8aULL, 0x4457f6146d665e7cULL},
      {"xx", 0x6fdcf96b4921bdb6ULL, 0x45615d860a45a2f4ULL},
      {"zh", 0x4c458228458e23d9ULL, 0x866b3880e1159121ULL},
      {"th", 0x2b0470f901d2e5bdULL, 0x717eee1c0f6d14b1ULL},
  };
  for (const auto& language : kLanguages) {
    for (bool other_flags : {false, true}) {
      absl::FlagSaver saver;
      if (other_flags) {
        absl::SetFlag(&FLAGS_break_sentence_inside_quotes_and_parentheses,
                      true);
        absl::SetFlag(&FLAGS_avoid_break_after_ordinals, false);
        absl::SetFlag(&FLAGS_force_breaking_long_sentences, true);
        absl::SetFlag(&FLAGS_long_sentence_limit, 50);
      }
      std::vector<std::string> rendered;
      const uint64_t digest = CorpusDigest(language.code, &rendered);
      EXPECT_EQ(digest, other_flags ? language.other_flags_digest
                                    : language.digest)
          << language.code << (other_flags ? " (other flags)" : "")
          << ": 0x" << std::hex << digest << std::dec << "\n"
          << rendered[0] << "\n" << rendered[1] << "\n" << rendered[2];
    }
  }
}

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
