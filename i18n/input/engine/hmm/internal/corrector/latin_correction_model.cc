/*
 * Builds one new correction vertex per call, with edges that offer edited forms of the typed units
 * ending at an input vertex. CorrectInputVertex appends the vertex, walks the incoming edges for
 * excess, swapped and missing units, then passes the confident unit to the replacement and case
 * steps; the replacement step reads the texts collected in that walk. Edges record their input as
 * two packed positions, which GetReversedOriginalInputPath unpacks to recover the typed path. The
 * upper-case word is carried from call to call, so vertices have to be corrected in rising order
 * and ResetFrom called when input is dropped.
 */
#include "i18n/input/engine/hmm/internal/corrector/latin_correction_model.h"

#include <algorithm>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// Swapping two units costs less than other corrections.
constexpr float kMisorderPenaltyFactor = 0.6f;

// Empty text is refused because a swap or an insertion around it would yield just the other half,
// not a correction of two units.
bool IsTypedConfidentUnit(const InputEdge& edge) {
  return edge.input_type == kCharacterInput && edge.confident && !edge.first_text.empty();
}

}  // namespace

// Both penalties are added to scores, so a setting makes corrections cost something by being
// negative.
LatinCorrectionModel::LatinCorrectionModel(const proto::CorrectionModelSetting& setting)
    : penalty_(setting.typo_score()),
      case_penalty_(setting.float_5()),
      make_replacements_(setting.flag_3()),
      make_case_conversions_(setting.flag_4()) {
  // Splitting by UTF-8 character keeps a letter of several bytes as one entry, so an edge is not
  // built from half a letter.
  string_utils::SplitToUTF8Chars(setting.correction_chars(), &alphabet_);
}

void LatinCorrectionModel::AddEdge(const VertexContext& context, int start, uint32_t first,
                                   uint32_t second, const InputEdge& source, std::string text,
                                   float score, CorrectionType type) {
  // Input and correction vertices are numbered apart: an input vertex that was skipped has no
  // correction vertex, so the start has to be translated before it can be stored in an edge.
  const int32_t from = context.vertex_map.SourceToCorrection(start);
  if (from < 0) return;
  (*context.correction_lattice)[context.c].emplace_back(
      static_cast<int16_t>(from), context.c, score, context.v,
      CorrectionModelUtils::EncodeEdgeIndex(first, second), source.input_type, source.language,
      source.category, std::move(text), 1.0f, true, type);
}

void LatinCorrectionModel::CorrectInputVertex(const InputLattice& input_lattice,
                                              const SeparatorManager& separators,
                                              const VertexMap& vertex_map, int v,
                                              CorrectionLattice* correction_lattice) {
  // Appended before the early return below, so a vertex without a confident unit still gets its
  // own, possibly empty, correction vertex.
  correction_lattice->emplace_back();
  const VertexContext context{input_lattice, separators, vertex_map, v,
                              static_cast<int16_t>(correction_lattice->size() - 1),
                              correction_lattice};
  texts_seen_.clear();
  const int count = input_lattice.in_edge_count(v);
  for (int i = 0; i < count; ++i) {
    const InputEdge& ei = *input_lattice.in_edge_at(v, i);
    // Inserted before the confidence check so that unconfident alternatives count as typed too;
    // the replacement step then does not offer them again.
    texts_seen_.insert(ei.first_text);
    if (!IsTypedConfidentUnit(ei)) continue;

    // The unit typed in excess: the edge before it stretched over both.
    const int before_count = input_lattice.in_edge_count(ei.from);
    for (int j = 0; j < before_count; ++j) {
      const InputEdge& ej = *input_lattice.in_edge_at(ei.from, j);
      if (ej.input_type != kCharacterInput) continue;
      // The edge keeps the earlier unit's text and score but ends at v, which swallows ei. With
      // "b" at -1, "A" at -2 and a penalty of -5 it is "b" at -6; the -2 is not counted.
      AddEdge(context, ej.from, i, j, ej, ej.first_text, ej.score + penalty_, kRedundancy);
    }
    // The unit swapped with the one before it.
    const uint32_t k = CorrectionModelUtils::ConfidentInputIndex(input_lattice, ei.from);
    if (k != kNoEdgeIndex) {
      const InputEdge& ek = *input_lattice.in_edge_at(ei.from, k);
      // Equal units would swap into the text already typed. For "b" at -1 and "A" at -2 the swap
      // is "Ab" at -2 - 1 - 3 = -6.
      if (ek.first_text != ei.first_text) {
        AddEdge(context, ek.from, i, k, ei, absl::StrCat(ei.first_text, ek.first_text),
                ei.score + ek.score + kMisorderPenaltyFactor * penalty_, kMisorder);
      }
    }
    // A unit left out before it.
    for (const std::string& letter : alphabet_) {
      // The edge spans just ei, so the extra letter shares that unit's step. A letter left out
      // after ei is offered once the next unit arrives, as the letter before that one.
      AddEdge(context, ei.from, i, kNoEdgeIndex, ei, absl::StrCat(letter, ei.first_text),
              ei.score + penalty_, kMissing);
    }
  }
  const uint32_t k0 = CorrectionModelUtils::ConfidentInputIndex(input_lattice, v);
  if (k0 == kNoEdgeIndex) return;
  if (make_replacements_) ApplyReplacementCorrection(context, k0);
  if (make_case_conversions_) ApplyCaseConversion(context, k0);
}

