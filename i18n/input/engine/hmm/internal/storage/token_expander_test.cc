/*
 * Tests the two token expanders, one that looks up runs of codes in flat tables and one built from
 * a list of entries. Both are driven through the same iterator: Reset takes a token and says
 * whether it passes the category and language filter, then Get and Next walk its expansions, which
 * Expand collects for comparison. Each is also persisted to bytes, loaded into a fresh expander
 * and compared with the one it came from. Damaged images are loaded into an expander that already
 * holds good tables, which must still answer as before.
 */
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace token_expander_test {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Category 2 in the place a token id carries it, from bit 29 up: 2 << 29 = 0x40000000.
constexpr uint64_t kCategory2 = uint64_t{2} << 29;

struct Expansion {
  uint64_t id;
  int language;
  float score;
  // Scores are compared exactly, so an expected score has to be computed to the same float as the
  // expander's.
  bool operator==(const Expansion& o) const {
    return id == o.id && language == o.language && score == o.score;
  }
};
// Lets gtest print a mismatch readably; it is found by argument lookup, so it has to stay in the
// namespace of Expansion.
std::ostream& operator<<(std::ostream& os, const Expansion& e) {
  return os << "{" << e.id << ", " << e.language << ", " << e.score << "}";
}

// The encoded string is set to a visible value so that a test can tell whether an expander passes
// it on.
TokenValue Token(uint64_t id, int language = 26) {
  TokenValue value;
  value.token_id = id;
  value.language_id = static_cast<int16_t>(language);
  value.encoded_string = "enc";
  return value;
}

// Everything `token` expands to; `accepted` gets Reset's answer.
std::vector<Expansion> Expand(const TokenExpanderInterface& expander, const TokenValue& token,
                              bool* accepted = nullptr) {
  // Needs an expander that returns an iterator: a DirectMappingTokenExpander without usable tables
  // returns null here.
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(expander.GetIterator());
  std::vector<Expansion> out;
  const bool reset = it->Reset(token);
  if (accepted != nullptr) *accepted = reset;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    float score = 1.0f;
    EXPECT_TRUE(it->Get(&value, &score));
    out.push_back({value.token_id, value.language_id, score});
  }
  return out;
}

// W cannot be deduced from the argument type, so callers name it, as in Vector<64>.
template <int W>
std::unique_ptr<FlatVector<W>> Vector(std::vector<typename FlatVector<W>::Word> values) {
  return std::make_unique<FlatVector<W>>(values);
}

// keys holds the first code of each run in ascending order, and starts the slot where that run
// begins. targets, codes and secondary run in parallel, one element for each slot. In a slot
// flagged secondary, the target is the first slot of a list and the code is its length; otherwise
// they are the expanded id and its score code.
struct DirectTables {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> starts;
  std::vector<uint64_t> targets;
  std::string codes;
  std::vector<bool> secondary;
};

// A category of -1 accepts tokens of any category. Inconsistent tables still give an object here,
// but one whose GetIterator returns null.
std::unique_ptr<DirectMappingTokenExpander> MakeDirect(const DirectTables& t, int category = -1,
                                                       int language = 26, bool keep = false) {
  return std::make_unique<DirectMappingTokenExpander>(
      proto::FUZZY, language, category, keep, Vector<64>(t.keys), Vector<32>(t.starts),
      Vector<64>(t.targets), ChunkOf(t.codes), t.secondary);
}

// K = {10, 13}, S = {0, 3}: codes 10-12 reach slots 0-2 and 13 slot 3.
// Slot 4 is a list of the three single slots 5-7.
DirectTables RunTables() {
  // Code 12 belongs to the run of 10, at offset 2, so it reaches slot 0 + 2 = 2: target 102, score
  // code 0xff. Code 14 would be offset 1 from 13 and land on slot 3 + 1 = 4, but that slot starts
  // the run of 20, so 14 has no expansion. The string is given its length because it starts with a
  // zero byte, which would otherwise end it.
  return {{10, 13, 20},
          {0, 3, 4},
          {100, 101, 102, 103, 5, 200, 201, 202},
          std::string("\x00\x01\xff\x33\x03\x10\x20\x30", 8),
          {false, false, false, false, true, false, false, false}};
}

