#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace {

// A chain of one token edge a vertex, 0-1-2-...; `confident[i]` marks the
// edge into vertex i + 1.
class ArbiterTest : public ::testing::Test {
 protected:
  void Build(const std::vector<bool>& confident) {
    lattice_.set_in_edge_limit(4);
    for (size_t i = 0; i < confident.size(); ++i) {
      TokenValue value;
      value.token_id = 'a' + i;
      ASSERT_TRUE(lattice_.AddEdge(TokenEdge(value, value, confident[i], 0, 0, 0, 1,
                                             static_cast<int16_t>(i),
                                             static_cast<int16_t>(i + 1))));
    }
  }

  static BFSIteratorInput Input(int end, absl::string_view key = "a") {
    BFSIteratorInput input;
    input.start = end - 1;
    input.end = end;
    input.key = key;
    return input;
  }

  // The tag of the path over the first `n` edges.
  static uint32_t WalkTag(BFSPathArbiterInterface& arbiter, int n) {
    uint32_t tag = 0;
    for (int v = 1; v <= n; ++v) tag = arbiter.GetNewTag(tag, Input(v));
    return tag;
  }

  TokenLattice lattice_;
};

TEST_F(ArbiterTest, RatioCountsConfidentTokensAndGatesPrefixMatch) {
  struct Case {
    std::vector<bool> confident;
    float ratio;
    uint32_t tag;
    bool fires;
  };
  const Case cases[] = {
      {{true, true, true, false}, 0.5f, 0x0304, true},
      {{true, false, true, false}, 0.5f, 0x0204, false},
      {{false, false, false, false}, 0.0f, 0x0004, false},
      {{false, false, false, true}, 0.0f, 0x0104, true},
      {{true, true}, 1.0f, 0x0202, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << " tag " << c.tag);
    lattice_.ResetFrom(0);
    Build(c.confident);
    NormalDecodingPathArbiter arbiter(c.ratio, lattice_);
    const uint32_t tag = WalkTag(arbiter, static_cast<int>(c.confident.size()));
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(arbiter.ShouldTriggerPrefixMatch(0, tag), c.fires);
    EXPECT_TRUE(arbiter.ShouldAppendInput(tag, Input(1)));
  }
}

TEST_F(ArbiterTest, CountsStopAt255WithoutTouchingThePinyinState) {
  Build({true});
  NormalDecodingPathArbiter arbiter(0.5f, lattice_);
  const uint32_t full = 0x00ABFFFF;
  EXPECT_EQ(arbiter.GetNewTag(full, Input(1)), full);
  EXPECT_EQ(arbiter.GetNewTag(0x00AB00FF, Input(1)), 0x00AB01FFu);
  // An input naming no lattice edge counts as a token that is not confident.
  EXPECT_EQ(arbiter.GetNewTag(0, Input(9)), 0x0001u);
}

TEST_F(ArbiterTest, LazyArbiterFiresOnlyAtTheLastVertexLessTheLag) {
  Build({true, true, true});  // last vertex 3
  struct Case {
    int lag;
    int vertex;
    bool fires;
  };
  for (const Case& c : std::vector<Case>{{0, 3, true}, {0, 2, false}, {1, 2, true}, {1, 3, false}}) {
    SCOPED_TRACE(::testing::Message() << "lag " << c.lag << " vertex " << c.vertex);
    LazyDecodingPathArbiter arbiter(c.lag, 0.5f, lattice_);
    const uint32_t tag = WalkTag(arbiter, c.vertex);
    EXPECT_EQ(arbiter.ShouldTriggerPrefixMatch(c.vertex, tag), c.fires);
  }
  // Not confident enough at the right vertex.
  LazyDecodingPathArbiter arbiter(0, 1.0f, lattice_);
  EXPECT_FALSE(arbiter.ShouldTriggerPrefixMatch(3, WalkTag(arbiter, 3)));
  // An empty lattice: the last vertex is 0.
  TokenLattice empty;
  LazyDecodingPathArbiter on_empty(0, 0.0f, empty);
  EXPECT_TRUE(on_empty.ShouldTriggerPrefixMatch(0, 0x0101));
}

// Feeds the inputs in order ('i' an initial, 'f' a full syllable) and
// answers how many were accepted before the first refusal.
int AcceptedPinyinInputs(PinyinInitialPathArbiter& arbiter, const std::string& kinds) {
  const std::string initial("b\xFF", 2);
  uint32_t tag = 0;
  int accepted = 0;
  for (char kind : kinds) {
    BFSIteratorInput input;
    input.key = kind == 'i' ? absl::string_view(initial) : absl::string_view("ba");
    if (!arbiter.ShouldAppendInput(tag, input)) break;
    tag = arbiter.GetNewTag(tag, input);
    ++accepted;
  }
  return accepted;
}

TEST(PinyinInitialPathArbiterTest, APathSwitchesOnceBetweenInitialsAndSyllables) {
  struct Case {
    std::string kinds;
    int accepted;
  };
  const Case cases[] = {
      {"ifi", 2}, {"fii", 3}, {"iiff", 4}, {"ffii", 4}, {"fif", 2}, {"iifi", 3}, {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    PinyinInitialPathArbiter arbiter(nullptr);
    EXPECT_EQ(AcceptedPinyinInputs(arbiter, c.kinds), c.accepted);
    EXPECT_TRUE(arbiter.ShouldTriggerPrefixMatch(0, 0));
  }
}

// Refuses inputs whose key is "no"; fires never; counts in the low bits.
class FakeInner : public BFSPathArbiterInterface {
 public:
  bool ShouldAppendInput(uint32_t, const BFSIteratorInput& input) override {
    return input.key != "no";
  }
  bool ShouldTriggerPrefixMatch(int32_t, uint32_t) override { return false; }
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput&) override { return tag + 1; }
};

TEST(PinyinInitialPathArbiterTest, AsksItsInnerArbiterAfterThePinyinRule) {
  PinyinInitialPathArbiter arbiter(std::make_unique<FakeInner>());
  BFSIteratorInput yes;
  yes.key = "ba";
  BFSIteratorInput no;
  no.key = "no";
  EXPECT_TRUE(arbiter.ShouldAppendInput(0, yes));
  EXPECT_FALSE(arbiter.ShouldAppendInput(0, no));
  EXPECT_FALSE(arbiter.ShouldTriggerPrefixMatch(0, 0));
  // The inner tag, with the Pinyin state (2: full syllables) in bits 16-23.
  EXPECT_EQ(arbiter.GetNewTag(0x41, yes), 0x20042u);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
