// Sensitive-word blacklists for tests, built from word lists.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_BLACKLIST_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_BLACKLIST_WRITER_H_

#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input::engine::hmm::blacklist_writer {

// Stores fingerprints, not the words themselves, so a lookup has to hash the same bytes with
// Fingerprint2011 to match.
inline std::unique_ptr<ExistenceFilter> FilterOf(const std::vector<std::string>& words) {
  auto filter = std::make_unique<ExistenceFilter>();
  // Comes before the first insert and sizes the filter by the list's length, so a repeated word
  // counts twice.
  filter->InitializeWithOptimalParameters(static_cast<int32_t>(words.size()), 0.0001);
  for (const std::string& word : words) filter->Insert(Fingerprint2011(word));
  return filter;
}

// A blacklist whose words flag 1 (`sensitive`), 2 (`always_filtered`) and,
// added to either, 4 (`block_prediction`).
inline std::unique_ptr<BloomFilterBlacklist> Write(const std::vector<std::string>& sensitive,
                                                   const std::vector<std::string>& always_filtered,
                                                   const std::vector<std::string>& block_prediction) {
  // The union of the three lists, started from a copy because the parameter is const; a word given
  // in both sensitive and block_prediction appears twice here.
  std::vector<std::string> members = sensitive;
  members.insert(members.end(), always_filtered.begin(), always_filtered.end());
  members.insert(members.end(), block_prediction.begin(), block_prediction.end());
  auto blacklist = std::make_unique<BloomFilterBlacklist>();
  // The four filters share one type, so the compiler won't catch a swap: the union goes first,
  // then the lists in the order of flags 1, 2 and 4.
  blacklist->InitializeWithFilters(FilterOf(members), FilterOf(sensitive),
                                   FilterOf(always_filtered), FilterOf(block_prediction));
  return blacklist;
}

}  // namespace i18n_input::engine::hmm::blacklist_writer

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_BLACKLIST_WRITER_H_
