/*
 * Adds single-token states for unknown token edges to the state lattice and reads their words back
 * on demand. For a vertex, the decoding step filters the token edges that end there, saves a
 * one-element path in the shared pool and hands the same span and score to the lattice and to the
 * recorders that are present. Each state names this decoder as its producer, which is how a later
 * request for its word gets back to GetWord. The word is not stored but read through the path, so
 * the decoder, the pool and the token lattice must stay in place while states are in use.
 */
#include "i18n/input/engine/hmm/internal/decoder/unknown_state_decoder.h"

#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {

REGISTER_SUB_STATE_DECODER(UnknownStateDecoder, UNKNOWN_STATE_DECODER);

// The state lattice and the path pool are dereferenced here and must not be null; the builder and
// the recorders are kept as pointers because each may be. The languages are copied into a set,
// where duplicates collapse and an empty set admits every language.
UnknownStateDecoder::UnknownStateDecoder(
    const TokenLattice& token_lattice, const SeparatorManager& separators,
    const TokenSelectionManager& token_selection_manager, const TokenBuilder* token_builder,
    LatticeBestPathFromStartRecorder* from_start_recorder,
    LatticeBestPathToEndRecorder* to_end_recorder, StateLattice* state_lattice,
    TokenPathPool* token_path_pool, const proto::SubStateDecoderSetting& sub_setting)
    : token_lattice_(token_lattice),
      separators_(separators),
      token_selection_manager_(token_selection_manager),
      token_builder_(token_builder),
      from_start_recorder_(from_start_recorder),
      to_end_recorder_(to_end_recorder),
      state_lattice_(*state_lattice),
      token_path_pool_(*token_path_pool),
      sub_setting_(sub_setting),
      languages_(sub_setting.token_languages().begin(), sub_setting.token_languages().end()) {}

// The token lattice, both managers and the sub setting are dereferenced, so the context must have
// them filled in.
std::unique_ptr<StateDecoderBase> UnknownStateDecoder::Create(
    const SubStateDecoderContext& context) {
  return std::make_unique<UnknownStateDecoder>(
      *context.token_lattice, *context.separator_manager, *context.token_selection_manager,
      context.token_builder, context.from_start_recorder, context.to_end_recorder,
      context.state_lattice, context.token_path_pool, *context.sub_setting);
}

bool UnknownStateDecoder::GetWord(const DecodingState& state, std::string* word) const {
  word->clear();
  if (token_builder_ == nullptr) return true;
  for (LatticePathIterator<TokenLattice> it =
           GetPathIterator(token_lattice_, token_path_pool_, state.end, state.token_path);
       !it.Done(); it.Next()) {
    Token token;
    token_builder_->GetTokenFromTokenEdge(it.edge(), &token);
    // The path runs from the state's end backwards, so each text goes in front: visiting "cd" and
    // then "ab" yields "abcd".
    word->insert(0, token.GetString(true));
  }
  return true;
}

void UnknownStateDecoder::DecodeVertexPreViterbi(int vertex) {
  // The negative test has to come first, as a negative vertex would turn into a huge number in the
  // unsigned comparison.
  if (vertex < 0 || static_cast<uint64_t>(vertex) >= token_lattice_.vertex_count()) return;
  // Unknown words do not reach back over a word separator.
  int word_start = 0;
  // Finds the nearest separator before the vertex. One at the vertex itself does not count, and
  // vertex 0 needs no test because it is the default start.
  for (int v = vertex - 1; v >= 1; --v) {
    if (separators_.IsWordSeparator(v)) {
      word_start = v;
      break;
    }
  }
  const int count = token_lattice_.in_edge_count(vertex);
  for (int i = 0; i < count; ++i) {
    const TokenEdge& edge = *token_lattice_.in_edge_at(vertex, i);
    if (!token_utils::IsUnknown(static_cast<uint32_t>(edge.value.token_id))) continue;
    // An empty language set means no restriction, not that nothing matches.
    if (!languages_.empty() && languages_.count(edge.value.language_id) == 0) continue;
    // An edge that starts exactly at the separator is kept. With a separator at 3 and vertex 4,
    // edge 3-4 passes and 2-4 does not.
    if (!token_selection_manager_.IsTokenEdgeCompatible(edge) || edge.from < word_start) continue;
    // The path stores the edge's position among the vertex's incoming edges, not the token, so it
    // holds only while that order is unchanged.
    const int16_t run[] = {static_cast<int16_t>(i)};
    const uint32_t offset = token_path_pool_.SaveObjects(vertex, run, run + 1);
    // If the pool can't store the path, this edge gets no state and the loop goes on with the
    // next.
    if (offset == object_sequence::kInvalidOffset) continue;
    DecodingState state;
    state.state_id = kDefaultStateID;
    state.producer = this;
    // Exact match and confident together also let the state into the auxiliary search of
    // ViterbiDecoder.
    state.flags = DecodingState::kViterbiEnabled | DecodingState::kExactMatch |
                  DecodingState::kEmojiKeyword | DecodingState::kConfident;
    // The same id for every state made here, so it can't tell two unknown words apart; the token
    // path does that.
    state.word_id = 1;
    state.token_path = object_sequence::PackRun(offset, 1);
    state.start = edge.from;
    state.end = static_cast<int16_t>(vertex);
    state.channel_score = kDefaultStateScore;
    state.word_score = kDefaultStateScore;
    state.ranking_score = kDefaultStateScore;
    state_lattice_.AddEdge(state);
    const ScoredEdge scored{edge.from, static_cast<int16_t>(vertex), kDefaultStateScore};
    if (from_start_recorder_ != nullptr) from_start_recorder_->AddEdge(scored);
    if (to_end_recorder_ != nullptr) to_end_recorder_->AddEdge(scored);
  }
}

}  // namespace i18n_input::engine::hmm
