/*
 * Turns one block of bytes into the shapes and weight pointers of the segmenter's network. The
 * constructor makes sure the block starts on a 4-byte boundary, copying it if needed, and Load
 * then walks it front to back with a bounds-checked reader and finally compares the shapes with
 * each other. Weights stay in the block and only pointers to them are kept, while the task
 * settings are parsed into an object of their own. Until Load succeeds the size methods report 0,
 * so the accessors' index checks have no index to accept and partly filled fields stay hidden.
 */
#include "nlp/brell/components/segmentation/mobile/segmenter_params.h"

#include <cstring>
#include <limits>

#include "absl/strings/str_cat.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The segmenter's weights are read in place as little-endian values."
#endif

namespace nlp_brell {
namespace mobile {
namespace {

// Reads the block front to back; every read is checked against its end.
class BlockReader {
 public:
  explicit BlockReader(absl::string_view block) : block_(block) {}

  size_t position() const { return position_; }
  // Cannot wrap around: position_ only moves after a check that the bytes are there, so it never
  // exceeds the block's size.
  size_t remaining() const { return block_.size() - position_; }

  bool ReadU32(uint32_t* value) {
    if (remaining() < 4) return false;
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(block_.data() + position_);
    *value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 |
             static_cast<uint32_t>(p[3]) << 24;
    position_ += 4;
    return true;
  }

  // A view of `count` elements of `size` bytes each, or null when they do
  // not fit.
  const char* Take(uint64_t count, uint64_t size) {
    // Dividing instead of multiplying avoids overflow: with 10 bytes left and size 4, a count of 3
    // is refused because 3 > 2. Once this passes, count * size fits too. A size of 0 takes no
    // bytes whatever the count.
    if (size != 0 && count > remaining() / size) return nullptr;
    const uint64_t bytes = count * size;
    const char* data = block_.data() + position_;
    position_ += bytes;
    return data;
  }

