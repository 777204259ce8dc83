// The token decoders with this library linked: a decoder setting that asks
// for correction gives the decoder an auto-corrector, whose correction
// tokens reach the token lattice beside the decoder's own.
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr uint64_t kCorrectable = token_utils::kCorrectableTokenBit;
constexpr uint64_t kCorrectionBits = uint64_t{0x1f} << 32;

// The letters, whose ids are their code points, and two correctable words.
std::vector<testing::TokenEntry> Letters() {
  std::vector<testing::TokenEntry> letters;
  for (char c : std::string("aehnt")) letters.push_back({std::string(1, c), uint64_t(c)});
  return letters;
}
std::vector<testing::TokenEntry> Words() {
  return {{"he", 300 | kCorrectable}, {"then", 301 | kCorrectable}};
}

// The fixture's decoder setting, with a corrector setting that names the
// Latin model and carries its setting, or leaves one of the two out.
proto::DecoderSetting WithCorrector(proto::DecoderSetting setting, bool model_name = true,
                                    bool model_setting = true) {
  proto::CorrectorSetting* corrector = setting.mutable_corrector_setting();
  if (model_name) corrector->set_correction_model_name("LatinCorrectionModel");
  corrector->set_max_edit_distance(1);
  if (model_setting) {
    corrector->mutable_correction_model_setting()->set_typo_score(-3);
    corrector->mutable_correction_model_setting()->set_correction_chars("aehnt");
  }
  return setting;
}

struct DecoderCase {
  std::string name;
  // The ordinary token dictionary: reversed keys for the dictionary-walk
  // decoder, forward keys for the breadth-first one.
  bool forward_tokens;
  // Whether the forward-order dictionary is handed in before the decoder
  // setting (the corrector takes it at creation) or after (handed on).
  bool forward_dictionary_first;
};

class TokenDecoderCorrectionTest : public TokenDecoderFixture,
                                   public ::testing::WithParamInterface<DecoderCase> {
 protected:
  void SetUp() override {
    Start(GetParam().name);
    if (GetParam().forward_tokens) {
      tokens_ = testing::WriteForwardTokenDictionary(Letters());
    } else {
      tokens_ = testing::WriteTokenDictionary(Letters());
    }
    words_ = testing::WriteForwardTokenDictionary(Words());
    decoder_->SetTokenDictionary(tokens_.get());
  }

  static proto::DecoderSetting Corrected(bool model_name = true, bool model_setting = true) {
    return WithCorrector(Setting(), model_name, model_setting);
  }

  void Configure(const proto::DecoderSetting& setting) {
    if (GetParam().forward_dictionary_first) {
      decoder_->SetForwardOrderTokenDictionary(words_.get());
      decoder_->ResetDecoderSetting(setting);
    } else {
      decoder_->ResetDecoderSetting(setting);
      decoder_->SetForwardOrderTokenDictionary(words_.get());
    }
  }

  // "from-to text" of the whole correction tokens, and "from-to id" of the
  // other edges, over the token lattice.
  std::vector<std::string> Edges() const {
    std::vector<std::string> out;
    const TokenLattice& lattice = decoder_->token_lattice();
    for (int v = 0; v < static_cast<int>(lattice.vertex_count()); ++v) {
      for (int i = 0; i < lattice.in_edge_count(v); ++i) {
        const TokenEdge& e = *lattice.in_edge_at(v, i);
        if (e.value.prefix_matched) continue;
        std::string text;
        if (e.is_correction) {
          EXPECT_TRUE(words_->GetToken(e.value, &text));
        } else {
          text = std::to_string(e.value.token_id & 0xFFFFFF);
        }
        out.push_back(absl::StrCat(e.from, "-", e.to, " ", text));
      }
    }
    return out;
  }

  const TokenEdge* Correction(int to, int from) const {
    const TokenLattice& lattice = decoder_->token_lattice();
    for (int i = 0; i < lattice.in_edge_count(to); ++i) {
      const TokenEdge& e = *lattice.in_edge_at(to, i);
      if (e.is_correction && e.from == from && !e.value.prefix_matched) return &e;
    }
    return nullptr;
  }

  std::unique_ptr<TokenDictionaryInterface> tokens_;
  std::unique_ptr<ForwardTokenDictionary> words_;
};

// "teh": the ordinary letter tokens t, e, h, and at vertex 3 the correction
// token "he" over the swapped units e and h, whose input path is those two
// input edges.
TEST_P(TokenDecoderCorrectionTest, SwappedUnitsBecomeACorrectionToken) {
  Configure(Corrected());
  ASSERT_NE(decoder_->auto_corrector(), nullptr);
  Type("teh");
  decoder_->DecodeFrom(0);

  const std::vector<std::string> edges = Edges();
  EXPECT_THAT(edges, Contains("0-1 116"));
  EXPECT_THAT(edges, Contains("1-2 101"));
  EXPECT_THAT(edges, Contains("2-3 104"));
  EXPECT_THAT(edges, Contains("1-3 he"));
  const TokenEdge* he = Correction(3, 1);
  ASSERT_NE(he, nullptr);
  EXPECT_FALSE(he->confident);
  EXPECT_EQ(he->correction_cost, 1);
  EXPECT_EQ(he->value.token_id & kCorrectionBits, token_utils::kMisorderCorrectionBit);
  std::vector<std::string> path;
  for (auto it = decoder_->GetIterator(*he); !it.Done(); it.Next()) {
    path.push_back(it.edge().first_text);
  }
  EXPECT_THAT(path, ::testing::ElementsAre("h", "e"));

  // Decoding again from a vertex inside the word rebuilds the same lattice.
  decoder_->DecodeFrom(2);
  EXPECT_EQ(Edges(), edges);
}

// Both corrector setting fields are needed; without them the decoder has no
// corrector and its lattice holds its own tokens only.
TEST_P(TokenDecoderCorrectionTest, NoCorrectorWithoutModelNameOrSetting) {
  for (const auto& setting : {Corrected(false, true), Corrected(true, false), Setting()}) {
    Configure(setting);
    EXPECT_EQ(decoder_->auto_corrector(), nullptr);
    input_.ResetFrom(0);
    Type("teh");
    decoder_->DecodeFrom(0);
    EXPECT_THAT(Edges(), Not(Contains("1-3 he")));
    EXPECT_THAT(Edges(), Contains("2-3 104"));
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, TokenDecoderCorrectionTest,
                         ::testing::Values(DecoderCase{"TokenDecoder", false, true},
                                           DecoderCase{"TokenDecoder", false, false},
                                           DecoderCase{"BFSTokenDecoder", true, true},
                                           DecoderCase{"BFSTokenDecoder", true, false}),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) {
                           return absl::StrCat(info.param.name,
                                               info.param.forward_dictionary_first
                                                   ? "_DictionaryFirst"
                                                   : "_SettingFirst");
                         });

}  // namespace
}  // namespace i18n_input::engine::hmm
