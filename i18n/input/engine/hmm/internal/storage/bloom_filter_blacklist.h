// BloomFilterBlacklist: the sensitive-word filter. Four existence filters
// over a word's Fingerprint2011 answer its flag bits: 0 when the member
// filter lacks it; otherwise 2 when the strong filter has it, else 1 when
// the weak filter has it, else 0; plus 4 when the extra filter has it.
//
// File (little-endian): magic 0xA9E26A4A and version 1, each 4 bytes padded
// to 8, then the member, weak, strong and extra filters as aligned model
// records. The filters copy their bits, so a loaded blacklist does not keep
// the chunk. A failed load leaves the blacklist as it was. Registered as
// "BloomFilterBlacklist" (alias "PostprocesseTable").
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BLOOM_FILTER_BLACKLIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BLOOM_FILTER_BLACKLIST_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class BloomFilterBlacklist : public DataModelInterface {
 public:
  static constexpr uint32_t kMagicNumber = 0xA9E26A4A;
  static constexpr uint32_t kFileVersion = 1;

  BloomFilterBlacklist() = default;
  ~BloomFilterBlacklist() override = default;

  // The flag bits of `word`; 0 while no filters are loaded.
  int32_t GetSensitiveFlag(absl::string_view word) const;
  // Takes the four filters.
  void InitializeWithFilters(std::unique_ptr<ExistenceFilter> member,
                             std::unique_ptr<ExistenceFilter> weak,
                             std::unique_ptr<ExistenceFilter> strong,
                             std::unique_ptr<ExistenceFilter> extra);

  // Errors are invalid arguments whose message begins
  // "[BloomFilterBlacklist] ".
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  // False without filters or at the first failing write.
  bool Persist(StoragePersisterInterface* persister) const;

 private:
  std::unique_ptr<ExistenceFilter> member_;
  std::unique_ptr<ExistenceFilter> weak_;
  std::unique_ptr<ExistenceFilter> strong_;
  std::unique_ptr<ExistenceFilter> extra_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BLOOM_FILTER_BLACKLIST_H_
