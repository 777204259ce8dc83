/*
 * Decodes a batch by beam search over a TensorFlow Lite model that is invoked once per output
 * step. Create checks the step signature and records tensor indices. Run holds a mutex while it
 * gets an interpreter for the batch's shape, clears the caches and loads the encoder's outputs; it
 * then repeats a cycle of feeding ids, invoking, letting the search choose ids and parents, and
 * carrying the caches over. The caches live in the interpreter's input tensors, so each step
 * depends on what CopyStates left there after the one before.
 */
#include "translating/offline/translator/transformer/vexa/decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace translator {
namespace transformer {

using hybrid::AllocateTensors;
using hybrid::CheckTensor;
using hybrid::ContainsOrError;
using hybrid::FailedCheckError;
using hybrid::NumElements;
using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::FileHandle;
using ::tolvane::device::ops::BeamSearch;
using ::tolvane::device::ops::BeamSearchParams;

namespace {

// Copies `src` `copies` times, one after the other, into `dest`, which must
// have src's element type and first dimension `copies` times src's, the
// other dimensions equal.
absl::Status Repeat(const TfLiteTensor& src, int copies, TfLiteTensor* dest) {
  const std::vector<int> from = hybrid::Dims(src);
  std::vector<int> want = from;
  // Three rows copied twice need six: a source of {3, 7, 16} fits only {6, 7, 16}, with exactly
  // twice the bytes. All of this is checked before the first memcpy, which would otherwise run
  // past the destination.
  if (!want.empty()) want[0] *= copies;
  if (src.type != dest->type || from.empty() || hybrid::Dims(*dest) != want ||
      dest->bytes != src.bytes * static_cast<size_t>(copies) || src.data.raw == nullptr ||
      dest->data.raw == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat("The tensor ", src.name ? src.name : "",
                                                   " does not fit ", copies, " times into ",
                                                   dest->name ? dest->name : ""));
  }
  // The whole source is repeated as a block, not row by row: rows 0 1 become 0 1 0 1. This is the
  // slot order j * b + r that Run relies on.
  for (int j = 0; j < copies; ++j) {
    std::memcpy(dest->data.raw + j * src.bytes, src.data.raw, src.bytes);
  }
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    const ResourceMap& handles, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  const int beam_size = params.decoder_params().beam_search_params().beam_size();
  // Checked before any file is looked up, since the beam size multiplies the rows of the step
  // model's inputs.
  if (beam_size < 1 || beam_size > kMaxBeamSize) {
    return absl::InvalidArgumentError(absl::StrCat("The beam search asks for ", beam_size,
                                                   " hypotheses per row; 1 to ", kMaxBeamSize,
                                                   " are allowed"));
  }
  std::unique_ptr<Decoder> decoder(new Decoder());
  decoder->params_ = params.decoder_params();
  absl::StatusOr<hybrid::MethodFile> file = hybrid::FindMethodFile(
      handles, params, kStepMethod, "Could not find uri corresponding to file ");
  if (!file.ok()) return file.status();
  absl::StatusOr<hybrid::ModelAndInterpreter> built = hybrid::CreateModelFromBuffer(
      params.inference_params(),
      absl::Span<const char>(file->handle->data(), file->handle->length()), context);
  if (!built.ok()) return hybrid::InModelFile(file->file_name, built.status());
  // The decoder keeps a share in the handle whose bytes the model was created from, so they are
  // not released while it still holds the model.
  decoder->TakeOwnership(file->file_name, file->handle);
  decoder->model_ = std::move(built->model);
  // model_ must be set by now because the builder gets its raw pointer. built->weights is passed
  // without a move: another argument of this call reads it with get(), and the order in which
  // arguments are evaluated is not fixed.
  decoder->interpreters_ = std::make_unique<hybrid::ShapedInterpreters>(
      std::move(built->interpreter),
      hybrid::InterpreterBuilder(decoder->model_.get(), params.inference_params(), context,
                                 built->weights.get()),
      hybrid::PreparedShapes(params.inference_params()), built->weights);
  tflite::Interpreter& interpreter = *decoder->interpreters_->current();
  absl::Status allocated =
      AllocateTensors(&interpreter, "interpreter->AllocateTensors() == kTfLiteOk",
                      "Could not allocate tensors for the tflite model.");
  if (!allocated.ok()) return allocated;

