/*
 * Records which tokens were selected for which ranges and answers whether a range or token edge
 * agrees with them. Selections sit in a vector indexed by end vertex, so there is at most one per
 * end, and PrepareSelection admits a new one only if it fits those already there. Edges are
 * matched by original value first and by text second, with the text coming from a provider that
 * walks the edge's input path. An entry without a non-zero value or a text counts as no selection.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

#include <algorithm>
#include <cstddef>

#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

std::string TokenStringProvider::GetTokenEdgeString(const TokenEdge& edge) const {
  LatticePathIterator<InputLattice> it = token_paths_.GetIterator(edge);
  if (it.Done()) return std::string();
  if (it.edge().input_type == kTokenStringInput) {
    std::string text;
    // When the dictionary is null or has no text for the value, control falls through to the input
    // edges' own texts.
    if (GetTokenNormalizedString(edge.original_value, &text)) return text;
  }
  std::vector<const std::string*> texts;
  for (; !it.Done(); it.Next()) texts.push_back(&it.edge().first_text);
  std::string text;
  // The path iterator runs from the last input edge to the first, so the texts are joined in
  // reverse.
  for (auto t = texts.rbegin(); t != texts.rend(); ++t) text += **t;
  return text;
}

bool TokenStringProvider::GetTokenNormalizedString(const TokenValue& value,
                                                   std::string* text) const {
  return dictionary_ != nullptr && dictionary_->GetToken(value, text);
}

bool TokenSelectionManager::SelectedTokenInfo::IsValid() const {
  if (!text.empty()) return true;
  return std::any_of(values.begin(), values.end(),
                     [](const TokenValue& v) { return v.token_id != 0; });
}

bool TokenSelectionManager::SelectedTokenInfo::ContainsTokenValue(const TokenValue& value) const {
  return std::any_of(values.begin(), values.end(),
                     [&](const TokenValue& v) { return v.token_id != 0 && v == value; });
}

void TokenSelectionManager::SelectedTokenInfo::AddTokenValueIfNoExist(const TokenValue& value) {
  if (value.token_id == 0 || ContainsTokenValue(value)) return;
  values.push_back(value);
}

int TokenSelectionManager::Limit() const {
  // The lattice may have fewer vertices than there are entries here; selections past its end are
  // then ignored by the range checks.
  return static_cast<int>(std::min<uint64_t>(token_lattice_.vertex_count(), selections_.size()));
}

bool TokenSelectionManager::IsRangeSelected(const lib::lattice::Range& range) const {
  if (range.end < 0 || static_cast<size_t>(range.end) >= selections_.size()) return false;
  const SelectedTokenInfo& info = selections_[range.end];
  return info.IsValid() && info.range == range;
}

bool TokenSelectionManager::IsRangeCompatible(const lib::lattice::Range& range) const {
  if (IsRangeSelected(range)) return true;
  const int limit = Limit();
  // A selection ending exactly at range.start only touches the range, hence the + 1. With {2, 4}
  // selected, {4, 6} checks ends 5 and 6 and passes, while {3, 5} meets end 4 and fails.
  for (int i = std::max(range.start + 1, 0); i <= range.end && i < limit; ++i) {
    if (selections_[i].IsValid()) return false;
  }
  for (int j = std::max(range.end + 1, 0); j < limit; ++j) {
    // The first valid selection decides, because later ones were admitted only if they don't
    // overlap it. With {2, 4} selected, {1, 3} gets here and fails since 2 < 3.
    if (selections_[j].IsValid()) return selections_[j].range.start >= range.end;
  }
  return true;
}

bool TokenSelectionManager::PrepareSelection(const lib::lattice::Range& range) {
  if (range.end < 0 || range.end > token_lattice_.last_vertex() || !IsRangeCompatible(range)) {
    return false;
  }
  // A range already selected keeps its entry, so repeated calls gather values. Otherwise the entry
  // is replaced whole, which also discards the range left behind by a cleared selection.
  if (!IsRangeSelected(range)) {
    if (selections_.size() <= static_cast<size_t>(range.end)) selections_.resize(range.end + 1);
    selections_[range.end] = SelectedTokenInfo{range, {}, {}};
  }
  return true;
}

bool TokenSelectionManager::SelectToken(const lib::lattice::Range& range, const TokenValue& value) {
  if (!PrepareSelection(range)) return false;
  selections_[range.end].AddTokenValueIfNoExist(value);
  return true;
}

bool TokenSelectionManager::SelectTokenByString(const lib::lattice::Range& range,
                                                const std::string& text) {
  if (!PrepareSelection(range)) return false;
  // A new text replaces the former one, but values already recorded for the range stay and still
  // match.
  selections_[range.end].text = text;
  return true;
}

bool TokenSelectionManager::UnselectRange(const lib::lattice::Range& range, int* out) {
  if (range.end > token_lattice_.last_vertex() || range.start >= range.end) return false;
  std::vector<int> marked;
  const int limit = Limit();
  for (int i = std::max(range.start + 1, 0); i < limit; ++i) {
    const SelectedTokenInfo& info = selections_[i];
    if (!info.IsValid()) continue;
    if (lib::lattice::IntersectRange(info.range, range)) marked.push_back(i);
    if (info.range.start >= range.end) break;
  }
  if (marked.empty()) return false;
  // Entries are visited by ascending end vertex, so marked[0] is the leftmost. Clearing {1, 2} and
  // {3, 4} gives 1 + 1 = 2.
  if (out != nullptr) *out = selections_[marked[0]].range.start + 1;
  for (int i : marked) {
    selections_[i].values.clear();
    selections_[i].text.clear();
  }
  return true;
}

void TokenSelectionManager::ResetFrom(int v) {
  if (v >= 0 && selections_.size() > static_cast<size_t>(v)) selections_.resize(v);
}

bool TokenSelectionManager::IsTokenEdgeSelected(const TokenEdge& edge) const {
  return IsRangeSelected({edge.from, edge.to}) && ContainsTokenEdge(edge);
}

bool TokenSelectionManager::IsTokenEdgeCompatible(const TokenEdge& edge) const {
  // On a selected range the edge must match the selection itself; the range test alone would let
  // through a different token over the same range.
  if (IsRangeSelected({edge.from, edge.to})) return ContainsTokenEdge(edge);
  return IsRangeCompatible({edge.from, edge.to});
}

bool TokenSelectionManager::ContainsTokenEdge(const TokenEdge& edge) const {
  if (edge.to < 0 || static_cast<size_t>(edge.to) >= selections_.size()) return false;
  SelectedTokenInfo& info = selections_[edge.to];
  if (info.ContainsTokenValue(edge.original_value)) return true;
  if (info.text.empty() || provider_ == nullptr) return false;
  if (provider_->GetTokenEdgeString(edge) != info.text) return false;
  // Recording the value spares the next lookup the text comparison and lets it succeed without a
  // provider.
  info.AddTokenValueIfNoExist(edge.original_value);
  return true;
}

}  // namespace i18n_input::engine::hmm
