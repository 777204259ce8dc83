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
// recently used interpreter is dropped and a new one prepared for the new
// shape: resized instead, it would keep its tensors' arena at the largest
// shape it ever had (the runtime's arenas only grow), and a runner cycling
// through the shapes of a long text's buckets would end with every one of
// them as large as the longest.
//
// Every interpreter comes from the same `build` over the same model, so a
// tensor index found on one holds for all. Their CPU delegates may share
// one SharedWeights (below), so that the weights packed for the delegate's
// kernels are held once per model file rather than once per interpreter.
// Not thread-safe: the runner's lock covers it (and the SharedWeights).
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_SHAPED_INTERPRETERS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_SHAPED_INTERPRETERS_H_

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tensorflow/lite/interpreter.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"

struct TfLiteXNNPackDelegateWeightsCache;

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// Interpreters a runner keeps prepared per model file when its model lists
// no shapes (PreparedShapes): enough for the length bounds that single
// sentences meet in practice (a few words to a paragraph). What each one
// holds of its own is its tensors' arena: the float weights are read where
// the model holds them (a model with int8 weights holds them as floats
// once, float_weights.h), and the copy packed for the delegate's kernels is
// shared through SharedWeights.
inline constexpr int kPreparedShapes = 4;

// Interpreters a runner keeps prepared per model file for a model of these
// inference parameters: one for every shape its batches take, so that each
// shape is prepared once, in whatever order batches come (past the capacity
// the least recently used goes, and every shape that comes back is
// prepared anew, a long text's at each of its calls). A batch holds at most
// base::kMaxBatchTokens tokens at its padded length, or one sentence: at
// each supported length, one shape per supported batch size that keeps to
// that bound, or the smallest size where none does (the package's models:
// one row at each of their lengths, and two at the shortest). Each shape
// keeps its own interpreter, never resized, so none holds more than a batch
// of its shape takes. kPreparedShapes for a model that lists no lengths or
// no batch sizes; at most kMostPreparedShapes, whatever a model lists (the
// interpreters of a long text's shapes are all kept until it is done).
inline constexpr int kMostPreparedShapes = 8;
int PreparedShapes(const InferenceParams& params);

// The weights of one model file as the runtime's CPU (XNNPACK) delegate
// packs them for its kernels, held once for all the interpreters of that
// file: a delegate given the cache packs each weight into it and keeps the
// copy already there when it is equal (as it is for every interpreter of
// the same model, whatever its input shape), instead of holding its own.
//
// The cache grows, and may move, only while it is filled; a delegate that
// runs reads it where it is as of its last preparation. So it is filled by
// one interpreter's delegate alone and sealed (its room fixed) once that
// interpreter has been prepared, before anything runs; only then do other
// interpreters' delegates get it. An interpreter prepared in between packs
// its own weights, as does every one when the cache cannot be made or
// sealed. Not thread-safe: the owner's lock covers it.
class SharedWeights {
 public:
  SharedWeights();
  ~SharedWeights();
  SharedWeights(const SharedWeights&) = delete;
  SharedWeights& operator=(const SharedWeights&) = delete;

  // The cache for the delegate of an interpreter being prepared for the
  // first time, or null when it must pack its own weights.
  TfLiteXNNPackDelegateWeightsCache* ForDelegate();
  // Seals the cache once the interpreter that filled it has been prepared
  // (a no-op otherwise): call after preparing an interpreter and before
  // running it.
  void Seal();

  // How many delegates were given the cache.
  int delegates() const { return delegates_; }
  bool sealed() const { return state_ == State::kSealed; }

 private:
  enum class State { kEmpty, kFilling, kSealed, kUnusable };
  TfLiteXNNPackDelegateWeightsCache* cache_ = nullptr;
  State state_ = State::kEmpty;
  int delegates_ = 0;
};

class ShapedInterpreters {
 public:
  using Build = std::function<absl::StatusOr<std::unique_ptr<tflite::Interpreter>>()>;
  // Resizes the interpreter's inputs for the shape, allocates and checks
  // what the runner copies in.
  using Prepare = std::function<absl::Status(tflite::Interpreter*)>;

  // `first`, made by `build`, serves the first shape asked for. A capacity
  // below 1 counts as 1. `weights`, when given, is what `build` gives the
  // interpreters' delegates; it is sealed after every preparation and kept
  // until the interpreters are gone.
  ShapedInterpreters(std::unique_ptr<tflite::Interpreter> first, Build build, int capacity,
                     std::shared_ptr<SharedWeights> weights = nullptr);

  ShapedInterpreters(const ShapedInterpreters&) = delete;
  ShapedInterpreters& operator=(const ShapedInterpreters&) = delete;

  // The interpreter prepared for `shape` (any key the runner derives its
  // input sizes from): the one prepared for it before, else a new one from
  // `build` while fewer than the capacity exist, else a new one from
  // `build` in place of the least recently used one; the last two after
  // `prepare`. The error of `build` or `prepare` otherwise: an interpreter
  // that `prepare` failed on is prepared again next time it is asked for.
  absl::StatusOr<tflite::Interpreter*> ForShape(const std::vector<int>& shape,
                                                const Prepare& prepare);

  // Drops the interpreters whose tensors take more than `max_bytes` (their
  // working memory: the tensors of all their subgraphs, the model's
  // constants aside, as the allocation budget counts them), keeping at
  // least one: the
  // smallest when every one takes more. A batch of a dropped shape prepares
  // an interpreter again. Returns how many were dropped.
  int DropLargerThan(int64_t max_bytes);

  // The interpreter ForShape last returned (the first one before that).
  tflite::Interpreter* current() const { return entries_.front().interpreter.get(); }
  // How many interpreters exist.
  int size() const { return static_cast<int>(entries_.size()); }
  // Null when the interpreters share no weights.
  const SharedWeights* weights() const { return weights_.get(); }

 private:
  struct Entry {
    std::unique_ptr<tflite::Interpreter> interpreter;
    bool prepared = false;
    std::vector<int> shape;
  };

  std::shared_ptr<SharedWeights> weights_;  // outlives the interpreters
  Build build_;
  int capacity_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_SHAPED_INTERPRETERS_H_