  const auto& inputs = interpreter.signature_inputs(kStepMethod);
  const auto& outputs = interpreter.signature_outputs(kStepMethod);
  // The cache and cross-attention names come from the signature's own inputs, so their number
  // follows the model file and not the parameters.
  decoder->cross_names_ = PrefixedNames(inputs, kCrossAttenKeyPrefix, kCrossAttenValuePrefix);
  decoder->cache_names_ = PrefixedNames(inputs, kCacheKeyPrefix, kCacheValuePrefix);
  absl::Status status = hybrid::CheckSignature(interpreter, kStepMethod);
  // Each check runs only while the status is still OK, so the first failure is the one returned.
  for (const char* name : {kStepIds, kTimeStep, kInputPaddings, kFirstCache}) {
    if (status.ok()) status = ContainsOrError(inputs, name);
  }
  // A cache must be an input and an output under the same name: the step reads the one and writes
  // the other, and CopyStates carries the result back.
  for (const std::string& name : decoder->cache_names_) {
    if (status.ok()) status = ContainsOrError(inputs, name);
    if (status.ok()) status = ContainsOrError(outputs, name);
  }
  for (const std::string& name : decoder->cross_names_) {
    if (status.ok()) status = ContainsOrError(inputs, name);
  }
  if (status.ok()) status = ContainsOrError(outputs, kLogProbs);
  if (!status.ok()) return status;

  // The indices found below are used on every interpreter that Run is given, so those interpreters
  // must come from this same model.
  Decoder& d = *decoder;
  // Writes the index only when the name is found; otherwise the caller's value stays and the
  // status tells why.
  auto find = [&interpreter](const std::string& name, bool input, int* index) {
    absl::StatusOr<int> found = hybrid::SignatureTensor(interpreter, kStepMethod, name, input);
    if (found.ok()) *index = *found;
    return found.status();
  };
  for (const auto& [name, input, index, type] :
       {std::make_tuple(kStepIds, true, &d.ids_index_, kTfLiteInt32),
        std::make_tuple(kTimeStep, true, &d.time_step_index_, kTfLiteInt32),
        std::make_tuple(kInputPaddings, true, &d.paddings_index_, kTfLiteFloat32),
        std::make_tuple(kLogProbs, false, &d.log_probs_index_, kTfLiteFloat32)}) {
    status = find(name, input, index);
    if (status.ok()) status = CheckTensor(*interpreter.tensor(*index), name, type);
    if (!status.ok()) return status;
  }
  // caches_ is filled in the order of cache_names_, and cross_inputs_ below in that of
  // cross_names_. Later code uses one index for both lists of a pair, so they must stay parallel.
  for (const std::string& name : d.cache_names_) {
    Cache cache;
    status = find(name, true, &cache.input);
    if (status.ok()) status = find(name, false, &cache.output);
    if (status.ok()) status = CheckTensor(*interpreter.tensor(cache.input), name, kTfLiteFloat32);
    if (!status.ok()) return status;
    d.caches_.push_back(cache);
  }
  for (const std::string& name : d.cross_names_) {
    int index = -1;
    status = find(name, true, &index);
    if (!status.ok()) return status;
    d.cross_inputs_.push_back(index);
  }