 private:
  absl::string_view block_;
  size_t position_ = 0;
};

// A dimension as int: at most 2^31 - 1.
bool ToInt(uint32_t value, int* out) {
  // The accessors return int, so a larger value would turn negative there.
  if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

SegmenterParams::SegmenterParams(absl::string_view block) {
  // Load casts positions in the block to float and uint16_t pointers. It checks alignment relative
  // to the block's start, which holds for real addresses only if the start itself is aligned.
  if (reinterpret_cast<uintptr_t>(block.data()) % 4 != 0) {
    // Rounded up to whole words, so 5 bytes take 2 words. The uint32_t storage provides the
    // alignment, and the view keeps the exact byte count so that the spare bytes are not read as
    // data.
    copy_.resize((block.size() + 3) / 4);
    if (!block.empty()) std::memcpy(copy_.data(), block.data(), block.size());
    block = absl::string_view(reinterpret_cast<const char*>(copy_.data()),
                              block.size());
  }
  // On failure the object still exists; callers learn of it from is_valid() and error().
  valid_ = Load(block);
  if (!valid_) {
    BRELL_LOG(ERROR) << "Invalid segmenter model: " << error_;
  }
}

// Reads the sections in their stored order, since each one's position follows from the sizes
// before it. The first problem ends the load with its reason in error_. Comparisons between layers
// wait until everything has been read.
bool SegmenterParams::Load(absl::string_view block) {
  BlockReader reader(block);
  auto fail = [this](const std::string& message) {
    error_ = message;
    return false;
  };

  // Both row counts come before both column counts, hence header[i] and header[2 + i] below.
  uint32_t header[4];
  for (uint32_t& value : header) {
    if (!reader.ReadU32(&value)) return fail("truncated embedding shapes");
  }
  for (int i = 0; i < 2; ++i) {
    Embedding& e = embeddings_[i];
    if (!ToInt(header[i], &e.rows) || !ToInt(header[2 + i], &e.cols)) {
      return fail(absl::StrCat("embedding space ", i, " too large"));
    }
    // An odd rows * cols in space 0 leaves the next scales at an odd offset, where they cannot be
    // read as 16-bit values. No padding is stored between the spaces, so such a block is refused.
    if (reader.position() % 2 != 0) {
      return fail(absl::StrCat("embedding space ", i, " scales misaligned"));
    }
    e.scales = reinterpret_cast<const uint16_t*>(reader.Take(e.rows, 2));
    if (e.scales == nullptr) {
      return fail(absl::StrCat("truncated scales of embedding space ", i));
    }
    // One byte per weight, so a row is cols bytes long. The widened row count matches Take's
    // 64-bit arithmetic.
    e.weights = reinterpret_cast<const uint8_t*>(
        reader.Take(static_cast<uint64_t>(e.rows), e.cols));
    if (e.weights == nullptr) {
      return fail(absl::StrCat("truncated weights of embedding space ", i));
    }
  }
  // Moves to the next multiple of 4 so that the headers and floats after it are aligned: position
  // 58 skips 2 bytes, and 56 skips none thanks to the outer % 4. From here to the task settings
  // everything is a multiple of 4 bytes long.
  const char* padding = reader.Take((4 - reader.position() % 4) % 4, 1);
  if (padding == nullptr) return fail("truncated alignment bytes");

  uint32_t hidden_header[4];
  for (uint32_t& value : hidden_header) {
    if (!reader.ReadU32(&value)) return fail("truncated hidden shapes");
  }
  for (int i = 0; i < 2; ++i) {
    if (!ToInt(hidden_header[i], &hidden_[i].rows) ||
        !ToInt(hidden_header[2 + i], &hidden_[i].cols)) {
      return fail(absl::StrCat("hidden layer ", i, " too large"));
    }
  }
  for (Dense& layer : hidden_) {
    // Widened before multiplying, because two ints near their limit would overflow a 32-bit
    // product.
    layer.values = reinterpret_cast<const float*>(
        reader.Take(static_cast<uint64_t>(layer.rows) * layer.cols, 4));
    if (layer.values == nullptr) return fail("truncated hidden weights");
  }

  uint32_t bias_header[4];
  for (uint32_t& value : bias_header) {
    if (!reader.ReadU32(&value)) return fail("truncated hidden bias shapes");
  }
  for (int i = 0; i < 2; ++i) {
    if (!ToInt(bias_header[i], &hidden_bias_[i].rows) ||
        !ToInt(bias_header[2 + i], &hidden_bias_[i].cols)) {
      return fail(absl::StrCat("hidden bias ", i, " too large"));
    }
  }
  for (Dense& bias : hidden_bias_) {
    bias.values = reinterpret_cast<const float*>(
        reader.Take(static_cast<uint64_t>(bias.rows) * bias.cols, 4));
    if (bias.values == nullptr) return fail("truncated hidden biases");
  }

  // Unlike the hidden layers, each softmax matrix has its own shape directly before its values, so
  // shape and values are read together.
  for (Dense* layer : {&softmax_, &softmax_bias_}) {
    uint32_t rows, cols;
    if (!reader.ReadU32(&rows) || !reader.ReadU32(&cols)) {
      return fail("truncated softmax shape");
    }
    if (!ToInt(rows, &layer->rows) || !ToInt(cols, &layer->cols)) {
      return fail("softmax too large");
    }
    layer->values = reinterpret_cast<const float*>(
        reader.Take(static_cast<uint64_t>(rows) * cols, 4));
    if (layer->values == nullptr) return fail("truncated softmax");
  }

  for (int& features : num_features_) {
    uint32_t value;
    if (!reader.ReadU32(&value) || !ToInt(value, &features)) {
      return fail("truncated or too large feature counts");
    }
  }
  uint32_t spec_size;
  if (!reader.ReadU32(&spec_size)) return fail("truncated task spec length");
  const char* spec = reader.Take(spec_size, 1);
  if (spec == nullptr) return fail("truncated task spec");
  // The settings must end the block exactly; leftover bytes mean that the stored sizes and the
  // data disagree.
  if (reader.remaining() != 0) {
    return fail(absl::StrCat(reader.remaining(), " bytes after the task spec"));
  }
  // A failed parse does not refuse the block, since the weights do not depend on the settings.
  // Clear drops whatever was parsed before the failure.
  has_task_spec_ = task_spec_.ParseFromArray(spec, static_cast<int>(spec_size));
  if (!has_task_spec_) task_spec_.Clear();

  // The shapes must make one network.
  for (int i = 0; i < 2; ++i) {
    // A bias is a single column with one value for each output of its layer.
    if (hidden_bias_[i].cols != 1 ||
        hidden_bias_[i].rows != hidden_[i].cols) {
      return fail(absl::StrCat("hidden bias ", i, " does not fit its layer"));
    }
  }
  // The first hidden layer takes the embedding vectors of all feature slots side by side. With 16
  // columns in 4 slots and 32 columns in 7 slots that is 64 + 224 = 288 inputs. The 64-bit sum
  // cannot overflow, as each factor is below 2^31.
  const int64_t concat =
      static_cast<int64_t>(embeddings_[0].cols) * num_features_[0] +
      static_cast<int64_t>(embeddings_[1].cols) * num_features_[1];
  if (hidden_[0].rows != concat) {
    return fail(absl::StrCat("hidden layer 0 takes ", hidden_[0].rows,
                             " inputs, the embeddings give ", concat));
  }
  // Weight matrices have inputs as rows and outputs as columns, so each layer's rows must equal
  // the columns of the layer before it.
  if (hidden_[1].rows != hidden_[0].cols) {
    return fail("hidden layer 1 does not fit hidden layer 0");
  }
  if (softmax_.rows != hidden_[1].cols) {
    return fail("softmax does not fit hidden layer 1");
  }
  if (softmax_bias_.cols != 1 || softmax_bias_.rows != softmax_.cols) {
    return fail("softmax bias does not fit softmax");
  }
  return true;
}

// Like the accessors below, checks the index against the matching size method, which is 0 for
// invalid parameters.
int SegmenterParams::embeddings_num_rows(int i) const {
  CheckIndex(i, embeddings_size(), "embedding num rows");
  return embeddings_[i].rows;
}

int SegmenterParams::embeddings_num_cols(int i) const {
  CheckIndex(i, embeddings_size(), "embedding num cols");
  return embeddings_[i].cols;
}

const void* SegmenterParams::embeddings_weights(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings weights");
  return embeddings_[i].weights;
}

QuantizationType SegmenterParams::embeddings_quant_type(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings quant type");
  // The block format has only this embedding type, so nothing is stored per space.
  return QuantizationType::UINT8;
}

const uint16_t* SegmenterParams::embeddings_quant_scales(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings quant scale");
  return embeddings_[i].scales;
}

int SegmenterParams::hidden_num_rows(int i) const {
  CheckIndex(i, hidden_size(), "hidden num rows");
  return hidden_[i].rows;
}

int SegmenterParams::hidden_num_cols(int i) const {
  CheckIndex(i, hidden_size(), "hidden num cols");
  return hidden_[i].cols;
}

const void* SegmenterParams::hidden_weights(int i) const {
  CheckIndex(i, hidden_size(), "hidden weights");
  return hidden_[i].values;
}

int SegmenterParams::hidden_bias_num_rows(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias num rows");
  return hidden_bias_[i].rows;
}

int SegmenterParams::hidden_bias_num_cols(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias num cols");
  return hidden_bias_[i].cols;
}

const void* SegmenterParams::hidden_bias_weights(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias weights");
  return hidden_bias_[i].values;
}

// There is one softmax layer, so the index serves only for the check.
int SegmenterParams::softmax_num_rows(int i) const {
  CheckIndex(i, softmax_size(), "softmax rows");
  return softmax_.rows;
}

int SegmenterParams::softmax_num_cols(int i) const {
  CheckIndex(i, softmax_size(), "softmax cols");
  return softmax_.cols;
}

const void* SegmenterParams::softmax_weights(int i) const {
  CheckIndex(i, softmax_size(), "softmax weights");
  return softmax_.values;
}

int SegmenterParams::softmax_bias_num_rows(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias rows");
  return softmax_bias_.rows;
}

int SegmenterParams::softmax_bias_num_cols(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias cols");
  return softmax_bias_.cols;
}

const void* SegmenterParams::softmax_bias_weights(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias weights");
  return softmax_bias_.values;
}

int SegmenterParams::embedding_num_features(int i) const {
  CheckIndex(i, embedding_num_features_size(), "embedding num features");
  return num_features_[i];
}

// Depends on the parse alone and does not consult valid_. The pointer refers to a member and lives
// as long as the parameters do.
const TaskSpec* SegmenterParams::GetTaskSpec() const {
  return has_task_spec_ ? &task_spec_ : nullptr;
}

}  // namespace mobile
}  // namespace nlp_brell
