/*
 * Checks dictionary lookups and initialisation against images built in memory. A recording
 * callback turns each visit into a string, so a test can compare order, token fields and the
 * effect of scripted answers in one list. The fixture takes its image from the system dictionary
 * builder, while the later tests assemble the tries, token runs and POS table by hand so that they
 * can plant broken data. In the lookup tests the codec that encoded an image is also the one
 * passed to Init, because keys, values and section names depend on it.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dictionary.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"
#include "tools/ja_tokenizer_data/bit_vector_array_builder.h"
#include "tools/ja_tokenizer_data/dictionary_file_writer.h"
#include "tools/ja_tokenizer_data/louds_trie_builder.h"
#include "tools/ja_tokenizer_data/system_dictionary_builder.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/testing/log_capture.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using dictionary::Token;
using dictionary::TokenInfo;
using ::testing::ElementsAre;
using tools::ja_tokenizer_data::BitVectorArrayBuilder;
using tools::ja_tokenizer_data::DictionaryEntry;
using tools::ja_tokenizer_data::DictionaryFileWriter;
using tools::ja_tokenizer_data::LoudsTrieBuilder;
using tools::ja_tokenizer_data::SystemDictionaryBuilder;
using tools::lm_image::AlignedImage;

// Records every call as "key:<key>" or "token:<key>/<value>/<cost>/<lid>/<rid>",
// answering from scripted results (by call number, default continue).
class Recorder : public Dictionary::Callback {
 public:
  std::vector<std::string> calls;
  // Pairs of zero-based call number and result. Keys and tokens share one numbering, so {1,
  // LOOKUP_STOP} answers the second callback of either kind.
  std::vector<std::pair<size_t, ResultType>> answers;

  ResultType OnKey(absl::string_view key) override {
    calls.push_back(absl::StrCat("key:", key));
    return Answer();
  }
  ResultType OnToken(absl::string_view key, const Token& token) override {
    calls.push_back(absl::StrCat("token:", key, "/", token.value, "/", token.cost, "/", token.lid,
                                 "/", token.rid));
    return Answer();
  }

 private:
  // Both callbacks append to calls before asking for an answer, so the current call has number
  // calls.size() - 1. An answer for call 0 therefore matches when calls holds one string.
  ResultType Answer() {
    for (const auto& [call, result] : answers) {
      if (call + 1 == calls.size()) return result;
    }
    return LOOKUP_CONTINUE;
  }
};

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemDictionaryBuilder builder(&codec_);
    builder.Add({"東", "ひがし", 3000, 10, 10});
    // A second reading for the same word gives the key 東 two tokens, which the steering tests need
    // to tell skipping a token from skipping a key.
    builder.Add({"東", "とう", 5000, 11, 12});
    builder.Add({"東京", "とうきょう", 2000, 10, 10});
    builder.Add({"京都", "きょうと", 2500, 10, 10});
    builder.Add({"カナ", "かな", 100, 20, 21});
    image_ = std::make_unique<AlignedImage>(*builder.Build());
    ASSERT_TRUE(
        dictionary_.Init(&codec_, image_->view().data(), static_cast<int32_t>(image_->size())));
  }

  // Members are destroyed in reverse order, so dictionary_ goes first, before the image and the
  // codec it was initialised with. Keep it declared last.
  const ReverseDictionaryCodec codec_;
  std::unique_ptr<AlignedImage> image_;
  Dictionary dictionary_;
};

// 東 and 東京 are prefixes of the query, and all tokens of the shorter key come before the longer
// key. 京都 is in the dictionary too but is not reported, since a prefix lookup matches from the
// first byte of the query only.
TEST_F(DictionaryTest, PrefixLookupVisitsKeysShortestFirst) {
  Recorder recorder;
  dictionary_.LookupPrefix("東京都", &recorder);
  EXPECT_THAT(recorder.calls,
              ElementsAre("key:東", "token:東/ひがし/3000/10/10", "token:東/とう/5000/11/12",
                          "key:東京", "token:東京/とうきょう/2000/10/10"));
}

TEST_F(DictionaryTest, CallbackResultsSteerTheLookup) {
  Recorder skip_first_key;
  // Call 0 is the OnKey for 東, so both of its tokens are skipped and the lookup goes on with 東京.
  skip_first_key.answers = {{0, Dictionary::Callback::LOOKUP_NEXT_KEY}};
  dictionary_.LookupPrefix("東京都", &skip_first_key);
  EXPECT_THAT(skip_first_key.calls,
              ElementsAre("key:東", "key:東京", "token:東京/とうきょう/2000/10/10"));

  Recorder stop_at_token;
  // Call 1 is the first token of 東. Stopping there drops its second token and the longer key as
  // well.
  stop_at_token.answers = {{1, Dictionary::Callback::LOOKUP_STOP}};
  dictionary_.LookupPrefix("東京都", &stop_at_token);
  EXPECT_THAT(stop_at_token.calls, ElementsAre("key:東", "token:東/ひがし/3000/10/10"));

  Recorder next_after_token;
  // The same answer given from a token drops the remaining tokens of that key, here 東/とう, but
  // still lets 東京 be visited.
  next_after_token.answers = {{1, Dictionary::Callback::LOOKUP_NEXT_KEY}};
  dictionary_.LookupPrefix("東京", &next_after_token);
  EXPECT_THAT(next_after_token.calls, ElementsAre("key:東", "token:東/ひがし/3000/10/10",
                                                  "key:東京", "token:東京/とうきょう/2000/10/10"));
}

// An exact lookup has a single key to offer, so LOOKUP_NEXT_KEY ends it whether it comes from the
// key or from a token. Looking up 東 does not run on to 東京.
TEST_F(DictionaryTest, ExactLookup) {
  Recorder found;
  dictionary_.LookupExact("カナ", &found);
  EXPECT_THAT(found.calls, ElementsAre("key:カナ", "token:カナ/かな/100/20/21"));
  Recorder skipped;
  skipped.answers = {{0, Dictionary::Callback::LOOKUP_NEXT_KEY}};
  dictionary_.LookupExact("東", &skipped);
  EXPECT_THAT(skipped.calls, ElementsAre("key:東"));
  Recorder stopped;
  stopped.answers = {{1, Dictionary::Callback::LOOKUP_NEXT_KEY}};
  dictionary_.LookupExact("東", &stopped);
  EXPECT_THAT(stopped.calls, ElementsAre("key:東", "token:東/ひがし/3000/10/10"));
  // One recorder serves three lookups, so a call from any of them fails the test. 東京都 has stored
  // prefixes but is no key itself, and an empty query matches nothing in either kind of lookup.
  Recorder missing;
  dictionary_.LookupExact("東京都", &missing);
  dictionary_.LookupExact("", &missing);
  dictionary_.LookupPrefix("", &missing);
  EXPECT_TRUE(missing.calls.empty());
}

// A dictionary file from hand-made sections: keys, values, token runs (by
// key id) and the frequent-POS table.
std::string MakeImage(const dictionary::SystemDictionaryCodecInterface& codec,
                      const std::vector<std::string>& keys, const std::vector<std::string>& values,
                      const std::vector<std::string>& runs, const std::string& freq_pos,
                      bool with_freq_pos = true,
                      const std::vector<std::string>& encoded_keys = {}) {
  LoudsTrieBuilder key_trie, value_trie;
  for (const auto& k : keys) {
    std::string encoded;
    codec.EncodeKey(k, &encoded);
    key_trie.Add(encoded);
  }
  // These bytes go into the key trie without passing through EncodeKey, which lets a test store a
  // key that the codec would not produce from text. They count as keys, so runs needs an entry for
  // each of them too.
  for (const auto& k : encoded_keys) key_trie.Add(k);
  for (const auto& v : values) {
    std::string encoded;
    codec.EncodeValue(v, &encoded);
    value_trie.Add(encoded);
  }
  BitVectorArrayBuilder tokens;
  for (const auto& run : runs) tokens.Add(run);
  DictionaryFileWriter file;
  file.AddSection(codec.GetSectionNameForKey(), *key_trie.Build());
  file.AddSection(codec.GetSectionNameForValue(), *value_trie.Build());
  file.AddSection(codec.GetSectionNameForTokens(), *tokens.Build());
  if (with_freq_pos) file.AddSection(codec.GetSectionNameForPos(), freq_pos);
  return file.Write();
}

std::string EncodeRun(const dictionary::SystemDictionaryCodecInterface& codec,
                      std::vector<TokenInfo> infos) {
  std::string run;
  // ASSERT macros need a function returning void, so a failed encoding is recorded with EXPECT and
  // the run is returned anyway. The TokenInfo entries point at the caller's tokens, which must
  // still exist here.
  EXPECT_TRUE(codec.EncodeTokens(infos, &run).ok());
  return run;
}

// Three tokens of one key cover the different ways to store a value and a POS pair. The second
// token repeats the first, so it prints 箸 and 5/6 although t2 never sets lid or rid. The third
// derives ハシ from the key はし and takes 7/8 from the frequent-POS table.
TEST(DictionaryTokenTest, ValueAndPosFormsOfTheForwardCodec) {
  const dictionary::InternalSystemDictionaryCodec codec;
  Token t1, t2, t3;
  t1.cost = 1, t2.cost = 2, t3.cost = 3;
  t1.lid = 5, t1.rid = 6;
  std::vector<TokenInfo> infos = {TokenInfo(&t1), TokenInfo(&t2), TokenInfo(&t3)};
  infos[0].value_id = 0;  // the only value: 箸
  infos[1].value_type = TokenInfo::VALUE_SAME_AS_PREVIOUS;
  infos[1].pos_type = TokenInfo::POS_SAME_AS_PREVIOUS;
  infos[2].value_type = TokenInfo::VALUE_AS_IS_KATAKANA;
  infos[2].pos_type = TokenInfo::POS_FREQUENT;
  infos[2].frequent_pos_index = 0;
  // The explicit length is needed because the literal contains zero bytes, at which a plain C
  // string would end. Each id takes two bytes, low byte first, with rid stored before lid.
  const std::string freq_pos("\x08\0\x07\0", 4);  // lid 7, rid 8
  const AlignedImage image(MakeImage(codec, {"はし"}, {"箸"}, {EncodeRun(codec, infos)}, freq_pos));
  Dictionary dictionary;
  ASSERT_TRUE(dictionary.Init(&codec, image.view().data(), static_cast<int32_t>(image.size())));
  Recorder recorder;
  dictionary.LookupPrefix("はしる", &recorder);
  EXPECT_THAT(recorder.calls, ElementsAre("key:はし", "token:はし/箸/1/5/6", "token:はし/箸/2/5/6",
                                          "token:はし/ハシ/3/7/8"));
}

// The accent type is stored apart from the value and joined to it on lookup: かみ with type 2 is
// reported as かみ_2.
TEST(DictionaryTokenTest, AccentTypesFollowTheReading) {
  const ReverseDictionaryCodec codec;
  Token token;
  TokenInfo info(&token);
  info.value_id = 0;
  info.accent_encoding = TokenInfo::ACCENT_IN_TOKEN;
  info.accent_type = 2;
  const AlignedImage image(
      MakeImage(codec, {"紙"}, {"かみ"}, {EncodeRun(codec, {info})}, std::string(4, '\0')));
  Dictionary dictionary;
  ASSERT_TRUE(dictionary.Init(&codec, image.view().data(), static_cast<int32_t>(image.size())));
  Recorder recorder;
  dictionary.LookupExact("紙", &recorder);
  EXPECT_THAT(recorder.calls, ElementsAre("key:紙", "token:紙/かみ_2/0/0/0"));
}

// Every run starts with a good token and goes wrong after it. The expected calls are the same
// throughout: the good token is delivered, then the key ends without a further token.
TEST(DictionaryTokenTest, BrokenReferencesEndTheKeysTokens) {
  const ReverseDictionaryCodec codec;
  Token good_token, bad_token;
  good_token.cost = 7;
  TokenInfo good(&good_token), bad(&bad_token);
  good.value_id = 0;
  const struct {
    const char* name;
    std::string run;
  } kCases[] = {
      {"value id outside the value trie",
       [&] {
         // The value trie holds one value, so 0 is its only id and 1 is the first one outside.
         bad.value_id = 1;
         return EncodeRun(codec, {good, bad});
       }()},
      {"frequent index outside the table",
       [&] {
         // The cases share bad and run in order, so each puts right what the one before it
         // changed. Here the value id is valid again, leaving the frequent index as the only
         // error.
         bad.value_id = 0;
         bad.pos_type = TokenInfo::POS_FREQUENT;
         bad.frequent_pos_index = 1;
         return EncodeRun(codec, {good, bad});
       }()},
      {"run cut inside the second token",
       [&] {
         bad.pos_type = TokenInfo::POS_EXPLICIT;
         const std::string run = EncodeRun(codec, {good, bad});
         return run.substr(0, run.size() - 1);
       }()},
      {"run without a last token",
       [&] {
         std::string run = EncodeRun(codec, {good, good});
         run.resize(run.size() / 2);  // the first token alone, flagged "more"
         return run;
       }()},
  };
  for (const auto& c : kCases) {
    const AlignedImage image(MakeImage(codec, {"紙"}, {"かみ"}, {c.run}, std::string(4, '\0')));
    Dictionary dictionary;
    ASSERT_TRUE(dictionary.Init(&codec, image.view().data(), static_cast<int32_t>(image.size())));
    Recorder recorder;
    tools::LogCapture log;
    dictionary.LookupPrefix("紙", &recorder);
    EXPECT_THAT(recorder.calls, ElementsAre("key:紙", "token:紙/かみ/7/0/0")) << c.name;
  }
}

// A trie key whose bytes stop inside a character's code decodes to no
// text: it matches nothing. (A word of no text would begin and end at one
// place of the tokenizer's lattice, and its search would go round it.)
TEST(DictionaryTokenTest, KeysThatDecodeToNoTextMatchNothing) {
  const ReverseDictionaryCodec codec;
  std::string paper;
  codec.EncodeKey("紙", &paper);
  ASSERT_GT(paper.size(), 1u);
  // Guards the premise of the test: one byte of the two or more that encode 紙 must decode to an
  // empty key.
  ASSERT_EQ(codec.GetDecodedKeyLength(paper.substr(0, 1)), 0u);
  Token token;
  token.cost = 7;
  TokenInfo info(&token);
  info.value_id = 0;
  const std::string run = EncodeRun(codec, {info});
  // There are two keys, so two runs are needed. Both are the same, which makes the expected token
  // independent of the id each key receives.
  const AlignedImage image(MakeImage(codec, {"紙"}, {"かみ"}, {run, run}, std::string(4, '\0'),
                                     true, {paper.substr(0, 1)}));
  Dictionary dictionary;
  ASSERT_TRUE(dictionary.Init(&codec, image.view().data(), static_cast<int32_t>(image.size())));
  Recorder recorder;
  dictionary.LookupPrefix("紙", &recorder);
  EXPECT_THAT(recorder.calls, ElementsAre("key:紙", "token:紙/かみ/7/0/0"));
}

TEST(DictionaryInitTest, ReportsTheMissingOrBrokenSection) {
  const ReverseDictionaryCodec codec;
  const std::string run = [&] {
    Token token;
    TokenInfo info(&token);
    info.value_id = 0;
    return EncodeRun(codec, {info});
  }();
  const std::string good = MakeImage(codec, {"紙"}, {"かみ"}, {run}, std::string(4, '\0'));
  const std::string no_freq_pos =
      MakeImage(codec, {"紙"}, {"かみ"}, {run}, std::string(4, '\0'), false);
  std::string bad_key_trie = good;
  bad_key_trie[20] = 7;  // the key trie's bits per character
  const struct {
    std::string image;
    const char* message;
  } kCases[] = {
      {no_freq_pos, "Failed to get frequent pos section."},
      {good.substr(0, good.size() - 4), "Failed to open a dictionary file from image"},
      {bad_key_trie, "Failed to open key trie image."},
  };
  for (const auto& c : kCases) {
    const AlignedImage image(c.image);
    Dictionary dictionary;
    tools::LogCapture log;
    EXPECT_FALSE(dictionary.Init(&codec, image.view().data(), static_cast<int32_t>(image.size())));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.message)) << c.message;
    // After a failed Init a lookup must make no callbacks, even for a word that the good image
    // contains.
    Recorder recorder;
    dictionary.LookupPrefix("紙", &recorder);
    EXPECT_TRUE(recorder.calls.empty());
  }
  Dictionary dictionary;
  tools::LogCapture log;
  // The image is the valid one here, which leaves the null codec as the only reason to refuse.
  EXPECT_FALSE(dictionary.Init(nullptr, good.data(), static_cast<int32_t>(good.size())));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "codec must not be nullptr"));
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