// Maps a code byte linearly onto 0 down to -20: 0 gives 0, 0x33 = 51 gives about -4 and 0xff gives
// -20.
float Score(uint8_t code) { return -(20.0f / 255.0f) * static_cast<float>(code); }

TEST(DirectMappingTokenExpanderTest, RunsAndLists) {
  const auto expander = MakeDirect(RunTables());
  EXPECT_EQ(expander->GetExpansionType(), proto::FUZZY);
  const struct {
    uint64_t code;
    std::vector<Expansion> expected;
  } cases[] = {
      {10, {{100, 26, 0.0f}}},
      {11, {{101, 26, Score(1)}}},
      {12, {{102, 26, -20.0f}}},
      {13, {{103, 26, Score(0x33)}}},
      {14, {}},  // past the run of 13, which the next key bounds
      {9, {}},
      {20, {{200, 26, Score(0x10)}, {201, 26, Score(0x20)}, {202, 26, Score(0x30)}}},
      {21, {}},  // above the last key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Bits above the low 21 do not take part in the key.
    bool accepted = false;
    EXPECT_EQ(Expand(*expander, Token(c.code | kCategory2 | (uint64_t{1} << 24)), &accepted),
              c.expected);
    // A code without an expansion is still accepted; that it has none shows only in Done being
    // true at once.
    EXPECT_TRUE(accepted);
  }
  uint64_t slot;
  uint32_t count;
  // The lookup stops at the flagged slot 4. UpdatePosition follows it to the list, whose first
  // slot is 5 and whose length, 3, comes from the code of slot 4.
  ASSERT_TRUE(expander->FindByTokenId(20, &slot, &count));
  EXPECT_EQ(slot, 4u);
  expander->UpdatePosition(&slot, &count);
  EXPECT_EQ(slot, 5u);
  EXPECT_EQ(count, 3u);
  // The tables have slots 0 to 7, so 8 is the first position outside.
  EXPECT_FALSE(expander->GetExpansionByPosition(8, nullptr, nullptr));
}

TEST(DirectMappingTokenExpanderTest, KeepUnexpandedToken) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const auto expander = MakeDirect(RunTables(), -1, 9, keep);
    scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(expander->GetIterator());
    // Code 14 has no expansion, so the token is accepted and either yields itself or nothing, as
    // keep decides.
    ASSERT_TRUE(it->Reset(Token(14, 9)));
    EXPECT_EQ(it->Done(), !keep);
    if (keep) {
      TokenValue value;
      float score = 1.0f;
      ASSERT_TRUE(it->Get(&value, &score));
      EXPECT_EQ(value.token_id, 14u);
      EXPECT_EQ(value.encoded_string, "enc");  // the whole token is kept
      EXPECT_EQ(score, 0.0f);
      it->Next();
      EXPECT_TRUE(it->Done());
    }
    // An expanded token takes the expander's language; its encoded string
    // is left as the caller had it.
    ASSERT_TRUE(it->Reset(Token(10, 26)));
    TokenValue value;
    value.encoded_string = "kept";
    ASSERT_TRUE(it->Get(&value, nullptr));
    EXPECT_EQ(value.language_id, 9);
    EXPECT_EQ(value.encoded_string, "kept");
  }
}

