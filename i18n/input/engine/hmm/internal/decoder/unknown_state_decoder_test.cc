/*
 * Runs the unknown state decoder inside a real StateDecoder over the typed input "abcd". The
 * fixture lays five token edges over that input, four unknown and one from a dictionary, and each
 * case varies the allowed languages and a word separator. The states found at vertices 2 and 4 are
 * read back as strings, which takes the words through the token builder and the input paths.
 * Decoder, lattices and recorders are shared by all cases, so each case has to set everything it
 * depends on.
 */
#include "i18n/input/engine/hmm/internal/decoder/unknown_state_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input::engine::hmm {
namespace {

// Token edges over a typed input, with their input paths in a pool of our
// own.
class TokenPaths : public TokenPathIteratorFactory {
 public:
  explicit TokenPaths(const InputLattice& input) : input_(input) {}
  LatticePathIterator<InputLattice> GetIterator(const TokenEdge& edge) const override {
    return GetPathIterator(input_, pool_, edge.to, edge.input_path());
  }
  // A token over the input edges [from, to), each the first in-edge of its
  // vertex.
  TokenEdge Make(int from, int to, uint64_t id, int16_t language) {
    // One zero per input edge, meaning the first incoming edge at each vertex. The fixture pushes
    // a single candidate per character, so index 0 is the only one there. from must not exceed to,
    // or the size of the run would be negative.
    const std::vector<int16_t> run(to - from, 0);
    const uint32_t offset = pool_.SaveObjects(to, run.begin(), run.end());
    TokenValue value;
    value.token_id = id;
    value.language_id = language;
    // The edge carries only the offset and length of its input path, so it can be read only
    // together with the pool of this object.
    return TokenEdge(value, value, true, -1, -1, offset, static_cast<uint32_t>(run.size()),
                     static_cast<int16_t>(from), static_cast<int16_t>(to));
  }

 private:
  const InputLattice& input_;
  ObjectSequenceBuckets<int16_t> pool_;
};

class UnknownStateDecoderTest : public ::testing::Test {
 protected:
  // Builder and decoder need each other. The builder takes the address of the decoder, which is
  // constructed after it, and the decoder receives the builder at the end of the body.
  UnknownStateDecoderTest()
      : paths_(input_.lattice()),
        builder_(&input_.lattice(), &paths_, &decoder_, &token_selection_),
        decoder_(tokens_, nullptr, nullptr, separators_, nullptr, token_selection_, &from_start_,
                 &to_end_, nullptr) {
    proto::DecoderSetting setting;
    setting.set_max_input_length(64);
    setting.set_input_lattice_max_in_edges(16);
    input_.ResetDecoderSetting(setting);
    // Each push adds one vertex, so the input spans vertices 0 to 4.
    for (const char* c : {"a", "b", "c", "d"}) input_.Push({ScoredInput(c, 0)}, kCharacterInput);
    tokens_.set_in_edge_limit(16);
    // The x occurs nowhere in the input. The expected words are still "ab" or "cd", because the
    // text comes from the input path and not from the token id.
    const uint64_t unknown = token_utils::MakeUnknownTokenId('x');
    tokens_.AddEdge(paths_.Make(0, 2, unknown, 26));
    tokens_.AddEdge(paths_.Make(1, 2, unknown, 26));
    // Same span and language as the first unknown token, so a state made from it would show up as
    // a second "0-2:ab".
    tokens_.AddEdge(paths_.Make(0, 2, 5, 26));  // a dictionary token
    // The only edge of language 0, which the last case selects.
    tokens_.AddEdge(paths_.Make(2, 4, unknown, 0));
    tokens_.AddEdge(paths_.Make(3, 4, unknown, 26));
    to_end_.ResetMaxInEdgeNum(16);
    decoder_.set_token_builder(&builder_);
  }

