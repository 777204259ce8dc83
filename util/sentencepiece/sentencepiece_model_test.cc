/*
 * Tests the model wrapper and the checks in front of it, mostly on small models trained on the
 * spot from sample sentences. Train yields serialized bytes, Load turns them into a model, and Ids
 * reduces an encoding to its ids so that two texts can be compared. The refusal tests feed in
 * foreign, truncated or deliberately edited bytes and expect a null model together with an error
 * text. No state is shared between tests, so each one that needs a model trains its own.
 */
#include "util/sentencepiece/sentencepiece_model.h"

#include <sys/mman.h>

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/sentencepiece/sentencepiece_model_edits.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "util/sentencepiece/sentencepiece_model_check.h"

namespace util {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using tools::PrecompiledCharsMap;
using tools::SentencePieceEntry;
using tools::SentencePieceNormalizer;

// Uses EXPECT because ASSERT macros do not compile in a function that returns a value. After a
// failed training the empty string goes on to the caller, where loading it fails too.
std::string Train(const std::string& flags) {
  std::string error;
  std::string model =
      tools::TrainSentencePieceModel(tools::SampleEnglishSentences(), flags, &error);
  EXPECT_FALSE(model.empty()) << error;
  return model;
}

// Returns null after recording the failure, so callers assert on the result before they use it.
// The bytes are often a temporary that is gone after the call, so the tests rely on a model that
// does not need them any more.
std::unique_ptr<SentencePieceModel> Load(const std::string& bytes) {
  std::string error;
  std::unique_ptr<SentencePieceModel> model = SentencePieceModel::Load(bytes, &error);
  EXPECT_NE(model, nullptr) << error;
  return model;
}

TEST(SentencePieceModelTest, RefusesBytesThatAreNotAModel) {
  const std::string model = Train("--model_type=unigram --vocab_size=60");
  // The empty string and the run of 0xFF bytes pass our own check: the first scans as a message
  // without pieces, the second breaks off inside its first tag, which the check leaves to
  // SentencePiece. The library's own load has to refuse them and supply the error text.
  const std::string cases[] = {
      "",
      "not a model",
      model.substr(0, model.size() / 2),
      std::string(model.size(), '\xFF'),
  };
  for (const std::string& bytes : cases) {
    std::string error;
    // The size is printed to tell the cases apart, as the bytes themselves may be unprintable.
    EXPECT_EQ(SentencePieceModel::Load(bytes, &error), nullptr) << bytes.size();
    EXPECT_THAT(error, Not(IsEmpty()));
  }
}

TEST(SentencePieceModelTest, ReadsTheModelTypeFromTheModel) {
  const struct {
    const char* flags;
    SentencePieceModel::Type type;
  } cases[] = {
      {"--model_type=unigram --vocab_size=60", SentencePieceModel::Type::kUnigram},
      {"--model_type=bpe --vocab_size=60", SentencePieceModel::Type::kBpe},
      {"--model_type=char", SentencePieceModel::Type::kChar},
      {"--model_type=word --vocab_size=40", SentencePieceModel::Type::kWord},
  };
  // Unigram is also the fallback when no type is found, so it is the other three cases that prove
  // the type is really read.
  for (const auto& c : cases) {
    std::unique_ptr<SentencePieceModel> model = Load(Train(c.flags));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->type(), c.type) << c.flags;
  }
}

TEST(SentencePieceModelTest, EncodesWithOffsetsAndDecodesBack) {
  std::unique_ptr<SentencePieceModel> model = Load(Train("--model_type=bpe --vocab_size=60"));
  ASSERT_NE(model, nullptr);
  std::string error;
  // The option stays set on the model, so it applies to the sampled encoding at the end of this
  // test as well.
  ASSERT_TRUE(model->SetEncodeExtraOptions("eos", &error)) << error;

  const std::string text = "the old cat sat near a green box";
  std::vector<SentencePieceModel::Piece> pieces;
  ASSERT_TRUE(model->Encode(text, &pieces, &error)) << error;
  ASSERT_GT(pieces.size(), 2u);
  // The end-of-sentence piece closes every encoding and covers no input.
  EXPECT_EQ(pieces.back().id, model->eos_id());
  EXPECT_EQ(pieces.back().surface, "");
  std::string rebuilt;
  std::vector<int> ids;
  for (const SentencePieceModel::Piece& p : pieces) {
    // Offsets form a half-open byte range: a piece with begin 4 and end 7 would cover "old" in
    // this text.
    EXPECT_EQ(text.substr(p.begin, p.end - p.begin), p.surface);
    rebuilt += p.surface;
    ids.push_back(p.id);
  }
  // The surfaces joined in order must give back the input, so no byte, spaces included, is lost or
  // covered twice.
  EXPECT_EQ(rebuilt, text);

  std::vector<SentencePieceModel::Piece> decoded;
  ASSERT_TRUE(model->Decode(ids, &decoded, &error)) << error;
  ASSERT_EQ(decoded.size(), pieces.size());
  // The ids include the end-of-sentence piece, so decoding has to return one piece per id, that
  // one too.
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i].piece, pieces[i].piece);

  // Sampling needs no special model here: a BPE model samples as well.
  ASSERT_TRUE(model->SampleEncode(text, -1, 0.1f, &pieces, &error)) << error;
  // The segmentation drawn is random, so only the closing piece can be checked.
  EXPECT_EQ(pieces.back().id, model->eos_id());
}

