/*
 * Checks how tokens recover their text from an input lattice, and the pools of index runs they
 * rely on. InputFixture builds one small lattice shared by the path matcher and token builder
 * tests. A saved run lists in-edge indexes backwards from an end vertex: ObjectSequenceBuckets
 * stores it, a packed offset and length names it, and a path iterator follows it through the
 * lattice. TokenBuilder gets its iterators from factories, which the fixture and StatePaths
 * supply. The other tests exercise token edges and the pools alone, up to the limits of the packed
 * reference.
 */
#include "i18n/input/engine/hmm/internal/decoder/token.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"

namespace i18n_input::engine::hmm {
namespace token_test {

using lib::lattice::EdgeStub;
using lib::lattice::Range;
using ::testing::ElementsAre;

// Input lattice 0..3:  0 -a-> 1 -b-> 2 -C|c-> 3, plus 0 -ab-> 2 and 1 -bc-> 3.
// At vertex 3, "C" (non-confident) is in-edge 0, "c" 1 and "bc" 2.
class InputFixture : public ::testing::Test {
 protected:
  // The order of these calls fixes the in-edge indexes that the tests spell out. Each Push adds
  // the next vertex, and AddInputEdge appends to a vertex that already exists, so "ab" becomes
  // in-edge 1 of vertex 2, behind "b". Moving a call renumbers the edges and breaks the saved runs
  // below.
  InputFixture() {
    proto::DecoderSetting setting;
    setting.set_max_input_length(64);
    setting.set_input_lattice_max_in_edges(16);
    decoder_.ResetDecoderSetting(setting);
    decoder_.Push({ScoredInput("a", 0)}, kTokenStringInput);
    decoder_.Push({ScoredInput("b", 0)}, kCharacterInput);
    decoder_.AddInputEdge(0, 2, ScoredInput("ab", -1), kCharacterInput, true, nullptr);
    // Indexes follow the order of this list, not the scores: "C" with -1 comes before "c" with 0.
    decoder_.Push({ScoredInput("C", -1), ScoredInput("c", 0)}, kCharacterInput);
    decoder_.AddInputEdge(1, 3, ScoredInput("bc", -1), kCharacterInput, false, nullptr);
  }

  const InputLattice& lattice() const { return decoder_.lattice(); }

 public:
  // The first texts of a path's edges in text order, joined by spaces.
  std::string Texts(const std::vector<EdgeStub>& path) const {
    std::string text;
    // A path starts with the edge at its end vertex, so the edges C, b, a must be walked in
    // reverse to read "a b C".
    for (auto stub = path.rbegin(); stub != path.rend(); ++stub) {
      if (!text.empty()) text += " ";
      text += lattice().in_edge_at(stub->end_vertex, stub->edge_index)->first_text;
    }
    return text;
  }

 protected:
  InputDecoder decoder_;
};

// An arbiter that prunes nothing, so the matcher's own enumeration order shows. Match writes
// nothing through its pointer; Recorder ignores the value that OnPathMatched receives.
class AcceptAll : public LatticeTraverseArbiter<InputEdge, void*> {
 public:
  bool Match(void**) override { return true; }
  bool Push(const InputEdge&) override { return true; }
  void Pop() override {}
  void Reset() override {}
};

// Logs the callbacks in one list, so that a test can check their order as well as the paths.
class Recorder : public LatticePathMatcher<InputLattice, void*>::Delegate {
 public:
  Recorder(const InputFixture* fixture, int stop_after) : fixture_(fixture), stop_(stop_after) {}
  void OnEnumerateStart() override { events.push_back("start"); }
  void OnEnumerateEnd() override { events.push_back("end"); }
  bool OnPathMatched(void*, const std::vector<EdgeStub>& path) override {
    events.push_back(fixture_->Texts(path));
    // Returning false asks the matcher to stop. A stop_after of 2 gives true, then false; -1 only
    // moves further from zero and so never stops these enumerations.
    return --stop_ != 0;
  }
  std::vector<std::string> events;