// The category and language filter of both expanders.
TEST(TokenExpanderTest, CategoryAndLanguageFilter) {
  // A category of -1 takes tokens of category 3, while 2 refuses them. For languages, 26 matches
  // from either side: an expander of 26 takes a token of 35, and one of 9 takes a token of 26 but
  // not one of 35.
  const struct {
    int category, language;
    uint64_t token_category;
    int token_language;
    bool accepted;
  } cases[] = {
      {2, 9, 2, 9, true},  {2, 9, 3, 9, false},  {-1, 9, 3, 9, true}, {2, 26, 2, 35, true},
      {2, 9, 2, 26, true}, {2, 9, 2, 35, false}, {0, 9, 0, 9, true},
  };
  for (const auto& c : cases) {
    // The shift binds tighter than the or, so the id is 7 with the category above it. The
    // in-memory expander is keyed by this whole id, whereas the direct one below needs only the
    // code 7.
    const TokenExpanderBuilderInterface::Entry entry{7 | c.token_category << 29, {70}, {-1.0f}};
    SCOPED_TRACE(testing::Message() << c.category << " " << c.language << " " << c.token_category
                                    << " " << c.token_language);
    const auto direct =
        MakeDirect({{7}, {0}, {70}, std::string(1, '\0'), {false}}, c.category, c.language);
    const InMemoryTokenExpander in_memory(proto::INITIAL, c.language, c.category, false,
                                          {&entry, 1});
    for (const TokenExpanderInterface* expander :
         {static_cast<const TokenExpanderInterface*>(direct.get()),
          static_cast<const TokenExpanderInterface*>(&in_memory)}) {
      // A fresh iterator for each expander, so that Done after a refusal cannot come from an
      // earlier token.
      scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(expander->GetIterator());
      // A refused token leaves the iterator where it was: here, done.
      EXPECT_EQ(it->Reset(Token(7 | c.token_category << 29, c.token_language)), c.accepted);
      EXPECT_EQ(it->Done(), !c.accepted);
    }
  }
}

TEST(DirectMappingTokenExpanderTest, PersistAndLoad) {
  const auto built = MakeDirect(RunTables(), 3, 9, true);
  const std::string bytes = PersistedBytes(*built);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.size(), built->GetSerializedSizeInBytes());

  // Before a load there are no tables: the type is UNDEFINED, the size 0 and the iterator null, so
  // a caller has to check for null.
  DirectMappingTokenExpander loaded;
  EXPECT_EQ(loaded.GetExpansionType(), proto::UNDEFINED);
  EXPECT_EQ(loaded.GetIterator(), nullptr);
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), 0u);
  EXPECT_FALSE(loaded.GetExpansionByPosition(0, nullptr, nullptr));
  const absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(loaded.GetExpansionType(), proto::FUZZY);
  EXPECT_EQ(loaded.meta_data().SerializeAsString(), built->meta_data().SerializeAsString());
  for (uint64_t code = 8; code < 23; ++code) {
    // The category has to be 3, the one the expander was built with; otherwise both sides would
    // refuse the token and compare as equal empty lists. 3 << 29 still fits an int, while 4 << 29
    // would not.
    EXPECT_EQ(Expand(loaded, Token(code | 3 << 29)), Expand(*built, Token(code | 3 << 29))) << code;
  }
  // Persisting the loaded expander gives the same bytes again, so a load loses nothing that is
  // stored.
  EXPECT_EQ(PersistedBytes(loaded), bytes);
}

