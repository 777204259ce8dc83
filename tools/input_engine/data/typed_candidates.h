// Typing a word into an HMM engine, one UTF-8 character a step, and reading
// the first candidates of its candidate list over the whole input.
#ifndef TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
#define TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm::data_sets {

// At most `count` candidates, best first; none when the engine refuses the
// input or fills no list.
inline std::vector<std::string> TypedCandidates(HmmEngine* engine, const std::string& typed,
                                                int count) {
  engine->Reset();
  std::vector<std::string> letters;
  string_utils::SplitToUTF8Chars(typed, &letters);
  int end = 0;
  for (const std::string& letter : letters) {
    end = engine->Append({ScoredInput(letter, 0)}, kCharacterInput);
  }
  std::vector<std::string> candidates;
  if (end <= 0 || !engine->FillCandidateList(HmmEngine::Range{0, end})) return candidates;
  for (int i = 0; i < engine->GetCandidateCount() && i < count; ++i) {
    candidates.push_back(engine->GetCandidateString(i));
  }
  return candidates;
}

}  // namespace i18n_input::engine::hmm::data_sets

#endif  // TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
