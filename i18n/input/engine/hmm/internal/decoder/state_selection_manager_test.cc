/*
 * Tests selection on one fixed state lattice with vertices 0 to 4, where several chains of states
 * can spell the same text. The fixture adds all states before a test selects one, because the
 * selection stores pointers into that lattice. Tests name states through S, select them or a
 * range, and compare names, ranges and words read back. The last test puts a StateCompatibleFilter
 * over the selection to check how candidates are matched against it and when its cached text goes
 * stale.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"

namespace i18n_input::engine::hmm {
namespace {

// Words by state id.
class WordProducer : public StateInfoProviderInterface {
 public:
  bool GetWord(const DecodingState& state, std::string* word) const override {
    const auto found = words.find(state.state_id);
    // An id with no entry reports that there is no word, which is different from an entry holding
    // an empty word, as state e has.
    if (found == words.end()) return false;
    *word = found->second;
    return true;
  }
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState&) const override { return -1; }
  int GetCandidateType(const DecodingState&) const override {
    return proto::CandidateStatus::STATE;
  }
  // Keyed by state id, not by word, so that two states such as ab and ab3 can both spell "ab".
  std::map<uint64_t, std::string> words;
};

// Vertices 0 to 4. States, by name (= word unless noted):
//   a [0,1]  b [1,2]  ab [0,2]  xy [0,2]  c [2,3]  d [3,4]  cd [2,4]
//   abcd [0,4]  ab3 [0,3] (word "ab")  e [1,2] (empty word)
class StateSelectionTest : public ::testing::Test {
 protected:
  StateSelectionTest() : selection_(states_) {
    // Set before the states are added so that all four states ending at vertex 2 are kept.
    states_.set_in_edge_limit(-1);
    const struct {
      const char* name;
      const char* word;
      int start, end;
    } rows[] = {
        {"a", "a", 0, 1},    {"b", "b", 1, 2},       {"ab", "ab", 0, 2}, {"xy", "xy", 0, 2},
        {"e", "", 1, 2},     {"c", "c", 2, 3},       {"ab3", "ab", 0, 3}, {"cd", "cd", 2, 4},
        {"d", "d", 3, 4},    {"abcd", "abcd", 0, 4},
    };
    // Ids are incremented before use, so they run from 1 and 0 belongs to no state.
    uint64_t id = 0;
    for (const auto& row : rows) {
      DecodingState state;
      state.state_id = ++id;
      state.producer = &producer_;
      state.start = static_cast<int16_t>(row.start);
      state.end = static_cast<int16_t>(row.end);
      producer_.words[id] = row.word;
      ids_[row.name] = id;
      states_.AddEdge(state);
    }
    // Eight is more than the four states that end at the fullest vertex, so nothing is dropped
    // unless a test lowers the limit.
    selection_.ResetMaxInEdgeNum(8);
  }

  // The lattice's state of that name (valid once every state is added).
  const DecodingState* S(const std::string& name) const {
    // An unknown name throws here, while a known name whose state is not in the lattice gives null
    // below.
    const uint64_t id = ids_.at(name);
    for (int v = 0; v <= states_.last_vertex(); ++v) {
      for (int i = 0; i < states_.in_edge_count(v); ++i) {
        if (states_.in_edge_at(v, i)->state_id == id) return states_.in_edge_at(v, i);
      }
    }
    return nullptr;
  }

  // Names of the selected states, by end vertex then kept order.
  std::vector<std::string> Selected() const {
    std::vector<std::string> names;
    const auto& lattice = selection_.selection_lattice();
    // An empty selection reports 0 as its last vertex; the loop then visits vertex 0 alone, finds
    // no in-edges and returns no names.
    for (int v = 0; v <= lattice.last_vertex(); ++v) {
      for (int i = 0; i < lattice.in_edge_count(v); ++i) {
        // Looks the name up by id. Ids are unique, so each selected state adds one name.
        for (const auto& [name, id] : ids_) {
          if (lattice.in_edge_at(v, i)->state->state_id == id) names.push_back(name);
        }
      }
    }
    return names;
  }

  WordProducer producer_;
  std::map<std::string, uint64_t> ids_;
  StateLattice states_;
  // Declared after the state lattice it refers to, so the lattice exists first and is destroyed
  // later.
  StateSelectionManager selection_;
};

TEST_F(StateSelectionTest, RangeCompatibility) {
  EXPECT_EQ(selection_.GetSelectedRange(), (lib::lattice::Range{0, 0}));
  const struct {
    lib::lattice::Range range;
    bool compatible;
  } cases[] = {
      {{0, 2}, true}, {{0, 4}, true}, {{0, 0}, true},
      {{1, 2}, false},  // the selection does not reach 1
      {{0, 5}, false},  // beyond the state lattice
      {{2, 1}, false}, {{-1, 2}, false}, {{0, 65536 + 4}, false},
  };
  // The range ending at 65536 + 4 would become (0, 4) if its end were cut to 16 bits, and (0, 4)
  // is compatible; it has to be refused.
  for (const auto& c : cases) {
    EXPECT_EQ(selection_.IsRangeCompatible(c.range), c.compatible)
        << c.range.start << "," << c.range.end;
  }
  int next = 0;
  // The three calls below are refused for the same reason, an empty selection not reaching vertex
  // 1, and must leave it empty.
  EXPECT_FALSE(selection_.SelectRange({1, 2}, &next));
  EXPECT_FALSE(selection_.Select(*S("b"), &next));
  EXPECT_FALSE(selection_.UnselectRange({1, 2}, &next));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(StateSelectionTest, SelectingTruncatesAfterTheStart) {
  int next = 0;
  ASSERT_TRUE(selection_.Select(*S("ab"), &next));
  EXPECT_EQ(next, 2);
  // Both paths start at 2, where ab ended. Their first states end at 4 and 3, so next is 3.
  ASSERT_TRUE(selection_.Select({{S("cd")}, {S("c"), S("d")}}, &next));
  EXPECT_EQ(next, 3);
  EXPECT_EQ(selection_.GetSelectedRange(), (lib::lattice::Range{0, 4}));
  EXPECT_TRUE(selection_.IsStateSelected(*S("cd")));
  EXPECT_FALSE(selection_.IsStateSelected(*S("b")));

  // Selecting a, over [0,1], cuts everything after vertex 0, so ab goes as well as the states that
  // followed it.
  ASSERT_TRUE(selection_.Select(*S("a"), &next));
  EXPECT_EQ(selection_.GetSelectedRange(), (lib::lattice::Range{0, 1}));
  EXPECT_FALSE(selection_.IsStateSelected(*S("cd")));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"a"}));

  // Unselecting needs the range to end at the last selected vertex.
  EXPECT_FALSE(selection_.UnselectRange({0, 2}, &next));
  // The range now ends at the last selected vertex, 1. Next is the start plus one, which is 1.
  ASSERT_TRUE(selection_.UnselectRange({0, 1}, &next));
  EXPECT_EQ(next, 1);
  EXPECT_EQ(selection_.GetSelectedRange(), (lib::lattice::Range{0, 0}));
}

TEST_F(StateSelectionTest, SelectRangeTextSelectsEveryChainThatSpellsTheText) {
  const struct {
    const char* text;
    bool selected;
    std::vector<std::string> states;
  } cases[] = {
      // a b cd, a b c d, ab cd, ab c d, abcd; not xy, not ab3 (ab + d).
      {"abcd", true, {"a", "ab", "b", "c", "abcd", "cd", "d"}},
      // The empty word matches anywhere: a "" cd, a "" c d.
      {"acd", true, {"a", "e", "c", "cd", "d"}},
      {"xyc", false, {}},  // reaches vertex 3 only
      {"abxd", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int next = -1;
    // No reset is needed between cases, since each call first cuts the selection back to its
    // start, vertex 0.
    EXPECT_EQ(selection_.SelectRangeText({0, 4}, c.text, &next), c.selected);
    std::vector<std::string> selected = Selected();
    std::sort(selected.begin(), selected.end());
    std::vector<std::string> expected = c.states;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);
    if (c.selected) {
      // Both texts that match use a, which ends at vertex 1, so that is the first vertex with a
      // selected state.
      EXPECT_EQ(next, 1);
    } else {
      // A failed match must leave no partial chain: for "abxd", d matches the end of the text but
      // nothing before it spells "x".
      EXPECT_EQ(selection_.GetSelectedRange(), (lib::lattice::Range{0, 0}));
    }
  }
}

TEST_F(StateSelectionTest, SelectedPathsAndStates) {
  ASSERT_TRUE(selection_.SelectRangeText({0, 4}, "abcd", nullptr));
  // Starts with an unrelated state in the path to show that existing content is kept.
  DecodingStatePath path = {S("xy")};
  ASSERT_TRUE(selection_.GetSelectedStatePath({0, 4}, &path));
  std::string spelled;
  // Stops before the last element, the state placed there beforehand. The words are joined because
  // any of the selected chains is a valid answer, and all of them spell "abcd".
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    std::string word;
    ASSERT_TRUE(path[i]->GetWord(&word));
    spelled += word;
  }
  EXPECT_EQ(spelled, "abcd");
  EXPECT_EQ(path.back(), S("xy"));  // inserted in front of what was there
  path.clear();
  ASSERT_TRUE(selection_.GetSelectedStatePath({2, 4}, &path));
  EXPECT_EQ(path.front()->start, 2);
  // An empty range has no chain, so it fails even at a selected vertex.
  EXPECT_FALSE(selection_.GetSelectedStatePath({3, 3}, &path));

  std::vector<const DecodingState*> at_two;
  ASSERT_TRUE(selection_.GetSelectedDecodingStates(2, &at_two));
  EXPECT_EQ(at_two.size(), 2u);  // b and ab
  // Vertex 0 has no states ending at it.
  EXPECT_FALSE(selection_.GetSelectedDecodingStates(0, &at_two));
}

TEST_F(StateSelectionTest, AFullVertexKeepsTheLatestStarts) {
  // Lowering the limit to 1 makes the four states ending at vertex 2 compete for one place.
  selection_.ResetMaxInEdgeNum(1);
  int next = 0;
  ASSERT_TRUE(selection_.SelectRange({0, 2}, &next));
  EXPECT_EQ(next, 1);
  std::vector<const DecodingState*> at_two;
  ASSERT_TRUE(selection_.GetSelectedDecodingStates(2, &at_two));
  ASSERT_EQ(at_two.size(), 1u);
  // Both b and e start at 1, so the test fixes only the start and not which of the two stays.
  EXPECT_EQ(at_two[0]->start, 1);
}

TEST_F(StateSelectionTest, CompatibleFilterFollowsTheSelection) {
  ASSERT_TRUE(selection_.Select(*S("ab"), nullptr));
  StateCompatibleFilter filter(&selection_);
  // The selection covers (0, 2) with "ab". For abcd the selected text is a prefix of its word,
  // which leaves "cd", but it fails the stricter check because it does not fit the selection as a
  // whole word.
  const struct {
    const char* state;
    bool compatible;
    bool whole_word;
    std::string rest;
  } cases[] = {
      {"cd", true, true, "cd"},  // starts at the selection's end
      {"ab", true, true, ""},
      {"xy", false, false, ""},
      {"abcd", true, false, "cd"},
      {"ab3", false, false, ""},  // same text but ends beyond the selection
      {"b", false, false, ""},    // the selection does not reach 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(filter.IsStateCompatible(*S(c.state)), c.compatible);
    EXPECT_EQ(filter.IsStateCompatible(*S(c.state), true), c.whole_word);
    EXPECT_EQ(filter.GetStateCompatibleString(*S(c.state)), c.rest);
  }
  // With overlaps ignored, xy is no longer compared with the selected "ab" and its entire word
  // comes back.
  filter.SetIgnoreOverlappedRangeString(true);
  EXPECT_TRUE(filter.IsStateCompatible(*S("xy")));
  EXPECT_EQ(filter.GetStateCompatibleString(*S("xy")), "xy");
  // Without a selection manager even cd is not compatible.
  EXPECT_FALSE(StateCompatibleFilter(nullptr).IsStateCompatible(*S("cd")));

  // Ranges with one start share the cached words until Reset.
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange({0, 2}), "ab");
  // The filter is not told that the selection changed, so it goes on returning the cached "ab" for
  // start 0.
  ASSERT_TRUE(selection_.Select(*S("xy"), nullptr));
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange({0, 2}), "ab");
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange({0, 1}), "ab");
  // Needed after a change of selection: only then is the text read again, giving "xy".
  filter.Reset();
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange({0, 2}), "xy");
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange({2, 2}), "");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
