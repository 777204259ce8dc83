/*
 * Checks the dictionary through its public interface: the saved image and its load errors,
 * syllables growing as letters are typed, ownership of target texts, and filtering and reset.
 * Input builds one-step lattice edges and TokensAt reads a vertex the way a decoder would, by
 * PrepareEntries, then Done and Next. The iterator tests add inputs in typing order, because
 * source states are numbered by arrival and not by the end vertex of the input.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace korean_sm_token_dictionary_test {
namespace {

using korean_dictionary_writer::Utf8Of;

using ::testing::ElementsAre;
using lib::lattice::EdgeStub;
using lib::lattice::Range;
using Mode = proto::KoreanSMTokenDictionaryMetaData;
using BFSIterator = scoped_destroyable_ptr<TokenDictionaryBFSIterator>;

constexpr uint64_t kTargetBit = uint64_t{1} << 32;

// The edge runs from end - 1 to end. Its weight is -end, so a sum of weights shows which inputs a
// path covers, and edge index 1 tells a target's edge from a source's. The key only views `text`.
TokenDictBFSIteratorInput Input(int32_t end, absl::string_view text, int32_t type = 0) {
  TokenDictBFSIteratorInput input;
  input.start = end - 1;
  input.end = end;
  input.key = text;
  input.edge_index = type == kTargetInputType ? 1 : 0;
  input.weight = -static_cast<float>(end);
  input.input_type = type;
  return input;
}

// The display strings of the tokens at `vertex`, in reading order.
std::vector<std::string> TokensAt(const KoreanSMTokenDictionary& dictionary,
                                  TokenDictionaryBFSIterator* it, int32_t vertex,
                                  std::vector<uint64_t>* status_ids = nullptr) {
  std::vector<std::string> tokens;
  // Each entry must yield both a value and a status id, so this helper does not suit a vertex
  // holding a target of several characters, whose GetTokenValue fails.
  for (it->PrepareEntries(vertex); !it->Done(); it->Next()) {
    TokenValue value;
    uint64_t status;
    EXPECT_TRUE(it->GetTokenValue(&value));
    EXPECT_TRUE(it->GetStatusId(&status));
    if (status_ids != nullptr) status_ids->push_back(status);
    std::string text;
    EXPECT_TRUE(dictionary.GetToken(value, &text));
    tokens.push_back(text);
  }
  return tokens;
}

TEST(KoreanSMTokenDictionaryTest, ImageRoundTrip) {
  // One pair list goes to all three combiners and each takes its own kind, hence the three
  // different sizes.
  const KoreanSMTokenDictionary built(3, 9, Mode::ROMAJA, korean_dictionary_writer::ModernJamoPairs());
  EXPECT_EQ(built.lead_combiner().size(), 5u);
  EXPECT_EQ(built.vowel_combiner().size(), 7u);
  EXPECT_EQ(built.tail_combiner().size(), 13u);
  const std::string image = chunk_bytes::PersistedBytes(built);
  ASSERT_EQ(image.size(), built.GetSerializedSizeInBytes());
  EXPECT_EQ(image.size() % 8, 0u);

  KoreanSMTokenDictionary loaded;
  EXPECT_EQ(loaded.GetTokenDictionaryMetaData()->type(),
            proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
  absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(chunk_bytes::ChunkOf(image), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, image.size());
  // Saving the loaded dictionary again must give the same bytes, which covers the combiner records
  // as well as the metadata.
  EXPECT_EQ(chunk_bytes::PersistedBytes(loaded), image);
  EXPECT_EQ(loaded.GetCategory(), 3);
  EXPECT_EQ(loaded.GetLanguage(), 9);
  EXPECT_EQ(loaded.GetTokenDictionaryMetaData()->korean_sm_meta_data().input_mode(), Mode::ROMAJA);
  uint16_t combined;
  // Finals are numbered as in Unicode's Hangul composition: 8 (rieul) and 1 (kiyeok) join to 9
  // (rieul-kiyeok).
  EXPECT_TRUE(loaded.tail_combiner().CombineTwoJamos(8, 1, &combined));
  EXPECT_EQ(combined, 9);

  // Three empty combiner records and the metadata record.
  proto::TokenDictionaryMetaData meta_data;
  meta_data.set_category(1);
  const std::string serialized = meta_data.SerializeAsString();
  std::string bytes(24, '\0');
  bytes += chunk_bytes::Le32(static_cast<uint32_t>(serialized.size())) + serialized;
  // Rounds the size up to a multiple of 8: 30 bytes become (30 + 7) / 8 * 8 = 32.
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
  used = loaded.LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok());
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(loaded.GetCategory(), 1);
  // The object held 13 final pairs from the first load; an empty record replaces them instead of
  // leaving them in place.
  EXPECT_EQ(loaded.tail_combiner().size(), 0u);

  // The last record's fill may be cut off.
  used = loaded.LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes.substr(0, bytes.size() - 1)), "");
  ASSERT_TRUE(used.ok());
  // With a fill byte gone the aligned cursor would end one past the chunk, so the result is cut to
  // the chunk's size.
  EXPECT_EQ(*used, bytes.size() - 1);

  // Metadata that is cut off or does not parse is the one load error; the
  // dictionary keeps what it had.
  for (const std::string& broken :
       {bytes.substr(0, 29), std::string(24, '\0'),
        std::string(24, '\0') + chunk_bytes::Le32(3) + "\xFF\xFF\xFF" + std::string(1, '\0')}) {
    used = loaded.LoadFromMemoryChunk(chunk_bytes::ChunkOf(broken), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().message(), "[KoreanSMTokenDictionary] Failed to load the meta data.");
    EXPECT_EQ(loaded.GetCategory(), 1);
  }

  // Works only if the registration in the dictionary's source file ran at program start.
  const std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("KoreanSMTokenDictionary");
  ASSERT_NE(model, nullptr);
}

// Typing U+314E U+314F U+3134 U+3131 U+315C U+3131 one letter per vertex:
// each vertex reads the syllable so far; the final U+3134 and the letter
// U+3131 do not combine, so U+3131 opens a new syllable.
TEST(KoreanSMTokenDictionaryTest, SyllablesVertexByVertex) {
  const KoreanSMTokenDictionary dictionary(-1, 26, Mode::GENERAL,
                                           korean_dictionary_writer::ModernJamoPairs());
  BFSIterator it(dictionary.GetBFSIterator());
  ASSERT_NE(it, nullptr);
  const std::vector<std::string> typed = {Utf8Of({0x314E}), Utf8Of({0x314F}), Utf8Of({0x3134}),
                                          Utf8Of({0x3131}), Utf8Of({0x315C}), Utf8Of({0x3131})};
  const std::vector<std::string> expected = {Utf8Of({0x314E}), Utf8Of({0xD558}), Utf8Of({0xD55C}),
                                             Utf8Of({0x3131}), Utf8Of({0xAD6C}), Utf8Of({0xAD6D})};
  for (size_t i = 0; i < typed.size(); ++i) {
    const int32_t vertex = static_cast<int32_t>(i + 1);
    it->Add(Input(vertex, typed[i]));
    std::vector<uint64_t> status_ids;
    EXPECT_THAT(TokensAt(dictionary, it.get(), vertex, &status_ids), ElementsAre(expected[i]))
        << vertex;
    // The id is the bare vertex number: position 0 in bits 16-31 and no target bit.
    EXPECT_THAT(status_ids, ElementsAre(static_cast<uint64_t>(vertex)));
  }
  // The syllable U+AD6D covers inputs 4 to 6.
  std::vector<EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(6, &path));
  // The path runs backwards from the last letter, and each stub names an edge by its end vertex
  // and edge index.
  EXPECT_EQ(path, (std::vector<EdgeStub>{{6, 0}, {5, 0}, {4, 0}}));
  Range range;
  ASSERT_TRUE(it->GetPathRange(6, &range));
  // Input 4 starts at vertex 3 and input 6 ends at vertex 6.
  EXPECT_EQ(range, (Range{3, 6}));
  float weight = 0.0f;
  ASSERT_TRUE(it->GetPathWeight(6, &weight));
  // The weights of inputs 4, 5 and 6 add up: -4 - 5 - 6 = -15.
  EXPECT_EQ(weight, -15.0f);
  // The tentative next syllable of state 3 (after U+3134) is its initial.
  ASSERT_TRUE(it->GetPathRange(3 | 1 << 16, &range));
  EXPECT_EQ(range, (Range{2, 3}));
  // Six inputs give states 0 to 6, so index 7 names nothing; in the next check state 3 exists, but
  // a state answers only for positions 0 and 1.
  EXPECT_FALSE(it->GetPathRange(7, &range));
  EXPECT_FALSE(it->GetPathRange(3 | 2 << 16, &range));

  TokenValue value;
  value.token_id = uint64_t{1} << 28 | 0x41;
  std::string text;
  EXPECT_TRUE(dictionary.GetToken(value, &text));
  EXPECT_EQ(text, "A");
  value.token_id = (1 << 11) | (1 << 6) | 0x800000;
  EXPECT_TRUE(dictionary.UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, " " + Utf8Of({0x1100, 0x1161}));

  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  // Starts after the leading space, which is one byte. The two jamo take three bytes each in
  // UTF-8, so the position ends at 1 + 3 + 3 = 7.
  int32_t position = 1;
  EXPECT_TRUE(dictionary.GetTokenStringsFromEncodedString(-1, value.encoded_string, &position,
                                                          &texts, &languages));
  EXPECT_THAT(texts, ElementsAre(Utf8Of({0x1100}), Utf8Of({0x1161})));
  EXPECT_THAT(languages, ElementsAre(26, 26));
  EXPECT_EQ(position, 7);
}

// A target's text is the caller's only while Add runs (a temporary, a
// buffer freed or written over afterwards): the iterator reads its own copy.
TEST(KoreanSMTokenDictionaryTest, TargetTextsOutliveTheCallersBuffers) {
  const KoreanSMTokenDictionary dictionary(3, 9, Mode::GENERAL,
                                           korean_dictionary_writer::ModernJamoPairs());
  BFSIterator it(dictionary.GetBFSIterator());
  std::string reused = "x";
  it->Add(Input(2, reused, kTargetInputType));
  reused = "q";
  auto freed = std::make_unique<std::string>("y");
  it->Add(Input(2, *freed, kTargetInputType));
  freed.reset();
  it->Add(Input(2, std::string("z"), kTargetInputType));
  // Grows the outer list far past its first size and adds a fourth target at vertex 2, so texts
  // that moved with the lists would leave their views dangling.
  for (int end = 1; end < 64; ++end) it->Add(Input(end, std::string("w"), kTargetInputType));
  EXPECT_THAT(TokensAt(dictionary, it.get(), 2), ElementsAre("x", "y", "z", "w"));
}

TEST(KoreanSMTokenDictionaryTest, TargetsFiltersAndReset) {
  const KoreanSMTokenDictionary dictionary(3, 9, Mode::GENERAL,
                                           korean_dictionary_writer::ModernJamoPairs());
  BFSIterator it(dictionary.GetBFSIterator());
  const std::string g = Utf8Of({0x3131});  // outlives the inputs that view it
  TokenDictBFSIteratorInput other_category = Input(1, g);
  other_category.category = 4;
  // Category 4 does not match the dictionary's 3, so this input must make no state. Were it let
  // in, state 2 would follow two consonants and could not be U+AC00 below.
  it->Add(other_category);
  TokenDictBFSIteratorInput any_language = Input(1, g);
  any_language.category = -1;
  any_language.language = 26;
  // Accepted although the dictionary's language is 9: the input's category of -1 does not tie it
  // to a dictionary.
  it->Add(any_language);
  // Input types other than source and target are left out.
  it->Add(Input(2, Utf8Of({0x314F}), 1));
  it->Add(Input(2, Utf8Of({0x314F}), 4));
  it->Add(Input(2, Utf8Of({0x314F})));
  it->Add(Input(2, "x", kTargetInputType));
  it->Add(Input(2, "y", kTargetInputType));
  EXPECT_THAT(TokensAt(dictionary, it.get(), 1), ElementsAre(Utf8Of({0x3131})));
  std::vector<uint64_t> status_ids;
  EXPECT_THAT(TokensAt(dictionary, it.get(), 2, &status_ids),
              ElementsAre("x", "y", Utf8Of({0xAC00})));
  // Targets come first, numbered 0 and 1 in bits 16-31 in the order they were added. The syllable
  // follows with its own position 0 and no target bit.
  EXPECT_THAT(status_ids, ElementsAre(2 | kTargetBit, 2 | 1 << 16 | kTargetBit, uint64_t{2}));
  std::vector<EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(2 | 1 << 16 | kTargetBit, &path));
  EXPECT_EQ(path, (std::vector<EdgeStub>{{2, 1}}));
  float weight = 5.0f;
  ASSERT_TRUE(it->GetPathWeight(2 | kTargetBit, &weight));
  EXPECT_EQ(weight, -2.0f);
  it->PrepareEntries(2);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The id holds the character in its low bits and the dictionary's category, 3, from bit 29 up.
  EXPECT_EQ(value.token_id, 'x' | 0x1000000 | uint64_t{3} << 29);
  EXPECT_EQ(value.language_id, 9);

  // A target of more than one character gives no token.
  it->Add(Input(3, "ab", kTargetInputType));
  it->PrepareEntries(3);
  // The target is held and counts as an entry; only reading its value fails. No source state 3
  // exists, so the target alone keeps Done false.
  ASSERT_FALSE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&value));

  // The empty state 0 gives no token.
  EXPECT_TRUE(TokensAt(dictionary, it.get(), 0).empty());
  // Reset from 0 keeps the empty state 0 and drops every target.
  it->ResetFrom(0);
  EXPECT_TRUE(TokensAt(dictionary, it.get(), 2).empty());
  Range range;
  EXPECT_FALSE(it->GetPathRange(2 | kTargetBit, &range));
  // With only state 0 left, this input becomes state 1 again and starts a fresh syllable, with
  // nothing of the earlier U+AC00 in it.
  it->Add(Input(1, Utf8Of({0x3142})));
  EXPECT_THAT(TokensAt(dictionary, it.get(), 1), ElementsAre(Utf8Of({0x3142})));
}

}  // namespace
}  // namespace korean_sm_token_dictionary_test
}  // namespace i18n_input::engine::hmm
