/*
 * Presents the parameters of a network as matrix views, checks that they fit together, and
 * implements those parameters on top of a protobuf model. The base getters bundle shape, type and
 * data pointer after an index check, and the validator walks the network through the same getters.
 * The proto-backed constructor works in a fixed order: decode the quantized embeddings, match
 * float counts with shapes, then validate the whole, and it sets valid_ only after the last step.
 * The pointers handed out lead into the proto or the decoded vectors, so they are good only while
 * the parameters object lives.
 */
#include "nlp/brell/components/common/mobile/embedding_network_params.h"

#include <glog/logging.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "absl/strings/str_cat.h"

namespace nlp_brell {

// Names are matched exactly, including case. An unknown name is fatal, because weights read under
// the wrong type would be meaningless numbers.
QuantizationType ParseQuantizationType(const std::string& name) {
  if (name == "NONE") return QuantizationType::NONE;
  if (name == "UINT8") return QuantizationType::UINT8;
  if (name == "UINT4") return QuantizationType::UINT4;
  if (name == "FLOAT16") return QuantizationType::FLOAT16;
  BRELL_LOG(FATAL) << "Unsupported quantization type: " << name;
  return QuantizationType::NONE;
}

// Valid indexes run from 0 to size - 1. With size 0 no index passes, so an accessor for an absent
// part fails here before it touches any data.
void EmbeddingNetworkParams::CheckIndex(int index, int size,
                                        const std::string& description) {
  BRELL_CHECK((index) >= (0))
      << "Out-of-range index for " << description << ": " << index;
  BRELL_CHECK((index) < (size))
      << "Out-of-range index for " << description << ": " << index;
}

// The result is a view, not a copy of the weights. This is the only getter that fills
// quant_scales, which holds one scale per row and is indexed by the feature id when scoring.
EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetEmbeddingMatrix(
    int i) const {
  CheckIndex(i, embeddings_size(), "embedding matrix");
  Matrix matrix;
  matrix.rows = embeddings_num_rows(i);
  matrix.cols = embeddings_num_cols(i);
  matrix.elements = embeddings_weights(i);
  matrix.quant_type = embeddings_quant_type(i);
  matrix.quant_scales = embeddings_quant_scales(i);
  return matrix;
}

// Rows stand for inputs and columns for outputs, so the columns of layer i must equal the rows of
// the layer after it.
EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetHiddenLayerMatrix(
    int i) const {
  CheckIndex(i, hidden_size(), "hidden layer");
  Matrix matrix;
  matrix.rows = hidden_num_rows(i);
  matrix.cols = hidden_num_cols(i);
  matrix.quant_type = hidden_weights_quant_type(i);
  matrix.elements = hidden_weights(i);
  return matrix;
}

EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetHiddenLayerBias(
    int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden layer bias");
  Matrix matrix;
  matrix.rows = hidden_bias_num_rows(i);
  matrix.cols = hidden_bias_num_cols(i);
  // Set outright instead of asking the model, as the parameters offer no quantized form of a bias
  // and the network refuses one.
  matrix.quant_type = QuantizationType::NONE;
  matrix.elements = hidden_bias_weights(i);
  return matrix;
}

// There is at most one output layer, so the accessors are called with index 0 once its presence is
// established.
EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetSoftmaxMatrix()
    const {
  BRELL_CHECK(HasSoftmax()) << "No softmax layer.";
  Matrix matrix;
  matrix.rows = softmax_num_rows(0);
  matrix.cols = softmax_num_cols(0);
  matrix.quant_type = softmax_weights_quant_type(0);
  matrix.elements = softmax_weights(0);
  return matrix;
}

// The guard looks at the softmax layer only; whether its bias exists is left to the index checks
// of the accessors, and to the validator beforehand.
EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetSoftmaxBias()
    const {
  BRELL_CHECK(HasSoftmax()) << "No softmax layer.";
  Matrix matrix;
  matrix.rows = softmax_bias_num_rows(0);
  matrix.cols = softmax_bias_num_cols(0);
  matrix.quant_type = QuantizationType::NONE;
  matrix.elements = softmax_bias_weights(0);
  return matrix;
}

// Copies the model's own settings into the context, in the order of the spec. Without a spec it
// returns false before touching the context.
bool EmbeddingNetworkParamsWithSpec::UpdateTaskContextParameters(
    mobile::TaskContext* context) const {
  const mobile::TaskSpec* spec = GetTaskSpec();
  if (spec == nullptr) {
    BRELL_LOG(ERROR) << "Unable to get TaskSpec";
    return false;
  }
  for (const mobile::TaskSpec_Parameter& parameter : spec->parameter()) {
    context->SetParameter(parameter.name(), parameter.value());
  }
  return true;
}

namespace {

// The type may come from an unchecked cast of a number in the model, so it can lie outside the
// enum. A new type numbered above 3 needs this range widened too.
bool IsKnownQuantizationType(QuantizationType type) {
  const int32_t value = static_cast<int32_t>(type);
  return value >= 0 && value <= 3;
}

// Checks one dense layer (weights and bias) whose input has `input_size`
// elements.
absl::Status CheckLayer(const std::string& what,
                        const EmbeddingNetworkParams::Matrix& weights,
                        const EmbeddingNetworkParams::Matrix& bias,
                        int64_t input_size) {
  // These are the two types ComputeFinalScores accepts, so a layer that passes here does not trip
  // its type check.
  if (weights.quant_type != QuantizationType::NONE &&
      weights.quant_type != QuantizationType::FLOAT16) {
    return absl::InvalidArgumentError(
        absl::StrCat(what, ": unsupported weights quantization type ",
                     static_cast<int32_t>(weights.quant_type)));
  }
  // One row per input: 64 inputs need exactly 64 rows. Caught here, a mismatch is an error status;
  // at scoring time it would be a failed check.
  if (weights.rows != input_size) {
    return absl::InvalidArgumentError(absl::StrCat(
        what, " has ", weights.rows, " rows for ", input_size, " inputs"));
  }
  // A layer without outputs would let a model declare inputs it holds no
  // weights for.
  if (weights.cols < 1) {
    return absl::InvalidArgumentError(absl::StrCat(what, " has no outputs"));
  }
  // A layer with no inputs may have null weights. Its outputs are then just its biases.
  if (weights.rows > 0 && weights.elements == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat(what, " has no weights"));
  }
  // The bias is a single column with one value per output. Since there is at least one output by
  // now, a null bias is refused in practice whenever its shape is right.
  if (bias.cols != 1 || bias.rows != weights.cols ||
      (bias.rows > 0 && bias.elements == nullptr)) {
    return absl::InvalidArgumentError(
        absl::StrCat(what, " bias is ", bias.rows, " x ", bias.cols,
                     " for ", weights.cols, " outputs"));
  }
  return absl::OkStatus();
}

}  // namespace