 private:
  const InputFixture* fixture_;
  int stop_;
};

using LatticePathMatcherTest = InputFixture;

// Each path is reported before it is extended to the left, and need not reach vertex 0. "C" leads
// to "b C", "a b C" and "ab C" before the next in-edge of vertex 3 is tried: four paths each for
// "C" and "c", two for "bc", ten in all.
TEST_F(LatticePathMatcherTest, OffersEveryPathOnceDepthFirst) {
  AcceptAll arbiter;
  Recorder all(this, -1);
  LatticePathMatcher<InputLattice, void*> matcher(&lattice(), &all, &arbiter);
  matcher.Enumerate(3);
  EXPECT_THAT(all.events, ElementsAre("start", "C", "b C", "a b C", "ab C", "c", "b c", "a b c",
                                      "ab c", "bc", "a bc", "end"));

  Recorder two(this, 2);
  LatticePathMatcher<InputLattice, void*> stopping(&lattice(), &two, &arbiter);
  stopping.Enumerate(3);
  // Stopping early still delivers the end event, so a delegate can rely on it for its cleanup.
  EXPECT_THAT(two.events, ElementsAre("start", "C", "b C", "end"));

  // No in-edge: only start and end; no such vertex: nothing at all.
  for (int v : {0, 4, -1}) {
    Recorder none(this, -1);
    LatticePathMatcher<InputLattice, void*> matcher(&lattice(), &none, &arbiter);
    matcher.Enumerate(v);
    EXPECT_EQ(none.events,
              (v == 0 ? std::vector<std::string>{"start", "end"} : std::vector<std::string>{}))
        << v;
  }
}

// The fixture is itself the path factory given to builder_, so the builder resolves token edges
// against the runs that SavedEdge puts in pools_.
class TokenBuilderTest : public InputFixture, public TokenPathIteratorFactory {
 protected:
  LatticePathIterator<InputLattice> GetIterator(const TokenEdge& edge) const override {
    return GetPathIterator(lattice(), pools_, edge.to, edge.input_path());
  }

  // A token edge over the run `indices` saved in the pool of `to`.
  TokenEdge SavedEdge(int from, int to, std::vector<int> indices, uint64_t id) {
    // The offset counts within the pool of `to` alone. In the token edge test, {0, 0, 0} is saved
    // at offset 0 of pool 3 and the following {1, 1} at offset 3.
    const uint32_t offset = pools_.SaveObjects(to, indices.begin(), indices.end());
    TokenValue value;
    value.token_id = id;
    return TokenEdge(value, value, false, -2.0f, -3.0f, offset,
                     static_cast<uint32_t>(indices.size()), static_cast<int16_t>(from),
                     static_cast<int16_t>(to));
  }

