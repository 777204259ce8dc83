// The fixture of the token decoder tests: an input decoder, the separators,
// the two token recorders and a token decoder created by its registered
// name, all with room for 16 edges a vertex.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_FIXTURE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_FIXTURE_H_

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"

namespace i18n_input::engine::hmm {

class TokenDecoderFixture : public ::testing::Test {
 protected:
  static proto::DecoderSetting Setting() {
    proto::DecoderSetting setting;
    setting.set_max_input_length(64);
    setting.set_input_lattice_max_in_edges(16);
    setting.set_token_lattice_max_in_edges(16);
    return setting;
  }

  void Start(const std::string& name, const proto::TokenDecoderSetting& token_setting = {}) {
    input_.ResetDecoderSetting(Setting());
    first_recorder_.ResetMaxInEdgeNum(16);
    second_recorder_.ResetMaxInEdgeNum(16);
    decoder_ = TokenDecoderBaseRegisterer::CreateByName(
        name, &input_.lattice(), &separators_, &first_recorder_, &second_recorder_, token_setting);
    ASSERT_NE(decoder_, nullptr);
    decoder_->ResetDecoderSetting(Setting());
  }

  // One confident input step a character.
  void Type(const std::string& text, float score = 0) {
    for (char c : text) input_.Push({ScoredInput(std::string(1, c), score)}, kCharacterInput);
  }

  // "from-to:low 24 id bits[p]" (p when prefix-matched) of every token edge,
  // vertex by vertex.
  std::vector<std::string> TokenEdges() const {
    std::vector<std::string> out;
    const TokenLattice& lattice = decoder_->token_lattice();
    for (int v = 0; v < static_cast<int>(lattice.vertex_count()); ++v) {
      std::vector<std::string> here;
      for (int i = 0; i < lattice.in_edge_count(v); ++i) {
        const TokenEdge& e = *lattice.in_edge_at(v, i);
        here.push_back(std::to_string(e.from) + "-" + std::to_string(e.to) + ":" +
                       std::to_string(e.value.token_id & 0xFFFFFF) +
                       (e.value.prefix_matched ? "p" : ""));
      }
      std::sort(here.begin(), here.end());
      out.insert(out.end(), here.begin(), here.end());
    }
    return out;
  }

  InputDecoder input_;
  SeparatorManager separators_;
  LatticeBestPathToEndRecorder first_recorder_;
  LatticeBestPathToEndRecorder second_recorder_;
  std::unique_ptr<TokenDecoderBase> decoder_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_FIXTURE_H_
