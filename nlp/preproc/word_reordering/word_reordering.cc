/*
 * Supplies the defaults of a reordering component: options are accepted unread, and calling the
 * base Reorder ends the process. ReorderTokens puts plain strings into a temporary segment and
 * passes it to the virtual Reorder, so the subclass does the work.
 */
#include "nlp/preproc/word_reordering/word_reordering.h"

#include <glog/logging.h>

#include "nlp/common/segment.pb.h"

absl::Status WordReordering::Initialize(const std::string& options) {
  (void)options;
  return absl::OkStatus();
}

std::string WordReordering::Reorder(int nbest, nlp::AnnotatableSegment* segment,
                                    std::vector<std::vector<int>>* orders,
                                    std::vector<double>* scores) const {
  (void)nbest;
  (void)segment;
  (void)orders;
  (void)scores;
  LOG(FATAL) << "Reorder must be implemented";
  return std::string();
}

std::string WordReordering::ReorderTokens(const std::vector<std::string>& tokens,
                                          std::vector<int>* order) const {
  nlp::Segment segment;
  std::vector<absl::string_view> texts(tokens.begin(), tokens.end());
  nlp::TokenizableSegment(&segment).SetText(texts, "");
  nlp::AnnotatableSegment view(&segment);
  std::vector<std::vector<int>> orders;
  std::vector<double> scores;
  const std::string text = Reorder(1, &view, &orders, &scores);
  // One ordering was asked for, and both a missing and an extra one end the process, even when the
  // caller passed no `order`.
  CHECK(orders.size() == 1) << "1 == orders.size()";
  if (order != nullptr) *order = orders[0];
  return text;
}
