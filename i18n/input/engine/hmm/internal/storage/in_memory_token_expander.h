// InMemoryTokenExpander: a token expander built in memory from entries (or
// loaded) that keeps exact float scores (registered and named
// "InMemoryTokenExpander"). Keys are whole token ids.
//
// Image (little-endian, records of buffer_utils.h, alignment 8):
//   metadata: aligned string record of a serialized TokenExpanderMetaData;
//   key count: u32 and 4 zero bytes;
//   key table (FlatVector<64>, the keys ascending), count table
//   (FlatVector<32>, each key's number of expansions) and target table
//   (FlatVector<64>): aligned records;
//   scores: one float32 per target, no fill.
// A key's expansions are consecutive targets; the first key's start at 0.
// Load checks that the keys strictly ascend, that the count table is as
// long as the key table, that the counts add up to the number of targets
// and that a score follows every target; it fails, leaving the expander as
// it was, otherwise.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_IN_MEMORY_TOKEN_EXPANDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_IN_MEMORY_TOKEN_EXPANDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"

namespace i18n_input::engine::hmm {

class InMemoryTokenExpander : public TokenExpanderInterface {
 public:
  class ExpanderIterator;
  // Token id -> first and last slot; last < first for no expansions.
  using RangeMap = std::map<uint64_t, std::pair<int32_t, int32_t>>;

  // Empty: expands nothing.
  InMemoryTokenExpander();
  // Builds the expander from `entries`, stably sorted by from id. An entry
  // whose numbers of to ids and scores differ is skipped with a warning; of
  // several entries with one from id the first is kept and the others are
  // skipped (also with a warning), so that a persisted image stays
  // consistent.
  InMemoryTokenExpander(proto::TokenExpansionType type, int language, int category,
                        bool keep_unexpanded_token,
                        absl::Span<const TokenExpanderBuilderInterface::Entry> entries);
  ~InMemoryTokenExpander() override;

  // Replaces what the expander holds with the image; on failure the
  // expander is unchanged.
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "InMemoryTokenExpander"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  proto::TokenExpansionType GetExpansionType() const override { return meta_data_.type(); }
  Iterator* GetIterator() const override;

  // The key and count tables of the image.
  void GetFlatVector(FlatVector<64>* keys, FlatVector<32>* counts) const;

  const proto::TokenExpanderMetaData& meta_data() const { return meta_data_; }

 private:
  proto::TokenExpanderMetaData meta_data_;
  RangeMap ranges_;
  std::unique_ptr<FlatVector<64>> targets_;
  std::vector<float> scores_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_IN_MEMORY_TOKEN_EXPANDER_H_
