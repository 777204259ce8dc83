/*
 * Implements an operator that fills a tensor with repeatable pseudo-random values. The interpreter
 * calls init once per node, prepare when tensors are allocated and invoke at each run. Prepare
 * checks the types and the shape, reseeds the node's engine and sizes the output; invoke relies on
 * those checks and only draws. The engine lives in the node's user data, so its position carries
 * over from one run to the next until the node is prepared again.
 */
#include "tolvane/device/ops/random_uniform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "tensorflow/lite/kernels/kernel_util.h"

namespace tolvane {
namespace ops {
namespace {

// Failed conditions are reported as TensorFlow Lite's own checks are, under
// this source name.
constexpr char kSource[] = "tolvane/device/ops/random_uniform";
// Returns from the function that uses it, so it fits only functions that return TfLiteStatus. The
// do/while makes it a single statement, and __LINE__ is the line of the use.
#define RANDOM_UNIFORM_ENSURE(context, condition)                                             \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s was not true.", kSource, __LINE__, #condition); \
      return kTfLiteError;                                                                    \
    }                                                                                         \
  } while (false)

constexpr uint32_t kSeed = 3735928559u;  // 0xDEADBEEF
// The values one step may draw: milliseconds of work and 16 MiB of floats.
constexpr int64_t kMaxElements = int64_t{1} << 22;

struct NodeState {
  std::mt19937 engine{kSeed};
};

// A value from 0 to 1 (1 itself only when the float conversion rounds the
// 31-bit draw up to 2^31).
float Draw(std::mt19937& engine) { return static_cast<float>(engine() >> 1) * 0x1p-31f; }

void* RandomUniformInit(TfLiteContext*, const char*, size_t) { return new NodeState; }

void RandomUniformFree(TfLiteContext*, void* data) { delete static_cast<NodeState*>(data); }

TfLiteStatus RandomUniformPrepare(TfLiteContext* context, TfLiteNode* node) {
  RANDOM_UNIFORM_ENSURE(context, ::tflite::NumInputs(node) == 1);
  RANDOM_UNIFORM_ENSURE(context, ::tflite::NumOutputs(node) == 1);
  const TfLiteTensor* input = ::tflite::GetInput(context, node, 0);
  TfLiteTensor* output = ::tflite::GetOutput(context, node, 0);
  RANDOM_UNIFORM_ENSURE(context, input != nullptr);
  RANDOM_UNIFORM_ENSURE(context, output != nullptr);
  RANDOM_UNIFORM_ENSURE(context, input->type == kTfLiteInt32);
  RANDOM_UNIFORM_ENSURE(context, ::tflite::NumDimensions(input) == 1);
  RANDOM_UNIFORM_ENSURE(context, output->type == kTfLiteFloat32 || output->type == kTfLiteUInt8);
  if (output->type == kTfLiteUInt8) {
    RANDOM_UNIFORM_ENSURE(context, output->params.scale > 0.0);
    RANDOM_UNIFORM_ENSURE(context,
                          output->params.zero_point >= 0 && output->params.zero_point <= 255);
  }
  // The output's size must be fixed when tensors are allocated (a shape of
  // no sizes needs no values).
  const int rank = input->dims->data[0];
  RANDOM_UNIFORM_ENSURE(context, ::tflite::IsConstantTensor(input) || rank == 0);
  RANDOM_UNIFORM_ENSURE(context, input->data.i32 != nullptr || rank == 0);
  // Keeps the reads of data.i32[i] below inside the tensor's buffer.
  RANDOM_UNIFORM_ENSURE(context, input->bytes >= static_cast<size_t>(rank) * sizeof(int32_t));
  // The limit is checked after each factor, so count is at most 2^22 before the next 31-bit size
  // and the 64-bit product can't overflow. For {65536, 65536} the first factor passes and the
  // second gives 2^32, which is refused.
  int64_t count = 1;
  for (int i = 0; i < rank; ++i) {
    const int32_t size = input->data.i32[i];
    RANDOM_UNIFORM_ENSURE(context, size >= 0);
    count *= size;
    RANDOM_UNIFORM_ENSURE(context, count <= kMaxElements);
  }
  static_cast<NodeState*>(node->user_data)->engine.seed(kSeed);
  TfLiteIntArray* dims = TfLiteIntArrayCreate(rank);
  std::copy(input->data.i32, input->data.i32 + rank, dims->data);
  // ResizeTensor takes ownership of dims, so it isn't freed here.
  return context->ResizeTensor(context, output, dims);
}

TfLiteStatus RandomUniformEval(TfLiteContext* context, TfLiteNode* node) {
  TfLiteTensor* output = ::tflite::GetOutput(context, node, 0);
  RANDOM_UNIFORM_ENSURE(context, output != nullptr);
  std::mt19937& engine = static_cast<NodeState*>(node->user_data)->engine;
  const int64_t n = ::tflite::NumElements(output);
  if (output->type == kTfLiteFloat32) {
    float* out = output->data.f;
    for (int64_t i = 0; i < n; ++i) out[i] = Draw(engine);
    return kTfLiteOk;
  }
  const int z = output->params.zero_point;
  const double steps = std::trunc(1.0 / static_cast<double>(output->params.scale));
  // The minimum is taken in double, before the conversion to int, because a tiny scale makes steps
  // far larger than an int holds. Scale 0.5 with z = 7 gives steps 2, hi 9 and range 2, so the
  // values are 7 and 8; scale 4 gives steps 0 and every value is z.
  const int hi = static_cast<int>(std::min(z + steps, 255.0));
  const float range = static_cast<float>(hi - z);
  uint8_t* out = output->data.uint8;
  for (int64_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(std::fmaf(Draw(engine), range, static_cast<float>(z)));
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_RANDOM_UNIFORM() {
  static TfLiteRegistration registration = [] {
    TfLiteRegistration r{};
    r.init = RandomUniformInit;
    r.free = RandomUniformFree;
    r.prepare = RandomUniformPrepare;
    r.invoke = RandomUniformEval;
    return r;
  }();
  return &registration;
}

}  // namespace ops
}  // namespace tolvane
