// Signatures and the shape-handling operators of small sequence models,
// layered on TfliteModelWriter.
//
// A signature names some of a model's tensors for its callers ("inputs",
// "log_probs", ...) independently of the tensors' own names. Models written
// here have one subgraph, so each file carries at most one signature over
// it:
//
//   TfliteModelWriter w;
//   ... tensors and operators ...
//   std::vector<uint8_t> bytes = WithSignature(w.Finish(), "decode_step",
//                                              {{"inputs", ids}}, {{"log_probs", lp}});
#ifndef TOOLS_TFLITE_SIGNATURE_WRITER_H_
#define TOOLS_TFLITE_SIGNATURE_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tools {

// (signature name, tensor index) pairs.
using SignatureTensors = std::vector<std::pair<std::string, int>>;

// `model` (the bytes of a finished model) with a signature `key` over its
// first subgraph added. Every input and output named by the signature is
// also made an input or output of the subgraph.
std::vector<uint8_t> WithSignature(const std::vector<uint8_t>& model, absl::string_view key,
                                   const SignatureTensors& inputs, const SignatureTensors& outputs);

// Operators with their options. Each returns the operator's index.
// out = in summed over the constant `axes`, which are dropped.
int AddSum(TfliteModelWriter& w, int in, int out, const std::vector<int32_t>& axes);
// out = in with its dimensions permuted by the constant `perm`.
int AddTranspose(TfliteModelWriter& w, int in, int out, const std::vector<int32_t>& perm);
// out = in repeated `multiples` times along each dimension (constant).
int AddTile(TfliteModelWriter& w, int in, int out, const std::vector<int32_t>& multiples);
// out = the int32 shape of in.
int AddShape(TfliteModelWriter& w, int in, int out);
// out = the inputs joined along `axis`.
int AddConcatenation(TfliteModelWriter& w, const std::vector<int32_t>& inputs, int out, int axis);
// out = a tensor of the int32 shape `dims` filled with the scalar `value`.
int AddFill(TfliteModelWriter& w, int dims, int value, int out);
// out = log(softmax(in)) over the last dimension.
int AddLogSoftmax(TfliteModelWriter& w, int in, int out);
// out = in converted from int32 to float32.
int AddCastInt32ToFloat(TfliteModelWriter& w, int in, int out);

}  // namespace tools

#endif  // TOOLS_TFLITE_SIGNATURE_WRITER_H_
