// The romanize program as a person runs it: each language romanized by the
// engine the built-in configuration selects for it, with the model files the
// build puts beside the program, its usage on --help and clear refusals.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tools/testing/command.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

using tools::CommandOutcome;

// Runs romanize with `arguments` (shell words) and `input` on standard input.
CommandOutcome Romanize(const std::string& arguments, const std::string& input = "") {
  return tools::RunCommand("env -u GLOG_minloglevel -u GLOG_v " ROMANIZE_PATH " " + arguments,
                           input);
}

TEST(RomanizeTest, EachLanguageGoesToItsConfiguredEngine) {
  const struct {
    const char* arguments;
    const char* input;
    const char* romanized;
  } kCases[] = {
      // The Japanese engine reads the kanji as Japanese, not as Chinese.
      {"ja 東京都に行きました", "", "toukyoutoniikimasita\n"},
      // A finite-state model, through the engine's module.
      {"hi नमस्ते", "", "namaste\n"},
      // The HMM decoder over the Korean and Chinese data sets the build
      // makes.
      {"ko 한국어", "", "hangugeo\n"},
      {"zh 银行", "", "yínháng\n"},
      // The ICU rules: a romanization the configuration does not list.
      {"ru Привет 'Доброе утро'", "", "Privet\nDobroye utro\n"},
      // Lines of standard input without TEXT arguments.
      {"ru", "Привет\nмир\n", "Privet\nmir\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.romanized);
    // A normal run logs nothing.
    EXPECT_EQ(outcome.err, "");
  }
}

// Text of any length and of mixed scripts: Latin text passes through whole,
// the rest is cut at punctuation and script changes (and past the decoder's
// input limit where a word ends) and the answers are joined as the text had
// them (Chinese word by word, its punctuation in Latin form).
TEST(RomanizeTest, LongAndMixedText) {
  std::string long_chinese;
  std::string long_pinyin;
  for (int i = 0; i < 32; ++i) {
    long_chinese += "银行";
    long_pinyin += long_pinyin.empty() ? "yínháng" : " yínháng";
  }
  // 70 characters, cut at the commas.
  std::string clauses;
  std::string clauses_pinyin;
  for (int i = 0; i < 7; ++i) {
    clauses += "我们在北京的银行工作，";
    clauses_pinyin += (i > 0 ? " " : "");
    clauses_pinyin += "wǒmen zài běijīng de yínháng gōngzuò,";
  }
  const struct {
    std::string arguments;
    std::string romanized;
  } kCases[] = {
      {"ko Hello Seoul Kim HELLO iPhone 'Samsung 갤럭시'",
       "Hello\nSeoul\nKim\nHELLO\niPhone\nSamsung gaelleoksi\n"},
      {"ko iPhone을 '3월 1일'", "iPhoneeul\n3wol 1il\n"},
      // Words past the decoder's input limit.
      {"ko 서울특별시종로구청 대한민국임시정부수립기념관",
       "seoulteukbyeolsijongnogucheong\ndaehanmingugimsijeongbusuripginyeomgwan\n"},
      // 65 characters, past the limit of 64 (北 alone reads běi).
      {"zh " + long_chinese + "北", long_pinyin + " běi\n"},
      {"zh 我们在北京，银行工作。 '我们 在北京'",
       "wǒmen zài běijīng, yínháng gōngzuò.\nwǒmen zài běijīng\n"},
      {"zh 2024年北京", "2024 nián běijīng\n"},
      {"zh " + clauses, clauses_pinyin + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.romanized);
    EXPECT_EQ(outcome.err, "");
  }
}

// A copy of the Korean data set with one file damaged is refused with the
// file's name and what is wrong with it, not answered unchanged.
TEST(RomanizeTest, ADamagedDataSetIsRefusedByName) {
  const std::filesystem::path data_set =
      std::filesystem::path(ROMANIZE_PATH).parent_path() / "romanizer_models" / "ko";
  const struct {
    const char* name;
    const char* file;
    void (*damage)(std::string*);  // null: the file is deleted
    const char* what;
  } kCases[] = {
      {"truncated", "words.dict", [](std::string* b) { b->resize(b->size() / 2); },
       " bytes): [StaticDictionary] Failed to load"},
      {"first byte flipped", "words.lm", [](std::string* b) { (*b)[0] ^= 0x80; },
       " bytes): [ArrayBigramModelReader] "},
      {"deleted", "words.lm", nullptr, ": the file does not exist"},
      {"emptied", "tokens.dict", [](std::string* b) { b->clear(); }, ": the file is empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tools::TempDir dir("romanize_test_damaged");
    std::filesystem::copy(data_set, dir.path());
    const std::filesystem::path file = dir.path() / c.file;
    if (c.damage == nullptr) {
      std::filesystem::remove(file);
    } else {
      std::string bytes = tools::ReadFile(file);
      c.damage(&bytes);
      tools::WriteFile(file, bytes);
    }
    const CommandOutcome outcome =
        Romanize("--model-dir='" + dir.path().string() + "' ko 한국어");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("romanize: "), std::string::npos) << outcome.err;
    // The file, then (for one read whole) its size and what is wrong.
    const size_t at = outcome.err.find(file.string());
    ASSERT_NE(at, std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.what, at), std::string::npos) << outcome.err;
  }
}

