/*
 * Builds small reordering networks with weights set in code and packs them, with their task
 * settings, into a memory image. The model functions fill a ReorderingModel with parameters and
 * serialized inputs, which WriteReorderingModel turns into blobs and a task spec naming them.
 * Matrices come from FloatMatrix and are row-major, so the weight from input i to class c sits at
 * i * classes + c. The parser networks share one order of output classes: shift, swap, append.
 */
#include "tools/reordering_model/reordering_model_writer.h"

#include <algorithm>

#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/task_spec.pb.h"
#include "tools/lm_image/string_map_writer.h"
#include "tools/memory_image/memory_image_writer.h"

namespace tools {
namespace reordering_model {

using nlp_brell::mobile::EmbeddingNetworkProto;
using nlp_brell::mobile::MatrixParams;

// Short `values` are filled up with zeros, so (50, 2, {}) gives 100 zeros. Longer input isn't cut,
// so callers must pass at most rows * cols values.
MatrixParams FloatMatrix(int rows, int cols, const std::vector<float>& values) {
  MatrixParams matrix;
  matrix.set_rows(rows);
  matrix.set_cols(cols);
  for (float value : values) matrix.add_value(value);
  for (int i = static_cast<int>(values.size()); i < rows * cols; ++i) {
    matrix.add_value(0.0f);
  }
  return matrix;
}

// The class count is taken from `bias`, so it needs an entry per class even where the bias is 0.
// The input width adds cols * num_features over the spaces: 2 * 3 + 1 * 1 = 7 for
// BiasReorderingModel.
EmbeddingNetworkProto LinearNetwork(const std::vector<EmbeddingSpace>& spaces,
                                    const std::vector<float>& softmax_weights,
                                    const std::vector<float>& bias) {
  EmbeddingNetworkProto proto;
  int inputs = 0;
  for (const EmbeddingSpace& space : spaces) {
    *proto.add_embeddings() = FloatMatrix(space.rows, space.cols, space.values);
    proto.add_embedding_num_features(space.num_features);
    inputs += space.cols * space.num_features;
  }
  const int classes = static_cast<int>(bias.size());
  *proto.mutable_softmax() = FloatMatrix(inputs, classes, softmax_weights);
  *proto.mutable_softmax_bias() = FloatMatrix(classes, 1, bias);
  return proto;
}

std::string WriteReorderingModel(const ReorderingModel& model) {
  nlp_brell::mobile::TaskSpec spec;
  for (const auto& [name, value] : model.parameters) {
    auto* parameter = spec.add_parameter();
    parameter->set_name(name);
    parameter->set_value(value);
  }
  memory_image::MemoryImageWriter writer;
  for (const auto& [name, bytes] :
       {std::pair<const char*, const std::string*>{"network", &model.network},
        {"pos-network", &model.pos_network},
        {"tag-map", &model.tag_map},
        {"approx-map-clusters", &model.approx_map}}) {
    // An empty input gets neither a spec entry nor a blob, so the spec names no path that the
    // image lacks.
    if (bytes->empty()) continue;
    const std::string path = std::string("reordering/") + name;
    auto* input = spec.add_input();
    input->set_name(name);
    input->add_part()->set_file_path(path);
    writer.AddBlobEntry(path, *bytes);
  }
  // The spec is serialized last because the loop above is still adding inputs to it.
  writer.AddBlobEntry(
      nlp_brell::mobile::InMemoryModelData::kTaskSpecDataStoreEntryName,
      spec.SerializeAsString());
  return writer.Write();
}

ReorderingModel BiasReorderingModel(float shift, float swap, float append) {
  ReorderingModel model;
  // Two spaces over the stack's top two tokens and the next input token.
  model.parameters = {
      {"nuvra_parser_features",
       "stack.hashed-word stack(1).hashed-word sort-input.hashed-word;"
       "stack.span-rightmost.has-swapped-while-sorting"},
      {"nuvra_parser_embedding_names", "words;swapped"},
      {"nuvra_parser_embedding_dims", "2;1"},
      {"hashed_word_dimension", "50"},
  };
  // Rows, columns and slots must agree with the parameters above: 50 hashed-word rows, dimensions
  // 2 and 1, three features in the first space and one in the second. Without values, both spaces
  // are zeros.
  EmbeddingSpace words{50, 2, 3, {}};
  EmbeddingSpace swapped{2, 1, 1, {}};
  model.network =
      LinearNetwork({words, swapped}, {}, {shift, swap, append})
          .SerializeAsString();
  return model;
}

namespace {

// A network over one feature of `rows` values, one column, whose value is
// 1 for the rows in `ones`: scores shift 0.5, swap 2x - 1, append 0.25, so
// the model swaps when x is 1 and otherwise shifts, else appends.
std::string SwapWhenOne(int rows, const std::vector<int>& ones) {
  // The entries of `ones` are used as row indexes, so they must lie in [0, rows).
  EmbeddingSpace space{rows, 1, 1, std::vector<float>(rows, 0.0f)};
  for (int row : ones) space.values[row] = 1.0f;
  // With x = 1 swap scores 2 - 1 = 1 and beats shift's 0.5; with x = 0 it scores -1, below
  // append's 0.25 as well.
  return LinearNetwork({space}, {0.0f, 2.0f, 0.0f}, {0.5f, -1.0f, 0.25f})
      .SerializeAsString();
}

}  // namespace

ReorderingModel NounsFirstByTagModel() {
  ReorderingModel model;
  model.parameters = {
      {"nuvra_simple_pos_features", "word-byte(-1)"},
      {"nuvra_simple_pos_embedding_names", "last-byte"},
      {"nuvra_simple_pos_embedding_dims", "1"},
      {"nuvra_parser_features", "stack.no-quendle-tag"},
      {"nuvra_parser_embedding_names", "tag"},
      {"nuvra_parser_embedding_dims", "1"},
  };
  // Tags in the order of the tagger's classes: NN 0, JJ 1.
  model.tag_map = "2\nNN 9\nJJ 4\n";
  // The row is the value of the word's last byte, so row 'd' (100) alone holds 1. NN scores a
  // constant 0.5 and JJ scores x: 1 wins for a final d, 0 loses for other bytes.
  EmbeddingSpace last_byte{257, 1, 1, std::vector<float>(257, 0.0f)};
  last_byte.values['d'] = 1.0f;
  model.pos_network =
      LinearNetwork({last_byte}, {0.0f, 1.0f}, {0.5f, 0.0f}).SerializeAsString();
  // Tag values: NN 0, JJ 1, unlisted 2, outside 3.
  model.network = SwapWhenOne(4, {0});
  return model;
}

ReorderingModel NounsFirstByClusterModel(
    const std::vector<std::string>& nouns,
    const std::vector<std::string>& others) {
  std::vector<std::pair<std::string, int64_t>> clusters;
  for (const std::string& word : nouns) clusters.emplace_back(word, 1);
  for (const std::string& word : others) clusters.emplace_back(word, 0);
  lm_image::StringMapOptions options;
  options.padding_factor = 1;
  ReorderingModel model;
  model.parameters = {
      {"nuvra_parser_features", "stack.approx-map-cluster"},
      {"nuvra_parser_embedding_names", "cluster"},
      {"nuvra_parser_embedding_dims", "1"},
  };
  absl::StatusOr<std::string> map =
      lm_image::WriteStringApproxMap(clusters, options);
  if (map.ok()) model.approx_map = *map;
  // Clusters 0 and 1, unknown 2, outside 3.
  model.network = SwapWhenOne(4, {1});
  return model;
}

// `swaps` holds (lower word's class, top word's class). Both index the weight matrices directly
// and must lie in [0, num_classes).
ReorderingModel ClassPairSwapModel(
    const std::vector<std::pair<std::string, int64_t>>& classes,
    int num_classes, const std::vector<std::pair<int, int>>& swaps) {
  ReorderingModel model;
  model.parameters = {
      {"nuvra_parser_features",
       "stack.approx-map-cluster stack(1).approx-map-cluster"},
      {"nuvra_parser_embedding_names", "classes"},
      {"nuvra_parser_embedding_dims", std::to_string(num_classes + 2)},
  };
  lm_image::StringMapOptions options;
  options.padding_factor = 1;
  options.table.error_bits = 16;
  absl::StatusOr<std::string> map = lm_image::WriteStringApproxMap(classes, options);
  if (map.ok()) model.approx_map = *map;
  // Feature values: the classes, unknown, outside; each one-hot. The input
  // is the top word's values, then the lower word's.
  const int values = num_classes + 2;
  // The identity matrix makes each embedding row one-hot: 3 classes give 5 values, and class 2
  // becomes 0 0 1 0 0.
  std::vector<float> identity(values * values, 0.0f);
  for (int v = 0; v < values; ++v) identity[v * values + v] = 1.0f;
  // One hidden unit per pair (at least one): 1 when both words have the
  // pair's classes, else 0.
  const int units = std::max<int>(1, static_cast<int>(swaps.size()));
  // Without pairs the single unit keeps zero weights and bias, so swap stays at -1 and shift wins.
  std::vector<float> hidden(2 * values * units, 0.0f);
  std::vector<float> hidden_bias(units, 0.0f);
  // Scores: shift 0.5, swap 2 per matching pair - 1, append 0.25.
  std::vector<float> output(units * 3, 0.0f);
  for (size_t k = 0; k < swaps.size(); ++k) {
    const auto [left, right] = swaps[k];
    // The top word fills the first input block, so `right` is used as it is and `left` is moved on
    // by `values`: pair (1, 0) with 5 values sets rows 0 and 6. Two matches give 1 + 1 - 1 = 1 and
    // one gives 0; none gives -1, which relies on the hidden layer cutting off negatives to count
    // as 0.
    hidden[right * units + k] = 1.0f;
    hidden[(values + left) * units + k] = 1.0f;
    hidden_bias[k] = -1.0f;
    output[k * 3 + 1] = 2.0f;
  }
  EmbeddingNetworkProto network;
  *network.add_embeddings() = FloatMatrix(values, values, identity);
  network.add_embedding_num_features(2);
  *network.add_hidden() = FloatMatrix(2 * values, units, hidden);
  *network.add_hidden_bias() = FloatMatrix(units, 1, hidden_bias);
  *network.mutable_softmax() = FloatMatrix(units, 3, output);
  *network.mutable_softmax_bias() = FloatMatrix(3, 1, {0.5f, -1.0f, 0.25f});
  model.network = network.SerializeAsString();
  return model;
}

}  // namespace reordering_model
}  // namespace tools