TEST(SentencePieceModelTest, RefusesIdsOutsideTheVocabulary) {
  std::unique_ptr<SentencePieceModel> model = Load(Train("--model_type=unigram --vocab_size=60"));
  ASSERT_NE(model, nullptr);
  // Shows that IsUnknown can return true, so the false results below come from the range test.
  EXPECT_TRUE(model->IsUnknown(model->unk_id()));
  // One id below the range, the first one past its end, and one far beyond it.
  for (const int id : {-1, model->PieceSize(), 1 << 30}) {
    EXPECT_FALSE(model->IsUnknown(id)) << id;
    std::vector<SentencePieceModel::Piece> pieces;
    std::string error;
    // A valid id comes first, so the refusal shows that Decode looks past the start of the list.
    EXPECT_FALSE(model->Decode({3, id}, &pieces, &error)) << id;
    EXPECT_THAT(error, Not(IsEmpty()));
  }
}

// Compares by id alone, because surfaces and offsets follow the original input and differ between
// texts that normalize to the same pieces.
std::vector<int> Ids(const SentencePieceModel& model, const std::string& text) {
  std::vector<SentencePieceModel::Piece> pieces;
  std::string error;
  EXPECT_TRUE(model.Encode(text, &pieces, &error)) << error;
  std::vector<int> ids;
  for (const SentencePieceModel::Piece& piece : pieces) ids.push_back(piece.id);
  return ids;
}

TEST(SentencePieceModelTest, NormalizerMapsAsTheTrainerAndOurWriterMakeThemLoad) {
  // The full-width letter in the comparison below is U+FF43, a "c". Its literal is split before
  // "at" because the "a" would otherwise be taken as another hex digit of the escape.
  for (const char* rule : {"nmt_nfkc", "nfkc_cf"}) {
    std::unique_ptr<SentencePieceModel> model = Load(Train(
        std::string("--model_type=unigram --vocab_size=60 --normalization_rule_name=") + rule));
    ASSERT_NE(model, nullptr) << rule;
    // Full-width letters are read as the plain ones.
    EXPECT_EQ(Ids(*model, "the \xEF\xBD\x83" "at"), Ids(*model, "the cat")) << rule;
  }

  const std::string trained = Train("--model_type=unigram --vocab_size=60");
  // "CAT" is lowered letter by letter, while "DOG" needs its whole-word rule, as no rule covers D,
  // O or G alone.
  const std::map<std::string, std::string> rules = {
      {"C", "c"}, {"A", "a"}, {"T", "t"}, {"DOG", "dog"}};
  for (const SentencePieceNormalizer which :
       {SentencePieceNormalizer::kNormalizer, SentencePieceNormalizer::kDenormalizer}) {
    std::unique_ptr<SentencePieceModel> model = Load(tools::WithPrecompiledCharsMap(
        trained, which, PrecompiledCharsMap::Compile(rules).Serialize()));
    ASSERT_NE(model, nullptr);
    // The normalizer acts on text being encoded, which is what Ids observes. For the denormalizer,
    // a successful load is the whole test.
    if (which == SentencePieceNormalizer::kNormalizer) {
      EXPECT_EQ(Ids(*model, "the CAT saw a DOG"), Ids(*model, "the cat saw a dog"));
    }
  }
  // As many nested rules as the normalizer has room for.
  std::unique_ptr<SentencePieceModel> nested =
      Load(tools::WithPrecompiledCharsMap(trained, SentencePieceNormalizer::kNormalizer,
                                          PrecompiledCharsMap::Compile(tools::NestedCharsMapRules(32)).Serialize()));
  ASSERT_NE(nested, nullptr);
  // Two replacements are expected for 40 letters: the longest match takes 32 of them and a second
  // match the remaining 8.
  EXPECT_EQ(Ids(*nested, std::string(40, 'a')), Ids(*nested, "xx"));
}

