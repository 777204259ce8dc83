// BFSTokenDecoder (registered as "BFSTokenDecoder"): walks the token
// dictionary breadth-first while input edges arrive. Every input edge is
// handed to the dictionary's breadth-first iterator as it is decoded; the
// entries that end at a vertex become the token edges of that vertex.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_TOKEN_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_TOKEN_DECODER_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

class BFSTokenDecoder : public TokenDecoderBase, public BFSPrunerInterface {
 public:
  // The description of one token's input path.
  struct InputPathInfo {
    std::vector<lib::lattice::EdgeStub> path;  // from the end backwards
    float score = 0;
    float ranking_score = 0;
    bool confident = true;
    bool has_type_1 = false;  // some edge is a bulk source token
    // The first edge is not a bulk source token of language 0.
    bool joinable = true;
    int start = 0;
  };

  BFSTokenDecoder(const InputLattice* input_lattice, const SeparatorManager* separators,
                  LatticeBestPathToEndRecorder* first_recorder,
                  LatticeBestPathToEndRecorder* second_recorder,
                  const proto::TokenDecoderSetting& setting);
  ~BFSTokenDecoder() override;

  int DecodeFrom(int first) override;
  void ResetFrom(int vertex) override;
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;
  void SetTokenSelectionManager(const TokenSelectionManager* manager) override {
    selection_manager_ = manager;
  }
  // The breadth-first iterator never prunes on this decoder's behalf.
  bool CanPrune(int32_t start, int32_t end, float weight) override;

 protected:
  // Hands the in-edges of input vertex v to the breadth-first iterator.
  void Enumerate(int vertex);
  // Turns the entries that end at v into token edges.
  void AddNewTokens(int vertex);
  bool UpdateInputPathInfo(uint64_t status_id, InputPathInfo* info) const;

  TokenDictionaryBFSIterator* bfs_iterator() const { return bfs_iterator_.get(); }

 private:
  // A token may start at `from`.
  bool MayStartToken(int from) const;

  scoped_destroyable_ptr<TokenDictionaryBFSIterator> bfs_iterator_;
  const TokenSelectionManager* selection_manager_ = nullptr;
  // AddNewTokens's working lists, emptied at each call and kept for their
  // storage.
  std::vector<TokenEdge> pending_;
  std::vector<TokenEdge> expansions_;
  std::vector<int16_t> indices_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_TOKEN_DECODER_H_
