// The fixture of the sub-state decoder tests: a token lattice built by hand
// (one token a key, ids made distinct), the separators and selections, the
// recorders, the token-path pool and the state lattice, and a generation
// model over static dictionaries written into a fresh temporary directory.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SUB_STATE_DECODER_FIXTURE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SUB_STATE_DECODER_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_fixture.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input::engine::hmm {

class SubStateDecoderFixture : public GenerationModelFixture {
 protected:
  static constexpr int kEdgesPerVertex = 16;

  SubStateDecoderFixture() : selection_(tokens_), to_end_(kEdgesPerVertex) {
    tokens_.set_in_edge_limit(kEdgesPerVertex);
    states_.set_in_edge_limit(kEdgesPerVertex);
  }

  // One system dictionary of (key, word, quantized score) entries.
  void SetWords(const std::vector<std::tuple<std::string, std::string, int>>& words,
                uint8_t attributes = 0) {
    generation_model_data::DictionarySpec spec;
    spec.data_id = "system";
    for (const auto& [key, word, score] : words) {
      spec.entries.push_back({key, word, 0,
                              generation_model_data::ValuePayload(static_cast<uint8_t>(score), 0,
                                                                  attributes)});
    }
    SetDictionaries({spec});
    model_ = NewModel();
  }

  // A character token (a word token when `bits` has no character bit and
  // `character` is false) spelling `key` from `from` to `to`; `bits` are
  // OR-ed into its id.
  TokenEdge& AddToken(int from, int to, const std::string& key, bool confident = true,
                      float score = -1.0f, uint64_t bits = 0, bool character = true) {
    TokenValue value;
    value.token_id =
        (++token_count_) | (character ? token_utils::kCharacterTokenBit : 0) | bits;
    value.encoded_string = key;
    EXPECT_TRUE(tokens_.AddEdge(TokenEdge(value, value, confident, score, score, 0, 1,
                                          static_cast<int16_t>(from),
                                          static_cast<int16_t>(to))));
    TokenLattice::InEdges* edges = tokens_.mutable_in_edges(to);
    for (size_t i = 0; i < edges->size(); ++i) {
      if ((*edges)[i].value.token_id == value.token_id) return edges->mutable_element(i);
    }
    ADD_FAILURE() << "token not kept";
    return edges->mutable_element(0);
  }

  SubStateDecoderContext Context() {
    SubStateDecoderContext context;
    context.token_lattice = &tokens_;
    context.generation_model = model_.get();
    context.separator_manager = &separators_;
    context.token_selection_manager = &selection_;
    context.from_start_recorder = &from_start_;
    context.to_end_recorder = &to_end_;
    context.token_path_pool = &pool_;
    context.state_lattice = &states_;
    context.sub_setting = &sub_setting_;
    context.decoder_setting = &setting_;
    return context;
  }

  // Makes the sub-decoder of `type` through the registry.
  void StartDecoder(proto::SubStateDecoderSetting::SubStateDecoderType type,
                    const SubStateDecoderContext& context) {
    sub_setting_.set_decoder_type(type);
    decoder_ = StateDecoderBaseRegisterer::CreateByName(SubStateDecoderRegistryName(type), context);
    ASSERT_NE(decoder_, nullptr);
  }
  void DecodeAll() {
    for (int v = 1; v < static_cast<int>(tokens_.vertex_count()); ++v) {
      decoder_->DecodeVertexPreViterbi(v);
    }
  }

  // "start-end:word" of the states at `vertex`, in lattice order ("?" for a
  // word that cannot be produced).
  std::vector<std::string> StatesAt(int vertex) const {
    std::vector<std::string> out;
    for (int i = 0; i < states_.in_edge_count(vertex); ++i) {
      const DecodingState& state = *states_.in_edge_at(vertex, i);
      std::string word;
      if (!state.GetWord(&word)) word = "?";
      out.push_back(absl::StrCat(state.start, "-", state.end, ":", word));
    }
    return out;
  }

  std::unique_ptr<GenerationModel> model_;
  TokenLattice tokens_;
  SeparatorManager separators_;
  TokenSelectionManager selection_;
  LatticeBestPathFromStartRecorder from_start_;
  LatticeBestPathToEndRecorder to_end_;
  TokenPathPool pool_;
  StateLattice states_;
  proto::SubStateDecoderSetting sub_setting_;
  proto::DecoderSetting setting_;
  uint64_t token_count_ = 0;
  std::unique_ptr<StateDecoderBase> decoder_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SUB_STATE_DECODER_FIXTURE_H_
