/*
 * Builds a small blacklist, persists it, loads the bytes back and checks the flags of chosen
 * words. Further tests cover filters that match everything and files that must be refused. The
 * expected flags follow from which filters each word was put into.
 */
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/testing/blacklist_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using blacklist_writer::FilterOf;
using chunk_bytes::PersistedBytes;

// member: every listed word; weak: "weak", "both"; strong: "strong",
// "both"; extra: "extra", "strong".
std::string BlacklistBytes() {
  BloomFilterBlacklist blacklist;
  // "outsider" is in the weak and extra filters but not in member. A flag of 5 for it would mean
  // that the member test was skipped.
  blacklist.InitializeWithFilters(FilterOf({"weak", "strong", "both", "extra", "plain"}),
                                  FilterOf({"weak", "both", "outsider"}),
                                  FilterOf({"strong", "both"}),
                                  FilterOf({"extra", "strong", "outsider"}));
  return PersistedBytes(blacklist);
}

TEST(BloomFilterBlacklistTest, FlagsAfterLoadingByAlias) {
  // Created through the factory by its alias, which also checks the registration; the cast is
  // needed to reach GetSensitiveFlag.
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("PostprocesseTable");
  auto* blacklist = dynamic_cast<BloomFilterBlacklist*>(model.get());
  ASSERT_NE(blacklist, nullptr);
  EXPECT_EQ(blacklist->GetSensitiveFlag("weak"), 0) << "nothing loaded yet";
  const std::string bytes = BlacklistBytes();
  MemoryChunk chunk = ChunkOf(bytes);
  const absl::StatusOr<uint64_t> used = blacklist->LoadFromMemoryChunk(chunk, "");
  ASSERT_TRUE(used.ok()) << used.status();
  // The load must account for every byte, padding included.
  EXPECT_EQ(*used, bytes.size());
  chunk.SetZeroMemory();  // the filters keep bits of their own
  const std::pair<const char*, int> cases[] = {
      {"plain", 0}, {"weak", 1}, {"strong", 6}, {"both", 2}, {"extra", 4},
      {"outsider", 0},  // not a member: the other filters are not asked
  };
  for (const auto& [word, flag] : cases) EXPECT_EQ(blacklist->GetSensitiveFlag(word), flag) << word;
  // Writing the loaded filters again gives the same bytes, so no state is lost on the way through
  // the file.
  EXPECT_EQ(PersistedBytes(*blacklist), bytes);
}

TEST(BloomFilterBlacklistTest, FiltersWithoutProbesFlagEveryWord) {
  std::unique_ptr<ExistenceFilter> filters[4];
  for (auto& f : filters) {
    f = std::make_unique<ExistenceFilter>();
    f->Initialize(0, 1);
  }
  BloomFilterBlacklist blacklist;
  blacklist.InitializeWithFilters(std::move(filters[0]), std::move(filters[1]),
                                  std::move(filters[2]), std::move(filters[3]));
  // Every filter says yes: strong gives 2, weak is then not asked, and extra adds 4.
  EXPECT_EQ(blacklist.GetSensitiveFlag("anything"), 6);
}

TEST(BloomFilterBlacklistTest, RefusesMalformedFilesAndKeepsItsFilters) {
  const std::string good = BlacklistBytes();
  const std::string magic = Le32(BloomFilterBlacklist::kMagicNumber);
  // Each 4-byte field is followed by 4 zero bytes of padding, so the header is 16 bytes long and
  // ends where the first filter should begin.
  const std::string header = magic + Le32(0) + Le32(1) + Le32(0);
  // The cases reach ever further into the load. The bare 4-byte magic is accepted even without its
  // padding, so that case fails at the version. The truncated file loses its last 8 bytes, which
  // belong to the extra filter, so the failure comes after three filters have been read.
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"3 bytes", magic.substr(0, 3), "Failed to read and verify magic number from given memory chunk."},
      {"wrong magic", Le32(0xA9E26A4B) + Le32(0) + Le32(1) + Le32(0),
       "Failed to read and verify magic number from given memory chunk."},
      {"magic only", magic, "Unsupported file version: -1."},
      {"padded magic only", magic + Le32(0), "Unsupported file version: -1."},
      {"version 2", magic + Le32(0) + Le32(2) + Le32(0), "Unsupported file version: 2."},
      {"no filters", header, "Failed to load bloom filter."},
      {"truncated", good.substr(0, good.size() - 8), "Failed to load bloom filter."},
  };
  // One blacklist goes through all the cases, so each refused file has to leave the filters of the
  // good one working for the next.
  BloomFilterBlacklist blacklist;
  ASSERT_TRUE(blacklist.LoadFromMemoryChunk(ChunkOf(good), "").ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const absl::StatusOr<uint64_t> used = blacklist.LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(used.status().message(), "[BloomFilterBlacklist] " + c.message);
    EXPECT_EQ(blacklist.GetSensitiveFlag("weak"), 1) << "the old filters stay";
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