  ObjectSequenceBuckets<int16_t> pools_;
  TokenBuilder builder_{&lattice(), this, nullptr, nullptr};
};

TEST_F(TokenBuilderTest, TokenFromRangeTakesTheFirstExactCover) {
  struct Case {
    Range range;
    std::string first_texts;
    std::string second_texts;
    bool confident;
  };
  const Case cases[] = {
      // Four paths cover [0, 3]; the first found goes through in-edge 0
      // everywhere, and "C" is not confident.
      {{0, 3}, "abC", "abc", false},
      {{1, 3}, "bC", "bc", false},
      {{0, 2}, "ab", "ab", true},
      // An empty range has no cover: no units, still confident.
      {{2, 2}, "", "", true},
  };
  for (const Case& c : cases) {
    // The path runs through "a", "b" and "C" for {0, 3}. GetString(true) returns "abc" there, so
    // the two texts of a unit can differ.
    const Token token(builder_, c.range);
    EXPECT_EQ(token.range, c.range);
    EXPECT_FALSE(token.from_token_edge);
    EXPECT_EQ(token.GetString(false), c.first_texts) << c.range.start << "," << c.range.end;
    EXPECT_EQ(token.GetString(true), c.second_texts);
    EXPECT_EQ(token.confident, c.confident);
    // A range names no dictionary entry, so the token keeps a default value.
    EXPECT_EQ(token.value, TokenValue());
  }
  EXPECT_EQ(Token(builder_, Range{0, 3}).input_units.size(), 3u);
  EXPECT_EQ(Token().GetInputType(), kCharacterInput);
}

TEST_F(TokenBuilderTest, TokenFromTokenEdgeReadsItsInputPath) {
  // "a b C" backwards from 3: C is in-edge 0 of 3, b in-edge 0 of 2, a 0 of 1.
  const TokenEdge edge = SavedEdge(0, 3, {0, 0, 0}, 0x20000005);
  const Token token(builder_, edge);
  EXPECT_TRUE(token.from_token_edge);
  EXPECT_FALSE(token.selected);
  EXPECT_EQ(token.range, (Range{0, 3}));
  ASSERT_EQ(token.input_units.size(), 3u);
  EXPECT_EQ(token.GetString(false), "abC");
  EXPECT_EQ(token.GetInputType(), kTokenStringInput);  // the type of "a"
  EXPECT_EQ(token.value.token_id, 0x20000005u);
  EXPECT_FALSE(token.confident);

  // "ab c": c is in-edge 1 of 3, ab in-edge 1 of 2.
  EXPECT_EQ(Token(builder_, SavedEdge(0, 3, {1, 1}, 7)).GetString(false), "abc");

  // A reference that names no run, or a run with an index past the in-edges,
  // gives no units rather than a read outside the pool or the lattice.
  TokenEdge dangling = edge;
  // Offset 1000 is far past the few objects in pool 3, and the 9 below is past the three in-edges
  // of vertex 3.
  dangling.input_path_offset = 1000;
  EXPECT_TRUE(Token(builder_, dangling).input_units.empty());
  EXPECT_TRUE(Token(builder_, SavedEdge(2, 3, {9}, 7)).input_units.empty());
}

// The decoding state is only passed through to the path factory.
class StatePaths : public StatePathIteratorFactory {
 public:
  // Fixes one end vertex and one packed run at construction; each iterator follows that same path
  // through the token lattice.
  StatePaths(const TokenLattice* lattice, const ObjectSequenceBuckets<int16_t>* pools, int vertex,
             uint32_t run)
      : lattice_(lattice), pools_(pools), vertex_(vertex), run_(run) {}
  LatticePathIterator<TokenLattice> GetIterator(const DecodingState&) const override {
    return GetPathIterator(*lattice_, *pools_, vertex_, run_);
  }

 private:
  const TokenLattice* lattice_;
  const ObjectSequenceBuckets<int16_t>* pools_;
  int vertex_;
  uint32_t run_;
};

TEST_F(TokenBuilderTest, TokensFromDecodingStateComeInTextOrder) {
  TokenLattice tokens;
  tokens.set_in_edge_limit(8);
  // Two levels of runs are in play. The {1} here picks "ab" among the input edges into vertex 2,
  // while `run` below picks token edges.
  TokenEdge ab = SavedEdge(0, 2, {1}, 1);
  ab.value.prefix_matched = true;
  tokens.AddEdge(ab);
  tokens.AddEdge(SavedEdge(2, 3, {1}, 2));  // "c"
  ObjectSequenceBuckets<int16_t> state_pools;
  // Read backwards from vertex 3: in-edge 0 there is the "c" token, which starts at 2, and in-edge
  // 0 of vertex 2 is the "ab" token.
  const std::vector<int> run = {0, 0};
  const uint32_t offset = state_pools.SaveObjects(3, run.begin(), run.end());
  StatePaths paths(&tokens, &state_pools, 3, object_sequence::PackRun(offset, 2));
  const TokenBuilder builder(&lattice(), this, &paths, nullptr);

  alignas(8) const char state_bytes[8] = {};
  const DecodingState& state = *reinterpret_cast<const DecodingState*>(state_bytes);
  // The vector starts with one token to show that the builder appends: the two new tokens land at
  // 1 and 2.
  std::vector<Token> out(1);
  builder.GetTokensFromDecodingState(state, &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].value.token_id, 1u);
  EXPECT_EQ(out[1].GetString(false), "ab");
  EXPECT_EQ(out[2].value.token_id, 2u);
  EXPECT_EQ(out[2].GetString(false), "c");

