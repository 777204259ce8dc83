// HmmEngineInterface: the whole surface of an input-method engine as a client
// sees it: input, editing, selection, composition segments and their tokens,
// candidate lists and prediction.
//
// Vertex and range arguments count input steps; the value 32767 stands for
// the last vertex of the lattice an operation works on. Index arguments count
// from 0; an index below 0 or not below the matching count gives a neutral
// answer (0, false, -1, "", null or the range (-1, -1)) and changes nothing.
//
// Returned Segment, Token and InputUnit pointers point into the engine's
// current composition and stay valid until the next operation that changes
// input, selection or composition.
//
// An engine serves one caller at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/bulk_input_lattice_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace keyboard::decoder {
class TouchPoint;
}  // namespace keyboard::decoder

namespace i18n_input::engine::hmm {

class InputUnit;
class Segment;
struct Token;

class HmmEngineInterface {
 public:
  using Range = lib::lattice::Range;

  virtual ~HmmEngineInterface() = default;

  // Fetches changed settings and reloads data models tagged obsolete.
  virtual void RefreshData() = 0;
  // Switches to another user's settings and data, then refreshes.
  virtual void ResetUserId(absl::string_view user_id) = 0;

  // Input. Each answers the vertex after the new input, or -1 when the input
  // is refused (the input length limit is reached, or the input is empty).
  // `input_type` 4 takes exactly one input, a whole string of words
  // separated by spaces, appended one character per step.
  virtual int Append(const std::vector<ScoredInput>& inputs, InputType input_type) = 0;
  virtual int AppendTouchPoint(const keyboard::decoder::TouchPoint& touch_point) = 0;
  virtual Range BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                          const Range& range) = 0;
  virtual Range BulkInputTargetTokens(const std::vector<ScoredTokenSequence>& sequences,
                                      const Range& range) = 0;
  virtual int AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type) = 0;

  // Separators after an input vertex.
  virtual bool SetTokenSeparator(int position) = 0;
  virtual bool RemoveTokenSeparator(int position) = 0;
  virtual bool HasTokenSeparator(int position) = 0;
  virtual bool SetSeparator(int position, int level) = 0;
  virtual int GetSeparator(int position) = 0;

  // Editing and selection.
  virtual int Delete(const Range& range) = 0;
  virtual int SelectRange(const Range& range) = 0;
  virtual int SelectRangeText(const Range& range, absl::string_view text) = 0;
  virtual void Reset() = 0;
  virtual void BeginBatchEditing() = 0;
  virtual void EndBatchEditing() = 0;
  virtual Range GetDecodingRange() = 0;
  virtual Range GetConvertedSegmentsRange() = 0;

  // Composition segments.
  virtual int GetSegmentCount() = 0;
  virtual const Segment* GetSegment(int index) = 0;
  virtual bool IsSegmentConverted(const Segment* segment) = 0;
  virtual bool IsSegmentConvertible(const Segment* segment) = 0;
  virtual bool IsSegmentTargeted(const Segment* segment) = 0;
  virtual bool IsSegmentTokenFullyMatched(const Segment* segment) = 0;
  virtual Range GetSegmentRange(const Segment* segment) = 0;
  virtual std::string GetSegmentConvertedString(const Segment* segment) = 0;
  virtual int GetSegmentTokenCount(const Segment* segment) = 0;
  virtual const Token* GetSegmentToken(const Segment* segment, int index) = 0;

  // Tokens of a segment or a candidate.
  virtual bool IsTokenSelected(const Token* token) = 0;
  virtual Range GetTokenRange(const Token* token) = 0;
  virtual std::string GetTokenString(const Token* token) = 0;
  virtual InputType GetTokenInputType(const Token* token) = 0;
  virtual std::string GetTokenConfidentString(const Token* token) = 0;
  virtual bool IsTokenConfident(const Token* token) = 0;
  virtual std::string GetTokenNormalizedString(const Token* token) = 0;
  virtual int GetTokenCategory(const Token* token) = 0;
  virtual int GetTokenLanguage(const Token* token) = 0;
  virtual int GetTokenInputUnitCount(const Token* token) = 0;
  virtual const InputUnit* GetTokenInputUnit(const Token* token, int index) = 0;

  // Input units of a token.
  virtual Range GetInputUnitRange(const InputUnit* input_unit) = 0;
  virtual std::string GetInputUnitString(const InputUnit* input_unit) = 0;
  virtual std::string GetInputUnitConfidentString(const InputUnit* input_unit) = 0;
  virtual bool IsInputUnitConfident(const InputUnit* input_unit) = 0;
  virtual bool IsInputUnitEmpty(const InputUnit* input_unit) = 0;

  // Token candidates.
  virtual int FillTokenCandidateList(const Range& range) = 0;
  virtual int GetTokenCandidateCount() = 0;
  virtual std::string GetTokenCandidateString(int index) = 0;
  virtual Range GetTokenCandidateRange(int index) = 0;
  virtual bool SelectTokenCandidate(int index) = 0;
  virtual int SelectTokens(const std::vector<const Token*>& tokens) = 0;

  // Candidates.
  virtual bool FillCandidateList(const Range& range) = 0;
  virtual int GetCandidateCount() = 0;
  virtual bool SelectCandidate(int index) = 0;
  virtual bool DeleteCandidate(int index) = 0;
  virtual bool IsCandidateCorrected(int index) = 0;
  virtual bool HighlightCandidate(int index) = 0;
  virtual int GetHighlightedCandidate() = 0;
  virtual std::string GetCandidateString(int index) = 0;
  virtual std::string GetCandidateAnnotation(int index) = 0;
  virtual int GetCandidateSegmentCount(int index) = 0;
  virtual const Segment* GetCandidateSegment(int index, int segment_index) = 0;
  virtual Range GetCandidateRange(int index) = 0;
  virtual int GetCandidateType(int index) = 0;
  virtual bool IsCandidateDuplicated(int index) = 0;
  virtual int GetCandidateTokenCount(int index) = 0;
  virtual int GetCandidateTokenFeatureCount(int index, int feature) = 0;
  virtual const Token* GetCandidateToken(int index, int token_index) = 0;
  virtual int GetCandidatePrimaryDataSource(int index) = 0;
  virtual uint32_t GetCandidateDataSourceMask(int index) = 0;
  virtual bool IsCandidateFromSingleDataSource(int index) = 0;
  virtual int GetDataSourceIndex(absl::string_view name) = 0;
  virtual float GetInputChannelScore() = 0;

  // Prediction.
  virtual bool FillPredictionCandidateList() = 0;
  virtual int GetPredictionCandidateCount() = 0;
  virtual std::string GetPredictionCandidateString(int index) = 0;
  virtual uint32_t GetPredictionCandidateDataSourceMask(int index) = 0;
  virtual int GetPredictionCandidateContextLength(int index) = 0;
  virtual int GetPredictionCandidateContextWordCount(int index) = 0;

  virtual int UnconvertSegments(const Range& range) = 0;
  virtual int UnselectTokens(const Range& range) = 0;

  virtual float GetCandidateRankingScore(int index) = 0;
  virtual float GetCandidateChannelScore(int index) = 0;
  virtual float GetCandidateWordScore(int index) = 0;

  // Reacts to one changed setting of the engine's engine id and user id.
  virtual void OnSettingChanged(proto::SettingType setting_type, const std::string& setting) = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_