// Inside a word the edge covers two units, so the letter comes with its left neighbour; at a word
// start it covers one. With letter "x", "b" at -1 gives "x" at -6, and a following "A" at -2 gives
// "bx" at -8.
void LatinCorrectionModel::ApplyReplacementCorrection(const VertexContext& context, uint32_t k0) {
  const InputEdge& e = *context.input_lattice.in_edge_at(context.v, k0);
  const int u = e.from;
  if (!IsWordStart(context.separators, u)) {
    // The unit replaced, joined with the unit before it.
    const uint32_t k = CorrectionModelUtils::ConfidentInputIndex(context.input_lattice, u);
    if (k == kNoEdgeIndex) return;
    const InputEdge& ek = *context.input_lattice.in_edge_at(u, k);
    for (const std::string& letter : alphabet_) {
      // The letter alone is compared, though the edge's text is the joined pair.
      if (texts_seen_.count(letter) != 0) continue;
      AddEdge(context, ek.from, k0, k, e, absl::StrCat(ek.first_text, letter),
              e.score + ek.score + penalty_, kReplacement);
    }
    return;
  }
  for (const std::string& letter : alphabet_) {
    if (texts_seen_.count(letter) != 0) continue;
    AddEdge(context, u, k0, kNoEdgeIndex, e, letter, e.score + penalty_, kReplacement);
  }
}

void LatinCorrectionModel::ApplyCaseConversion(const VertexContext& context, uint32_t k0) {
  const InputEdge& e = *context.input_lattice.in_edge_at(context.v, k0);
  const int u = e.from;
  const std::string upper = absl::AsciiStrToUpper(e.first_text);
  // The conversion touches ASCII letters alone, so digits and other scripts count as unchanged and
  // bring no case penalty.
  const bool changed = upper != e.first_text;
  CorrectionLattice& lattice = *context.correction_lattice;

  if (IsWordStart(context.separators, u)) {
    // A single capital at a word start is offered in lower case without a penalty: "C" at -1 gives
    // "c" at -1.
    if (e.first_text.size() == 1 && absl::ascii_isupper(e.first_text[0])) {
      AddEdge(context, u, k0, kNoEdgeIndex, e, absl::AsciiStrToLower(e.first_text), e.score,
              kReplacement);
    }
    // Dropped before the mapping check, so that a word whose start has no correction vertex does
    // not go on extending the previous word.
    pending_word_edge_.reset();
    const int32_t from = context.vertex_map.SourceToCorrection(u);
    if (from < 0) return;
    // Two kNoEdgeIndex halves mark a whole-word edge for GetReversedOriginalInputPath. A distance
    // of 0 means nothing has changed yet: the edge is kept for later units but not offered.
    pending_word_edge_ = std::make_unique<CorrectionEdge>(
        static_cast<int16_t>(from), context.c, e.score + (changed ? case_penalty_ : 0.0f),
        context.v, CorrectionModelUtils::EncodeEdgeIndex(kNoEdgeIndex, kNoEdgeIndex),
        e.input_type, e.language, e.category, upper, changed ? 1.0f : 0.0f, true, kReplacement);
    if (changed) lattice[context.c].push_back(*pending_word_edge_);
    return;
  }

  // Null inside a word after a reset, or in a model that starts there. The rebuilt edge stops at
  // u, so e is added below just as for a carried edge.
  if (pending_word_edge_ == nullptr) pending_word_edge_ = RebuildPendingWordEdge(context, u);
  if (pending_word_edge_ != nullptr) {
    CorrectionEdge& pending = *pending_word_edge_;
    pending.to = context.c;
    pending.score += e.score;
    // The case penalty is charged once per word, so this test must come before edit_distance is
    // set. "c", "a", "t" at -1, -2, -3 with -4 give -5, -7 and -10.
    if (changed && pending.edit_distance == 0) pending.score += case_penalty_;
    pending.input_vertex = context.v;
    pending.text += upper;
    if (changed) pending.edit_distance = 1;
    if (pending.edit_distance != 0) lattice[context.c].push_back(pending);
  }
  if (changed) {
    AddEdge(context, u, k0, kNoEdgeIndex, e, upper, e.score + case_penalty_, kReplacement);
  }
}

