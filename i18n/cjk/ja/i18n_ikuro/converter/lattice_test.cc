/*
 * Exercises the word lattice through its public calls: nodes come from the lattice's own pool, are
 * linked by Insert, and are then read back as lists of keys per offset. Two helpers walk the begin
 * and end lists, so a test can check both the membership and the order of a list in one line. The
 * tests cover placement, pool numbering, changes to the text, cost resets and the debug output.
 * Display state for the debug output outlives a lattice, so the test that sets it also clears it.
 */
#include "i18n/cjk/ja/i18n_ikuro/converter/lattice.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_ikuro {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Takes a node from the lattice's pool, so callers must not delete it, and it dies with the next
// SetKey. It is in no list until Insert is called. An empty value stands for "same as key".
Node* MakeNode(Lattice* lattice, const std::string& key, const std::string& value = "") {
  Node* node = lattice->NewNode();
  node->key = key;
  node->value = value.empty() ? key : value;
  return node;
}

// Follows bnext from the head, so the result shows list order, with the latest insertion first.
// The sentence end is recognized by its kind and reported as EOS.
std::vector<std::string> BeginKeys(const Lattice& lattice, size_t pos) {
  std::vector<std::string> keys;
  for (const Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
    keys.push_back(n->node_kind == Node::EOS_NODE ? "EOS" : n->key);
  }
  return keys;
}

// The same walk over enext, for nodes ending at pos; here the sentence start is the special entry.
std::vector<std::string> EndKeys(const Lattice& lattice, size_t pos) {
  std::vector<std::string> keys;
  for (const Node* n = lattice.end_nodes(pos); n != nullptr; n = n->enext) {
    keys.push_back(n->node_kind == Node::BOS_NODE ? "BOS" : n->key);
  }
  return keys;
}

TEST(LatticeTest, SetKeyPlacesSentenceStartAndEnd) {
  Lattice lattice;
  EXPECT_FALSE(lattice.has_lattice());
  lattice.SetKey("abc");
  ASSERT_TRUE(lattice.has_lattice());
  // The sentence start is found in the end list of offset 0, so the begin list there stays empty
  // until a word is inserted.
  EXPECT_EQ(lattice.bos_nodes()->value, "BOS");
  EXPECT_EQ(lattice.bos_nodes()->node_kind, Node::BOS_NODE);
  EXPECT_EQ(lattice.eos_nodes()->value, "EOS");
  EXPECT_EQ(lattice.eos_nodes()->begin_pos, 3);
  EXPECT_EQ(lattice.eos_nodes()->end_pos, 3);
  EXPECT_THAT(BeginKeys(lattice, 0), IsEmpty());
}

TEST(LatticeTest, InsertListsNodesByBeginAndEndAndClampsTheEnd) {
  Lattice lattice;
  lattice.SetKey("abcd");
  Node* ab = MakeNode(&lattice, "ab");
  Node* a = MakeNode(&lattice, "a");
  // Links two nodes into one chain, so a single Insert places both and keeps their order: the
  // later "abc" goes in front, giving abc, ab, a.
  ab->bnext = a;
  lattice.Insert(0, ab);
  lattice.Insert(0, MakeNode(&lattice, "abc"));
  // A key that runs past the text ends at the text end.
  lattice.Insert(2, MakeNode(&lattice, "cdefg"));
  lattice.Insert(1, nullptr);

  EXPECT_THAT(BeginKeys(lattice, 0), ElementsAre("abc", "ab", "a"));
  EXPECT_THAT(EndKeys(lattice, 1), ElementsAre("a"));
  EXPECT_THAT(EndKeys(lattice, 4), ElementsAre("cdefg"));
  // Begin 2 plus five key bytes would give 7; the end is clamped to the text length, 4.
  EXPECT_EQ(lattice.begin_nodes(2)->end_pos, 4);
  EXPECT_THAT(BeginKeys(lattice, 1), IsEmpty());
}

TEST(LatticeTest, NodesAreNumberedInAllocationOrderAcrossChunks) {
  Lattice lattice;
  lattice.SetKey("a");
  std::vector<Node*> nodes;
  // Three times the chunk size forces the pool beyond its first chunk, where the numbering must
  // run on without a gap.
  for (size_t i = 0; i < 3 * NodeAllocator::kChunkSize; ++i) nodes.push_back(lattice.NewNode());
  for (size_t i = 1; i < nodes.size(); ++i) {
    ASSERT_EQ(nodes[i]->allocation_index, nodes[i - 1]->allocation_index + 1);
  }
  // A reset starts the numbering and the pool again.
  lattice.SetKey("b");
  EXPECT_EQ(lattice.bos_nodes()->allocation_index, 0u);
  // The sentence start took 0 and the sentence end 1, so the first node a caller gets is 2.
  EXPECT_EQ(lattice.NewNode()->allocation_index, 2u);
}