  // "start-end:word" of the states at the vertex, sorted.
  std::vector<std::string> States(int vertex) const {
    std::vector<std::string> out;
    const StateLattice& states = decoder_.state_lattice();
    for (int i = 0; i < states.in_edge_count(vertex); ++i) {
      const DecodingState& s = *states.in_edge_at(vertex, i);
      std::string word;
      EXPECT_TRUE(s.GetWord(&word));
      // The four flags the decoder sets, combined.
      EXPECT_EQ(s.flags, 0x30C);
      EXPECT_EQ(s.GetCandidateType(), proto::CandidateStatus::UNKNOWN_STATE_CANDIDATE);
      EXPECT_EQ(s.ranking_score, UnknownStateDecoder::kDefaultStateScore);
      // The path counts tokens, not characters: "ab" covers two input edges and is still a run of
      // one.
      EXPECT_EQ(object_sequence::RunLength(s.token_path), 1u);
      out.push_back(std::to_string(s.start) + "-" + std::to_string(s.end) + ":" + word);
    }
    // Sorted so that the expectations don't depend on the order in which the lattice holds the
    // states.
    std::sort(out.begin(), out.end());
    return out;
  }

  InputDecoder input_;
  TokenLattice tokens_;
  TokenPaths paths_;
  SeparatorManager separators_;
  TokenSelectionManager token_selection_{tokens_};
  TokenBuilder builder_;
  LatticeBestPathFromStartRecorder from_start_;
  LatticeBestPathToEndRecorder to_end_;
  StateDecoder decoder_;
};

TEST_F(UnknownStateDecoderTest, OneStatePerUnknownToken) {
  const struct {
    std::vector<int> languages;
    bool separator_at_3;
    std::vector<std::string> at_2;
    std::vector<std::string> at_4;
  } cases[] = {
      {{}, false, {"0-2:ab", "1-2:b"}, {"2-4:cd", "3-4:d"}},
      // No unknown word reaches back over the word separator after vertex 3.
      {{}, true, {"0-2:ab", "1-2:b"}, {"3-4:d"}},
      {{0}, false, {}, {"2-4:cd"}},
  };
  for (const auto& c : cases) {
    // Gives the cases the distinct numbers 0, 1 and 2.
    SCOPED_TRACE(c.languages.size() * 2 + c.separator_at_3);
    // Written in both directions, since the separator set by the second case would otherwise still
    // be there in the third.
    separators_.set_separator_at(3, c.separator_at_3 ? kWordSeparator : kNoSeparator);
    proto::DecoderSetting setting;
    setting.set_state_lattice_max_in_edges(16);
    proto::SubStateDecoderSetting* sub = setting.add_sub_state_decoder();
    sub->set_decoder_type(proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER);
    for (int language : c.languages) sub->add_token_languages(language);
    decoder_.ResetDecoderSetting(setting);
    // Stays 1 in every round, so a reset replaces the sub decoder and does not add another.
    ASSERT_EQ(decoder_.sub_decoder_count(), 1u);
    // Decoding again from vertex 0 has to discard the states of the previous case, or the third
    // would still find "0-2:ab".
    decoder_.DecodeFromPreViterbi(0);
    EXPECT_EQ(States(2), c.at_2);
    EXPECT_EQ(States(4), c.at_4);
    // Starts at 0 so that the expected value must have been written by the call.
    int redo = 0;
    decoder_.DecodeFromPostViterbi(0, &redo);
    EXPECT_EQ(redo, kNoRedoVertex);
  }
  // The recorders saw the states' edges, -80 each.
  EXPECT_FLOAT_EQ(from_start_.GetBestScoreFromStart(2), UnknownStateDecoder::kDefaultStateScore);
  // Edge 3-4 alone leads from 3 to the end. The last case admits language 0 only and makes no such
  // state, so this score stems from the earlier cases, as does the one for vertex 2.
  EXPECT_FLOAT_EQ(to_end_.GetBestScoreToEnd(3), UnknownStateDecoder::kDefaultStateScore);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
