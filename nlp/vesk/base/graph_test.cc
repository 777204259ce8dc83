/*
 * Tests a directed graph that creates its own nodes and edges and hands them out as raw pointers.
 * The first test builds a small graph with a parallel edge and a self-loop, compares edge lists,
 * degrees, sources and sinks, then clears the graph and fills it again. The second matches parts
 * of the DOT text that Print returns, and the death test covers edges that lack an end.
 */
#include "nlp/vesk/base/graph.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

struct Text {
  std::string text;
  std::string Label() const { return text; }
};
using TestGraph = Graph<Text, Text>;

TEST(GraphTest, EdgesAreListedInCreationOrderWithDegrees) {
  TestGraph g;
  auto* a = g.NewNode({"a"});
  auto* b = g.NewNode({"b"});
  auto* e1 = g.NewEdge(a, b, {"1"});
  auto* e2 = g.NewEdge(a, b, {"2"});  // a second edge between the same nodes
  // The self-loop counts once on each side of b, which gives it in-degree 3 (e1, e2, loop) and
  // out-degree 1.
  auto* loop = g.NewEdge(b, b, {"3"});
  EXPECT_EQ(a->out_edges(), (std::vector<TestGraph::Edge*>{e1, e2}));
  EXPECT_EQ(b->in_edges(), (std::vector<TestGraph::Edge*>{e1, e2, loop}));
  EXPECT_EQ(b->out_edges(), (std::vector<TestGraph::Edge*>{loop}));
  EXPECT_EQ(a->out_degree(), 2);
  EXPECT_EQ(a->in_degree(), 0);
  EXPECT_EQ(b->in_degree(), 3);
  EXPECT_EQ(b->out_degree(), 1);
  EXPECT_EQ(loop->tail(), b);
  EXPECT_EQ(loop->head(), b);
  EXPECT_EQ(g.edges().size(), 3u);
  EXPECT_EQ(g.GetSourceNodes(), (std::set<TestGraph::Node*>{a}));
  // Nothing leads from b to another node, but its self-loop is an outgoing edge, so b is no sink.
  EXPECT_TRUE(g.GetSinkNodes().empty());

  // A cleared graph reuses the memory of its nodes and edges, which come
  // back with nothing of their former selves.
  g.Clear();
  EXPECT_TRUE(g.nodes().empty());
  EXPECT_TRUE(g.edges().empty());
  auto* c = g.NewNode({"c"});
  EXPECT_EQ(g.nodes(), (std::vector<TestGraph::Node*>{c}));
  EXPECT_EQ(c->value().text, "c");
  EXPECT_TRUE(c->in_edges().empty());
  EXPECT_TRUE(c->out_edges().empty());
  EXPECT_EQ(c->in_degree() + c->out_degree(), 0);
  EXPECT_EQ(g.GetSinkNodes(), (std::set<TestGraph::Node*>{c}));
  auto* d = g.NewNode({"d"});
  auto* e3 = g.NewEdge(d, c, {"4"});
  EXPECT_EQ(g.edges(), (std::vector<TestGraph::Edge*>{e3}));
  EXPECT_EQ(e3->value().text, "4");
  EXPECT_EQ(e3->tail(), d);
  EXPECT_EQ(e3->head(), c);
  EXPECT_EQ(c->in_edges(), (std::vector<TestGraph::Edge*>{e3}));
  EXPECT_EQ(d->in_degree(), 0);
  EXPECT_EQ(d->out_degree(), 1);
}

TEST(GraphTest, PrintsDotWithEscapedLabels) {
  TestGraph g;
  auto* a = g.NewNode({"a"});
  auto* b = g.NewNode({"b\"x"});
  g.NewEdge(a, b, {"say \"hi\""});
  // The DOT output names a node by its address as a decimal integer, so the expected lines must be
  // built at run time.
  const std::string na = std::to_string(reinterpret_cast<uintptr_t>(a));
  const std::string nb = std::to_string(reinterpret_cast<uintptr_t>(b));
  const std::string dot = g.Print(true);
  // Searching backwards from position 0 can match only there, which makes this a prefix test.
  EXPECT_EQ(dot.rfind("digraph G {\n  rankdir=LR;\n  nodesep=.05;\n", 0), 0u) << dot;
  // Shapes depend on the node's place: a, with no incoming edge, is a diamond, and b, with no
  // outgoing edge, a double circle.
  EXPECT_NE(dot.find("  " + na + " [style=filled, shape=diamond, fontsize=8, height=.2, label=\"a\"];\n"),
            std::string::npos) << dot;
  EXPECT_NE(dot.find("  " + nb + " [style=filled, shape=doublecircle, fontsize=8, height=.2, label=\"b\\\"x\"];\n"),
            std::string::npos) << dot;
  // Including the closing brace pins the edge as the last statement of the graph.
  EXPECT_NE(dot.find("  " + na + " -> " + nb + " [label=\"say \\\"hi\\\"\"];\n}\n"), std::string::npos)
      << dot;
  EXPECT_EQ(g.Print(false).find("rankdir"), std::string::npos);
}

TEST(GraphDeathTest, EdgesNeedBothEnds) {
  TestGraph g;
  auto* a = g.NewNode({"a"});
  EXPECT_DEATH(g.NewEdge(a, nullptr, {"x"}), "head_");
  EXPECT_DEATH(g.NewEdge(nullptr, a, {"x"}), "tail_");
}

}  // namespace
}  // namespace vesk_base