// Every cut of the image, and images whose tables disagree, fail with a
// status; the expander keeps what it had.
TEST(DirectMappingTokenExpanderTest, MalformedImagesAreRefused) {
  const auto built = MakeDirect(RunTables());
  const std::string good = PersistedBytes(*built);
  DirectMappingTokenExpander expander;
  // Loads good tables first, so that the checks after each group of failed loads can show they are
  // still in place.
  ASSERT_TRUE(expander.LoadFromMemoryChunk(ChunkOf(good), "").ok());
  // Runs over each strict prefix, from the empty image to one byte short of the whole.
  for (size_t size = 0; size < good.size(); ++size) {
    const absl::StatusOr<uint64_t> used =
        expander.LoadFromMemoryChunk(ChunkOf(good.substr(0, size)), "");
    ASSERT_FALSE(used.ok()) << size;
    EXPECT_THAT(used.status().message(), HasSubstr("[DirectMappingTokenExpander] Failed to load"));
  }
  EXPECT_EQ(Expand(expander, Token(12)), (std::vector<Expansion>{{102, 26, -20.0f}}));

  // T has eight slots, so a start of 8 is the first value out of range.
  DirectTables past_targets = RunTables();
  past_targets.starts[1] = 8;  // a run starting past T
  DirectTables long_list = RunTables();
  long_list.codes[4] = 4;  // the list at slot 5 would need slots 5-8
  DirectTables short_flags = RunTables();
  short_flags.secondary.pop_back();
  DirectTables short_starts = RunTables();
  short_starts.starts.pop_back();
  DirectTables short_scores = RunTables();
  short_scores.codes.pop_back();
  for (const DirectTables& tables :
       {past_targets, long_list, short_flags, short_starts, short_scores}) {
    tools::LogCapture log;
    const auto made = MakeDirect(tables);
    // The constructor cannot return a status, so it reports bad tables with a log line and a null
    // iterator.
    EXPECT_EQ(made->GetIterator(), nullptr);
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                             "[DirectMappingTokenExpander] Inconsistent expansion tables."));
  }
  // An image written by hand with a run start past T.
  std::string bad = good;
  const std::string starts_record = PersistedBytes(FlatVector<32>(std::vector<uint32_t>{0, 3, 4}));
  // The start table is found by searching for its own persisted bytes, which spares the test any
  // knowledge of the offsets in the image.
  const size_t at = good.find(starts_record);
  ASSERT_NE(at, std::string::npos);
  const std::string bad_starts = PersistedBytes(FlatVector<32>(std::vector<uint32_t>{0, 3, 8}));
  // The replacement has to be as long as the original, or the records behind it would move and the
  // load could fail for another reason.
  ASSERT_EQ(bad_starts.size(), starts_record.size());
  bad.replace(at, bad_starts.size(), bad_starts);
  const absl::StatusOr<uint64_t> used = expander.LoadFromMemoryChunk(ChunkOf(bad), "");
  ASSERT_FALSE(used.ok());
  // The exact text shows that the image was read to the end and refused by the table check, not by
  // the "Failed to load" path of a short image.
  EXPECT_EQ(used.status().message(), "[DirectMappingTokenExpander] Inconsistent expansion tables.");
  // Key and start tables of width 0 claiming more keys than 21-bit codes.
  const auto huge = [](uint32_t count) { return chunk_bytes::Le32(count) + chunk_bytes::Le32(0); };
  std::string claims = good;
  const std::string keys_record = PersistedBytes(FlatVector<64>(std::vector<uint64_t>{10, 13, 20}));
  const std::string starts_now = PersistedBytes(FlatVector<32>(std::vector<uint32_t>{0, 3, 4}));
  claims.replace(claims.find(starts_now), starts_now.size(), huge(0x200001));
  claims.replace(claims.find(keys_record), keys_record.size(), huge(0x200001));
  EXPECT_EQ(expander.LoadFromMemoryChunk(ChunkOf(claims), "").status().message(),
            "[DirectMappingTokenExpander] Inconsistent expansion tables.");
  // The last slot flagged as a list of 0x30 slots.
  std::string bad_flags = good;
  // Slot 7 has target 202 and code 0x30 = 48; read as a list it would need slots 202 to 249 of a
  // table with eight.
  bad_flags[bad_flags.size() - 1] = 1;
  EXPECT_FALSE(expander.LoadFromMemoryChunk(ChunkOf(bad_flags), "").ok());
  EXPECT_EQ(Expand(expander, Token(12)), (std::vector<Expansion>{{102, 26, -20.0f}}));
}

