// Writes connection-cost matrix images
// (i18n/cjk/ja/i18n_ikuro/converter/connector.h).
//
// Each row (a right id) has a default cost; only the columns (left ids) set
// with SetValue are stored. Stored values are multiplied by the resolution
// on reading; with a resolution other than 1 they take one byte each (0xFF
// reads as 30000), else two.
#ifndef TOOLS_JA_TOKENIZER_DATA_CONNECTOR_BUILDER_H_
#define TOOLS_JA_TOKENIZER_DATA_CONNECTOR_BUILDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace tools {
namespace ja_tokenizer_data {

class ConnectorBuilder {
 public:
  // A size x size matrix whose default costs are 0.
  ConnectorBuilder(int size, int resolution);

  void SetDefaultCost(int rid, uint16_t cost) { default_costs_[rid] = cost; }
  void SetValue(int rid, int lid, uint16_t stored_value) { rows_[rid][lid] = stored_value; }

  // A matrix with resolution 1 holding `costs` (row after row): each row's
  // most frequent cost (the smallest on a tie) becomes its default and the
  // other cells are stored.
  static ConnectorBuilder FromDense(int size, const std::vector<uint16_t>& costs);

  // The image; fails for an id out of range, or a value that does not fit
  // one byte in one-byte mode.
  absl::StatusOr<std::string> Build() const;

 private:
  int size_;
  int resolution_;
  std::vector<uint16_t> default_costs_;
  std::vector<std::map<int, uint16_t>> rows_;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_CONNECTOR_BUILDER_H_
