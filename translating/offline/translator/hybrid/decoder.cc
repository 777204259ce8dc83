/*
 * Turns encoder output into scored target id sequences with two TFLite models: an init model
 * invoked once per batch and a step model invoked once per decoding step. Create loads both,
 * resolves their signature names to tensor indices and checks widths and types. Run holds the
 * mutex throughout, sizes the interpreters for the batch, runs init, seeds the step inputs, and
 * then alternates step invocations with the beam search. The state helpers work on the current
 * step interpreter, so ResizeAndAllocateTensors has to come before them.
 */
#include "translating/offline/translator/hybrid/decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "glog/logging.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::DecodedSequence;
using ::tolvane::device::mt::embedded::FileHandle;
using ::tolvane::device::ops::BeamSearch;
using ::tolvane::device::ops::BeamSearchParams;
using ::tolvane::device::ops::Hypothesis;

namespace {

constexpr char kStatePrefix[] = "beam_state";

// The width of a model dimension the runner sizes tensors with.
absl::Status CheckWidth(int width, absl::string_view what) {
  // The lower end matters as much as the upper: ShuffleAndCopyStates divides by a state's width,
  // so 0 must not get past loading.
  if (width < 1 || width > kMaxModelWidth) {
    return absl::InvalidArgumentError(absl::StrCat("The model's ", what, " width is ", width,
                                                   "; 1 to ", kMaxModelWidth, " is allowed"));
  }
  return absl::OkStatus();
}

// Records a new input shape; the tensor has usable memory for it only after AllocateTensors.
// `condition` is the text of the failed check, so the error tells which input refused.
absl::Status Resize(tflite::Interpreter* interpreter, int index, const std::vector<int>& dims,
                    absl::string_view condition) {
  if (interpreter->ResizeInputTensor(index, dims) != kTfLiteOk) return FailedCheckError(condition);
  return absl::OkStatus();
}

}  // namespace

// Rows from `filled_rows` on are padding of the batch and yield nothing: a batch of 4 rows with 3
// filled appends 3 vectors. A filled row without hypotheses still appends an empty vector, which
// keeps the output aligned with the rows.
void AppendDecodedRows(const std::vector<std::vector<Hypothesis>>& top, int filled_rows,
                       DecodedRows* output) {
  for (int r = 0; r < filled_rows && r < static_cast<int>(top.size()); ++r) {
    std::vector<DecodedSequence> row;
    row.reserve(top[r].size());
    for (const Hypothesis& h : top[r]) {
      DecodedSequence sequence;
      sequence.score = h.normalized_score;
      sequence.ids = h.seq_ids;
      sequence.atten_probs = h.atten_probs;
      row.push_back(std::move(sequence));
    }
    output->push_back(std::move(row));
  }
}

