// Interpreters of one model, each kept prepared for one shape of its
// inputs.
//
// Resizing an interpreter's inputs makes the runtime prepare every operator
// again, and the XNNPACK delegate with them: it dequantizes and repacks all
// the model's weights, which costs more than running a short sentence. A
// runner whose batches come in a few shapes (the length and batch-size
// bounds its model supports) keeps one interpreter per shape instead, up to
// a capacity: a batch of a shape seen before runs on the interpreter that
// was prepared for it, untouched since. Past the capacity, the least
// recently used interpreter is resized for the new shape, as a single
// interpreter would be every time the shape changes.
//
// Every interpreter comes from the same `build` over the same model, so a
// tensor index found on one holds for all. Not thread-safe: the runner's
// lock covers it.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_SHAPED_INTERPRETERS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_SHAPED_INTERPRETERS_H_

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tensorflow/lite/interpreter.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// Interpreters a runner keeps prepared per model file: enough for the
// length bounds that single sentences meet in practice (a few words to a
// paragraph). Each one holds its own copies of the weights as the runtime
// unpacks them (float, and packed for the delegate's kernels): about eight
// times its int8 model file on the project's model.
inline constexpr int kPreparedShapes = 4;

class ShapedInterpreters {
 public:
  using Build = std::function<absl::StatusOr<std::unique_ptr<tflite::Interpreter>>()>;
  // Resizes the interpreter's inputs for the shape, allocates and checks
  // what the runner copies in.
  using Prepare = std::function<absl::Status(tflite::Interpreter*)>;

  // `first`, made by `build`, serves the first shape asked for. A capacity
  // below 1 counts as 1.
  ShapedInterpreters(std::unique_ptr<tflite::Interpreter> first, Build build, int capacity);

  ShapedInterpreters(const ShapedInterpreters&) = delete;
  ShapedInterpreters& operator=(const ShapedInterpreters&) = delete;

  // The interpreter prepared for `shape` (any key the runner derives its
  // input sizes from): the one prepared for it before, else a new one from
  // `build` while fewer than the capacity exist, else the least recently
  // used one; the last two after `prepare`. The error of `build` or
  // `prepare` otherwise: an interpreter that `prepare` failed on is
  // prepared again next time it is asked for.
  absl::StatusOr<tflite::Interpreter*> ForShape(const std::vector<int>& shape,
                                                const Prepare& prepare);

  // The interpreter ForShape last returned (the first one before that).
  tflite::Interpreter* current() const { return entries_.front().interpreter.get(); }
  // How many interpreters exist.
  int size() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    std::unique_ptr<tflite::Interpreter> interpreter;
    bool prepared = false;
    std::vector<int> shape;
  };

  Build build_;
  int capacity_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_SHAPED_INTERPRETERS_H_
