#include "i18n/input/engine/hmm/internal/decoder/korean_sm_bfs_token_decoder.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace korean_sm_bfs_token_decoder_test {
namespace {

using korean_dictionary_writer::Utf8Of;
using Mode = proto::KoreanSMTokenDictionaryMetaData;

constexpr uint64_t kInitialBit = 0x200000;
constexpr uint64_t kSyllableBit = 0x800000;

// An input decoder and a token decoder made by name over a syllable-mapping
// dictionary of the modern jamo pairs.
class Decoding {
 public:
  Decoding(const std::string& name, Mode::KoreanInputMode mode)
      : dictionary_(-1, 26, mode, korean_dictionary_writer::ModernJamoPairs()) {
    proto::DecoderSetting setting;
    setting.set_max_input_length(32);
    setting.set_input_lattice_max_in_edges(8);
    setting.set_token_lattice_max_in_edges(8);
    input_.ResetDecoderSetting(setting);
    decoder_ = TokenDecoderBaseRegisterer::CreateByName(name, &input_.lattice(), &separators_,
                                                        nullptr, nullptr, {});
    decoder_->ResetDecoderSetting(setting);
    decoder_->SetTokenDictionary(&dictionary_);
  }

  void Type(const std::vector<int32_t>& letters) {
    for (int32_t c : letters) input_.Push({ScoredInput(Utf8Of({c}), 0)}, kCharacterInput);
  }

  // (id low 24 bits, encoded string) of the source edges ending at `vertex`.
  std::vector<std::pair<uint64_t, std::string>> Edges(int vertex) const {
    std::vector<std::pair<uint64_t, std::string>> edges;
    const TokenLattice& lattice = decoder_->token_lattice();
    for (int i = 0; i < lattice.in_edge_count(vertex); ++i) {
      const TokenValue& value = lattice.in_edge_at(vertex, i)->value;
      edges.emplace_back(value.token_id & 0xFFFFFF, value.encoded_string);
    }
    return edges;
  }

  InputDecoder input_;
  SeparatorManager separators_;
  KoreanSMTokenDictionary dictionary_;
  std::unique_ptr<TokenDecoderBase> decoder_;
};

using Edge = std::pair<uint64_t, std::string>;

Edge LeadOnly(uint64_t lead, int32_t jamo) { return {lead << 11 | kInitialBit, " " + Utf8Of({jamo})}; }

TEST(KoreanSMBFSTokenDecoderTest, RomajaGivesALoneInitialBeforeAnotherTheVowel) {
  Decoding decoding("KoreanSMBFSTokenDecoder", Mode::ROMAJA);
  auto* decoder = dynamic_cast<KoreanSMBFSTokenDecoder*>(decoding.decoder_.get());
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->input_mode(), Mode::ROMAJA);
  // U+3145 then U+314C: the first initial gains U+1173, the last stays.
  decoding.Type({0x3145});
  decoder->DecodeFrom(0);
  EXPECT_THAT(decoding.Edges(1), ::testing::ElementsAre(LeadOnly(10, 0x1109)));
  decoding.Type({0x314C});
  decoder->DecodeFrom(2);
  EXPECT_THAT(decoding.Edges(1),
              ::testing::ElementsAre(Edge{10 << 11 | 19 << 6 | kSyllableBit,
                                          " " + Utf8Of({0x1109, 0x1173})}));
  EXPECT_THAT(decoding.Edges(2), ::testing::ElementsAre(LeadOnly(17, 0x1110)));
  // Decoding again from vertex 2 takes the vowel off and gives it again.
  decoder->DecodeFrom(2);
  EXPECT_EQ(decoding.Edges(1)[0].second, " " + Utf8Of({0x1109, 0x1173}));
  // With a vowel at vertex 2 instead, vertex 1 is a lone initial again.
  decoding.input_.ResetFrom(2);
  decoding.Type({0x314F});
  decoder->DecodeFrom(2);
  EXPECT_THAT(decoding.Edges(1), ::testing::ElementsAre(LeadOnly(10, 0x1109)));
  EXPECT_EQ(decoding.Edges(2)[0].first, 10 << 11 | 1 << 6 | kSyllableBit);
}