// Any failed check returns early and destroys the partly built decoder with it, so a caller gets
// either a complete decoder or a status.
absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    const ResourceMap& handles, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  const InferenceParams& inference = params.inference_params();
  std::unique_ptr<Decoder> decoder(new Decoder());
  // Selects the layout used from here on: batch first when true, source position first otherwise.
  // The signature checks below already read it, so it is set before them.
  decoder->batch_major_ = inference.encoder_without_output_paddings();
  decoder->params_ = params.decoder_params();

  // The init model and its signature.
  absl::StatusOr<MethodFile> init_file =
      FindMethodFile(handles, params, kInitMethod, "Could not find the uri of ");
  if (!init_file.ok()) return init_file.status();
  absl::StatusOr<ModelAndInterpreter> init = CreateModelFromBuffer(
      inference, absl::Span<const char>(init_file->handle->data(), init_file->handle->length()),
      context);
  if (!init.ok()) return InModelFile(init_file->file_name, init.status());
  // The model was created from a span into the handle's bytes; the decoder holds the handle so
  // that these bytes outlive this function.
  decoder->TakeOwnership(init_file->file_name, init_file->handle);
  decoder->init_model_ = std::move(init->model);
  // The builder takes a plain pointer to the model, so the model must already sit in its member.
  // `weights` is passed on without a move because its `get()` is read in the same call, where the
  // order of evaluating arguments is not fixed.
  decoder->init_interpreters_ = std::make_unique<ShapedInterpreters>(
      std::move(init->interpreter),
      InterpreterBuilder(decoder->init_model_.get(), inference, context, init->weights.get()),
      PreparedShapes(inference), init->weights);
  const tflite::Interpreter& init_interpreter = *decoder->init_interpreters_->current();
  absl::Status status = CheckSignature(init_interpreter, kInitMethod);
  if (!status.ok()) return status;
  const auto& init_inputs = init_interpreter.signature_inputs(kInitMethod);
  const auto& init_outputs = init_interpreter.signature_outputs(kInitMethod);
  for (const char* name : {kInitEncodings, kInitPaddings, kInitNumHyps}) {
    status = ContainsOrError(init_inputs, name);
    if (!status.ok()) return status;
  }
  // In the batch-major layout Run feeds the encodings themselves as source contexts, so only the
  // other layout needs this output.
  if (!decoder->batch_major_) {
    status = ContainsOrError(init_outputs, kSourceContext);
    if (!status.ok()) return status;
  }
  // This output is optional. Without it `init_vecs_out_` is not assigned, and Run passes the
  // encodings in its place when that index is negative.
  const bool has_vecs = init_outputs.count(kSourceVecs) > 0;
  if (!has_vecs) {
    LOG(INFO) << "Using a hybridv2 " << kInitMethod << " model which does not contain "
              << kSourceVecs << "in its output.";
  }
  status = ContainsOrError(init_outputs, kAttenContext);
  if (!status.ok()) return status;

  // The step model and its signature.
  absl::StatusOr<MethodFile> step_file =
      FindMethodFile(handles, params, kStepMethod, "Could not find the uri of ");
  if (!step_file.ok()) return step_file.status();
  absl::StatusOr<ModelAndInterpreter> step = CreateModelFromBuffer(
      inference, absl::Span<const char>(step_file->handle->data(), step_file->handle->length()),
      context);
  if (!step.ok()) return InModelFile(step_file->file_name, step.status());
  decoder->TakeOwnership(step_file->file_name, step_file->handle);
  decoder->step_model_ = std::move(step->model);
  decoder->step_interpreters_ = std::make_unique<ShapedInterpreters>(
      std::move(step->interpreter),
      InterpreterBuilder(decoder->step_model_.get(), inference, context, step->weights.get()),
      PreparedShapes(inference), step->weights);
  const tflite::Interpreter& step_interpreter = *decoder->step_interpreters_->current();
  status = CheckSignature(step_interpreter, kStepMethod);
  if (!status.ok()) return status;
  const auto& step_inputs = step_interpreter.signature_inputs(kStepMethod);
  const auto& step_outputs = step_interpreter.signature_outputs(kStepMethod);
  // The model decides how many states there are: each step input with the prefix is one. `states_`
  // is later filled in the order of `state_names_`, so index i means the same state in both, which
  // the sizing, checking and copying loops rely on.
  for (const auto& [name, index] : step_inputs) {
    if (name.size() > 9 && absl::StartsWith(name, kStatePrefix)) {
      decoder->state_names_.push_back(name);
    }
  }
  for (const char* name :
       {kAttenContext, kStepIds, kSourcePaddings, kSourceVecs, kSourceContext, kRnnCState0}) {
    status = ContainsOrError(step_inputs, name);
    if (!status.ok()) return status;
  }
  for (const char* name : {kAttenProbs, kLogProbs}) {
    status = ContainsOrError(step_outputs, name);
    if (!status.ok()) return status;
  }
  // Each state must also come out of the step under the same name, since its output becomes the
  // input of the next step.
  for (const std::string& name : decoder->state_names_) {
    status = ContainsOrError(step_outputs, name);
    if (!status.ok()) return status;
  }

  // Tensor indices, all in the primary subgraphs.
  auto find = [](const tflite::Interpreter& interpreter, const char* key, const std::string& name,
                 bool input, int* index) {
    // Writes `index` only on success, so a failed lookup leaves the member as it was.
    absl::StatusOr<int> found = SignatureTensor(interpreter, key, name, input);
    if (found.ok()) *index = *found;
    return found.status();
  };
  Decoder& d = *decoder;
  for (const auto& [name, input, index] :
       {std::make_tuple(kInitEncodings, true, &d.init_encodings_),
        std::make_tuple(kInitPaddings, true, &d.init_paddings_),
        std::make_tuple(kInitNumHyps, true, &d.init_num_hyps_),
        std::make_tuple(kAttenContext, false, &d.init_atten_context_out_)}) {
    status = find(init_interpreter, kInitMethod, name, input, index);
    if (!status.ok()) return status;
  }
  // Looked up whenever the model has it, though Run reads it only when the layout is not batch
  // major.
  if (init_outputs.count(kSourceContext) > 0) {
    status = find(init_interpreter, kInitMethod, kSourceContext, false, &d.init_contexts_out_);
    if (!status.ok()) return status;
  }
  if (has_vecs) {
    status = find(init_interpreter, kInitMethod, kSourceVecs, false, &d.init_vecs_out_);
    if (!status.ok()) return status;
  }
  for (const auto& [name, input, index] :
       {std::make_tuple(kStepIds, true, &d.step_ids_),
        std::make_tuple(kSourcePaddings, true, &d.step_paddings_),
        std::make_tuple(kSourceVecs, true, &d.step_vecs_),
        std::make_tuple(kSourceContext, true, &d.step_contexts_),
        std::make_tuple(kAttenProbs, false, &d.step_atten_probs_),
        std::make_tuple(kLogProbs, false, &d.step_log_probs_)}) {
    status = find(step_interpreter, kStepMethod, name, input, index);
    if (!status.ok()) return status;
  }

  // Widths, from the model as loaded.
  const TfLiteTensor* encodings = init_interpreter.tensor(d.init_encodings_);
  if (encodings->dims == nullptr || encodings->dims->size != 3) {
    return FailedCheckError("dims->size == 3", "Encoding output should have dimension of size 3");
  }
  // The width is the last dimension in both layouts, {batch, length, width} and {length, batch,
  // width}, so no case distinction is needed.
  d.encoder_model_dim_ = encodings->dims->data[2];
  int rnn_state = -1;
  status = find(step_interpreter, kStepMethod, kRnnCState0, true, &rnn_state);
  if (!status.ok()) return status;
  const TfLiteTensor* state = step_interpreter.tensor(rnn_state);
  if (state->dims == nullptr || state->dims->size != 2) return FailedCheckError("dims->size == 2");
  // A state is shaped {hypothesis rows, width}; this one stands for the width of all states but
  // the attention context.
  d.decoder_model_dim_ = state->dims->data[1];
  status = CheckWidth(d.encoder_model_dim_, "encoding");
  if (status.ok()) status = CheckWidth(d.decoder_model_dim_, "state");
  if (!status.ok()) return status;

  for (const std::string& name : d.state_names_) {
    State s;
    // The attention context is as wide as the encodings, not as the decoder's states.
    s.width = name == kAttenContext ? d.encoder_model_dim_ : d.decoder_model_dim_;
    status = find(step_interpreter, kStepMethod, name, true, &s.input);
    if (status.ok()) status = find(step_interpreter, kStepMethod, name, false, &s.output);
    if (!status.ok()) return status;
    d.states_.push_back(s);
  }

  // Element types the runner relies on.
  const std::tuple<const tflite::Interpreter*, int, const char*, TfLiteType> typed[] = {
      {&init_interpreter, d.init_paddings_, kInitPaddings, kTfLiteFloat32},
      {&step_interpreter, d.step_ids_, kStepIds, kTfLiteInt32},
      {&step_interpreter, d.step_paddings_, kSourcePaddings, kTfLiteFloat32},
  };
  // Types are checked while loading, so a model with other element types is refused before Run
  // copies ids or floats into it.
  for (const auto& [interpreter, index, name, type] : typed) {
    status = CheckTensor(*interpreter->tensor(index), name, type);
    if (!status.ok()) return status;
  }
  for (size_t i = 0; i < d.states_.size(); ++i) {
    status = CheckTensor(*step_interpreter.tensor(d.states_[i].input), d.state_names_[i],
                         kTfLiteFloat32);
    if (!status.ok()) return status;
  }
  return decoder;
}