// Each of these made SentencePiece throw through our interface, read outside
// the model or hold gigabytes.
TEST(SentencePieceModelTest, RefusesModelsSentencePieceCannotSafelyLoad) {
  const std::string trained = Train("--model_type=unigram --vocab_size=60");
  std::vector<tools::DamagedSentencePieceModel> cases = tools::DamagedSentencePieceModels(trained);
  std::vector<SentencePieceEntry> too_many;
  // The loop includes the limit itself, so it adds one piece more than allowed. With the 60
  // trained pieces the total is the limit plus 61, the count in the expected message.
  for (size_t i = 0; i <= kMaxSentencePieces; ++i) too_many.push_back({"p" + std::to_string(i)});
  cases.push_back({"a vocabulary over the limit", tools::AppendSentencePieces(trained, too_many)});
  // Fewer pieces, but long ones.
  std::vector<SentencePieceEntry> too_long;
  // The count stays under the vocabulary limit, but each piece has 101 to 106 bytes. The estimate
  // is 200,000 * 256, about 51 million bytes, plus 16 for each of some 21 million text bytes,
  // about 337 million: well over 256 MiB.
  for (int i = 0; i < 200000; ++i) too_long.push_back({std::to_string(i) + std::string(100, 'w')});
  cases.push_back(
      {"a vocabulary over the memory limit", tools::AppendSentencePieces(trained, too_long)});
  // A header naming a trie of one byte less than the whole map: past the
  // end once the header itself is skipped.
  std::string header_past_end = "\x0b";
  // The header reads as 11, little-endian, in a map of 12 bytes. That is less than the whole map,
  // yet only 8 bytes follow the header. The zeros are added as a counted string because a plain
  // literal would end at the first NUL.
  header_past_end += std::string(3, '\0') + std::string(8, 'm');
  cases.push_back({"a trie past the end of the map",
                   tools::WithPrecompiledCharsMap(trained, SentencePieceNormalizer::kNormalizer,
                                                  header_past_end)});
  cases.push_back({"a map over the size limit",
                   tools::WithPrecompiledCharsMap(trained, SentencePieceNormalizer::kNormalizer,
                                                  std::string(kMaxPrecompiledCharsMapBytes + 1, 'm'))});

  // Keyed by each case's description. The values are substrings of the message, which lets the
  // memory entry leave out the estimated figure. Appended pieces are numbered from 60, since the
  // trained ones take 0 to 59.
  const std::map<std::string, std::string> errors = {
      {"a piece starting with a NUL byte", "vocabulary piece 60 holds a NUL byte"},
      {"a user-defined piece starting with a NUL byte", "vocabulary piece 61 holds a NUL byte"},
      {"a NUL byte inside a piece", "vocabulary piece 60 holds a NUL byte"},
      {"65 nested user-defined pieces",
       "more than 64 user-defined pieces are nested in one another"},
      {"a trie node leading outside the trie",
       "the normalizer map is damaged: a node leads outside the trie"},
      {"the same in the denormalizer",
       "the normalizer map is damaged: a node leads outside the trie"},
      {"replacements outside the map", "a rule's replacement lies outside the replacements"},
      {"an unterminated replacement", "a rule's replacement lies outside the replacements"},
      {"a trie without units", "its trie has no units"},
      {"a trie that loops", "its trie loops"},
      {"33 nested rules", "an input matches more than 32 rules at one position"},
      {"a vocabulary over the limit",
       "the vocabulary holds " + std::to_string(kMaxSentencePieces + 61) +
           " pieces, more than the " + std::to_string(kMaxSentencePieces) + " accepted"},
      {"a vocabulary over the memory limit", " MiB once loaded, more than the 256 MiB accepted"},
      {"a trie past the end of the map", "its trie runs past the end of the map"},
      {"a map over the size limit",
       "the normalizer map takes 4194305 bytes, more than the 4194304 accepted"},
  };
  // Together with the lookup in the loop, this makes a newly added damaged model fail the test
  // until its message is listed here. The lookup also has to precede errors.at, which throws on a
  // missing key.
  ASSERT_EQ(cases.size(), errors.size());
  for (const tools::DamagedSentencePieceModel& c : cases) {
    ASSERT_EQ(errors.count(c.what), 1u) << c.what;
    std::string error;
    EXPECT_EQ(SentencePieceModel::Load(c.bytes, &error), nullptr) << c.what;
    EXPECT_THAT(error, HasSubstr(errors.at(c.what))) << c.what;
  }
}

// Bytes more than a loaded model may take are refused by their size alone:
// the check reads none of them (the mapping here cannot be read at all).
TEST(SentencePieceModelTest, RefusesBytesOverTheMemoryLimitUnread) {
  const size_t size = kMaxSentencePieceModelMemory + 1;
  // With PROT_NONE a read of even one byte would crash the test, and MAP_NORESERVE avoids setting
  // aside swap space for the 256 MiB.
  void* bytes = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(bytes, MAP_FAILED);
  std::string error;
  EXPECT_FALSE(CheckSentencePieceModel(std::string_view(static_cast<const char*>(bytes), size),
                                       &error));
  EXPECT_EQ(error, "the model's 268435457 bytes are more than the 256 MiB a loaded model may take");
  // The size is below the int limit that Load tests first, so the refusal comes from the same
  // check, before SentencePiece is given the bytes.
  EXPECT_EQ(SentencePieceModel::Load(std::string_view(static_cast<const char*>(bytes), size),
                                     &error),
            nullptr);
  munmap(bytes, size);
}

}  // namespace
}  // namespace util
