// InputEdge: one typed alternative of one input step, the edge of the input
// lattice that the input decoder owns.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_EDGE_H_

#include <cstdint>
#include <string>
#include <utility>

namespace i18n_input::engine::hmm {

// Input types are plain numbers passed through from the engine's callers:
//   0  one typed key or character, or one scored key of a touch point; also
//      the score-carrying closing edges of bulk input;
//   1  one token of bulk source input (text still to be converted);
//   2  one token of bulk target input (text already in the target script);
//   3  input whose tokens show the token dictionary's text instead of the
//      typed text;
//   4  a whole string, only as an argument of the engine's Append; never
//      stored in an edge.
// No layer gives a value above 4 a meaning.
using InputType = int32_t;

inline constexpr InputType kCharacterInput = 0;
inline constexpr InputType kBulkSourceTokenInput = 1;
inline constexpr InputType kBulkTargetTokenInput = 2;
inline constexpr InputType kTokenStringInput = 3;
inline constexpr InputType kWholeStringInput = 4;

// Category -1 lets every token dictionary match the edge; language 26
// (UNKNOWN_LANGUAGE) lets every language match.
inline constexpr int32_t kAnyCategory = -1;
inline constexpr int32_t kAnyLanguage = 26;

struct InputEdge {
  InputEdge() = default;
  InputEdge(float score, float ranking_score, bool confident, InputType input_type,
            std::string first_text, std::string second_text, int16_t from, int16_t to)
      : InputEdge(score, ranking_score, confident, input_type, std::move(first_text),
                  std::move(second_text), kAnyCategory, kAnyLanguage, from, to) {}
  InputEdge(float score, float ranking_score, bool confident, InputType input_type,
            std::string first_text, std::string second_text, int32_t category,
            int32_t language, int16_t from, int16_t to)
      : from(from),
        to(to),
        score(score),
        ranking_score(ranking_score),
        confident(confident),
        input_type(input_type),
        first_text(std::move(first_text)),
        second_text(std::move(second_text)),
        category(category),
        language(language) {}
  // A confident edge whose two texts are the same.
  InputEdge(float score, float ranking_score, InputType input_type, const std::string& text,
            int16_t from, int16_t to)
      : InputEdge(score, ranking_score, true, input_type, text, text, from, to) {}

  int16_t from = 0;
  int16_t to = 0;
  // The ranking key of the input lattice (higher first); summed into the
  // score of a token edge.
  float score = 0;
  // Summed into the ranking score of a token edge.
  float ranking_score = 0;
  // The edge carries the best-scored alternative of its step (or what the
  // caller of a single or bulk edge says).
  bool confident = false;
  InputType input_type = kCharacterInput;
  // The alternative's own text.
  std::string first_text;
  // The text of the confident alternative of the same step; empty when the
  // step has none. Both texts empty: an edge that carries only scores.
  std::string second_text;
  int32_t category = kAnyCategory;
  int32_t language = kAnyLanguage;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_EDGE_H_