// Makes current an init and a step interpreter that fit the batch. Run must fetch its interpreter
// pointers after this call, since the call may change which ones are current.
absl::Status Decoder::ResizeAndAllocateTensors(int batch_size, int num_hyps_per_beam,
                                               int source_length) {
  const int b = batch_size, h = num_hyps_per_beam, l = source_length;
  const int e = encoder_model_dim_, d = decoder_model_dim_;
  const int64_t width = std::max(e, d);
  // The casts make the products 64 bits wide: 1000 rows of 3000 positions at width 1024 are
  // 3,072,000,000 floats, more than a 32-bit int holds. Checking before any resize means an
  // oversized batch fails with a status instead of a huge allocation.
  if (b < 1 || h < 1 || l < 1 || int64_t{b} * l * width > kMaxTensorFloats ||
      int64_t{h} * b * width > kMaxTensorFloats) {
    return absl::ResourceExhaustedError(
        absl::StrCat("Decoder tensors for ", b, " rows of ", h, " hypotheses over ", l,
                     " source positions and widths ", e, " and ", d, " are out of bounds"));
  }
  // The step model sees each hypothesis as a row of its own: 4 sentences with 8 hypotheses each
  // make 32 rows.
  const int hb = h * b;
  const int64_t padding_entries = int64_t{b} * l;
  // Widths are fixed per model, so these three numbers settle every input shape. The product of
  // the first two would not do: 2 sentences of 4 hypotheses and 4 of 2 both give 8 rows, but
  // differ in their encodings.
  const std::vector<int> shape = {b, h, l};
  absl::StatusOr<tflite::Interpreter*> prepared =
      init_interpreters_->ForShape(shape, [&](tflite::Interpreter* init) {
        absl::Status status =
            Resize(init, init_num_hyps_, {hb},
                   "init_interpreter_->ResizeInputTensor(init_input_map.at("
                   "kInitNumHyps), {num_hyps_per_beam * batch_size}) == kTfLiteOk");
        if (status.ok()) {
          status = Resize(init, init_encodings_,
                          batch_major_ ? std::vector<int>{b, l, e} : std::vector<int>{l, b, e},
                          "init_interpreter_->ResizeInputTensor(init_input_map.at(kInitEncodings), "
                          "encoder_shape) == kTfLiteOk");
        }
        if (status.ok()) {
          status = Resize(init, init_paddings_,
                          batch_major_ ? std::vector<int>{b, l} : std::vector<int>{l, b},
                          "init_interpreter_->ResizeInputTensor(init_input_map.at(kInitPaddings), "
                          "padding_shape) == kTfLiteOk");
        }
        if (!status.ok()) return status;
        // Allocation comes after all the resizes, because resizing an input invalidates an earlier
        // allocation.
        status = AllocateTensors(init, "init_interpreter_->AllocateTensors() == kTfLiteOk");
        if (!status.ok()) return status;
        // What Run copies in, as allocated.
        return CheckTensor(*init->tensor(init_paddings_), kInitPaddings, kTfLiteFloat32,
                           padding_entries);
      });
  if (!prepared.ok()) return prepared.status();
  prepared = step_interpreters_->ForShape(shape, [&](tflite::Interpreter* step) {
    // The contexts are batch first in either layout, unlike the paddings and source vectors below.
    absl::Status status =
        Resize(step, step_contexts_, {b, l, e},
               "step_interpreter_->ResizeInputTensor(step_input_map.at(kSourceContext), "
               "{batch_size, source_length, encoder_model_dim_}) == kTfLiteOk");
    if (status.ok()) {
      // One id per hypothesis: each invocation advances every row by a single token.
      status = Resize(step, step_ids_, {hb, 1},
                      "step_interpreter_->ResizeInputTensor(step_input_map.at(kStepIds), "
                      "{num_hyps_per_beam * batch_size, 1}) == kTfLiteOk");
    }
    if (status.ok()) {
      status = Resize(step, step_paddings_,
                      batch_major_ ? std::vector<int>{b, l} : std::vector<int>{l, b},
                      "step_interpreter_->ResizeInputTensor(step_input_map.at(kSourcePaddings), "
                      "padding_shape) == kTfLiteOk");
    }
    if (status.ok()) {
      status = Resize(step, step_vecs_,
                      batch_major_ ? std::vector<int>{b, l, d} : std::vector<int>{l, b, d},
                      "step_interpreter_->ResizeInputTensor(step_input_map.at(kSourceVecs), "
                      "source_vecs_shape) == kTfLiteOk");
    }
    for (size_t i = 0; status.ok() && i < states_.size(); ++i) {
      status = Resize(step, states_[i].input, {hb, states_[i].width},
                      absl::StrCat("step_interpreter_->ResizeInputTensor(step_input_map.at(\"",
                                   state_names_[i], "\"), {num_hyps_per_beam * batch_size, ",
                                   states_[i].width, "}) == kTfLiteOk"));
    }
    if (!status.ok()) return status;
    status = AllocateTensors(step, "step_interpreter_->AllocateTensors() == kTfLiteOk");
    if (!status.ok()) return status;
    // What Run copies in, as allocated.
    status = CheckTensor(*step->tensor(step_ids_), kStepIds, kTfLiteInt32, hb);
    if (status.ok()) {
      status = CheckTensor(*step->tensor(step_paddings_), kSourcePaddings, kTfLiteFloat32,
                           padding_entries);
    }
    for (size_t i = 0; status.ok() && i < states_.size(); ++i) {
      status = CheckTensor(*step->tensor(states_[i].input), state_names_[i], kTfLiteFloat32,
                           int64_t{hb} * states_[i].width);
    }
    return status;
  });
  return prepared.status();
}

