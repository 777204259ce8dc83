/*
 * Runs the base decoder's steps vertex by vertex and, after each vertex, may rewrite token values
 * already stored at the vertex before it. Control goes from DecodeFrom through ResetFrom, which
 * takes back the rewrite tied to the restart vertex, and then to AddSpecialVowel once a vertex has
 * its edges. The input mode read by SetTokenDictionary decides whether any rewriting happens, so
 * it has to be set before decoding.
 */
#include "i18n/input/engine/hmm/internal/decoder/korean_sm_bfs_token_decoder.h"

#include <algorithm>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"

namespace i18n_input::engine::hmm {

REGISTER_TOKEN_DECODER(KoreanSMBFSTokenDecoder, "KoreanSMBFSTokenDecoder");

KoreanSMBFSTokenDecoder::KoreanSMBFSTokenDecoder(const InputLattice* input_lattice,
                                                 const SeparatorManager* separators,
                                                 LatticeBestPathToEndRecorder* first_recorder,
                                                 LatticeBestPathToEndRecorder* second_recorder,
                                                 const proto::TokenDecoderSetting& setting)
    : BFSTokenDecoder(input_lattice, separators, first_recorder, second_recorder, setting) {}

KoreanSMBFSTokenDecoder::~KoreanSMBFSTokenDecoder() = default;

void KoreanSMBFSTokenDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  BFSTokenDecoder::SetTokenDictionary(dictionary);
  // Null carries no metadata, so the mode keeps its last value, though the base has already been
  // handed the null.
  if (dictionary == nullptr) return;
  std::vector<const proto::TokenDictionaryMetaData*> meta_datas;
  if (const auto* manager = dynamic_cast<const TokenDictionaryManager*>(dictionary)) {
    meta_datas = manager->GetTokenDictionaryMetaDatas();
  } else {
    meta_datas.push_back(dictionary->GetTokenDictionaryMetaData());
  }
  for (const proto::TokenDictionaryMetaData* meta_data : meta_datas) {
    if (meta_data != nullptr &&
        meta_data->type() == proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY) {
      input_mode_ = meta_data->korean_sm_meta_data().input_mode();
      return;
    }
  }
}

int KoreanSMBFSTokenDecoder::DecodeFrom(int first) {
  ResetFrom(first);
  const int last = input_lattice().last_vertex();
  // A negative `first` starts at vertex 0; a lattice without vertices skips the loop whatever
  // last_vertex() gives.
  for (int v = std::max(first, 0); v <= last && input_lattice().vertex_count() > 0; ++v) {
    Enumerate(v);
    AddNewTokens(v);
    // Must follow the two steps above, because it looks for lone initials among the edges that end
    // at v.
    AddSpecialVowel(v);
  }
  return first;
}

void KoreanSMBFSTokenDecoder::ResetFrom(int vertex) {
  BFSTokenDecoder::ResetFrom(vertex);
  // The vowel at vertex - 1 was decided from the edges at `vertex`, which will be decoded anew;
  // vowels further back rest on earlier vertices and stay.
  DeleteSpecialVowel(vertex);
}

bool KoreanSMBFSTokenDecoder::ContainHangul(int vertex) const {
  const TokenLattice& lattice = token_lattice();
  for (int i = 0; i < lattice.in_edge_count(vertex); ++i) {
    if (KoreanTokenData::IsHangul(lattice.in_edge_at(vertex, i)->value.token_id)) return true;
  }
  return false;
}

bool KoreanSMBFSTokenDecoder::ContainLeadJamo(int vertex) const {
  const TokenLattice& lattice = token_lattice();
  for (int i = 0; i < lattice.in_edge_count(vertex); ++i) {
    if (KoreanTokenData::IsLeadJamo(lattice.in_edge_at(vertex, i)->value.token_id)) return true;
  }
  return false;
}

// One syllable among the edges at vertex - 1 rules the vowel out for that whole vertex. For U+3145
// U+314C, vertices 1 and 2 hold lone initials, so the call for 2 says yes; for U+3131 U+314F
// U+3138, vertex 2 holds a syllable, so the call for 3 says no.
bool KoreanSMBFSTokenDecoder::ShouldAddSpecialVowel(int vertex) const {
  return vertex >= 2 && input_mode_ == proto::KoreanSMTokenDictionaryMetaData::ROMAJA &&
         !ContainHangul(vertex - 1) && ContainLeadJamo(vertex);
}

void KoreanSMBFSTokenDecoder::AddSpecialVowel(int vertex) {
  if (!ShouldAddSpecialVowel(vertex)) return;
  TokenLattice& lattice = mutable_token_lattice();
  for (int i = 0; i < lattice.in_edge_count(vertex - 1); ++i) {
    TokenEdge* edge = lattice.mutable_in_edge_at(vertex - 1, i);
    if (KoreanTokenData::IsLeadJamo(edge->value.token_id)) {
      KoreanTokenData::AddSpecialVowel(&edge->value);
    }
  }
}

void KoreanSMBFSTokenDecoder::DeleteSpecialVowel(int vertex) {
  if (vertex < 2 || input_mode_ != proto::KoreanSMTokenDictionaryMetaData::ROMAJA) return;
  TokenLattice& lattice = mutable_token_lattice();
  // Every edge at vertex - 1 is passed with its original value, so no record is needed of which
  // ones had gained a vowel.
  for (int i = 0; i < lattice.in_edge_count(vertex - 1); ++i) {
    TokenEdge* edge = lattice.mutable_in_edge_at(vertex - 1, i);
    KoreanTokenData::DeleteSpecialVowel(&edge->value, edge->original_value);
  }
}

}  // namespace i18n_input::engine::hmm
