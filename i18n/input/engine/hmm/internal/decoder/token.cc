/*
 * Builds tokens by walking lattice paths from their end back to their start and restoring text
 * order afterwards. A decoding state is walked over the token lattice and each of its edges is
 * converted like a single token edge, which in turn is walked over the input lattice. A bare range
 * has no recorded path, so one is searched for: PathRangeArbiter limits the matcher to edges that
 * chain within the range, and FirstMatchedPathSaver keeps the first cover.
 */
#include "i18n/input/engine/hmm/internal/decoder/token.h"

#include <algorithm>
#include <cstddef>

#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

namespace i18n_input::engine::hmm {

Token::Token(const TokenBuilder& builder, const TokenEdge& edge) {
  builder.GetTokenFromTokenEdge(edge, this);
}

Token::Token(const TokenBuilder& builder, const lib::lattice::Range& range) {
  builder.GetTokenFromRange(range, this);
}

std::string Token::GetString(bool second) const {
  std::string text;
  for (const InputUnit& unit : input_units) text += unit.GetString(second);
  return text;
}

InputType Token::GetInputType() const {
  // A first unit without an edge is treated like a token without units.
  if (input_units.empty() || input_units[0].edge() == nullptr) return kCharacterInput;
  return input_units[0].edge()->input_type;
}

TokenBuilder::TokenBuilder(const InputLattice* input_lattice,
                           const TokenPathIteratorFactory* token_paths,
                           const StatePathIteratorFactory* state_paths,
                           const TokenSelectionManager* selection_manager)
    : input_lattice_(input_lattice),
      token_paths_(token_paths),
      state_paths_(state_paths),
      selection_manager_(selection_manager) {}

void TokenBuilder::GetTokensFromDecodingState(const DecodingState& state,
                                              std::vector<Token>* tokens) const {
  if (state_paths_ == nullptr) return;
  LatticePathIterator<TokenLattice> it = state_paths_->GetIterator(state);
  const int n = it.remaining();
  if (n <= 0) return;
  const size_t first = tokens->size();
  // Room for the whole path is made up front so that the backward walk can write each token
  // straight into its final slot; tokens already in the vector stay in front.
  tokens->resize(first + n);
  // The walk yields the last token first. A path that breaks off early
  // leaves no default tokens behind.
  int filled = 0;
  for (; !it.Done() && filled < n; it.Next(), ++filled) {
    // With two tokens already present and a path of three, the walk fills slots 4, 3 and 2.
    GetTokenFromTokenEdge(it.edge(), &(*tokens)[first + n - 1 - filled]);
  }
  // The unfilled slots are the lowest of the new ones: if that walk stops after two tokens, slot 2
  // is erased and the two filled ones move down.
  if (filled < n) tokens->erase(tokens->begin() + first, tokens->begin() + first + (n - filled));
}

void TokenBuilder::GetTokenFromTokenEdge(const TokenEdge& edge, Token* token) const {
  token->range = {edge.from, edge.to};
  token->from_token_edge = true;
  token->selected = selection_manager_ != nullptr && selection_manager_->IsTokenEdgeSelected(edge);
  token->input_units.clear();
  if (token_paths_ != nullptr) {
    LatticePathIterator<InputLattice> it = token_paths_->GetIterator(edge);
    for (; !it.Done(); it.Next()) token->input_units.emplace_back(&it.edge());
    std::reverse(token->input_units.begin(), token->input_units.end());
  }
  token->value = edge.value;
  token->original_value = edge.original_value;
  token->confident = edge.confident;
}

void TokenBuilder::GetTokenFromRange(const lib::lattice::Range& range, Token* token) const {
  token->range = range;
  token->from_token_edge = false;
  token->selected = false;
  PathRangeArbiter arbiter(range);
  FirstMatchedPathSaver saver;
  LatticePathMatcher<InputLattice, void*> matcher(input_lattice_, &saver, &arbiter);
  matcher.Enumerate(range.end);
  token->input_units.clear();
  // The saved path starts at the range's end, so it is read in reverse. Without a match it is
  // empty and the token gets no units.
  for (auto stub = saver.path().rbegin(); stub != saver.path().rend(); ++stub) {
    const InputEdge* edge = input_lattice_->in_edge_at(stub->end_vertex, stub->edge_index);
    token->input_units.emplace_back(edge);
    // One unconfident edge is enough to make the whole token unconfident.
    if (!edge->confident) token->confident = false;
  }
}

bool TokenBuilder::ContainsSingleNonPrefixMatchedToken(int vertex,
                                                       const DecodingState& state) const {
  if (state_paths_ == nullptr) return false;
  const LatticePathIterator<TokenLattice> it = state_paths_->GetIterator(state);
  // The end of the walk is tested first because edge() needs a current edge; a state without a
  // path gives false.
  if (it.Done() || it.edge().from != vertex) return false;
  return !it.edge().value.prefix_matched;
}

// Edges arrive right to left: the first must end at the range's end, each later one where the
// previous one starts. For the range 2 to 5, edge 4-5 and then 2-4 are accepted and complete the
// cover, while 1-4 is refused for starting before 2.
bool PathRangeArbiter::Push(const InputEdge& edge) {
  if (edge.from < range_.start) return false;
  if (stack_.empty() ? edge.to != range_.end : edge.to != stack_.back()->from) return false;
  stack_.push_back(&edge);
  return true;
}

bool PathRangeArbiter::Match(void** /*value*/) {
  // An empty stack does not match, so a range whose start equals its end is not covered by an
  // empty path.
  return !stack_.empty() && stack_.back()->from == range_.start && stack_.front()->to == range_.end;
}

void PathRangeArbiter::Pop() {
  if (!stack_.empty()) stack_.pop_back();
}

void PathRangeArbiter::Reset() { stack_.clear(); }

bool FirstMatchedPathSaver::OnPathMatched(void* /*value*/,
                                          const std::vector<lib::lattice::EdgeStub>& path) {
  // Copied because GetTokenFromRange reads the path after the enumeration has ended.
  path_ = path;
  return false;
}

}  // namespace i18n_input::engine::hmm