  // The width, from "k_0" as loaded (the first cache).
  const TfLiteTensor* first = interpreter.tensor(d.caches_.front().input);
  // A cache is laid out as rows, positions, width. Only the width is taken from the loaded model,
  // since ResizeAndAllocate sets the other two for each shape.
  if (first->dims == nullptr || first->dims->size != 3) {
    return FailedCheckError("dims->size == 3", "Key vector should have dimension of size 3");
  }
  d.width_ = first->dims->data[2];
  if (d.width_ < 1 || d.width_ > hybrid::kMaxModelWidth) {
    return absl::InvalidArgumentError(absl::StrCat("The model's width is ", d.width_, "; 1 to ",
                                                   hybrid::kMaxModelWidth, " is allowed"));
  }
  return decoder;
}

// Gives an interpreter the shape for b hypothesis slots (not batch rows), l source positions and m
// cache positions. Run passes it to ForShape as the preparation step.
absl::Status Decoder::ResizeAndAllocate(tflite::Interpreter* interpreter, int b, int l, int m) {
  // Widening b first keeps the product in 64 bits. With 4 slots, 10 positions and width 8 a cache
  // has 320 floats, and six caches count as 1920 against the limit. A shape that is refused here
  // has not yet resized any tensor.
  const int64_t cache_floats = int64_t{b} * m * width_;
  if (cache_floats * static_cast<int64_t>(caches_.size()) > hybrid::kMaxTensorFloats ||
      int64_t{b} * l * width_ > hybrid::kMaxTensorFloats) {
    return absl::ResourceExhaustedError(absl::StrCat(caches_.size(), " caches of ", b, " rows, ", m,
                                                     " steps and width ", width_,
                                                     " are out of bounds"));
  }
  auto resize = [interpreter](int index, const std::vector<int>& dims, const std::string& what) {
    if (interpreter->ResizeInputTensor(index, dims) != kTfLiteOk) {
      return FailedCheckError(absl::StrCat("step_interpreter_->ResizeInputTensor(input_map.at(\"",
                                           what, "\"), ...) == kTfLiteOk"));
    }
    return absl::OkStatus();
  };
  absl::Status status;
  for (size_t i = 0; status.ok() && i < caches_.size(); ++i) {
    status = resize(caches_[i].input, {b, m, width_}, cache_names_[i]);
  }
  for (size_t i = 0; status.ok() && i < cross_inputs_.size(); ++i) {
    status = resize(cross_inputs_[i], {b, l, width_}, cross_names_[i]);
  }
  if (status.ok()) status = resize(ids_index_, {b}, kStepIds);
  if (status.ok()) status = resize(paddings_index_, {b, l}, kInputPaddings);
  if (!status.ok()) return status;
  // Resizing inputs invalidates the earlier allocation, so the tensors may be checked and filled
  // only after this call.
  status = AllocateTensors(interpreter, "step_interpreter_->AllocateTensors() == kTfLiteOk");
  if (!status.ok()) return status;
  status = CheckTensor(*interpreter->tensor(ids_index_), kStepIds, kTfLiteInt32, b);
  if (status.ok()) {
    status = CheckTensor(*interpreter->tensor(paddings_index_), kInputPaddings, kTfLiteFloat32,
                         int64_t{b} * l);
  }
  if (status.ok()) {
    // time_step is not resized, so its own element count is passed as the expected one. It needs
    // at least one element because Run writes the step number to element 0.
    const TfLiteTensor& time_step = *interpreter->tensor(time_step_index_);
    status = CheckTensor(time_step, kTimeStep, kTfLiteInt32, NumElements(time_step));
    if (status.ok() && NumElements(time_step) < 1) {
      status = absl::InvalidArgumentError("The tensor time_step has no element");
    }
  }
  for (size_t i = 0; status.ok() && i < caches_.size(); ++i) {
    status = CheckTensor(*interpreter->tensor(caches_[i].input), cache_names_[i], kTfLiteFloat32,
                         cache_floats);
  }
  return status;
}

// Works on the current interpreter, so Run calls it after ForShape. Without it, an interpreter
// reused for the same shape would start with cache contents from an earlier batch.
void Decoder::ResetStates() {
  tflite::Interpreter* interpreter = interpreters_->current();
  for (const Cache& cache : caches_) hybrid::ZeroTensor(interpreter->tensor(cache.input));
}

// Carries position `step` from the cache outputs to the cache inputs, then makes each row continue
// from its parent. Empty `parents` means that every row continues itself. All caches and
// back-pointers are checked before anything is written, so an error leaves the caches as they
// were.
absl::Status Decoder::CopyStates(int step, absl::Span<const int32_t> parents) {
  tflite::Interpreter* interpreter = interpreters_->current();
  for (size_t i = 0; i < caches_.size(); ++i) {
    const TfLiteTensor& in = *interpreter->tensor(caches_[i].input);
    const TfLiteTensor& out = *interpreter->tensor(caches_[i].output);
    absl::Status status = CheckTensor(out, cache_names_[i], kTfLiteFloat32, NumElements(in));
    if (status.ok() && (hybrid::Dims(in) != hybrid::Dims(out) || hybrid::Dims(in).size() != 3)) {
      status = absl::InvalidArgumentError(
          absl::StrCat("The cache output ", cache_names_[i], " is not shaped like its input"));
    }
    if (status.ok() && (step < 0 || step >= in.dims->data[1])) {
      status = absl::InvalidArgumentError(
          absl::StrCat("Step ", step, " is past the positions of ", cache_names_[i]));
    }
    if (status.ok() && !parents.empty() &&
        parents.size() != static_cast<size_t>(in.dims->data[0])) {
      status = absl::InvalidArgumentError(absl::StrCat(
          parents.size(), " back-pointers for ", in.dims->data[0], " rows of ", cache_names_[i]));
    }
    if (!status.ok()) return status;
  }
  bool reordered = false;
  for (size_t r = 0; r < parents.size(); ++r) {
    if (parents[r] < 0 || static_cast<size_t>(parents[r]) >= parents.size()) {
      return absl::InvalidArgumentError(
          absl::StrCat("Back-pointer ", parents[r], " is past the ", parents.size(), " rows"));
    }
    // Identity parents such as {0, 1, 2} leave this false and save the pass through the scratch
    // buffer; {0, 0, 2} sets it.
    reordered = reordered || parents[r] != static_cast<int32_t>(r);
  }
  for (const Cache& cache : caches_) {
    TfLiteTensor* in = interpreter->tensor(cache.input);
    const float* src = interpreter->tensor(cache.output)->data.f;
    const size_t rows = in->dims->data[0], positions = in->dims->data[1], width = in->dims->data[2];
    for (size_t r = 0; r < rows; ++r) {
      // Only the new position is copied, as the earlier ones are already in the input. For row 2,
      // step 3, 10 positions and width 8 the offset is (2 * 10 + 3) * 8 = 184 floats.
      const size_t offset = (r * positions + step) * width;
      std::memcpy(in->data.f + offset, src + offset, width * sizeof(float));
    }
    if (!reordered) continue;
    // Row r goes on from the hypothesis of row parents[r]: it takes that
    // row's positions 0 .. step, read from a copy since rows may swap.
    const size_t filled = (static_cast<size_t>(step) + 1) * width;
    // At step 3 and width 8 each row saves 4 * 8 = 32 floats; later positions are not filled yet
    // and are left out.
    reorder_scratch_.resize(rows * filled);
    for (size_t r = 0; r < rows; ++r) {
      std::memcpy(reorder_scratch_.data() + r * filled, in->data.f + r * positions * width,
                  filled * sizeof(float));
    }
    for (size_t r = 0; r < rows; ++r) {
      // A row that is its own parent already holds the right data. Several rows may name the same
      // parent, and each then gets its own copy.
      if (parents[r] == static_cast<int32_t>(r)) continue;
      std::memcpy(in->data.f + r * positions * width,
                  reorder_scratch_.data() + static_cast<size_t>(parents[r]) * filled,
                  filled * sizeof(float));
    }
  }
  return absl::OkStatus();
}

absl::Status Decoder::Run(const Batch& batch, const std::vector<const TfLiteTensor*>& keys,
                          const std::vector<const TfLiteTensor*>& values,
                          absl::Span<const float> paddings, DecodedRows* output) {
  // The interpreters, their caches and the scratch buffer are shared by all calls, so one batch is
  // decoded at a time.
  absl::MutexLock lock(&mutex_);
  const int b = batch.batch_size_ub();
  const int l = batch.sequence_length_ub();
  absl::StatusOr<int32_t> max_steps = hybrid::StepBound(params_, l, batch.max_length());
  if (!max_steps.ok()) return max_steps.status();
  BeamSearchParams search_params = params_.beam_search_params();
  search_params.set_num_rows(b);
  BeamSearch search;
  absl::Status status = search.Initialize(l, *max_steps, search_params);
  if (!status.ok()) return status;
  // The encoder's outputs go to the inputs of the same names, all of them.
  if (keys.size() + values.size() != cross_names_.size() || values.size() > keys.size() ||
      keys.size() > values.size() + 1) {
    return absl::InvalidArgumentError(absl::StrCat("The encoder gives ", keys.size(), " keys and ",
                                                   values.size(), " values; the decoder takes ",
                                                   cross_names_.size(), " cross-attention inputs"));
  }
  // With no step to run, the search's initial hypotheses are the result and no interpreter is
  // prepared.
  if (*max_steps == 0) {
    hybrid::AppendDecodedRows(search.GetTopHypotheses(), batch.size(), output);
    return absl::OkStatus();
  }
  // The caches hold the step bound of the longest batch of this length
  // bound, so that the batches of one {B, L} share one prepared interpreter.
  absl::StatusOr<int32_t> positions = hybrid::StepBound(params_, l, l);
  if (!positions.ok()) return positions.status();
  // Step s fills cache position s, and CopyStates refuses a step past the last position, so m must
  // also cover this batch's own bound if that is the larger one.
  const int m = std::max(*positions, *max_steps);
  // Every hypothesis slot is a row of the step model: slot j * b + r holds
  // the j-th hypothesis of row r, so the model's rows are the batch's rows
  // repeated once per hypothesis.
  const int num_hyps = search.num_hyps();
  // With 2 rows and a beam size of 3, for example, slot 2 * 2 + 1 = 5 holds the third hypothesis
  // of row 1.
  const int copies = search_params.beam_size();
  absl::StatusOr<tflite::Interpreter*> prepared = interpreters_->ForShape(
      {num_hyps, l, m}, [this, num_hyps, l, m](tflite::Interpreter* interpreter) {
        return ResizeAndAllocate(interpreter, num_hyps, l, m);
      });
  if (!prepared.ok()) return prepared.status();
  tflite::Interpreter* interpreter = *prepared;
  // In the first step every slot is fed the start id; after that the search overwrites ids with
  // its choices.
  std::vector<int32_t> ids(num_hyps, search_params.start_id());
  std::vector<int32_t> parents(num_hyps, 0);
  const std::vector<bool> alt_end_allowed(num_hyps, false);
  ResetStates();
  // cross_names_ alternates keys and values: cross_k_0, cross_v_0, ...
  for (size_t i = 0; status.ok() && i < cross_names_.size(); ++i) {
    const TfLiteTensor* src = i % 2 == 0 ? keys[i / 2] : values[i / 2];
    // Both ways write the encoder's rows in slot order; with a single hypothesis per row the
    // shapes already agree and a plain copy will do.
    status = copies == 1 ? hybrid::CopyTensor(*src, interpreter->tensor(cross_inputs_[i]))
                         : Repeat(*src, copies, interpreter->tensor(cross_inputs_[i]));
  }
  if (status.ok()) {
    // The paddings are repeated in the same block order as the keys and values, so each slot masks
    // the source row it attends to.
    std::vector<float> repeated;
    repeated.reserve(paddings.size() * copies);
    for (int j = 0; j < copies; ++j) {
      repeated.insert(repeated.end(), paddings.begin(), paddings.end());
    }
    status = hybrid::CopyFloats(repeated, interpreter->tensor(paddings_index_), kInputPaddings);
  }
  if (!status.ok()) return status;

  for (int s = 0; s < *max_steps; ++s) {
    status = hybrid::CopyInt32s(ids, interpreter->tensor(ids_index_), kStepIds);
    if (!status.ok()) return status;
    // Written again for every step, as the model has no counter of its own among the inputs set
    // here.
    interpreter->tensor(time_step_index_)->data.i32[0] = s;
    status = hybrid::Invoke(interpreter, "step_interpreter_->Invoke() == kTfLiteOk");
    if (!status.ok()) return status;
    status = CheckTensor(*interpreter->tensor(log_probs_index_), kLogProbs, kTfLiteFloat32,
                         NumElements(*interpreter->tensor(log_probs_index_)));
    if (!status.ok()) return status;
    absl::StatusOr<bool> done =
        search.Step(s, batch.lengths(), alt_end_allowed,
                    hybrid::AsSpan(*interpreter, log_probs_index_), {}, &ids, &parents);
    if (!done.ok()) return done.status();
    // Leaving before CopyStates is fine because no later step will read the caches; ResetStates
    // clears them for the next batch.
    if (*done) break;
    // With one hypothesis per row a row can only continue itself, so the parents are left out and
    // no reordering is done.
    status = copies == 1 ? CopyStates(s) : CopyStates(s, parents);
    if (!status.ok()) return status;
  }
  // Reached when the search is done or the steps run out. batch.size() limits the result to the
  // sequences really added, since b is only the batch's upper bound. Errors return earlier, so
  // they leave `output` untouched.
  hybrid::AppendDecodedRows(search.GetTopHypotheses(), batch.size(), output);
  return absl::OkStatus();
}

void Decoder::DropLargerThan(int64_t max_bytes) {
  // The same mutex as in Run, so an interpreter cannot be dropped while a batch is being decoded
  // on it.
  absl::MutexLock lock(&mutex_);
  interpreters_->DropLargerThan(max_bytes);
}

void Decoder::TakeOwnership(const std::string& file_name,
                            std::shared_ptr<const FileHandle> handle) {
  // A second handle under the same file name replaces the first and gives up the decoder's share
  // in it.
  file_handles_[file_name] = std::move(handle);
}

}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating
