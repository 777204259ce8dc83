/*
 * Drives a list of sub-decoders that fill one shared state lattice and token path pool from the
 * token lattice. Each decoding pass first lets the sub-decoders add states, then moves the best
 * ones at the affected vertices to the front. The sub-decoders are handed pointers into this
 * object, including its copy of the setting, so they are rebuilt when the setting changes and
 * destroyed before what they point to. The lattice and pool are cut together, because states refer
 * to paths in the pool.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

namespace i18n_input::engine::hmm {

StateDecoder::StateDecoder(const TokenLattice& token_lattice,
                           GenerationModelInterface* generation_model,
                           GenerationModelInterface* prediction_generation_model,
                           const SeparatorManager& separator_manager,
                           const ViterbiDecoder* viterbi_decoder,
                           const TokenSelectionManager& token_selection_manager,
                           LatticeBestPathFromStartRecorder* from_start_recorder,
                           LatticeBestPathToEndRecorder* to_end_recorder,
                           LatticeBestPathToEndRecorder* second_to_end_recorder)
    : token_lattice_(token_lattice),
      generation_model_(generation_model),
      prediction_generation_model_(prediction_generation_model),
      separator_manager_(separator_manager),
      viterbi_decoder_(viterbi_decoder),
      token_selection_manager_(token_selection_manager),
      from_start_recorder_(from_start_recorder),
      to_end_recorder_(to_end_recorder),
      second_to_end_recorder_(second_to_end_recorder) {}

// Done here because setting_ is declared after sub_decoders_ and would otherwise be destroyed
// first, while sub-decoders may still point into it.
StateDecoder::~StateDecoder() { DestroySubDecoders(); }

// Popping from the back destroys them in reverse order of creation.
void StateDecoder::DestroySubDecoders() {
  while (!sub_decoders_.empty()) sub_decoders_.pop_back();
}

void StateDecoder::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // The old sub-decoders read the old setting: they go before it does.
  DestroySubDecoders();
  // Copied before the loop, as each sub-decoder is handed the address of its entry in this copy,
  // not in the argument.
  setting_ = setting;
  Truncate(0);
  state_lattice_.set_in_edge_limit(setting_.state_lattice_max_in_edges());
  adds_states_after_viterbi_ = false;
  for (const proto::SubStateDecoderSetting& sub_setting : setting_.sub_state_decoder()) {
    std::unique_ptr<StateDecoderBase> decoder = CreateSubStateDecoder(sub_setting);
    if (decoder == nullptr) continue;
    if (sub_setting.decoder_type() == proto::SubStateDecoderSetting::AUTO_COMPLETION_STATE_DECODER) {
      adds_states_after_viterbi_ = true;
    }
    sub_decoders_.push_back(std::move(decoder));
  }
  // The context carries no dictionary, so one set earlier has to be passed on to the new
  // sub-decoders.
  if (token_dictionary_ != nullptr) {
    for (const auto& decoder : sub_decoders_) decoder->SetTokenDictionary(token_dictionary_);
  }
}

SubStateDecoderContext StateDecoder::MakeContext(
    const proto::SubStateDecoderSetting& sub_setting) {
  SubStateDecoderContext context;
  context.token_lattice = &token_lattice_;
  context.generation_model = generation_model_;
  context.prediction_generation_model = prediction_generation_model_;
  context.separator_manager = &separator_manager_;
  context.viterbi_decoder = viterbi_decoder_;
  context.token_selection_manager = &token_selection_manager_;
  // This pointer and the token builder are copied as they are now; setting them later does not
  // update contexts already handed out.
  context.state_selection_manager = state_selection_manager_;
  context.token_builder = token_builder_;
  context.from_start_recorder = from_start_recorder_;
  context.to_end_recorder = to_end_recorder_;
  context.second_to_end_recorder = second_to_end_recorder_;
  context.token_path_pool = &token_path_pool_;
  context.state_lattice = &state_lattice_;
  context.sub_setting = &sub_setting;
  context.decoder_setting = &setting_;
  return context;
}

std::unique_ptr<StateDecoderBase> StateDecoder::CreateSubStateDecoder(
    const proto::SubStateDecoderSetting& sub_setting) {
  std::unique_ptr<StateDecoderBase> decoder;
  if (sub_setting.decoder_type() != proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER_TYPE) {
    decoder = StateDecoderBaseRegisterer::CreateByName(
        SubStateDecoderRegistryName(sub_setting.decoder_type()), MakeContext(sub_setting));
  }
  if (decoder == nullptr) {
    LOG(ERROR) << "Unknown decoder type : " << static_cast<int>(sub_setting.decoder_type());
  }
  return decoder;
}

void StateDecoder::SetGenerationModel(GenerationModelInterface* model) {
  generation_model_ = model;
  for (const auto& decoder : sub_decoders_) decoder->SetGenerationModel(model);
}

void StateDecoder::SetTokenDictionary(TokenDictionaryInterface* dictionary) {
  token_dictionary_ = dictionary;
  for (const auto& decoder : sub_decoders_) decoder->SetTokenDictionary(dictionary);
}

void StateDecoder::Truncate(int vertex) {
  // A negative vertex becomes a huge unsigned value and, like one past the end, leaves the lattice
  // alone.
  if (static_cast<uint64_t>(vertex) < state_lattice_.vertex_count()) {
    state_lattice_.ResetFrom(vertex);
  }
  token_path_pool_.Truncate(vertex);
}

void StateDecoder::DecodeFromPreViterbi(int vertex) {
  vertex = std::max(vertex, 0);
  Truncate(vertex);
  const int last = token_lattice_.last_vertex();
  // The vertex loop is the outer one, so every sub-decoder has handled the earlier vertices before
  // any reaches u.
  for (int u = vertex; u <= last; ++u) {
    for (const auto& decoder : sub_decoders_) decoder->DecodeVertexPreViterbi(u);
  }
  ExtractTopStates(vertex);
}

void StateDecoder::DecodeFromPostViterbi(int vertex, int* redo) {
  int first = kNoRedoVertex;
  for (const auto& decoder : sub_decoders_) {
    int r = kNoRedoVertex;
    decoder->DecodeFromPostViterbi(vertex, &r);
    // Reports of 5, kNoRedoVertex and 3 give 3; with no request the result stays kNoRedoVertex.
    first = std::min(first, r);
  }
  *redo = first;
  ExtractTopStates(first);
}

void StateDecoder::ExtractTopStates(int first) {
  const int k = setting_.max_states_per_vertex();
  if (k <= 0) return;
  // Only vertices present in both lattices are reordered: with first 2, 6 state vertices and 4
  // token vertices, those are 2 and 3.
  const int stop = static_cast<int>(
      std::min<uint64_t>(state_lattice_.vertex_count(), token_lattice_.vertex_count()));
  for (int i = std::max(first, 0); i < stop; ++i) state_lattice_.ExtractTopInEdges(i, k);
}

void StateDecoder::ResetFrom(int vertex) {
  // A negative vertex cuts nothing here but is still passed to the sub-decoders.
  if (vertex >= 0) Truncate(vertex);
  for (const auto& decoder : sub_decoders_) decoder->ResetFrom(vertex);
}

bool StateDecoder::Compact(const lib::lattice::Range& range) {
  if (range.end != state_lattice_.last_vertex()) return false;
  state_lattice_.Compact(range.start, range.end);
  return true;
}

LatticePathIterator<TokenLattice> StateDecoder::GetIterator(const DecodingState& state) const {
  // token_path is looked up among the paths stored for the state's end vertex, so both values are
  // needed.
  return GetPathIterator(token_lattice_, token_path_pool_, state.end, state.token_path);
}

}  // namespace i18n_input::engine::hmm
