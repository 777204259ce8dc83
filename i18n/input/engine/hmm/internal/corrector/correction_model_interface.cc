/*
 * Makes correction models by registered name and supplies the behaviour they share. Creation first
 * reduces the setting's alphabet to distinct letters, then hands a changed copy of the setting to
 * the registered factory; both failures are reported to DataManager and end in null. A created
 * model uses the edge checks to choose the input edges it works from, and its default vetting and
 * ordering apply to the tokens found afterwards. No state is kept here between calls.
 */
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

#include <glog/logging.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

bool CorrectionModelInterface::ShouldPrune(int edit_distance, int /*start_vertex*/,
                                           float /*score*/, const TokenValue& value,
                                           const TokenDictionaryInterface* /*dictionary*/) {
  return (value.token_id & token_utils::kCorrectableTokenBit) == 0 || edit_distance == 0;
}

void CorrectionModelInterface::Rank(std::vector<TokenEdge>* edges,
                                    const TokenDictionaryInterface* /*dictionary*/) {
  std::stable_sort(edges->begin(), edges->end(),
                   CorrectionModelUtils::StartVertexAndScoreComparator);
}

bool UniqueCorrectionLetters(absl::string_view letters, std::string* unique) {
  // Cleared before `letters` is read, so `letters` must not be a view into `*unique`.
  unique->clear();
  std::set<std::string> seen;
  std::vector<std::string> characters;
  string_utils::SplitToUTF8Chars(letters, &characters);
  for (std::string& character : characters) {
    if (!seen.insert(character).second) continue;
    // Tested after the insertion and before the append: the 256th distinct letter passes, the
    // 257th returns false and leaves the first 256 in `unique`. Repeats never reach this test.
    if (seen.size() > kMaxCorrectionLetters) return false;
    absl::StrAppend(unique, character);
  }
  return true;
}

std::unique_ptr<CorrectionModelInterface> CreateCorrectionModel(
    absl::string_view name, const proto::CorrectionModelSetting& setting) {
  // The setting is const, so the reduced alphabet goes into a copy that keeps the other fields.
  proto::CorrectionModelSetting own = setting;
  std::string letters;
  if (!UniqueCorrectionLetters(setting.correction_chars(), &letters)) {
    DataManager::ReportLoadError(absl::InvalidArgumentError(absl::StrCat(
        "The correction alphabet of the correction model ", name, " has more than ",
        kMaxCorrectionLetters, " distinct letters: the model is refused.")));
    return nullptr;
  }
  own.set_correction_chars(letters);
  std::unique_ptr<CorrectionModelInterface> model =
      CorrectionModelInterfaceRegisterer::CreateByName(name, own);
  if (model == nullptr) {
    DataManager::ReportLoadError(
        absl::InvalidArgumentError(absl::StrCat("Unknown correction model: ", name)));
  }
  return model;
}

bool CorrectionModelUtils::IsValidInputEdge(const InputEdge& edge, int language,
                                            const std::vector<std::string>* alphabet) {
  if (edge.input_type != kCharacterInput) return false;
  if (language != -1 && language != kAnyLanguage && edge.language != kAnyLanguage &&
      edge.language != language) {
    return false;
  }
  if (edge.first_text.empty()) return false;
  // The whole text is looked up, so "ab" does not match an alphabet of "a" and "b". An unsorted
  // alphabet would make the search miss entries.
  return alphabet == nullptr ||
         std::binary_search(alphabet->begin(), alphabet->end(), edge.first_text);
}

bool CorrectionModelUtils::FindConfidentInputIndex(const InputLattice& lattice, int16_t vertex,
                                                   int language,
                                                   const std::vector<std::string>* alphabet,
                                                   uint32_t* index) {
  if (vertex <= 0 || vertex > lattice.last_vertex()) return false;
  const int count = lattice.in_edge_count(vertex);
  for (int i = 0; i < count; ++i) {
    const InputEdge& edge = *lattice.in_edge_at(vertex, i);
    // The index counts skipped edges too, so it can be given to in_edge_at as it is.
    if (edge.confident && IsValidInputEdge(edge, language, alphabet)) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

}  // namespace i18n_input::engine::hmm