// Follows the order of scoring and carries the width from layer to layer, returning the first
// mismatch. With spaces of 16 columns by 3 features and 8 by 2, the input is 64 wide; a 64 x 32
// hidden layer then calls for an output layer with 32 rows. It looks at shapes, types and null
// pointers, never at weight values.
absl::Status ValidateEmbeddingNetworkShape(
    const EmbeddingNetworkParams& params) {
  const int spaces = params.embedding_num_features_size();
  // Surplus matrices are allowed: the network builds as many spaces as there are feature counts
  // and ignores the rest.
  if (spaces > params.embeddings_size()) {
    return absl::InvalidArgumentError(
        absl::StrCat(spaces, " feature counts for ", params.embeddings_size(),
                     " embedding matrices"));
  }
  int64_t concat_size = 0;
  for (int i = 0; i < spaces; ++i) {
    const EmbeddingNetworkParams::Matrix m = params.GetEmbeddingMatrix(i);
    const int features = params.embedding_num_features(i);
    if (m.rows < 0 || m.cols < 0 || features < 0) {
      return absl::InvalidArgumentError(absl::StrCat(
          "embedding space ", i, " is ", m.rows, " x ", m.cols, " with ",
          features, " features"));
    }
    if (!IsKnownQuantizationType(m.quant_type)) {
      return absl::InvalidArgumentError(
          absl::StrCat("embedding space ", i, ": unknown quantization type ",
                       static_cast<int32_t>(m.quant_type)));
    }
    // Two columns share a byte and the row stride is cols / 2, so with 5 columns the last one
    // would have no place in its row.
    if (m.quant_type == QuantizationType::UINT4 && m.cols % 2 != 0) {
      return absl::InvalidArgumentError(absl::StrCat(
          "embedding space ", i, ": UINT4 with an odd column count"));
    }
    const bool quantized = m.quant_type == QuantizationType::UINT8 ||
                           m.quant_type == QuantizationType::UINT4;
    // An empty matrix has nothing to read and may carry null pointers. The two byte types need
    // their row scales as well as the weights.
    if (m.rows > 0 && m.cols > 0 &&
        (m.elements == nullptr || (quantized && m.quant_scales == nullptr))) {
      return absl::InvalidArgumentError(
          absl::StrCat("embedding space ", i, " has no weights"));
    }
    // Summed in 64 bits and compared after each space, so the total cannot wrap before it is
    // tested. The network keeps its offsets in int: 70000 columns with 70000 features make
    // 4900000000 and are refused.
    concat_size += static_cast<int64_t>(m.cols) * features;
    if (concat_size > std::numeric_limits<int32_t>::max()) {
      return absl::InvalidArgumentError("embedding input too large");
    }
  }
  // Has to come before the loop, which fetches bias j for each layer j and would fail an index
  // check on a missing one.
  if (params.hidden_size() != params.hidden_bias_size()) {
    return absl::InvalidArgumentError(
        absl::StrCat(params.hidden_size(), " hidden layers with ",
                     params.hidden_bias_size(), " biases"));
  }
  int64_t input_size = concat_size;
  for (int j = 0; j < params.hidden_size(); ++j) {
    const EmbeddingNetworkParams::Matrix weights =
        params.GetHiddenLayerMatrix(j);
    absl::Status status =
        CheckLayer(absl::StrCat("hidden layer ", j), weights,
                   params.GetHiddenLayerBias(j), input_size);
    if (!status.ok()) return status;
    input_size = weights.cols;
  }
  // Tested before the getters are called, because they fail a check on an absent layer instead of
  // returning an error.
  if (!params.HasSoftmax() || params.softmax_bias_size() != 1) {
    return absl::InvalidArgumentError("no output layer");
  }
  return CheckLayer("output layer", params.GetSoftmaxMatrix(),
                    params.GetSoftmaxBias(), input_size);
}

