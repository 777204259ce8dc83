// Damage to the quantization of a TensorFlow Lite model's tensors and to its
// dequantize operators, and tensors given another type, as a broken or
// hostile package's model may carry. The tests load the named damages
// through every path a model takes; sweeps draw random ones and go through
// every single retype.
#ifndef TOOLS_TFLITE_QUANTIZATION_DAMAGE_H_
#define TOOLS_TFLITE_QUANTIZATION_DAMAGE_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tensorflow/lite/schema/schema_generated.h"

namespace tools {

// A damage to a dequantize operator whose input is an int8 constant
// quantized per row, or to that input: the first whose output a fully
// connected layer takes as its weights (as the packages' models hold their
// matrices), else the first.
struct QuantizationDamage {
  const char* what;
  void (*apply)(tflite::ModelT& model, tflite::SubGraphT& graph, tflite::OperatorT& op);
};

// Damages each of which leaves a model no interpreter may be given.
const std::vector<QuantizationDamage>& RefusedQuantizationDamages();

// `model` with `damage` applied; empty when the model has no such operator.
std::vector<uint8_t> WithQuantizationDamage(const std::vector<uint8_t>& model,
                                            const QuantizationDamage& damage);

// `model` with one to three damages drawn by `random`: to the quantization
// fields of any quantized tensor (parameters, scales, zero points, the
// quantized dimension, the tensor's type and shape) and to any dequantize
// operator (its tensors, their types and shapes, its operator code).
// `what` describes them. Empty when the model has no quantized tensor.
std::vector<uint8_t> RandomlyDamagedQuantization(const std::vector<uint8_t>& model,
                                                 std::mt19937* random, std::string* what);

// Every tensor type the runtime knows (every value of the schema's
// TensorType).
const std::vector<tflite::TensorType>& KnownTensorTypes();

// One tensor of a model given another type.
struct Retype {
  int subgraph;
  int tensor;
  tflite::TensorType type;
};

// Every single retype of `model`: each tensor of each subgraph, in order,
// to each known type other than its own, in the order of KnownTensorTypes().
std::vector<Retype> AllRetypes(const std::vector<uint8_t>& model);

// What `retype` of `model` does: the tensor's name and both types.
std::string DescribeRetype(const std::vector<uint8_t>& model, const Retype& retype);

// `model` with `retype` applied; `what` as DescribeRetype.
std::vector<uint8_t> WithRetype(const std::vector<uint8_t>& model, const Retype& retype,
                                std::string* what);

// `model` with damages drawn by `random` of both kinds: its quantization
// (as RandomlyDamagedQuantization), one to three tensors of any subgraph
// given another known type, or both. `what` describes them.
std::vector<uint8_t> RandomlyDamagedModel(const std::vector<uint8_t>& model,
                                          std::mt19937* random, std::string* what);

}  // namespace tools

#endif  // TOOLS_TFLITE_QUANTIZATION_DAMAGE_H_
