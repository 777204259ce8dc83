// Typing into an HMM engine through its own interface: a word one UTF-8
// character a step and the first candidates of the candidate list over the
// whole input; or words committed as target text and the next words the
// engine predicts after them.
#ifndef TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
#define TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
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

// At most `count` corrections of `typed` from the candidate list the engine
// holds (filled by TypedCandidates for that text), best first: the
// candidates that are one word over the whole input, other than the typed
// text itself. A candidate over part of the input, or a path of several
// words written together, corrects nothing the user typed.
inline std::vector<std::string> Corrections(HmmEngine* engine, const std::string& typed,
                                            int count) {
  std::vector<std::string> corrections;
  const HmmEngine::Range whole = engine->GetDecodingRange();
  for (int i = 0; i < engine->GetCandidateCount() && static_cast<int>(corrections.size()) < count;
       ++i) {
    const HmmEngine::Range range = engine->GetCandidateRange(i);
    if (range.start != whole.start || range.end != whole.end ||
        engine->GetCandidateSegmentCount(i) != 1) {
      continue;
    }
    std::string word = engine->GetCandidateString(i);
    if (word == typed ||
        std::find(corrections.begin(), corrections.end(), word) != corrections.end()) {
      continue;
    }
    corrections.push_back(std::move(word));
  }
  return corrections;
}

// At most `count` next words, best first, after `words` committed: each
// character one step of target text (input type 2: the engine predicts only
// after nothing but such text), each word followed by a word separator.
// None when the engine refuses the text or predicts nothing.
inline std::vector<std::string> PredictedWords(HmmEngine* engine,
                                               const std::vector<std::string>& words,
                                               int count) {
  engine->Reset();
  std::vector<std::string> predicted;
  int end = 0;
  for (const std::string& word : words) {
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(word, &characters);
    for (const std::string& c : characters) {
      end = engine->Append({ScoredInput(c, 0)}, kBulkTargetTokenInput);
      if (end <= 0) return predicted;
    }
    if (!engine->SetSeparator(end, kWordSeparator)) return predicted;
  }
  if (!engine->FillPredictionCandidateList()) return predicted;
  for (int i = 0; i < engine->GetPredictionCandidateCount() && i < count; ++i) {
    predicted.push_back(engine->GetPredictionCandidateString(i));
  }
  return predicted;
}

}  // namespace i18n_input::engine::hmm::data_sets

#endif  // TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
