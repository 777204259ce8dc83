/*
 * Turns text into readings or word segments by running a tokenizer over it. A conversion first
 * derives the constraints that hold digit and letter runs together, then asks the tokenizer for
 * the best path or a series of paths, and appends what it builds from each path's nodes to the
 * caller's vector. The n-best conversions share one loop and differ in what their callback makes
 * of a path. Text that does not decode stops the segment conversions, while the plain readings go
 * on with the constraints found so far.
 */
#include "i18n/cjk/ja/i18n_ikuro/reverse_converter/japanese_reverse_converter.h"

#include "i18n/cjk/ja/i18n_ikuro/base/util.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/best_path_iterator.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"

namespace i18n_ikuro {
namespace {

using tokenizer::SegmentationConstraint;

// Readings are joined with no separator, so the word boundaries are gone from the result; no nodes
// give an empty string.
std::string JoinReadings(const std::vector<tokenizer::Node>& nodes) {
  std::string reading;
  for (const tokenizer::Node& node : nodes) reading += node.reading;
  return reading;
}

}  // namespace

JapaneseReverseConverterImpl::JapaneseReverseConverterImpl(
    const tokenizer::EmbeddedDataSet& data_set)
    : tokenizer_(std::make_unique<tokenizer::JapaneseTokenizer>(
          data_set, std::make_unique<tokenizer::ReverseDictionaryCodec>())) {}

JapaneseReverseConverterImpl::JapaneseReverseConverterImpl(const std::string& filename)
    : tokenizer_(std::make_unique<tokenizer::JapaneseTokenizer>(
          filename, std::make_unique<tokenizer::ReverseDictionaryCodec>())) {}

JapaneseReverseConverterImpl::JapaneseReverseConverterImpl(const char* buffer, size_t size)
    : tokenizer_(std::make_unique<tokenizer::JapaneseTokenizer>(
          buffer, size, std::make_unique<tokenizer::ReverseDictionaryCodec>())) {}

JapaneseReverseConverterImpl::~JapaneseReverseConverterImpl() = default;

bool JapaneseReverseConverterImpl::CreateConstraintForConsecutiveAlphanumeric(
    absl::string_view text, std::vector<SegmentationConstraint>* constraints) {
  // The start value is neither the number nor the alphabet type, so the first character never gets
  // a constraint.
  Util::ScriptType previous = Util::SCRIPT_TYPE_COUNT;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 0;
    const char32 c = Util::UTF8ToUCS4(text.data() + pos, text.data() + text.size(), &length);
    // A length of 0 means nothing was decoded. Going on would leave pos unchanged and the loop
    // would not end.
    if (length == 0) return false;
    const Util::ScriptType type = Util::GetScriptType(c);
    // Both characters must have the same type: "abc123" gives positions 1, 2, 4 and 5, but not 3,
    // where letters turn into digits and a word may start.
    if ((previous == Util::SCRIPT_NUMBER || previous == Util::SCRIPT_ALPHABET) &&
        type == previous) {
      SegmentationConstraint constraint;
      constraint.type = SegmentationConstraint::NO_BOUNDARY;
      constraint.pos = pos;
      constraints->push_back(std::move(constraint));
    }
    previous = type;
    // Positions are byte offsets, so a three-byte full-width digit moves pos by 3.
    pos += length;
  }
  return true;
}

bool JapaneseReverseConverterImpl::ReverseConvert(absl::string_view text,
                                                  std::vector<std::string>* readings) const {
  std::vector<SegmentationConstraint> constraints;
  // The result is not checked: text with a broken byte is still parsed, constrained only in the
  // part before that byte.
  CreateConstraintForConsecutiveAlphanumeric(text, &constraints);
  std::vector<tokenizer::Node> nodes;
  if (!tokenizer_->Parse(text, constraints, &nodes)) return false;
  readings->push_back(JoinReadings(nodes));
  return true;
}

template <typename Visit>
bool JapaneseReverseConverterImpl::ForEachPath(
    absl::string_view text, const std::vector<SegmentationConstraint>& constraints, int n,
    Visit visit) const {
  std::unique_ptr<tokenizer::BestPathIterator> iter = tokenizer_->ParseNBest(text, constraints);
  if (iter == nullptr) return false;
  // A negative n counts as 0.
  const int limit = n < 0 ? 0 : n;
  int count = 0;
  std::vector<tokenizer::Node> nodes;
  for (; !iter->Done(); iter->Next(), ++count) {
    // Tested before Get, so that n = 0 returns true without a visit as long as a path exists.
    // Without any path the loop body never runs and the last line returns false.
    if (count >= limit) return true;
    iter->Get(&nodes);
    visit(nodes, iter->cost());
  }
  // Reached when the paths run out before the limit; fewer than n paths still count as success.
  return count > 0;
}

bool JapaneseReverseConverterImpl::ReverseConvert(absl::string_view text, int n,
                                                  std::vector<std::string>* readings) const {
  std::vector<SegmentationConstraint> constraints;
  CreateConstraintForConsecutiveAlphanumeric(text, &constraints);
  return ForEachPath(text, constraints, n,
                     [readings](const std::vector<tokenizer::Node>& nodes, int) {
                       readings->push_back(JoinReadings(nodes));
                     });
}

bool JapaneseReverseConverterImpl::ReverseConvert(
    absl::string_view text, int n, std::vector<std::pair<std::string, int>>* readings) const {
  std::vector<SegmentationConstraint> constraints;
  CreateConstraintForConsecutiveAlphanumeric(text, &constraints);
  return ForEachPath(text, constraints, n,
                     [readings](const std::vector<tokenizer::Node>& nodes, int cost) {
                       readings->emplace_back(JoinReadings(nodes), cost);
                     });
}

bool JapaneseReverseConverterImpl::ReverseConvertToSegments(
    absl::string_view text, int n, std::vector<std::vector<ResultSegment>>* segmentations) const {
  std::vector<SegmentationConstraint> constraints;
  // Unlike the plain readings, segments are refused for text that does not decode, before the
  // tokenizer is asked.
  if (!CreateConstraintForConsecutiveAlphanumeric(text, &constraints)) return false;
  return ForEachPath(
      text, constraints, n, [segmentations](const std::vector<tokenizer::Node>& nodes, int) {
        std::vector<ResultSegment> segments;
        for (const tokenizer::Node& node : nodes) {
          segments.push_back(
              {node.reading, node.surface, node.left_pos, node.right_pos, node.lid, node.rid});
        }
        segmentations->push_back(std::move(segments));
      });
}

bool JapaneseReverseConverterImpl::ReverseConvertToSegments(
    absl::string_view text, std::vector<std::vector<ResultSegment>>* segmentations) const {
  return ReverseConvertToSegments(text, 1, segmentations);
}

}  // namespace i18n_ikuro