namespace mobile {

// The size must match exactly: 100 elements of 2 bytes need 200 bytes, no more and no less. A
// negative count is refused first, since the unsigned cast would turn it into a huge number. The
// function only compares, and DecodeEmbeddings gives up when it returns false.
bool HasElementBytes(const std::string& bytes, int64_t count,
                     size_t element_size) {
  if (count >= 0 &&
      bytes.size() == static_cast<uint64_t>(count) * element_size) {
    return true;
  }
  BRELL_LOG(ERROR) << "Wrong number of bytes: actual " << bytes.size()
                   << " vs expected " << count
                   << " elements of sizeof(element) = " << element_size
                   << " bytes each ; will fill vector with zeros";
  return false;
}

// Takes ownership of the proto. Each early return skips the line that sets valid_, so validity has
// to be tested before a network is built on this object.
EmbeddingNetworkParamsFromProto::EmbeddingNetworkParamsFromProto(
    std::unique_ptr<EmbeddingNetworkProto> proto)
    : proto_(std::move(proto)) {
  // An empty proto stands in for null so that the accessors can use proto_ without testing it. It
  // is then refused for lack of an output layer.
  if (proto_ == nullptr) proto_ = std::make_unique<EmbeddingNetworkProto>();
  if (!DecodeEmbeddings()) return;
  // Hidden and output matrices are read in place as floats: their value
  // counts must match their shapes.
  auto check_floats = [](const MatrixParams& m, const std::string& what) {
    // Stricter than the shared validator, which also lets FLOAT16 layers through: here the values
    // come from a float field of the proto.
    if (GetQuantizationType(m) != QuantizationType::NONE) {
      BRELL_LOG(ERROR) << what << ": unsupported quantization type "
                       << static_cast<int32_t>(GetQuantizationType(m));
      return false;
    }
    // The product is formed in 64 bits so that it cannot wrap to a matching count. The signs are
    // tested separately, because -2 x -3 would otherwise agree with six values.
    const int64_t expected = static_cast<int64_t>(m.rows()) * m.cols();
    if (m.rows() < 0 || m.cols() < 0 || m.value_size() != expected) {
      BRELL_LOG(ERROR) << what << ": " << m.value_size() << " values for "
                       << m.rows() << " x " << m.cols();
      return false;
    }
    return true;
  };
  // Quantized embeddings had their byte counts checked while decoding, so only float ones are left
  // to check.
  for (int i = 0; i < proto_->embeddings_size(); ++i) {
    const MatrixParams& m = proto_->embeddings(i);
    if (GetQuantizationType(m) == QuantizationType::NONE &&
        !check_floats(m, absl::StrCat("embeddings #", i))) {
      return;
    }
  }
  for (int i = 0; i < proto_->hidden_size(); ++i) {
    if (!check_floats(proto_->hidden(i), absl::StrCat("hidden #", i))) return;
  }
  for (int i = 0; i < proto_->hidden_bias_size(); ++i) {
    if (!check_floats(proto_->hidden_bias(i),
                      absl::StrCat("hidden bias #", i))) {
      return;
    }
  }
  // An absent output layer or bias is passed over here and reported by the validator below.
  if (proto_->has_softmax() && !check_floats(proto_->softmax(), "softmax")) {
    return;
  }
  if (proto_->has_softmax_bias() &&
      !check_floats(proto_->softmax_bias(), "softmax bias")) {
    return;
  }
  // Must come last: the validator calls this object's accessors, and those are fatal on a type
  // they do not support. By now the types are settled and the float counts match. During
  // construction the virtual calls reach this class's own accessors, not those of a derived class.
  absl::Status shape = ValidateEmbeddingNetworkShape(*this);
  if (!shape.ok()) {
    BRELL_LOG(ERROR) << "Invalid network: " << shape.message();
    return;
  }
  valid_ = true;
}

// Moves the quantized weights and scales out of the proto's byte fields into typed vectors. Float
// embeddings keep an empty slot, so index i means the same space in both vectors and in the proto.
// It is meant to run once: the byte fields are cleared on the way, and a second pass would find
// the wrong sizes.
bool EmbeddingNetworkParamsFromProto::DecodeEmbeddings() {
  const int n = proto_->embeddings_size();
  quant_weights_.resize(n);
  quant_scales_.resize(n);
  for (int i = 0; i < n; ++i) {
    MatrixParams* m = proto_->mutable_embeddings(i);
    const QuantizationType type = GetQuantizationType(*m);
    if (type == QuantizationType::NONE) continue;
    if (m->rows() < 0 || m->cols() < 0) {
      BRELL_LOG(ERROR) << "Negative shape for embeddings #" << i;
      return false;
    }
    const int64_t elements = static_cast<int64_t>(m->rows()) * m->cols();
    // For 1000 rows of 64 columns this comes to 64000 bytes as UINT8 and 32000 as UINT4.
    int64_t bytes;
    if (type == QuantizationType::UINT8) {
      bytes = elements;
    } else if (type == QuantizationType::UINT4) {
      if (m->cols() % 2 != 0) {
        BRELL_LOG(ERROR) << "UINT4 quantization with odd #cols";
        return false;
      }
      bytes = elements / 2;
    } else {
      // FLOAT16 and unknown numbers stop here, so in a valid object the embedding accessors meet
      // only NONE, UINT8 and UINT4.
      BRELL_LOG(ERROR) << "Unsupported quantization type: "
                       << static_cast<int32_t>(type);
      return false;
    }
    // The sizes come from the model: check them before decoding, so that a
    // huge declared shape never allocates its zeros.
    if (!HasElementBytes(m->quant_weights(), bytes, 1) ||
        !FillVectorFromDataBytesInLittleEndian(
            m->quant_weights(), static_cast<int>(bytes), &quant_weights_[i])) {
      BRELL_LOG(ERROR) << "Problem decoding quant_weights for embeddings #"
                       << i;
      return false;
    }
    // From here on the decoded vector is the only copy, and embeddings_weights points to it.
    m->clear_quant_weights();
    // Despite the field's name there is one scale per row, each a 2-byte half-precision number:
    // 1000 rows need 2000 bytes.
    if (!HasElementBytes(m->col_scales(), m->rows(), 2) ||
        !FillVectorFromDataBytesInLittleEndian(m->col_scales(), m->rows(),
                                               &quant_scales_[i])) {
      BRELL_LOG(ERROR) << "Problem decoding col_scales for embeddings #" << i;
      return false;
    }
    m->clear_col_scales();
  }
  return true;
}

// An explicit quant_type wins over the is_quantized flag; without it, the flag chooses between
// UINT8 and NONE. The cast accepts any number, so callers have to handle values outside the enum.
QuantizationType EmbeddingNetworkParamsFromProto::GetQuantizationType(
    const MatrixParams& matrix) {
  if (matrix.has_quant_type()) {
    return static_cast<QuantizationType>(matrix.quant_type());
  }
  return matrix.is_quantized() ? QuantizationType::UINT8
                               : QuantizationType::NONE;
}

int EmbeddingNetworkParamsFromProto::embeddings_num_rows(int i) const {
  CheckIndex(i, embeddings_size(), "embedding num rows");
  return proto_->embeddings(i).rows();
}

int EmbeddingNetworkParamsFromProto::embeddings_num_cols(int i) const {
  CheckIndex(i, embeddings_size(), "embedding num cols");
  return proto_->embeddings(i).cols();
}

// The type decides where the data lives: decoded bytes in quant_weights_, or floats inside the
// proto. The caller has to cast the pointer according to embeddings_quant_type for the same index.
const void* EmbeddingNetworkParamsFromProto::embeddings_weights(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings weights");
  const QuantizationType type = embeddings_quant_type(i);
  switch (type) {
    case QuantizationType::UINT8:
    case QuantizationType::UINT4:
      return quant_weights_[i].data();
    case QuantizationType::NONE:
      return proto_->embeddings(i).value().data();
    default:
      LOG(FATAL) << "Unsupported quantization type: "
                 << static_cast<int32_t>(type);
  }
  return nullptr;
}

QuantizationType EmbeddingNetworkParamsFromProto::embeddings_quant_type(
    int i) const {
  CheckIndex(i, embeddings_size(), "embeddings quant type");
  return GetQuantizationType(proto_->embeddings(i));
}

// Float embeddings have no scales and yield null, which the validator accepts for that type. For
// the byte types there is one entry per row.
const uint16_t* EmbeddingNetworkParamsFromProto::embeddings_quant_scales(
    int i) const {
  CheckIndex(i, embeddings_size(), "embeddings quant scale");
  const QuantizationType type = embeddings_quant_type(i);
  switch (type) {
    case QuantizationType::UINT8:
    case QuantizationType::UINT4:
      return quant_scales_[i].data();
    case QuantizationType::NONE:
      return nullptr;
    default:
      LOG(FATAL) << "Unsupported quantization type: "
                 << static_cast<int32_t>(type);
  }
  return nullptr;
}

int EmbeddingNetworkParamsFromProto::hidden_num_rows(int i) const {
  CheckIndex(i, hidden_size(), "hidden num rows");
  return proto_->hidden(i).rows();
}

int EmbeddingNetworkParamsFromProto::hidden_num_cols(int i) const {
  CheckIndex(i, hidden_size(), "hidden num cols");
  return proto_->hidden(i).cols();
}

// The stored type is consulted only to refuse anything but NONE. The constructor has already
// turned such models away, so a valid object does not reach the fatal branch.
QuantizationType EmbeddingNetworkParamsFromProto::hidden_weights_quant_type(
    int i) const {
  CheckIndex(i, hidden_size(), "hidden weights quant type");
  const QuantizationType type = GetQuantizationType(proto_->hidden(i));
  if (type != QuantizationType::NONE) {
    LOG(FATAL) << "Unsupported quantization type: "
               << static_cast<int32_t>(type);
  }
  return QuantizationType::NONE;
}

// The floats lie row after row: with 32 columns, the weight from input 2 to output 5 is element 2
// * 32 + 5 = 69.
const void* EmbeddingNetworkParamsFromProto::hidden_weights(int i) const {
  CheckIndex(i, hidden_size(), "hidden weights");
  return proto_->hidden(i).value().data();
}

int EmbeddingNetworkParamsFromProto::hidden_bias_num_rows(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias num rows");
  return proto_->hidden_bias(i).rows();
}

// Has to be 1 for the layer to pass validation, the rows being the outputs.
int EmbeddingNetworkParamsFromProto::hidden_bias_num_cols(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias num cols");
  return proto_->hidden_bias(i).cols();
}

const void* EmbeddingNetworkParamsFromProto::hidden_bias_weights(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias weights");
  return proto_->hidden_bias(i).value().data();
}

// The proto has a single softmax message, so the index serves only for the check. Without the
// check, an absent message would read as a default one with zero rows.
int EmbeddingNetworkParamsFromProto::softmax_num_rows(int i) const {
  CheckIndex(i, softmax_size(), "softmax rows");
  return proto_->softmax().rows();
}

int EmbeddingNetworkParamsFromProto::softmax_num_cols(int i) const {
  CheckIndex(i, softmax_size(), "softmax cols");
  return proto_->softmax().cols();
}

// Follows the same rule as hidden layers: float or a fatal error.
QuantizationType EmbeddingNetworkParamsFromProto::softmax_weights_quant_type(
    int i) const {
  CheckIndex(i, softmax_size(), "softmax weights quant type");
  const QuantizationType type = GetQuantizationType(proto_->softmax());
  if (type != QuantizationType::NONE) {
    LOG(FATAL) << "Unsupported quantization type: "
               << static_cast<int32_t>(type);
  }
  return QuantizationType::NONE;
}

// Laid out like a hidden layer, with one column per output class.
const void* EmbeddingNetworkParamsFromProto::softmax_weights(int i) const {
  CheckIndex(i, softmax_size(), "softmax weights");
  return proto_->softmax().value().data();
}

int EmbeddingNetworkParamsFromProto::softmax_bias_num_rows(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias rows");
  return proto_->softmax_bias().rows();
}

int EmbeddingNetworkParamsFromProto::softmax_bias_num_cols(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias cols");
  return proto_->softmax_bias().cols();
}

// One float per class. Scoring copies these into the result first and adds the weighted rows on
// top.
const void* EmbeddingNetworkParamsFromProto::softmax_bias_weights(
    int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias weights");
  return proto_->softmax_bias().value().data();
}

// How many features share space i. Each gets its own block in the concatenated input, so 3
// features over 16 columns take 48 floats.
int EmbeddingNetworkParamsFromProto::embedding_num_features(int i) const {
  CheckIndex(i, embedding_num_features_size(), "embedding num features");
  return proto_->embedding_num_features(i);
}

// The pointer leads into proto_, so the caller must neither delete it nor keep it longer than this
// object. A model without the extension gives null, which UpdateTaskContextParameters reports as
// false.
const TaskSpec* EmbeddingNetworkParamsFromProto::GetTaskSpec() const {
  if (!proto_->HasExtension(task_spec_in_embedding_network_proto)) {
    BRELL_LOG(ERROR) << "Unable to get TaskSpec from EmbeddingNetworkProto";
    return nullptr;
  }
  return &proto_->GetExtension(task_spec_in_embedding_network_proto);
}

}  // namespace mobile
}  // namespace nlp_brell
