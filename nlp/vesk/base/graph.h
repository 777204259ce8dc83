// A directed graph that owns its nodes and edges, each holding one value.
// The graph lists its nodes and edges, and every node its incoming and
// outgoing edges, in the order they were created; the search lattice of
// the phrase-based decoder derives from it.
//
// Nodes and edges are only added; pointers to them stay valid until
// Clear() or destruction. Clear() keeps their memory for the nodes and
// edges created after it, so a graph rebuilt for every sentence allocates
// only when it grows. Not thread-safe; a built graph may be read from any
// number of threads.
//
// Print() needs a `std::string Label() const` of both value types.
#ifndef NLP_VESK_BASE_GRAPH_H_
#define NLP_VESK_BASE_GRAPH_H_

#include <glog/logging.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk_base {

template <typename NodeValue, typename EdgeValue>
class Graph {
 public:
  class Edge;

  class Node {
   public:
    const NodeValue& value() const { return value_; }
    NodeValue* mutable_value() { return &value_; }
    const std::vector<Edge*>& in_edges() const { return in_edges_; }
    const std::vector<Edge*>& out_edges() const { return out_edges_; }
    int32_t in_degree() const { return in_degree_; }
    int32_t out_degree() const { return out_degree_; }

   private:
    friend class Graph;
    explicit Node(const NodeValue& value) : value_(value) {}

    NodeValue value_;
    std::vector<Edge*> in_edges_;
    std::vector<Edge*> out_edges_;
    int32_t in_degree_ = 0;
    int32_t out_degree_ = 0;
  };

  class Edge {
   public:
    const EdgeValue& value() const { return value_; }
    EdgeValue* mutable_value() { return &value_; }
    Node* tail() const { return tail_; }
    Node* head() const { return head_; }

   private:
    friend class Graph;
    Edge(Node* tail, Node* head, const EdgeValue& value)
        : value_(value), tail_(tail), head_(head) {}

    EdgeValue value_;
    Node* tail_;
    Node* head_;
  };

  Graph() = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Hooks for a serialized form; nothing in this system serializes a graph.
  virtual void SerializeNode(const Node&, std::string*) const {}
  virtual void SerializeEdge(const Edge&, std::string*) const {}
  virtual void DeserializeNode(const std::string&, Node*) {}
  virtual void DeserializeEdge(const std::string&, Edge*) {}

  virtual ~Graph() = default;

  Node* NewNode(const NodeValue& value) {
    Node* node;
    if (nodes_.size() < node_store_.size()) {
      node = node_store_[nodes_.size()].get();
      node->value_ = value;
    } else {
      node = new Node(value);
      node_store_.emplace_back(node);
    }
    nodes_.push_back(node);
    return node;
  }

  // A null tail or head is a programming error.
  Edge* NewEdge(Node* tail, Node* head, const EdgeValue& value) {
    CHECK(tail != nullptr) << "tail_";
    CHECK(head != nullptr) << "head_";
    Edge* edge;
    if (edges_.size() < edge_store_.size()) {
      edge = edge_store_[edges_.size()].get();
      edge->value_ = value;
      edge->tail_ = tail;
      edge->head_ = head;
    } else {
      edge = new Edge(tail, head, value);
      edge_store_.emplace_back(edge);
    }
    tail->out_edges_.push_back(edge);
    ++tail->out_degree_;
    head->in_edges_.push_back(edge);
    ++head->in_degree_;
    edges_.push_back(edge);
    return edge;
  }

  void Clear() {
    for (Node* node : nodes_) {
      node->in_edges_.clear();
      node->out_edges_.clear();
      node->in_degree_ = 0;
      node->out_degree_ = 0;
    }
    edges_.clear();
    nodes_.clear();
  }

  const std::vector<Node*>& nodes() const { return nodes_; }
  const std::vector<Edge*>& edges() const { return edges_; }

  // Nodes without incoming, respectively outgoing, edges.
  std::set<Node*> GetSourceNodes() const {
    std::set<Node*> out;
    for (Node* node : nodes_) {
      if (node->in_edges_.empty()) out.insert(node);
    }
    return out;
  }
  std::set<Node*> GetSinkNodes() const {
    std::set<Node*> out;
    for (Node* node : nodes_) {
      if (node->out_edges_.empty()) out.insert(node);
    }
    return out;
  }

  // Graphviz DOT text for verbose logs; nodes are named by their addresses.
  std::string Print(bool left_to_right) const {
    std::string out = "digraph G {\n";
    if (left_to_right) out += "  rankdir=LR;\n";
    out += "  nodesep=.05;\n";
    for (Node* node : nodes_) {
      const char* shape = node->in_edges_.empty()    ? "diamond"
                          : node->out_edges_.empty() ? "doublecircle"
                                                     : "circle";
      out += "  " + Address(node) + " [style=filled, shape=" + shape +
             ", fontsize=8, height=.2, label=\"" + Escape(node->value_.Label()) + "\"];\n";
    }
    for (Edge* edge : edges_) {
      out += "  " + Address(edge->tail_) + " -> " + Address(edge->head_) + " [label=\"" +
             Escape(edge->value_.Label()) + "\"];\n";
    }
    out += "}\n";
    return out;
  }

 private:
  static std::string Address(const void* p) {
    return std::to_string(reinterpret_cast<uintptr_t>(p));
  }
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out;
  }

  // The graph's nodes and edges in creation order.
  std::vector<Node*> nodes_;
  std::vector<Edge*> edges_;
  // Every node and edge made so far; the first nodes_.size() (edges_.size())
  // are the graph's, the rest wait for reuse.
  std::vector<std::unique_ptr<Node>> node_store_;
  std::vector<std::unique_ptr<Edge>> edge_store_;
};

}  // namespace vesk_base

#endif  // NLP_VESK_BASE_GRAPH_H_
