/*
 * Answers a word's flag bits from four existence filters, and reads and writes those filters as
 * one file. Lookups hash the word once and ask the member filter first; the others count only for
 * words it has. Load and Persist must keep the same order of fields and filters, because nothing
 * in the code labels a filter by its role. The four are always replaced together, so a null
 * member_ stands for "nothing loaded".
 */
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"

#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input::engine::hmm {
namespace {

absl::Status BlacklistLoadError(absl::string_view message) {
  return absl::InvalidArgumentError(absl::StrCat("[BloomFilterBlacklist] ", message));
}

}  // namespace

int32_t BloomFilterBlacklist::GetSensitiveFlag(absl::string_view word) const {
  if (member_ == nullptr) return 0;
  const uint64_t f = Fingerprint2011(word);
  if (!member_->Exists(f)) return 0;
  int32_t flag = 0;
  // Strong wins over weak, so a word in both gets 2 and not 3. The extra bit is independent:
  // strong and extra together give 6.
  if (strong_->Exists(f)) {
    flag = 2;
  } else if (weak_->Exists(f)) {
    flag = 1;
  }
  if (extra_->Exists(f)) flag += 4;
  return flag;
}

// Later calls test only member_ for null, so the other three must be set whenever it is.
void BloomFilterBlacklist::InitializeWithFilters(std::unique_ptr<ExistenceFilter> member,
                                                 std::unique_ptr<ExistenceFilter> weak,
                                                 std::unique_ptr<ExistenceFilter> strong,
                                                 std::unique_ptr<ExistenceFilter> extra) {
  member_ = std::move(member);
  weak_ = std::move(weak);
  strong_ = std::move(strong);
  extra_ = std::move(extra);
}

absl::StatusOr<uint64_t> BloomFilterBlacklist::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  uint32_t magic = 0;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &cursor, &magic) ||
      magic != kMagicNumber) {
    return BlacklistLoadError("Failed to read and verify magic number from given memory chunk.");
  }
  uint32_t version = 0;
  const bool has_version = buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &cursor, &version);
  // A missing version is reported as -1. The 64-bit type keeps a large unsigned version from
  // printing as negative.
  if (!has_version || version != kFileVersion) {
    return BlacklistLoadError(absl::StrFormat("Unsupported file version: %d.",
                                     has_version ? static_cast<int64_t>(version) : int64_t{-1}));
  }
  // Loaded into locals first, so a failure at the fourth filter still leaves the current ones in
  // place.
  std::unique_ptr<ExistenceFilter> filters[4];
  for (auto& filter : filters) {
    filter = std::make_unique<ExistenceFilter>();
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, filter.get()) == 0) {
      return BlacklistLoadError("Failed to load bloom filter.");
    }
  }
  InitializeWithFilters(std::move(filters[0]), std::move(filters[1]), std::move(filters[2]),
                        std::move(filters[3]));
  return cursor;
}

bool BloomFilterBlacklist::Persist(StoragePersisterInterface* persister) const {
  if (member_ == nullptr || persister == nullptr) return false;
  const uint32_t magic = kMagicNumber;
  const uint32_t version = kFileVersion;
  // The && chain stops at the first failed write; records already handed to the persister are not
  // taken back here.
  return buffer_utils::PersistAligned(&magic, 4, 8, persister) &&
         buffer_utils::PersistAligned(&version, 4, 8, persister) &&
         storage_utils::PersistModelAligned(*member_, 8, persister) &&
         storage_utils::PersistModelAligned(*weak_, 8, persister) &&
         storage_utils::PersistModelAligned(*strong_, 8, persister) &&
         storage_utils::PersistModelAligned(*extra_, 8, persister);
}

REGISTER_DATA_MODEL(BloomFilterBlacklist, "BloomFilterBlacklist", "PostprocesseTable");

}  // namespace i18n_input::engine::hmm
