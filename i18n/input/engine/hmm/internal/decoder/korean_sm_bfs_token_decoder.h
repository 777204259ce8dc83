// KoreanSMBFSTokenDecoder (registered as "KoreanSMBFSTokenDecoder"): the
// breadth-first token decoder over the Korean syllable-mapping dictionary.
// It decodes as BFSTokenDecoder does and adds no correction tokens; in the
// romanized input mode (ROMAJA) it gives a lone initial that is followed by
// another lone initial the vowel U+1173, so that a run of consonants reads as
// syllables rather than as bare initials.
//
// The vowel added at vertex v - 1 on account of vertex v is taken off again
// whenever decoding restarts at v, and decided anew.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_KOREAN_SM_BFS_TOKEN_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_KOREAN_SM_BFS_TOKEN_DECODER_H_

#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.pb.h"

namespace i18n_input::engine::hmm {

class KoreanSMBFSTokenDecoder : public BFSTokenDecoder {
 public:
  using KoreanInputMode = proto::KoreanSMTokenDictionaryMetaData::KoreanInputMode;

  KoreanSMBFSTokenDecoder(const InputLattice* input_lattice, const SeparatorManager* separators,
                          LatticeBestPathToEndRecorder* first_recorder,
                          LatticeBestPathToEndRecorder* second_recorder,
                          const proto::TokenDecoderSetting& setting);
  ~KoreanSMBFSTokenDecoder() override;

  int DecodeFrom(int first) override;
  void ResetFrom(int vertex) override;
  // Takes the dictionary as the base does; the input mode comes from the
  // first Korean syllable-mapping metadata among the managed dictionaries
  // (the dictionary's own metadata when it is no TokenDictionaryManager),
  // and stays as it was when there is none.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;

  KoreanInputMode input_mode() const { return input_mode_; }

 private:
  void AddSpecialVowel(int vertex);
  void DeleteSpecialVowel(int vertex);
  bool ShouldAddSpecialVowel(int vertex) const;
  // Some token edge ending at `vertex` is a syllable with initial and vowel.
  bool ContainHangul(int vertex) const;
  // Some token edge ending at `vertex` is a lone initial.
  bool ContainLeadJamo(int vertex) const;
  // The token lattice, to rewrite the values of edges this decoder added.
  TokenLattice& mutable_token_lattice() { return const_cast<TokenLattice&>(token_lattice()); }

  KoreanInputMode input_mode_ = proto::KoreanSMTokenDictionaryMetaData::GENERAL;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_KOREAN_SM_BFS_TOKEN_DECODER_H_