  // The last token ("c") starts at 2 and is not prefix-matched.
  EXPECT_TRUE(builder.ContainsSingleNonPrefixMatchedToken(2, state));
  // The same last token fails for start 0, because it begins at 2.
  EXPECT_FALSE(builder.ContainsSingleNonPrefixMatchedToken(0, state));
  // A state ending with "ab", which is prefix-matched.
  const uint32_t ab_offset = state_pools.SaveObjects(2, run.begin(), run.begin() + 1);
  StatePaths ab_paths(&tokens, &state_pools, 2, object_sequence::PackRun(ab_offset, 1));
  const TokenBuilder ab_builder(&lattice(), this, &ab_paths, nullptr);
  EXPECT_FALSE(ab_builder.ContainsSingleNonPrefixMatchedToken(0, state));
}

TEST(TokenEdgeTest, DebugStringAndOrder) {
  TokenValue value;
  value.token_id = 0x20000005;  // category 1
  // 536870917 is 0x20000005, whose top three bits are 1, in line with the printed category. The
  // printed score is -1.50, the second of the two passed.
  TokenEdge edge(value, value, true, -1.0f, -1.5f, 0, 1, 0, 1);
  EXPECT_EQ(edge.DebugString(),
            "id:536870917 oid:536870917 rs:   -1.50 confident:T expanded:F category:1 "
            "language:26 joinable:T ");

  TokenValue unknown;
  unknown.token_id = token_utils::MakeUnknownTokenId(U'x');
  unknown.language_id = 3;
  // The two values differ here, and the string shows both ids and expanded:T. 4093640824 is
  // 0xF4000078: the low byte is 'x' and the top three bits are 7.
  const TokenEdge expanded(unknown, value, false, -1.0f, 2.0f, 0, 1, 0, 1);
  EXPECT_EQ(expanded.DebugString(),
            "id:4093640824 oid:536870917 rs:    2.00 confident:F expanded:T category:7 "
            "language:3 joinable:F ");

  const RankingScoreFirstComparator before;
  EXPECT_TRUE(before(expanded, edge));  // higher ranking score
  TokenEdge same_rank = edge;
  same_rank.score = 0;
  EXPECT_TRUE(before(same_rank, edge));  // then higher score
  // An edge must not come before itself, as the strict weak ordering of the standard sort
  // requires.
  EXPECT_FALSE(before(edge, edge));

  // A cost of 300 would not fit in 8 bits. The packed path has the length 255 in its top 8 bits
  // and the offset 0xABCDEF in the lower 24.
  const TokenEdge correction(value, value, false, true, 300, 0, 0, 0xABCDEF, 255, 0, 1);
  EXPECT_EQ(correction.correction_cost, 300u);
  EXPECT_TRUE(correction.is_correction);
  EXPECT_EQ(correction.input_path(), 0xFFABCDEFu);
}

TEST(ObjectSequenceBucketsTest, SavesRunsPerVertexAndRefusesUnreferenceableOnes) {
  ObjectSequenceBuckets<int16_t> pools;
  const std::vector<int> run = {1, 2, 70000};  // 70000 narrows to 16 bits
  EXPECT_EQ(pools.SaveObjects(3, run.begin(), run.end()), 0u);
  // Saving to pool 3 creates the pools below it too, so the count is the highest index plus one.
  EXPECT_EQ(pools.size(), 4u);
  EXPECT_EQ(pools.SaveObjects(3, run.begin(), run.begin() + 2), 3u);
  EXPECT_EQ(pools.SaveObjects(1, run.begin(), run.end()), 0u);
  const int16_t* begin = nullptr;
  const int16_t* end = nullptr;
  ASSERT_TRUE(pools.GetRun(3, object_sequence::PackRun(3, 2), &begin, &end));
  EXPECT_EQ(std::vector<int16_t>(begin, end), (std::vector<int16_t>{1, 2}));
  ASSERT_TRUE(pools.GetRun(3, object_sequence::PackRun(0, 3), &begin, &end));
  // 70000 - 65536 = 4464 is what the 16-bit object holds.
  EXPECT_EQ(begin[2], static_cast<int16_t>(70000));

  struct Read {
    int vertex;
    uint32_t offset;
    uint32_t length;
  };
  // Pool 3 holds five objects: 4 + 2 runs past them, and 5 is already the end. A zero length, an
  // index without a pool and the empty pool 2 are refused as well.
  for (const Read& r : {Read{3, 4, 2}, Read{3, 5, 1}, Read{3, 0, 0}, Read{9, 0, 1}, Read{-1, 0, 1},
                        Read{2, 0, 1}}) {
    EXPECT_FALSE(pools.GetRun(r.vertex, object_sequence::PackRun(r.offset, r.length), &begin, &end))
        << r.vertex << " " << r.offset << " " << r.length;
  }

  // The length field has 8 bits, so 255 is the longest run that can be referenced and 256 is
  // refused.
  const std::vector<int> too_long(256, 0);
  EXPECT_EQ(pools.SaveObjects(2, too_long.begin(), too_long.end()),
            object_sequence::kInvalidOffset);
  EXPECT_EQ(pools.SaveObjects(2, too_long.begin(), too_long.begin()),
            object_sequence::kInvalidOffset);
  EXPECT_EQ(pools.SaveObjects(-1, run.begin(), run.end()), object_sequence::kInvalidOffset);
  // Offset 0 also shows that the refused saves left nothing behind in pool 2.
  EXPECT_EQ(pools.SaveObjects(2, too_long.begin(), too_long.begin() + 255), 0u);

  pools.Truncate(2);
  EXPECT_EQ(pools.size(), 2u);
  EXPECT_FALSE(pools.GetRun(3, object_sequence::PackRun(0, 1), &begin, &end));
  EXPECT_TRUE(pools.GetRun(1, object_sequence::PackRun(0, 3), &begin, &end));
}

TEST(ObjectSequenceBucketsTest, APoolStopsAtTwoToTheTwentyFour) {
  ObjectSequenceBuckets<int16_t> pools;
  const std::vector<int> run(256 - 1, 0);
  // 2^24 is 16777216, and 65793 * 255 = 16777215, so the full runs leave room for exactly one
  // object.
  const uint32_t full_runs = object_sequence::kMaxPoolSize / 255;  // 65793 runs
  for (uint32_t i = 0; i < full_runs; ++i) pools.SaveObjects(0, run.begin(), run.end());
  const uint32_t used = full_runs * 255;
  const uint32_t room = object_sequence::kMaxPoolSize - used;  // 1
  EXPECT_EQ(pools.SaveObjects(0, run.begin(), run.begin() + room + 1),
            object_sequence::kInvalidOffset);
  // The refused run of two took no space, so a run of one still fits, at the last offset that 24
  // bits can hold.
  EXPECT_EQ(pools.SaveObjects(0, run.begin(), run.begin() + room), used);
  EXPECT_EQ(pools.pool(0).size(), object_sequence::kMaxPoolSize);
  EXPECT_EQ(pools.SaveObjects(0, run.begin(), run.begin() + 1), object_sequence::kInvalidOffset);
}

// The run under `packed` in pool `index`, or {-1} when there is none.
std::vector<int16_t> RunAt(const ObjectSequenceBuckets<int16_t>& buckets, int index,
                           uint32_t packed) {
  const int16_t* begin = nullptr;
  const int16_t* end = nullptr;
  // The tests that use this save no negative objects, so {-1} cannot be mistaken for a stored run.
  if (!buckets.GetRun(index, packed, &begin, &end)) return {-1};
  return std::vector<int16_t>(begin, end);
}

// Pools dropped by a truncation keep their storage for the next text: what
// was stored in them before must never show through, whether the next text
// is shorter or longer, and the pools below the cut keep their runs.
TEST(ObjectSequenceBucketsTest, TruncatedPoolsStartAgainEmpty) {
  ObjectSequenceBuckets<int16_t> buckets;
  const std::vector<int16_t> two = {1, 0}, three = {2, 1, 0}, one = {4};
  ASSERT_EQ(buckets.SaveObjects(1, one.begin(), one.end()), 0u);
  ASSERT_EQ(buckets.SaveObjects(3, three.begin(), three.end()), 0u);
  ASSERT_EQ(buckets.SaveObjects(3, two.begin(), two.end()), 3u);
  ASSERT_EQ(buckets.SaveObjects(5, one.begin(), one.end()), 0u);
  EXPECT_EQ(buckets.size(), 6u);

  // Keeps pools 0 and 1; the runs of pools 3 and 5 can no longer be read.
  buckets.Truncate(2);
  EXPECT_EQ(buckets.size(), 2u);
  EXPECT_EQ(RunAt(buckets, 1, object_sequence::PackRun(0, 1)), one);
  for (const int index : {2, 3, 5}) {
    EXPECT_EQ(RunAt(buckets, index, object_sequence::PackRun(0, 1)), std::vector<int16_t>{-1}) << index;
  }
  // Shorter than before: the old runs of pool 3 are gone.
  ASSERT_EQ(buckets.SaveObjects(3, two.begin(), two.end()), 0u);
  EXPECT_EQ(buckets.size(), 4u);
  EXPECT_EQ(RunAt(buckets, 3, object_sequence::PackRun(0, 2)), two);
  // Offset 2 held an object before the cut. The pool now has two objects, so the read must fail
  // and not return the old one.
  EXPECT_EQ(RunAt(buckets, 3, object_sequence::PackRun(2, 1)), std::vector<int16_t>{-1});
  EXPECT_EQ(RunAt(buckets, 2, object_sequence::PackRun(0, 1)), std::vector<int16_t>{-1});
  // Longer than before: pool 5 starts empty, pool 7 is new.
  ASSERT_EQ(buckets.SaveObjects(7, three.begin(), three.end()), 0u);
  // Saving to pool 7 brings back pools 4 to 6 as empty ones, including pool 5, which held {4}
  // before.
  EXPECT_EQ(buckets.size(), 8u);
  EXPECT_EQ(buckets.pool(5).size(), 0u);
  EXPECT_EQ(buckets.pool(7).size(), 3u);
  EXPECT_EQ(RunAt(buckets, 5, object_sequence::PackRun(0, 1)), std::vector<int16_t>{-1});
  EXPECT_EQ(RunAt(buckets, 7, object_sequence::PackRun(0, 3)), three);

  // A cut at or beyond the pools, or below zero, changes nothing.
  for (const int n : {8, 9, -1}) {
    buckets.Truncate(n);
    EXPECT_EQ(buckets.size(), 8u) << n;
  }
  buckets.Truncate(0);
  EXPECT_EQ(buckets.size(), 0u);
  EXPECT_EQ(RunAt(buckets, 1, object_sequence::PackRun(0, 1)), std::vector<int16_t>{-1});
  EXPECT_EQ(buckets.SaveObjects(-1, one.begin(), one.end()), object_sequence::kInvalidOffset);
  // A refused save must not create pools either.
  EXPECT_EQ(buckets.size(), 0u);
}

}  // namespace token_test
}  // namespace i18n_input::engine::hmm