TEST(InMemoryTokenExpanderTest, BuildsFromEntries) {
  tools::LogCapture log;
  const std::vector<TokenExpanderBuilderInterface::Entry> entries = {
      {7, {70, 71}, {-0.5f, -1.25f}},
      {5, {52, 51}, {-0.125f, -3.0f}},
      {7, {79}, {-9.0f}},      // a later entry of 7: skipped
      {6, {60, 61}, {-1.0f}},  // unequal numbers: skipped
      {8, {}, {}},             // no expansions at all
      {9, {90}, {-2.0f}},
  };
  // The usable entries are sorted by id, to 5, 7, 8 and 9, while the expansions of each keep their
  // given order: 52 stays before 51.
  const InMemoryTokenExpander expander(proto::INITIAL, 9, -1, true, entries);
  EXPECT_EQ(expander.GetExpansionType(), proto::INITIAL);
  EXPECT_EQ(Expand(expander, Token(5)), (std::vector<Expansion>{{52, 9, -0.125f}, {51, 9, -3.0f}}));
  EXPECT_EQ(Expand(expander, Token(7)), (std::vector<Expansion>{{70, 9, -0.5f}, {71, 9, -1.25f}}));
  EXPECT_EQ(Expand(expander, Token(9)), (std::vector<Expansion>{{90, 9, -2.0f}}));
  // Entry 8 is known and has no expansions, so it yields nothing even though unexpanded tokens are
  // kept. Entry 6 was skipped, so 6 counts as unknown and comes back as itself.
  EXPECT_EQ(Expand(expander, Token(8)), std::vector<Expansion>{});
  // Unknown: itself, with its own language and score 0, encoded string emptied.
  EXPECT_EQ(Expand(expander, Token(6, 26)), (std::vector<Expansion>{{6, 26, 0.0f}}));
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> it(expander.GetIterator());
  // The input carries "enc", which does not come back here; DirectMappingTokenExpander returns the
  // whole token instead.
  ASSERT_TRUE(it->Reset(Token(6)));
  TokenValue value;
  ASSERT_TRUE(it->Get(&value, nullptr));
  EXPECT_EQ(value.encoded_string, "");
  // Counted before no_keep is built from the same entries below, which would go through the same
  // skipped entries again.
  EXPECT_EQ(
      log.Count(google::GLOG_WARNING, "The numbers of TO IDs and conditional scores are not same."),
      1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "A repeated FROM ID is skipped"), 1);

  FlatVector<64> keys;
  FlatVector<32> counts;
  // One count for each key, with 8 holding its place at 0. The expansions of a key start at the
  // sum of the counts before it, so those of 9 start at 2 + 2 + 0 = 4.
  expander.GetFlatVector(&keys, &counts);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_THAT((std::vector<uint64_t>{keys.at(0), keys.at(1), keys.at(2), keys.at(3)}),
              ElementsAre(5, 7, 8, 9));
  EXPECT_THAT((std::vector<uint32_t>{counts.at(0), counts.at(1), counts.at(2), counts.at(3)}),
              ElementsAre(2, 2, 0, 1));

  // A default expander of this class does return an iterator, one that yields nothing.
  const InMemoryTokenExpander empty;
  EXPECT_EQ(Expand(empty, Token(5)), std::vector<Expansion>{});
  const InMemoryTokenExpander no_keep(proto::INITIAL, 9, -1, false, entries);
  EXPECT_EQ(Expand(no_keep, Token(6)), std::vector<Expansion>{});
}

TEST(InMemoryTokenExpanderTest, PersistAndLoadIntoAFreshExpander) {
  const std::vector<TokenExpanderBuilderInterface::Entry> entries = {
      {uint64_t{1} << 40 | 3, {30, 31, 32}, {-0.1f, -0.2f, -0.3f}},
      {1, {10}, {-1.5f}},
      {2, {}, {}},
      {1, {11}, {-7.0f}},  // repeated: must not shift the slots of 3
  };
  // Sorted, the keys are 1, 2 and 2^40 + 3 with counts 1, 0 and 3, so the targets of the last
  // start at slot 1. The target 11 of the repeated entry must not take that slot.
  const InMemoryTokenExpander built(proto::REVERSE_INITIAL, 9, 0, false, entries);
  const std::string bytes = PersistedBytes(built);
  EXPECT_EQ(bytes.size(), built.GetSerializedSizeInBytes());

  InMemoryTokenExpander loaded;
  const absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(loaded.GetExpansionType(), proto::REVERSE_INITIAL);
  // 3 is not a key; it would match 2^40 + 3 if ids were cut to their low bits.
  for (uint64_t id : {uint64_t{1}, uint64_t{2}, uint64_t{1} << 40 | 3, uint64_t{3}}) {
    EXPECT_EQ(Expand(loaded, Token(id)), Expand(built, Token(id))) << id;
  }
  // Makes sure that the comparison above was not between two empty lists.
  EXPECT_EQ(Expand(loaded, Token(uint64_t{1} << 40 | 3)).size(), 3u);
  EXPECT_EQ(PersistedBytes(loaded), bytes);
}

