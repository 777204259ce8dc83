/*
 * Checks the word segmenter through its public Tokenize call, in four ways: properties the words
 * of a text must have, comparison with a reference (ICU labels or the whole network), words pinned
 * from the compiled-in model, and small constant or broken models. The tests of the compiled-in
 * model share the one segmenter behind Compiled(); the others register a provider first and build
 * a BinarySegmenter from the registrar's name, so the registrar has to come first. VariedLines
 * supplies the bulk text, and because it restarts its generator on each call, every test that uses
 * it sees the same lines.
 */
#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_model_data.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"
#include "tools/segmenter_model/segmenter_corpus.h"
#include "tools/segmenter_model/segmenter_evaluation.h"
#include "tools/segmenter_model/segmenter_model_writer.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tokens = std::vector<std::unique_ptr<Token>>;

// Keeps the words and drops their offsets, so a comparison through this helper sees where a text
// is cut but not a wrong start() or end(); tests that care about offsets call Tokenize themselves.
std::vector<std::string> Words(const SegmenterInterface& segmenter,
                               const std::string& text) {
  Tokens tokens;
  segmenter.Tokenize(text, &tokens);
  std::vector<std::string> words;
  for (const auto& token : tokens) words.push_back(token->word());
  return words;
}

const SegmenterForTranslate& Compiled() {
  // The function-local static is built once, even when several threads arrive together, and is
  // left undeleted so that no destructor runs at exit while something might still use it.
  static const SegmenterForTranslate* const segmenter = new SegmenterForTranslate;
  return *segmenter;
}

// Texts in every script of the model, with breaks and punctuation.
const char* const kSamples[] = {
    "我们是中国人。今天天气很好，我们去公园散步吧！",
    "這個檔案無法開啟：權限不足",
    "ファイルを開くことができませんでした。もう一度お試しください。",
    "日本語の文章を単語に分割します",
    "ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ การตัดคำจึงสำคัญมาก",
    "파일을 열 수 없습니다. 다시 시도하십시오.",
    "Usage: %s [OPTION]... 文件 2024年5月 \t end",
    "\xE3\x80\x80全角空格\xE3\x80\x80之后",
};

TEST(BinarySegmenterTest, CompiledInModelLoadsValid) {
  EXPECT_TRUE(Compiled().is_valid());
}

// The words cover the text without its break characters, in order, each a
// span of whole characters that no break character interrupts.
TEST(BinarySegmenterTest, WordsAreTheTextWithoutBreakCharacters) {
  // The samples stand on both sides of the long text so that the second round runs on the same
  // thread after its buffers have had to cope with an oversized input.
  std::vector<std::string> texts(std::begin(kSamples), std::end(kSamples));
  // A text of more characters than the per-thread buffers keep, then the
  // samples again.
  std::string long_text;
  while (long_text.size() < 300000) {
    // The current length picks the next sample, which mixes the scripts without a generator: the
    // empty text takes sample 0, whose 23 three-byte characters give 69 bytes, and 69 % 8 = 5
    // takes the Korean sample next.
    long_text += kSamples[long_text.size() % (sizeof(kSamples) / sizeof(kSamples[0]))];
  }
  texts.push_back(long_text);
  texts.insert(texts.end(), std::begin(kSamples), std::end(kSamples));
  for (const std::string& text : texts) {
    Tokens tokens;
    Compiled().Tokenize(text, &tokens);
    ASSERT_FALSE(tokens.empty()) << text;
    std::vector<StringPiece> chars;
    SegmenterUtils::GetUTF8Chars(text, &chars);
    std::string without_breaks, joined;
    for (StringPiece c : chars) {
      if (!SegmenterUtils::IsBreakChar(c)) without_breaks.append(c.data(), c.size());
    }
    // Starting at -1 lets the first word begin at byte 0 and still pass the strict comparison
    // below.
    int previous_end = -1;
    for (const auto& token : tokens) {
      // Strictly greater because end() is inclusive: a word that starts on the previous word's end
      // would share a byte with it.
      ASSERT_GT(token->start(), previous_end) << text;
      ASSERT_LT(token->end(), static_cast<int>(text.size()));
      // The + 1 turns the inclusive end into a length: a first word 我们 has start 0 and end 5,
      // hence substr(0, 6).
      EXPECT_EQ(token->word(),
                text.substr(token->start(), token->end() - token->start() + 1));
      std::vector<StringPiece> word_chars;
      SegmenterUtils::GetUTF8Chars(token->word(), &word_chars);
      for (StringPiece c : word_chars) {
        EXPECT_FALSE(SegmenterUtils::IsBreakChar(c)) << token->word();
      }
      joined += token->word();
      previous_end = token->end();
    }
    // The offset checks in the loop would accept a dropped character between two words; only this
    // comparison of the joined words with the filtered text notices one.
    EXPECT_EQ(joined, without_breaks) << text;
  }
}

