#include "i18n/input/engine/hmm/internal/corrector/korean_correction_model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

KoreanCorrectionModel::KoreanCorrectionModel(const proto::CorrectionModelSetting& setting)
    : penalty_(setting.typo_score()) {
  string_utils::SplitToUTF8Chars(setting.correction_chars(), &alphabet_);
  std::sort(alphabet_.begin(), alphabet_.end());
}

void KoreanCorrectionModel::CorrectInputVertex(const InputLattice& input_lattice,
                                               const SeparatorManager& /*separators*/,
                                               const VertexMap& vertex_map, int v,
                                               CorrectionLattice* correction_lattice) {
  correction_lattice->emplace_back();
  const auto c = static_cast<int16_t>(correction_lattice->size() - 1);
  std::vector<CorrectionEdge>& edges = correction_lattice->back();
  edges.reserve(2 * alphabet_.size() + 2);
  // An edge from input vertex `start`; none when the start has no
  // correction vertex.
  auto add = [&](int start, float score, uint32_t first, uint32_t second, int32_t language,
                 int32_t category, std::string text, float distance, CorrectionType type) {
    const int32_t from = vertex_map.SourceToCorrection(start);
    if (from < 0) return;
    edges.emplace_back(static_cast<int16_t>(from), c, score, v,
                       CorrectionModelUtils::EncodeEdgeIndex(first, second), kCharacterInput,
                       language, category, std::move(text), distance, true, type);
  };

  // Copies of the letters typed.
  std::set<std::string> texts_seen;
  const int count = input_lattice.in_edge_count(v);
  for (int i = 0; i < count; ++i) {
    const InputEdge& e = *input_lattice.in_edge_at(v, i);
    if (!CorrectionModelUtils::IsValidInputEdge(e, kKoreanLanguage, &alphabet_)) continue;
    add(e.from, e.score, i, kNoEdgeIndex, e.language, e.category, e.first_text, 0.0f,
        kNoCorrection);
    texts_seen.insert(e.first_text);
  }

  uint32_t k1 = kNoEdgeIndex;
  if (!CorrectionModelUtils::FindConfidentInputIndex(input_lattice, static_cast<int16_t>(v),
                                                     kKoreanLanguage, &alphabet_, &k1)) {
    return;
  }
  const InputEdge& e1 = *input_lattice.in_edge_at(v, static_cast<int>(k1));
  const int p = e1.from;
  uint32_t k2 = kNoEdgeIndex;
  const bool has_k2 =
      p > 0 && CorrectionModelUtils::FindConfidentInputIndex(input_lattice, static_cast<int16_t>(p),
                                                             kKoreanLanguage, &alphabet_, &k2);

  // A letter left out after the one typed; its score is the penalty alone.
  for (const std::string& letter : alphabet_) {
    add(p, penalty_, k1, kNoEdgeIndex, kKoreanLanguage, e1.category,
        absl::StrCat(e1.first_text, letter), 1.0f, kMissing);
  }
  // A letter typed in excess: the letter before stretched over this one,
  // and, at the start of the input, this one stretched back over it.
  if (has_k2) {
    const InputEdge& e2 = *input_lattice.in_edge_at(p, static_cast<int>(k2));
    const float score = e2.score + e1.score + penalty_;
    add(e2.from, score, k1, k2, kKoreanLanguage, e2.category, e2.first_text, 1.0f, kRedundancy);
    if (vertex_map.SourceToCorrection(e2.from) == 0) {
      add(0, score, k1, k2, kKoreanLanguage, e1.category, e1.first_text, 1.0f, kRedundancy);
    }
  }
  // A wrong letter: every letter not typed here in its place.
  for (const std::string& letter : alphabet_) {
    if (texts_seen.count(letter) != 0) continue;
    add(p, e1.score + penalty_, k1, kNoEdgeIndex, kKoreanLanguage, e1.category, letter, 1.0f,
        kReplacement);
  }
}

bool KoreanCorrectionModel::GetReversedOriginalInputPath(
    const InputLattice& input_lattice, const SeparatorManager& /*separators*/,
    const CorrectionEdge& edge, std::vector<lib::lattice::EdgeStub>* path) const {
  uint32_t first = 0;
  uint32_t second = 0;
  CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_indexes, &first, &second);
  if (first == kNoEdgeIndex) return false;
  path->assign(1, {edge.input_vertex, static_cast<int32_t>(first)});
  // An edge no longer in the lattice leaves its stub to be refused by the
  // caller.
  const InputEdge* replaced = input_lattice.in_edge_at(edge.input_vertex, static_cast<int>(first));
  if (second != kNoEdgeIndex && replaced != nullptr) {
    path->push_back({replaced->from, static_cast<int32_t>(second)});
  }
  return true;
}

REGISTER_CORRECTION_MODEL(KoreanCorrectionModel, "KoreanCorrectionModel");

}  // namespace i18n_input::engine::hmm