TEST(InMemoryTokenExpanderTest, MalformedImagesAreRefused) {
  const std::vector<TokenExpanderBuilderInterface::Entry> entries = {{1, {10, 11}, {-1.0f, -2.0f}},
                                                                     {4, {40}, {-4.0f}}};
  // The tables hold keys {1, 4}, counts {2, 1} and targets {10, 11, 40}.
  const InMemoryTokenExpander built(proto::FUZZY, 26, -1, false, entries);
  const std::string good = PersistedBytes(built);

  InMemoryTokenExpander expander;
  ASSERT_TRUE(expander.LoadFromMemoryChunk(ChunkOf(good), "").ok());
  // Every cut, down to fewer scores than targets, is an error.
  for (size_t size = 0; size < good.size(); ++size) {
    const absl::StatusOr<uint64_t> used =
        expander.LoadFromMemoryChunk(ChunkOf(good.substr(0, size)), "");
    ASSERT_FALSE(used.ok()) << size;
    EXPECT_THAT(used.status().message(), HasSubstr("[InMemoryTokenExpander]"));
  }
  EXPECT_EQ(Expand(expander, Token(4)), (std::vector<Expansion>{{40, 26, -4.0f}}));

  // Counts that do not cover the targets exactly, or a count table shorter
  // than the key table.
  const std::string counts = PersistedBytes(FlatVector<32>(std::vector<uint32_t>{2, 1}));
  const size_t at = good.find(counts);
  ASSERT_NE(at, std::string::npos);
  // The counts have to add up to the three targets: 2 + 2 and 0 + 4 claim four, and 1 + 1 leaves
  // one over.
  for (const std::vector<uint32_t>& bad_counts :
       {std::vector<uint32_t>{2, 2}, std::vector<uint32_t>{1, 1}, std::vector<uint32_t>{0, 4}}) {
    std::string bad = good;
    bad.replace(at, counts.size(), PersistedBytes(FlatVector<32>(bad_counts)));
    const absl::StatusOr<uint64_t> used = expander.LoadFromMemoryChunk(ChunkOf(bad), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().message(),
              "[InMemoryTokenExpander] Unmatched key, count and target tables.");
  }
  // Keys that do not strictly ascend (as a table of width 0 would claim).
  const std::string keys = PersistedBytes(FlatVector<64>(std::vector<uint64_t>{1, 4}));
  std::string repeated = good;
  repeated.replace(good.find(keys), keys.size(),
                   PersistedBytes(FlatVector<64>(std::vector<uint64_t>{4, 4})));
  EXPECT_EQ(expander.LoadFromMemoryChunk(ChunkOf(repeated), "").status().message(),
            "[InMemoryTokenExpander] Unmatched key, count and target tables.");
  std::string shorter = good;
  // A single count of 3 covers the targets exactly, so the sum alone would not reveal that the
  // second key has no count.
  shorter.replace(at, counts.size(), PersistedBytes(FlatVector<32>(std::vector<uint32_t>{3})));
  EXPECT_FALSE(expander.LoadFromMemoryChunk(ChunkOf(shorter), "").ok());
  EXPECT_EQ(Expand(expander, Token(1)), (std::vector<Expansion>{{10, 26, -1.0f}, {11, 26, -2.0f}}));
}

TEST(TokenExpanderTest, ExpansionTypeNamesAndMetaData) {
  EXPECT_EQ(proto::TokenExpansionType_Name(proto::REVERSE_INITIAL), "REVERSE_INITIAL");
  proto::TokenExpansionType type;
  ASSERT_TRUE(proto::TokenExpansionType_Parse("FUZZY", &type));
  EXPECT_EQ(type, proto::FUZZY);
  // 4 is the highest value defined; a number outside the enum gives an empty name, not an error.
  EXPECT_TRUE(proto::TokenExpansionType_IsValid(4));
  EXPECT_FALSE(proto::TokenExpansionType_IsValid(5));
  EXPECT_EQ(proto::TokenExpansionType_Name(static_cast<proto::TokenExpansionType>(9)), "");

  // Each field takes two bytes, a tag of number * 8 and a one-byte value: 0x08 0x02 is field 1
  // with FUZZY, and 0x18 0x09 is field 3 with language 9. A renumbered field would change these
  // bytes, and loading relies on the stored metadata for the type.
  const InMemoryTokenExpander expander(proto::FUZZY, 9, 2, true, {});
  // Fields in number order: type, category, language, keep.
  EXPECT_EQ(expander.meta_data().SerializeAsString(),
            std::string("\x08\x02\x10\x02\x18\x09\x20\x01", 8));
}

}  // namespace token_expander_test
}  // namespace i18n_input::engine::hmm