// The model groups characters into words much as ICU's dictionaries do: it
// neither keeps a sentence whole nor cuts every character.
TEST(BinarySegmenterTest, SegmentsChineseJapaneseKoreanAndThaiLikeIcu) {
  const struct {
    const char* language;
    const char* text;
  } kCases[] = {
      {"zh", "我们是中国人。今天天气很好，我们去公园散步吧！"},
      {"zh", "這個檔案無法開啟：權限不足"},
      {"ja", "ファイルを開くことができませんでした。"},
      {"ja", "日本語の文章を単語に分割します"},
      {"th", "ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ"},
      {"ko", "파일을 열 수 없습니다. 다시 시도하십시오."},
  };
  std::vector<segmenter_model::LabelledLine> lines;
  for (const auto& c : kCases) {
    // Label returns the line split into characters with ICU's word starts, which serve here as the
    // expected answer.
    lines.push_back(segmenter_model::IcuWordLabeller(c.language).Label(c.text));
    const std::vector<std::string> words = Words(Compiled(), c.text);
    EXPECT_GT(words.size(), 1u) << c.text;
    // Fewer words than characters means at least one word has several characters, and the check
    // before it means at least one cut was made.
    EXPECT_LT(words.size(), lines.back().chars.size()) << c.text;
  }
  const segmenter_model::BoundaryScores scores =
      segmenter_model::Evaluate(Compiled(), lines);
  // One score covers all six lines, and the bar is well below 1 because the model need not agree
  // with ICU at every boundary.
  EXPECT_GT(scores.BoundaryF1(), 0.8);
}

// Entries of a merged vocabulary list.
std::vector<std::string> Entries(absl::string_view merged) {
  std::vector<std::string> entries;
  // Each entry ends with a NUL and an empty entry ends the list. In "a\0b\0\0" the NULs found at 1
  // and 3 give "a" and "b"; then start and end are both 4 and the loop stops. A tail without a NUL
  // is not returned.
  for (size_t start = 0, end; (end = merged.find('\0', start)) != start &&
                              end != absl::string_view::npos;
       start = end + 1) {
    entries.emplace_back(merged.substr(start, end - start));
  }
  return entries;
}

