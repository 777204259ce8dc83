// Writes seed messages for the embedding-network parameter fuzz target into
// the directory named by the first argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "nlp/brell/components/common/mobile/embedding_network.pb.h"

namespace {

using nlp_brell::mobile::EmbeddingNetworkProto;
using nlp_brell::mobile::MatrixParams;

// Cycles through -0.5, -0.25, 0, 0.25 and 0.5, all exact in a float, so every run writes the same
// weights.
void Floats(MatrixParams* m, int rows, int cols) {
  m->set_rows(rows);
  m->set_cols(cols);
  for (int i = 0; i < rows * cols; ++i) m->add_value(0.25f * (i % 5) - 0.5f);
}

// The shapes must chain: 2 features of 4 embedding columns give 8 inputs, the 8x3 hidden layer
// turns them into 3 units, and the 3x2 softmax into 2 class scores.
EmbeddingNetworkProto Network(int quant_type) {
  EmbeddingNetworkProto proto;
  MatrixParams* e = proto.add_embeddings();
  e->set_rows(5);
  e->set_cols(4);
  if (quant_type == 0) {
    Floats(e, 5, 4);
  } else {
    e->set_quant_type(quant_type);
    // The 5 * 4 = 20 values take one byte each, except that type 2 packs two into a byte and needs
    // 10. The scales take 2 bytes for each of the 5 rows.
    e->set_quant_weights(std::string(quant_type == 2 ? 10 : 20, '\x90'));
    e->set_col_scales(std::string("\x80\x3F", 2) + std::string(8, '\x3F'));
  }
  proto.add_embedding_num_features(2);
  Floats(proto.add_hidden(), 8, 3);
  Floats(proto.add_hidden_bias(), 3, 1);
  Floats(proto.mutable_softmax(), 3, 2);
  Floats(proto.mutable_softmax_bias(), 2, 1);
  auto* spec = proto.MutableExtension(
      nlp_brell::mobile::task_spec_in_embedding_network_proto);
  auto* parameter = spec->add_parameter();
  parameter->set_name("language");
  parameter->set_value("zh");
  return proto;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  // Type 0 keeps float embeddings; 1 and 2 take the quantized branch.
  for (int type = 0; type <= 2; ++type) {
    std::ofstream out(std::string(argv[1]) + "/network-" + std::to_string(type),
                      std::ios::binary);
    out << Network(type).SerializeAsString();
    if (!out.good()) return 1;
  }
  return 0;
}
