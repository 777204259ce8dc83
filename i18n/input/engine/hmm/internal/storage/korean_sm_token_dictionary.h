// KoreanSMTokenDictionary (data model "KoreanSMTokenDictionary"): the token
// dictionary without a word list that turns typed Korean jamo into syllable
// tokens by rule (KoreanTokenData). The breadth-first token decoders feed
// its iterator every input edge and read at each vertex the tokens that end
// there: one character token per target input, then the syllable built so
// far from the source inputs. It offers no depth-first iterator.
//
// Image (little-endian, every record at a multiple of 8 bytes): the combiner
// records of the initial, vowel and final combiners (KoreanJamoCombiner),
// then the metadata (a serialized proto::TokenDictionaryMetaData) as an
// aligned string record. A combiner record that does not load leaves that
// combiner empty and the next record is read from the same place; the only
// load error is metadata that cannot be read.
//
// Source syllable states advance by one per source input: state k (k >= 1)
// is the syllable after k source inputs and is read out at vertex k, which
// lines up with the lattice when every vertex brings exactly one source
// input, as single-character typing does; state 0, before any input, gives
// no token. Status ids (64-bit): bits 0-15
// the state or target vertex, bits 16-31 the position (for a state, which
// of its syllables), bit 32 for a target token.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_SM_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_SM_TOKEN_DICTIONARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.pb.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

class KoreanSMTokenDictionary : public TokenDictionaryInterface {
 public:
  class BFSIterator;

  using KoreanInputMode = proto::KoreanSMTokenDictionaryMetaData::KoreanInputMode;

  // Type KOREAN_SM_TOKEN_DICTIONARY, empty combiners, category 0.
  KoreanSMTokenDictionary();
  // The metadata of the arguments; each combiner takes its kind of the pairs
  // (conjoining jamo).
  KoreanSMTokenDictionary(int category, int language, KoreanInputMode mode,
                          const KoreanJamoCombiner::JamoPairs& pairs);
  ~KoreanSMTokenDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "KoreanSMTokenDictionary"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  int GetCategory() const override;
  int GetLanguage() const override;
  // Null: no depth-first iterator.
  TokenDictionaryIterator* GetIterator() const override { return nullptr; }
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // Splits the encoded string from `*position` into characters, one token
  // each.
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;
  bool IsTokenStringReversed() const override { return false; }
  const proto::TokenDictionaryMetaData* GetTokenDictionaryMetaData() const override {
    return &meta_data_;
  }

  const KoreanJamoCombiner& lead_combiner() const { return combiners_[0]; }
  const KoreanJamoCombiner& vowel_combiner() const { return combiners_[1]; }
  const KoreanJamoCombiner& tail_combiner() const { return combiners_[2]; }

 private:
  proto::TokenDictionaryMetaData meta_data_;
  bool valid_ = true;
  std::vector<KoreanJamoCombiner> combiners_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_SM_TOKEN_DICTIONARY_H_