// Interpreters are reused between calls, so their state inputs may still hold the last batch's
// values. Run calls this before it copies in the initial attention context, which would otherwise
// be wiped.
void Decoder::ResetStates() {
  tflite::Interpreter* step = step_interpreters_->current();
  for (const State& s : states_) ZeroTensor(step->tensor(s.input));
}

// Meant for after an invocation, when the output shapes are settled. Equal element counts are not
// enough: {8, 16} and {16, 8} both hold 128 floats but split into different rows, so the
// dimensions are compared too.
absl::Status Decoder::CheckStates() const {
  const tflite::Interpreter* step = step_interpreters_->current();
  for (size_t i = 0; i < states_.size(); ++i) {
    const TfLiteTensor& in = *step->tensor(states_[i].input);
    const TfLiteTensor& out = *step->tensor(states_[i].output);
    absl::Status status = CheckTensor(out, state_names_[i], kTfLiteFloat32, NumElements(in));
    if (status.ok() && Dims(in) != Dims(out)) {
      status = absl::InvalidArgumentError(
          absl::StrCat("The state output ", state_names_[i], " is not shaped like its input"));
    }
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

// Carries the states over to the next step: row k of each state input receives row parents[k] of
// the matching output. With parents {0, 0, 2}, rows 0 and 1 both continue hypothesis 0 and
// hypothesis 1 is dropped. All states and back-pointers are checked before the first copy, so a
// refused call leaves the inputs unchanged.
absl::Status Decoder::ShuffleAndCopyStates(absl::Span<const int32_t> parents) {
  absl::Status status = CheckStates();
  if (!status.ok()) return status;
  tflite::Interpreter* step = step_interpreters_->current();
  for (size_t i = 0; i < states_.size(); ++i) {
    const State& s = states_[i];
    const TfLiteTensor* in = step->tensor(s.input);
    // Inputs were sized {rows, width}, so the division is exact: 4096 floats at width 512 are 8
    // rows.
    const int64_t rows = NumElements(*in) / s.width;
    if (static_cast<int64_t>(parents.size()) > rows) {
      return absl::InvalidArgumentError(
          absl::StrCat(parents.size(), " back-pointers for ", rows, " rows of ", state_names_[i]));
    }
    for (int32_t p : parents) {
      if (p < 0 || p >= rows) {
        return absl::InvalidArgumentError(
            absl::StrCat("Back-pointer ", p, " out of ", rows, " rows of ", state_names_[i]));
      }
    }
  }
  for (const State& s : states_) {
    const float* src = step->tensor(s.output)->data.f;
    float* dst = step->tensor(s.input)->data.f;
    for (size_t k = 0; k < parents.size(); ++k) {
      // The cast comes before the multiplication, so the offset is computed in size_t rather than
      // int.
      std::memcpy(dst + k * s.width, src + static_cast<size_t>(parents[k]) * s.width,
                  s.width * sizeof(float));
    }
  }
  return absl::OkStatus();
}

absl::Status Decoder::Run(const Batch& batch, const TfLiteTensor& encodings,
                          absl::Span<const float> paddings, DecodedRows* output) {
  // Held for the whole decode: the current interpreters and their tensors carry this batch's state
  // from step to step, so a second call in between would overwrite it.
  absl::MutexLock lock(&mutex_);
  // These are the padded sizes, which shape the tensors; the number of filled rows matters only
  // when the results are collected.
  const int b = batch.batch_size_ub();
  const int l = batch.sequence_length_ub();
  absl::StatusOr<int32_t> max_steps = StepBound(params_, l, batch.max_length());
  if (!max_steps.ok()) return max_steps.status();
  // A copy, so that setting the row count for this batch leaves the decoder's own parameters
  // unchanged.
  BeamSearchParams search_params = params_.beam_search_params();
  search_params.set_num_rows(b);
  BeamSearch search;
  // The search is set up before the tensors, so settings it refuses cost no allocation.
  absl::Status status = search.Initialize(l, *max_steps, search_params);
  if (!status.ok()) return status;
  status = ResizeAndAllocateTensors(b, search_params.beam_size(), l);
  if (!status.ok()) return status;

  tflite::Interpreter* init = init_interpreters_->current();
  tflite::Interpreter* step = step_interpreters_->current();
  status = CopyTensor(encodings, init->tensor(init_encodings_));
  if (status.ok()) status = CopyFloats(paddings, init->tensor(init_paddings_), kInitPaddings);
  if (!status.ok()) return status;
  status = Invoke(init, "init_interpreter_->Invoke() == kTfLiteOk");
  if (!status.ok()) return status;
  ResetStates();

  const TfLiteTensor& contexts = batch_major_ ? encodings : *init->tensor(init_contexts_out_);
  // The target is sized with the decoder's width, so standing in the encodings for missing source
  // vectors fits only when both widths are equal.
  const TfLiteTensor& vecs = init_vecs_out_ >= 0 ? *init->tensor(init_vecs_out_) : encodings;
  status = CopyTensor(contexts, step->tensor(step_contexts_));
  if (status.ok()) status = CopyTensor(vecs, step->tensor(step_vecs_));
  for (size_t i = 0; status.ok() && i < states_.size(); ++i) {
    // Only the attention context takes its first value from the init model; the other states start
    // from the zeros set above.
    if (state_names_[i] == kAttenContext) {
      status = CopyTensor(*init->tensor(init_atten_context_out_), step->tensor(states_[i].input));
    }
  }
  // Contexts, source vectors and paddings are written once per batch; the loop below rewrites only
  // the ids and the states.
  if (status.ok()) status = CopyFloats(paddings, step->tensor(step_paddings_), kSourcePaddings);
  if (!status.ok()) return status;

  const int num_hyps = search.num_hyps();
  std::vector<int32_t> ids(num_hyps, search_params.start_id());
  std::vector<int32_t> parents(num_hyps, 0);
  const std::vector<bool> alt_end_allowed(num_hyps, false);
  // Ends when the search reports it is done or at the step bound; either way the best hypotheses
  // found so far are collected below.
  for (int s = 0; s < *max_steps; ++s) {
    status = CopyInt32s(ids, step->tensor(step_ids_), kStepIds);
    if (!status.ok()) return status;
    status = Invoke(step, "step_interpreter_->Invoke() == kTfLiteOk");
    if (!status.ok()) return status;
    // Outputs are checked after each invocation and before the search reads them. Attention needs
    // one value per hypothesis and source position: 8 hypotheses over 20 positions make 160.
    status = CheckTensor(*step->tensor(step_log_probs_), kLogProbs, kTfLiteFloat32);
    if (status.ok()) {
      status = CheckTensor(*step->tensor(step_atten_probs_), kAttenProbs, kTfLiteFloat32,
                           int64_t{num_hyps} * l);
    }
    if (!status.ok()) return status;
    // Reads this step's scores and replaces `ids` with the tokens to feed next and `parents` with
    // the rows they continue.
    absl::StatusOr<bool> done =
        search.Step(s, batch.lengths(), alt_end_allowed, AsSpan(*step, step_log_probs_),
                    AsSpan(*step, step_atten_probs_), &ids, &parents);
    if (!done.ok()) return done.status();
    // Leaves before the states are reordered, as no further step would read them.
    if (*done) break;
    status = ShuffleAndCopyStates(parents);
    if (!status.ok()) return status;
  }
  // `output` is touched only here, after the last call that can fail, so an error leaves it as the
  // caller passed it.
  AppendDecodedRows(search.GetTopHypotheses(), batch.size(), output);
  return absl::OkStatus();
}

void Decoder::TakeOwnership(const std::string& file_name,
                            std::shared_ptr<const FileHandle> handle) {
  // Keyed by file name: when both methods come from one file, the second call assigns the same
  // entry again.
  file_handles_[file_name] = std::move(handle);
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