TEST(LatticeTest, ShrinkKeyDropsNodesPastTheCutAndAddSuffixExtends) {
  Lattice lattice;
  lattice.SetKey("abcd");
  lattice.Insert(0, MakeNode(&lattice, "ab"));
  lattice.Insert(0, MakeNode(&lattice, "abcd"));
  lattice.Insert(2, MakeNode(&lattice, "cd"));
  for (size_t i = 0; i <= 4; ++i) lattice.SetCacheInfo(i, 4 - i);

  lattice.ShrinkKey(2);
  EXPECT_EQ(lattice.key(), "ab");
  // "abcd" ended at 4, past the cut, and is gone although it began before it; "ab" ends exactly at
  // 2 and stays.
  EXPECT_THAT(BeginKeys(lattice, 0), ElementsAre("ab"));
  EXPECT_THAT(BeginKeys(lattice, 2), ElementsAre("EOS"));
  // The stored 4, 3 and 2 may not reach past the new end, so they come down to 2, 1 and 0.
  EXPECT_EQ(lattice.cache_info(0), 2u);
  EXPECT_EQ(lattice.cache_info(1), 1u);
  EXPECT_EQ(lattice.cache_info(2), 0u);

  lattice.AddSuffix("xyz");
  EXPECT_EQ(lattice.key(), "abxyz");
  EXPECT_THAT(BeginKeys(lattice, 0), ElementsAre("ab"));
  // The sentence end has moved from offset 2 to 5 and must not linger in its old list.
  EXPECT_THAT(BeginKeys(lattice, 2), IsEmpty());
  EXPECT_THAT(BeginKeys(lattice, 5), ElementsAre("EOS"));
  EXPECT_THAT(EndKeys(lattice, 0), ElementsAre("BOS"));
}

TEST(LatticeTest, UpdateKeyKeepsALongCommonPrefix) {
  Lattice lattice;
  lattice.SetKey("あいう");
  lattice.Insert(0, MakeNode(&lattice, "あい"));
  // The prefix あい (6 of 9 bytes) is kept.
  lattice.UpdateKey("あいえお");
  EXPECT_EQ(lattice.key(), "あいえお");
  EXPECT_THAT(BeginKeys(lattice, 0), ElementsAre("あい"));
  EXPECT_THAT(BeginKeys(lattice, 12), ElementsAre("EOS"));
  // A short one starts over.
  lattice.UpdateKey("かきくけ");
  EXPECT_THAT(BeginKeys(lattice, 0), IsEmpty());
  EXPECT_EQ(lattice.key(), "かきくけ");
}

TEST(LatticeTest, ResetNodeCostKeepsFlaggedNodes) {
  Lattice lattice;
  lattice.SetKey("ab");
  Node* kept = MakeNode(&lattice, "a");
  kept->flags = Node::kKeepOnReset;
  kept->wcost = 5;
  kept->saved_wcost = 40;
  Node* dropped = MakeNode(&lattice, "ab");
  kept->bnext = dropped;
  lattice.Insert(0, kept);
  lattice.ResetNodeCost();
  EXPECT_THAT(BeginKeys(lattice, 0), ElementsAre("a"));
  // The dropped node has to leave the end list as well as the begin list, or a walk over enext
  // would still reach it.
  EXPECT_THAT(EndKeys(lattice, 2), IsEmpty());
  EXPECT_EQ(kept->wcost, 40);
  EXPECT_THAT(BeginKeys(lattice, 2), ElementsAre("EOS"));
}

TEST(LatticeTest, DebugStringExplainsTheDisplayNodeOfItsOwnThreadOnly) {
  Lattice lattice;
  lattice.SetKey("ab");
  Node* bos = lattice.bos_nodes();
  Node* a = MakeNode(&lattice, "a", "A");
  Node* ab = MakeNode(&lattice, "ab", "AB");
  Node* b = MakeNode(&lattice, "b", "B");
  lattice.Insert(0, a);
  lattice.Insert(0, ab);
  lattice.Insert(1, b);
  Node* eos = lattice.eos_nodes();
  // The best path is ab; a then b lost.
  ab->prev = bos;
  ab->wcost = ab->cost = 10;
  a->prev = bos;
  a->wcost = a->cost = 8;
  b->prev = a;
  b->wcost = 7;
  b->cost = 20;
  eos->prev = ab;
  eos->cost = 12;

  // The con figure is the node's cost less its own wcost and the cost of its predecessor: 12 - 0 -
  // 10 = 2 for the sentence end.
  EXPECT_EQ(lattice.DebugString(),
            "Best path: [con:0][lid:0]\"AB\"[wcost:10][cost:10][rid:0]"
            "[con:2][lid:0]\"EOS\"[wcost:0][cost:12][rid:0]\n");
  Lattice::SetDebugDisplayNode(0, 1, "A");
  std::string other_thread;
  // The join comes before the string is read, so there is no race on it. The new thread has set no
  // display node of its own and gets only the best path.
  std::thread([&] { other_thread = lattice.DebugString(); }).join();
  EXPECT_THAT(other_thread, Not(HasSubstr("was defeated")));
  const std::string explained = lattice.DebugString();
  EXPECT_THAT(explained, HasSubstr("The path [con:0][lid:0]\"A\""));
  EXPECT_THAT(explained, HasSubstr("was defeated by the path \n"));
  // Clears this thread's setting, which would otherwise carry over into later tests run on the
  // same thread.
  Lattice::ResetDebugDisplayNode();
  EXPECT_THAT(lattice.DebugString(), Not(HasSubstr("was defeated")));
}

}  // namespace
}  // namespace i18n_ikuro