// A byte that is not UTF-8 is romanized as U+FFFD, whichever engine reads
// it, and standard error says where (never the text itself); the rest of
// the text is romanized as it would be.
TEST(RomanizeTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const struct {
    const char* arguments;
    const char* input;
    const char* out;
    const char* err;
  } kCases[] = {
      {"ko \"$(printf '서울\\303')\"", "", "seoul\xEF\xBF\xBD\n",
       "romanize: warning: argument 2 is not valid UTF-8: 1 byte sequence replaced by U+FFFD\n"},
      {"ko \"$(printf '\\377한국어')\" 서울", "", "\xEF\xBF\xBDhangugeo\nseoul\n",
       "romanize: warning: argument 2 is not valid UTF-8: 1 byte sequence replaced by U+FFFD\n"},
      {"zh", "银行\n北京\xe4\xba\n", "yínháng\nběijīng\xEF\xBF\xBD\n",
       "romanize: warning: line 2 of standard input is not valid UTF-8: 1 byte sequence "
       "replaced by U+FFFD\n"},
      {"ru \"$(printf '\\300\\200Привет')\"", "", "\xEF\xBF\xBD\xEF\xBF\xBDPrivet\n",
       "romanize: warning: argument 2 is not valid UTF-8: 2 byte sequences replaced by "
       "U+FFFD\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// A romanization that leaves letters in their own script is written as it
// came out, and standard error names the text and says how many letters
// were left, in the words a language package tells a request; every text is
// still romanized, and the exit status is 1.
TEST(RomanizeTest, LettersLeftUnromanizedAreReported) {
  const struct {
    const char* arguments;
    const char* input;
    const char* out;
    const char* err;
  } kCases[] = {
      {"ko '서울 北京'", "", "seoul 北京\n",
       "romanize: argument 2: The romanizer of ko left 2 letters of the text unromanized.\n"},
      {"ko 서울 '한국어 Москва' 서울", "", "seoul\nhangugeo Москва\nseoul\n",
       "romanize: argument 3: The romanizer of ko left 6 letters of the text unromanized.\n"},
      {"zh", "北京\n银行 서울\n", "běijīng\nyínháng 서울\n",
       "romanize: line 2 of standard input: The romanizer of zh left 2 letters of the text "
       "unromanized.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// The Han characters of UTF-8 text (U+3400 to U+9FFF, three bytes each).
int HanCharacters(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b & 0xF0) != 0xE0) continue;
    const int c = (b & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
    if (c >= 0x3400 && c <= 0x9FFF) ++count;
    i += 2;
  }
  return count;
}

// Copies of the Chinese data set with 64 bytes of its token dictionary
// zeroed: whatever the damage does, a copy is refused, or every text is
// romanized and the status is 0, or the letters left are counted on
// standard error and the status is 1, never a status of 0 with letters
// left. (On the data set of this writing, the damage at 22,115 and at
// 115,647 bytes leaves 工 and a whole sentence in Han.)
TEST(RomanizeTest, ADamagedDataSetThatLeavesLettersIsReported) {
  const std::filesystem::path data_set =
      std::filesystem::path(ROMANIZE_PATH).parent_path() / "romanizer_models" / "zh";
  const std::string tokens = tools::ReadFile(data_set / "tokens.dict");
  for (const size_t at : {size_t{22115}, size_t{115647}, tokens.size() / 3, tokens.size() / 2}) {
    SCOPED_TRACE(at);
    tools::TempDir dir("romanize_test_damaged_zh");
    std::filesystem::copy(data_set, dir.path());
    std::string bytes = tokens;
    for (size_t i = at; i < bytes.size() && i < at + 64; ++i) bytes[i] = '\0';
    tools::WriteFile(dir.path() / "tokens.dict", bytes);
    const CommandOutcome outcome = Romanize(
        "--model-dir='" + dir.path().string() + "' zh '北京 银行' 我们在北京的银行工作 他是我的老师");
    if (outcome.status == 1 && outcome.out.empty()) continue;  // refused
    const int left = HanCharacters(outcome.out);
    if (left == 0) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err.find("unromanized"), std::string::npos) << outcome.err;
    } else {
      EXPECT_EQ(outcome.status, 1) << outcome.out;
      EXPECT_NE(outcome.err.find(std::string("The romanizer of zh left ") + std::to_string(left) +
                                 (left == 1 ? " letter" : " letters")),
                std::string::npos)
          << outcome.err;
    }
  }
}

TEST(RomanizeTest, UsageAndRefusals) {
  tools::TempDir empty("romanize_test_models");
  const struct {
    std::string arguments;
    int status;
    const char* out;  // a piece of standard output
    const char* err;  // a piece of standard error
  } kCases[] = {
      {"--help", 0, "usage: romanize [--model-dir=DIR] LANGUAGE [TEXT...]", ""},
      {"", 2, "", "usage: romanize"},
      {"--modeldir=x ja", 2, "", "romanize: unknown option --modeldir=x"},
      // The HMM romanizer without its model where it is told to look.
      {"--model-dir='" + empty.path().string() + "/none' ko 안녕", 1, "",
       "romanize: the romanizer of 'ko' reads model files: none at "},
      {"en hello", 1, "", "romanize: no romanizer for 'en': Translit tag 'en' is not configured."},
      // A finite-state romanizer without a model beside the program.
      {"el Καλημέρα", 1, "", "romanize: the romanizer of 'el' reads model files: none at "},
      // A model directory without the model.
      {"--model-dir='" + empty.path().string() + "' ja 東京", 1, "", "romanize: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
