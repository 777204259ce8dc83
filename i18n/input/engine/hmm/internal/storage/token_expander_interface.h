// TokenExpanderInterface: maps one token value to alternative token values,
// each with a score (a natural-log probability): the tokens a typed token
// may stand for (initials, fuzzy forms, ...). Every expander serves one
// expansion kind (proto::TokenExpansionType) and one token category and
// language (TokenExpanderMetaData; category -1 and language 26 match any).
//
// The caller's loop, with an iterator from GetIterator (released with its
// Destroy):
//   if (it->Reset(token)) for (; !it->Done(); it->Next()) it->Get(&value, &score);
// Reset answers false for a token outside the expander's category or
// language, and then leaves the iterator where it was. Get sets the token id
// and language of its output; the encoded string is the token dictionary's
// business (UpdateEncodedString).
//
// A loaded expander is read-only and may be shared between threads; each
// iterator belongs to one caller and must not outlive its expander.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/token_expander.pb.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class TokenExpanderInterface : public DataModelInterface {
 public:
  class Iterator {
   public:
    // Starts the expansions of `token`; false, with the iterator unchanged,
    // when the expander does not serve its category or language.
    virtual bool Reset(const TokenValue& token) = 0;
    // The current expansion; false when Done. `score` may be null.
    virtual bool Get(TokenValue* out, float* score) const = 0;
    virtual void Next() = 0;
    virtual bool Done() const = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~Iterator() = default;
  };

  ~TokenExpanderInterface() override;

  virtual std::string GetClassName() const = 0;
  // The model record contract of storage_utils.h.
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;
  virtual proto::TokenExpansionType GetExpansionType() const = 0;
  // A new iterator, or null.
  virtual Iterator* GetIterator() const = 0;

 protected:
  // The category and language filter of Reset.
  static bool Serves(const proto::TokenExpanderMetaData& meta_data, const TokenValue& token);
};

class TokenExpanderBuilderInterface {
 public:
  // One token and its expansions. Entries order by from_id alone.
  struct Entry {
    uint64_t from_id = 0;
    std::vector<uint64_t> to_ids;
    // One per to id.
    std::vector<float> conditional_scores;

    bool operator<(const Entry& other) const { return from_id < other.from_id; }
  };

  virtual ~TokenExpanderBuilderInterface() = default;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_INTERFACE_H_