std::unique_ptr<CorrectionEdge> LatinCorrectionModel::RebuildPendingWordEdge(
    const VertexContext& context, int u) const {
  // The confident units of the word, last first.
  std::vector<const InputEdge*> units;
  // The word-start test follows the step back, so at least one unit is collected; the caller has
  // already ruled out u itself as a word start. A gap in the confident units gives no word at all.
  for (int w = u;;) {
    const uint32_t k = CorrectionModelUtils::ConfidentInputIndex(context.input_lattice, w);
    if (k == kNoEdgeIndex) return nullptr;
    units.push_back(context.input_lattice.in_edge_at(w, k));
    w = units.back()->from;
    if (IsWordStart(context.separators, w)) break;
  }
  const InputEdge& first = *units.back();
  const int32_t from = context.vertex_map.SourceToCorrection(first.from);
  if (from < 0) return nullptr;
  auto pending = std::make_unique<CorrectionEdge>(
      static_cast<int16_t>(from), context.c, 0.0f, u,
      CorrectionModelUtils::EncodeEdgeIndex(kNoEdgeIndex, kNoEdgeIndex), first.input_type,
      first.language, first.category, std::string(), 0.0f, true, kReplacement);
  // Walking the list backwards restores typing order and gives the same sums as extending unit by
  // unit.
  for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
    const std::string upper = absl::AsciiStrToUpper((*unit)->first_text);
    pending->score += (*unit)->score;
    if (upper != (*unit)->first_text && pending->edit_distance == 0) {
      pending->score += case_penalty_;
      pending->edit_distance = 1;
    }
    pending->text += upper;
  }
  return pending;
}

void LatinCorrectionModel::ResetFrom(int v) {
  // input_vertex is the last vertex the word covers, so a word ending at 3 is dropped by
  // ResetFrom(3) and kept by ResetFrom(4).
  if (pending_word_edge_ != nullptr && pending_word_edge_->input_vertex >= v) {
    pending_word_edge_.reset();
  }
}

bool LatinCorrectionModel::GetReversedOriginalInputPath(
    const InputLattice& input_lattice, const SeparatorManager& separators,
    const CorrectionEdge& edge, std::vector<lib::lattice::EdgeStub>* path) const {
  path->clear();
  uint32_t first = 0;
  uint32_t second = 0;
  CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_indexes, &first, &second);
  if (first == kNoEdgeIndex) {
    // A pending word edge: the confident units back to the word start.
    int w = edge.input_vertex;
    for (uint32_t k = CorrectionModelUtils::ConfidentInputIndex(input_lattice, w);
         k != kNoEdgeIndex; k = CorrectionModelUtils::ConfidentInputIndex(input_lattice, w)) {
      path->push_back({w, static_cast<int32_t>(k)});
      w = input_lattice.in_edge_at(w, k)->from;
      if (IsWordStart(separators, w)) break;
    }
    return true;
  }
  const InputEdge* replaced = input_lattice.in_edge_at(edge.input_vertex, first);
  if (replaced == nullptr) return false;
  path->push_back({edge.input_vertex, static_cast<int32_t>(first)});
  // The second position counts among the edges into the vertex where the first one starts, not
  // into input_vertex.
  if (second != kNoEdgeIndex) path->push_back({replaced->from, static_cast<int32_t>(second)});
  return true;
}

REGISTER_CORRECTION_MODEL(LatinCorrectionModel, "LatinCorrectionModel");

}  // namespace i18n_input::engine::hmm