TEST(KoreanSMBFSTokenDecoderTest, NoVowelAfterASyllable) {
  // U+3131 U+314F U+3138: vertex 2 holds a syllable; U+3138 cannot be a
  // final and stands alone at vertex 3.
  Decoding decoding("KoreanSMBFSTokenDecoder", Mode::ROMAJA);
  decoding.Type({0x3131, 0x314F, 0x3138});
  decoding.decoder_->DecodeFrom(0);
  EXPECT_THAT(decoding.Edges(2), ::testing::ElementsAre(Edge{1 << 11 | 1 << 6 | kSyllableBit,
                                                             " " + Utf8Of({0x1100, 0x1161})}));
  EXPECT_THAT(decoding.Edges(3), ::testing::ElementsAre(Edge{5 << 11 | kInitialBit,
                                                             " " + Utf8Of({0x1103, 0x1103})}));
}

// In the general mode the lattice is the breadth-first decoder's.
TEST(KoreanSMBFSTokenDecoderTest, GeneralModeDecodesAsTheBreadthFirstDecoder) {
  Decoding korean("KoreanSMBFSTokenDecoder", Mode::GENERAL);
  Decoding plain("BFSTokenDecoder", Mode::GENERAL);
  for (Decoding* decoding : {&korean, &plain}) {
    decoding->Type({0x3145, 0x314C, 0x3131, 0x314F, 0x3134, 0x3131});
    decoding->decoder_->DecodeFrom(0);
  }
  for (int v = 0; v <= 6; ++v) EXPECT_EQ(korean.Edges(v), plain.Edges(v)) << v;
  EXPECT_THAT(korean.Edges(1), ::testing::ElementsAre(LeadOnly(10, 0x1109)));
}

// The engine hands the decoder its token dictionary manager: the mode comes
// from the managed dictionary's metadata, loaded from the file its Persist
// wrote.
TEST(KoreanSMBFSTokenDecoderTest, TakesTheModeThroughTheManager) {
  tools::TempDir dir("korean_sm_bfs_token_decoder_test");
  const KoreanSMTokenDictionary written(-1, 26, Mode::ROMAJA,
                                        korean_dictionary_writer::ModernJamoPairs());
  tools::WriteFile(dir.path() / "korean", chunk_bytes::PersistedBytes(written));
  DataManager data;
  ASSERT_TRUE(data.EnrollData(
      "korean", DataInfo("KoreanSMTokenDictionary", (dir.path() / "korean").string())));
  SettingManager settings;
  proto::TokenDictionaryDataSetting setting;
  setting.add_data_ids("korean");
  ASSERT_TRUE(settings.EnrollSetting("e", "u", proto::TOKEN_DICTIONARY_DATA_SETTING,
                                     setting.SerializeAsString()));
  TokenDictionaryManager manager(&data, &settings, "e", "u", false);
  ASSERT_TRUE(manager.RefreshData());

  Decoding decoding("KoreanSMBFSTokenDecoder", Mode::GENERAL);
  decoding.decoder_->SetTokenDictionary(&manager);
  EXPECT_EQ(dynamic_cast<KoreanSMBFSTokenDecoder*>(decoding.decoder_.get())->input_mode(),
            Mode::ROMAJA);
  decoding.Type({0x3145, 0x314C});
  decoding.decoder_->DecodeFrom(0);
  ASSERT_EQ(decoding.Edges(1).size(), 1u);
  EXPECT_EQ(decoding.Edges(1)[0].second, " " + Utf8Of({0x1109, 0x1173}));
  // Taking no dictionary leaves the mode as it was.
  decoding.decoder_->SetTokenDictionary(nullptr);
  EXPECT_EQ(dynamic_cast<KoreanSMBFSTokenDecoder*>(decoding.decoder_.get())->input_mode(),
            Mode::ROMAJA);
}

}  // namespace
}  // namespace korean_sm_bfs_token_decoder_test
}  // namespace i18n_input::engine::hmm