// Lines of text drawn by a seeded generator from the compiled-in model's
// character and bigram vocabularies (so that most features have trained
// rows), mixed with characters outside them (Han, Hangul, Cyrillic,
// symbols), punctuation and break characters.
std::vector<std::string> VariedLines(int count) {
  // Both vocabularies must have entries, since their sizes are used as divisors below.
  const SegmenterModelData model = CompiledInSegmenterModel();
  const std::vector<std::string> chars = Entries(model.char_tokens);
  const std::vector<std::string> bigrams = Entries(model.bigram_tokens);
  const char* const kOthers[] = {"，", "。", "、", "！", "？", "「", "」",
                                 "（", "）", ".", ",", "!", "?", "'",  "\"",
                                 "-", ":", "1", "2024", "A", "z"};
  const char* const kBreaks[] = {" ", "\t", "\n", "\xE3\x80\x80"};
  const int kRanges[][2] = {
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0x0400, 0x04FF}, {0x1F300, 0x1F5FF}};
  // The fixed seed makes the lines repeatable, and a shorter call returns a prefix of a longer
  // one. The draws use % and not a standard distribution, because the sequence of mt19937 is fixed
  // by the C++ standard while that of the distributions is not. Adding, removing or reordering a
  // draw changes the lines after it and with them the digest in CompiledInModelWordsArePinned.
  std::mt19937 rng(20240531);
  std::vector<std::string> lines;
  for (int l = 0; l < count; ++l) {
    std::string line;
    // Gives 10 to 129 items; an item may be a bigram or a longer string, so a line usually has
    // more characters than items.
    const int items = 10 + rng() % 120;
    for (int i = 0; i < items; ++i) {
      // Out of 100: 55 vocabulary characters, 30 bigrams, 7 punctuation marks or similar, 4 breaks
      // and 4 characters from the ranges.
      const unsigned pick = rng() % 100;
      if (pick < 55) {
        line += chars[rng() % chars.size()];
      } else if (pick < 85) {
        line += bigrams[rng() % bigrams.size()];
      } else if (pick < 92) {
        line += kOthers[rng() % (sizeof(kOthers) / sizeof(kOthers[0]))];
      } else if (pick < 96) {
        line += kBreaks[rng() % 4];
      } else {
        // Ranges include both ends, hence the + 1 in the divisor: 0x0400 to 0x04FF gives 256
        // possible values. The 4 must stay equal to the number of ranges.
        const int* range = kRanges[rng() % 4];
        line += segmenter_model::EncodeUtf8(range[0] +
                                            rng() % (range[1] - range[0] + 1));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// The folded network, fed the values read off the characters, cuts every
// text exactly where the whole network over the feature extractor does;
// also where stray bytes (continuation bytes without a lead, leads without
// their continuation) make words that are not whole characters.
TEST(BinarySegmenterTest, FoldedNetworkSegmentsAsTheWholeNetwork) {
  const BinarySegmenter whole(segmenter::RegisterModelProviderFromStaticData(),
                              BinarySegmenter::Evaluation::kWholeNetwork);
  ASSERT_TRUE(whole.is_valid());
  std::vector<std::string> lines = VariedLines(2000);
  lines.insert(lines.end(), std::begin(kSamples), std::end(kSamples));
  std::mt19937 rng(7);
  // Works on copies of the first 300 lines, so the undamaged ones are compared as well, and
  // growing the vector does not touch the line being edited.
  for (int l = 0; l < 300; ++l) {
    std::string line = lines[l];
    for (int k = 0; k < 3; ++k) {
      const char* const kStray[] = {"\x80", "\xBF\xBF", "\xE4", "\xC3"};
      // The position counts bytes, not characters, so a stray byte can also land inside a
      // character and split it. Both segmenters get the same finished line, so the comparison does
      // not depend on which of the two draws is made first.
      line.insert(rng() % (line.size() + 1), kStray[rng() % 4]);
    }
    // A stray lead byte at the very end would leave the last character truncated, and such a text
    // has no words, so the comparison would only match empty with empty. \xE4 announces three
    // bytes; the spaces supply the two that follow it.
    lines.push_back(line + "   ");
  }
  int64_t characters = 0;
  int differences = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> words = Words(Compiled(), line);
    // The count goes up only when the words differ, since && skips the increment otherwise; the
    // first three lines are printed and the rest are just counted.
    if (words != Words(whole, line) && ++differences <= 3) {
      ADD_FAILURE() << "different words for " << line;
    }
    characters += segmenter_model::DecodeUtf8(line).size();
  }
  EXPECT_EQ(differences, 0);
  // Guards the test itself: if the generator came to produce little text, agreement on it would
  // prove little.
  EXPECT_GT(characters, 150000);
}

// The compiled-in model with its features spelled otherwise: nested
// offsets are not read off the characters directly, so these go through the
// feature extractor and the folded network; the words are the same.
class RespelledFeatures : public segmenter::ModelProvider {
 public:
  // context_ is a copy of the base provider's context, so the new feature string does not reach
  // the compiled-in model. base_ must be declared before context_, because members are initialized
  // in declaration order and the copy reads through base_.
  explicit RespelledFeatures(const std::string& features)
      : base_(segmenter::GetModelProvider(
            segmenter::RegisterModelProviderFromStaticData())),
        context_(*base_->GetTaskContext()) {
    context_.SetParameter("bin_segmenter_features", features);
  }
  // The only getter that answers from this object; the network and both vocabularies come from
  // base_, so any difference in words can come only from the feature spelling.
  const TaskContext* GetTaskContext() const override { return &context_; }
  const EmbeddingNetworkParams* GetNnParams() const override {
    return base_->GetNnParams();
  }
  const segmenter::CJKTCharacterMap& GetCharMap() const override {
    return base_->GetCharMap();
  }
  const segmenter::CJKTCharBigramMap& GetCharBigramMap() const override {
    return base_->GetCharBigramMap();
  }

 private:
  std::shared_ptr<const segmenter::ModelProvider> base_;
  TaskContext context_;
};

TEST(BinarySegmenterTest, FeaturesTheExtractorComputesGiveTheSameWords) {
  // The semicolon separates the two feature spaces. Nested offsets add up: offset(-1).offset(-1)
  // is -2 and offset(1).offset(1) is 2, so the bigrams are read at -2 to 1 and the characters at
  // -3 to 3.
  const segmenter::ScopedModelProviderRegistrar registrar(
      std::make_unique<RespelledFeatures>(
          "offset(-1).offset(-1).char-bigram offset(-1).char-bigram "
          "offset(0).char-bigram offset(1).char-bigram; offset(-3).char "
          "offset(-2).char offset(-1).char char offset(1).char "
          "offset(1).offset(1).char offset(3).char"));
  const BinarySegmenter respelled(registrar.name());
  ASSERT_TRUE(respelled.is_valid());
  std::vector<std::string> lines = VariedLines(300);
  lines.insert(lines.end(), std::begin(kSamples), std::end(kSamples));
  for (const std::string& line : lines) {
    ASSERT_EQ(Words(respelled, line), Words(Compiled(), line)) << line;
  }
}

// The compiled-in model's words, pinned: any faster way of evaluating the
// network must cut every text exactly where it always has. The samples are
// spelled out; the varied lines are pinned by a digest of every word with
// its offsets.
TEST(BinarySegmenterTest, CompiledInModelWordsArePinned) {
  // One string per sample, in the order of kSamples, with words joined by "|", a character that no
  // sample contains. Break characters do not show up: the spaces and the tab of the "Usage" line
  // are in no word.
  const char* const kWords[] = {
      "我们|是|中|国|人|。|今|天|天气|很好|，|我们|去|公园|散|步|吧|！",
      "這個|檔案|無法|開啟|：|權限|不足",
      "ファイル|を|開く|こと|が|でき|ま|せん|で|した|。|もう一度|お試しくだ|さい|。",
      "日本|語|の|文章|を|単語|に|分割|し|ます",
      "ภาษา|ไทย|ไม่มี|การ|เว้นวรรคระหว่าง|คำ|การ|ตัด|คำ|จึง|สำคัญ|มาก",
      "파일을|열|수|없습니다|.|다시|시도하십시오|.",
      "Usage|:|%|s|[|OPTION|]|.|.|.|文件|2024|年|5|月|end",
      "全角|空格|之后",
  };
  // Both arrays hold pointers, so equal sizes mean equal counts, and a sample added without its
  // words stops the build.
  static_assert(sizeof(kWords) == sizeof(kSamples), "one line per sample");
  for (size_t i = 0; i < sizeof(kSamples) / sizeof(kSamples[0]); ++i) {
    EXPECT_EQ(absl::StrJoin(Words(Compiled(), kSamples[i]), "|"), kWords[i]);
  }

  uint64_t digest = 14695981039346656037u;  // FNV-1a
  auto mix = [&digest](absl::string_view bytes) {
    // The bytes are taken as unsigned char because a signed char of 0x80 or more would be
    // sign-extended and alter the upper bits of the digest. The multiplication wraps modulo 2^64,
    // which is defined for unsigned types.
    for (unsigned char c : bytes) digest = (digest ^ c) * 1099511628211u;
  };
  Tokens tokens;
  for (const std::string& line : VariedLines(2000)) {
    Compiled().Tokenize(line, &tokens);
    for (const auto& token : tokens) {
      // A word 我们 at the start of a line is mixed in as "0:5:我们" and a line feed, so a shifted
      // offset changes the digest even if the word stays the same.
      mix(absl::StrCat(token->start(), ":", token->end(), ":", token->word(),
                       "\n"));
    }
    // Marks the end of a line, so that moving a word from one line to the next changes the digest.
    mix("\n");
  }
  // Depends on the vocabularies and the draws in VariedLines as well as on the network, so a
  // change to any of these gives another value without the evaluation being at fault.
  EXPECT_EQ(digest, 8225635349074297821u);
}

TEST(BinarySegmenterTest, EdgeCasesOfTheRules) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // The NUL case passes its length, 5, because the string would otherwise end at the NUL. In the
  // last case two bytes of a three-byte character follow "ab", and the result is empty for the
  // whole text, not only for the broken end.
  const Case kCases[] = {
      {"", {}},
      {" \t\n\xE3\x80\x80", {}},
      {std::string("ab\0cd", 5), {}},
      {"ab\xE4\xB8", {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Words(Compiled(), c.text), c.words) << c.text;
  }
  // No word spans the space; c always begins one.
  Tokens tokens;
  // Byte offsets are a 0, b 1, space 2, c 3 and d 4. Whether b and d begin words is up to the
  // model, so the checks do not assume either way.
  Compiled().Tokenize("ab cd", &tokens);
  for (const auto& token : tokens) {
    EXPECT_NE(token->start(), 2);
    EXPECT_NE(token->end(), 2);
    EXPECT_FALSE(token->start() < 2 && token->end() > 2);
  }
  ASSERT_FALSE(tokens.empty());
  bool c_starts = false;
  for (const auto& token : tokens) c_starts = c_starts || token->start() == 3;
  EXPECT_TRUE(c_starts);
  // After a leading break the first character begins a word.
  Compiled().Tokenize("\xE3\x80\x80我们", &tokens);
  ASSERT_FALSE(tokens.empty());
  // U+3000 takes three bytes, so the first word starts at byte 3.
  EXPECT_EQ(tokens[0]->start(), 3);
}

// Models that always answer one way show which positions the rules decide.
class ConstantModelTest : public testing::Test {
 protected:
  // Builds a model whose network gives the same answer everywhere: 1 begins a word, 0 does not.
  // The model's bytes and its registration are stored in the fixture so that they outlast the
  // returned segmenter. Each is held through a unique_ptr, so a second call that grows the vectors
  // does not move the bytes an earlier provider was given.
  std::unique_ptr<BinarySegmenter> Segmenter(int answer,
                                             const std::string& language) {
    models_.push_back(std::make_unique<segmenter_model::SegmenterModelBytes>(
        segmenter_model::ConstantSegmenterModel({"a", "b"}, {"ab"}, answer,
                                                language)));
    const auto& m = *models_.back();
    registrars_.push_back(
        std::make_unique<segmenter::ScopedModelProviderRegistrar>(
            std::make_unique<segmenter::ModelProviderFromStaticData>(
                SegmenterModelData{m.block, m.char_tokens, m.bigram_tokens})));
    return std::make_unique<BinarySegmenter>(registrars_.back()->name());
  }

  // Declared before registrars_ because members are destroyed in reverse order: the registrations
  // go first, while the model bytes still exist.
  std::vector<std::unique_ptr<segmenter_model::SegmenterModelBytes>> models_;
  std::vector<std::unique_ptr<segmenter::ScopedModelProviderRegistrar>>
      registrars_;
};

TEST_F(ConstantModelTest, NetworkDecidesEveryPositionTheRulesLeaveOpen) {
  auto never = Segmenter(0, "zh");
  auto always = Segmenter(1, "zh");
  ASSERT_TRUE(never->is_valid());
  ASSERT_TRUE(always->is_valid());
  // With the answer 0 only the rules begin words: a at the start of the text and c after the
  // space. With the answer 1, b and d begin words too, which shows that those positions were left
  // to the network.
  EXPECT_THAT(Words(*never, "ab cd\xE4\xB8\xAD"), ElementsAre("ab", "cd\xE4\xB8\xAD"));
  EXPECT_THAT(Words(*always, "ab cd"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(Words(*never, "  x  "), ElementsAre("x"));
}

TEST_F(ConstantModelTest, EnglishModelsAskTheNetworkOnlyNearPunctuation) {
  auto english = Segmenter(1, "en");
  ASSERT_TRUE(english->is_valid());
  // The network would say 1 everywhere, so b and d staying inside their words shows that a rule
  // decided them. The letter before the apostrophe in the next text does begin a word, unlike the
  // b before the comma here.
  EXPECT_THAT(Words(*english, "ab,cd ef"), ElementsAre("ab", ",", "cd", "ef"));
  EXPECT_THAT(Words(*english, "it's"), ElementsAre("i", "t", "'", "s"));
}

TEST(BinarySegmenterTest, UnusableModelsMakeInvalidSegmenters) {
  // A usable model from which the cases below depart in one respect each, so a failure to load can
  // be traced to that respect.
  const auto bytes = segmenter_model::ConstantSegmenterModel({"a", "b"}, {"ab"}, 1);
  struct Case {
    const char* name;
    std::string block;
    std::string chars;
    std::string message;
  };
  segmenter_model::SegmenterWeights bad_spec =
      segmenter_model::ConstantSegmenterWeights(2, 1, 1);
  bad_spec.task_spec = "\xFF";
  const std::string unknown_language = segmenter_model::WriteSegmenterBlock(
      segmenter_model::ConstantSegmenterWeights(2, 1, 1, "xx-unknown"));
  // Models whose feature descriptions do not fit their networks.
  auto with_features = [](const std::string& features) {
    // Starts from fresh weights on each call and rewrites one parameter of the task spec, so the
    // network stays as it was and only the feature description stops fitting it.
    segmenter_model::SegmenterWeights w =
        segmenter_model::ConstantSegmenterWeights(2, 1, 1);
    TaskSpec spec;
    spec.ParseFromString(w.task_spec);
    for (auto& parameter : *spec.mutable_parameter()) {
      if (parameter.name() == "bin_segmenter_features") {
        parameter.set_value(features);
      }
    }
    w.task_spec = spec.SerializeAsString();
    return segmenter_model::WriteSegmenterBlock(w);
  };
  // The messages carry the numbers that clash: three bigram features against a network built for
  // four, or a vocabulary of three characters giving 6 values where the block made for two has 5
  // rows. In the case without an end, "b" has neither its own NUL nor the empty entry that closes
  // a list.
  const Case kCases[] = {
      {"truncated block", bytes.block.substr(0, 40), bytes.char_tokens,
       "Unable to get NN params"},
      {"locator without nested features",
       with_features("offset char-bigram char-bigram char-bigram;char"),
       bytes.char_tokens,
       "offset: Nested features require nested features to be defined."},
      {"three bigram features for four slots",
       with_features("char-bigram offset(1).char-bigram offset(2).char-bigram;"
                     "char offset(1).char offset(2).char offset(3).char "
                     "offset(4).char offset(5).char offset(6).char"),
       bytes.char_tokens,
       "Segmenter space 0 has 3 feature types, its network 4"},
      {"unregistered feature", with_features("nope;char"), bytes.char_tokens,
       "Unknown sentence+index feature function component: nope"},
      {"vocabulary larger than the embedding", bytes.block,
       segmenter_model::MergeVocabulary({"a", "b", "c"}),
       "Feature offset(-3).char has 6 values for an embedding of 5 rows"},
      {"vocabulary without its end", bytes.block, std::string("a\0b", 3),
       "Unable to get NN params"},
      {"task spec that does not parse", segmenter_model::WriteSegmenterBlock(bad_spec),
       bytes.char_tokens, "Unable to get TaskSpec"},
      {"unknown language", unknown_language, bytes.char_tokens, ""},
  };
  for (const Case& c : kCases) {
    // Capture starts before the provider is built, so messages from building it, from registering
    // it and from the segmenter's constructor all count. It has to be ended before the next round,
    // since only one capture of stderr can be active at a time.
    testing::internal::CaptureStderr();
    segmenter::ScopedModelProviderRegistrar registrar(
        std::make_unique<segmenter::ModelProviderFromStaticData>(
            SegmenterModelData{c.block, c.chars, bytes.bigram_tokens}));
    BinarySegmenter segmenter(registrar.name());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(segmenter.is_valid()) << c.name;
    EXPECT_THAT(log, HasSubstr(c.message)) << c.name;
  }
}

TEST(BinarySegmenterTest, InvalidSegmenterEmptiesTheListAndWarns) {
  testing::internal::CaptureStderr();
  BinarySegmenter segmenter("no-such-provider");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Unable to get model provider no-such-provider"));
  EXPECT_FALSE(segmenter.is_valid());
  Tokens tokens;
  // Puts an old token in the list, so that the empty result below proves Tokenize cleared it and
  // did not merely add nothing.
  tokens.push_back(std::make_unique<Token>());
  testing::internal::CaptureStderr();
  segmenter.Tokenize("我们", &tokens);
  // Looks for a log line that begins with W, the warning level, and names binary_segmenter.cc; the
  // line number is left open so that edits to that file do not break the test.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::ContainsRegex(
                  "(^|\n)W[^\n]* binary_segmenter\\.cc:[0-9]+\\] brellm : "));
  EXPECT_TRUE(tokens.empty());

  // A valid segmenter empties the list too.
  tokens.push_back(std::make_unique<Token>());
  Compiled().Tokenize("", &tokens);
  EXPECT_TRUE(tokens.empty());
}

TEST(BinarySegmenterTest, OneSegmenterServesSeveralThreads) {
  // Computed before the threads start, so the shared segmenter is already built and the threads
  // exercise Tokenize alone.
  const std::vector<std::string> expected = Words(Compiled(), kSamples[0]);
  std::vector<std::thread> threads;
  // Each thread writes its own int. A vector<bool> packs its elements into shared bits, so writes
  // to different elements could race.
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; same and expected are captured
    // by reference and outlive the threads, which are joined below.
    threads.emplace_back([t, &same, &expected] {
      bool all = true;
      for (int i = 0; i < 20; ++i) all = all && Words(Compiled(), kSamples[0]) == expected;
      same[t] = all;
    });
  }
  // The joins must come before same is read: they make the threads' writes visible here.
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(same, ElementsAre(1, 1, 1, 1));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
