// quantization_sweep MODEL_DIR [CASES [SEED [JOBS]]]
// quantization_sweep MODEL_DIR CASES SEED --case=K
//
// Damages the neural package's two model files (made from MODEL_DIR,
// tools/nmt_trainer/model, as the package holds them), one file a case:
// first each of tools::RefusedQuantizationDamages() in each file, then
// every single retype of each file (tools::AllRetypes: each tensor to each
// other type the runtime knows), encoder first, then CASES random damages
// (tools::RandomlyDamagedModel: of the quantization, of tensor types or of
// both, drawn from SEED, default 1) to the files in turn (default 1000).
// The transformer runner loads each damaged pair and, when it loads,
// translates two batches of different lengths, each case in a child
// process, JOBS at a time (default 1). A damaged model must end in a
// refusal, a failed run or a run, never in a crash or a hang.
//
// Prints each case that crashed or hung and each named damage that loaded
// (they must all be refused), a line for each kind of damage
//   named damages N: refused R, ran K, failed in a run F, crashed C, hung H
//   single retypes N: ...
//   random damages N: ...
// and
//   cases N: refused R, ran K, failed in a run F, crashed C, hung H; named
//   damages loaded L
// Exits 1 when any case crashed or hung or a named damage loaded. With
// --case=K runs case K (from 0) alone in this process, for a debugger, and
// prints what it was and how it ended. The runtime's own error lines go to
// standard error.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/string_view.h"
#include "absl/strings/strip.h"
#include "glog/logging.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/nmt_converter/neural_package.h"
#include "tools/tflite/quantization_damage.h"
#include "translating/offline/translator/transformer/vexa/model.h"

// TensorFlow Lite's own start-up registrations are never freed; a leak
// report at exit would end the process before the summary is written.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

namespace {

namespace hybrid = translating::offline::translator::hybrid;
using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::StringFileHandle;

// A child's exit statuses; anything else (a signal, a sanitizer's report)
// is a crash.
constexpr int kRefused = 40;
constexpr int kRan = 41;
constexpr int kFailedRun = 42;
// Seconds a case may take before it counts as hung.
constexpr unsigned kCaseSeconds = 300;

enum Kind { kNamed, kRetype, kRandom, kKinds };
constexpr const char* kKindNames[kKinds] = {"named damages", "single retypes", "random damages"};

struct Case {
  Kind kind = kNamed;
  std::string what;
  std::vector<uint8_t> encoder;
  std::vector<uint8_t> decoder;
  bool must_refuse = false;
};

std::shared_ptr<StringFileHandle> Handle(const std::vector<uint8_t>& bytes) {
  return std::make_shared<StringFileHandle>(
      std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Loads the pair and translates with it; the child's exit status. The
// refusal or the first failure in `message`.
int RunCase(const Case& c, const hybrid::HybridModelParams& params, std::string* message) {
  alarm(kCaseSeconds);
  const hybrid::ResourceMap handles = {{tools::kEncoderFile, Handle(c.encoder)},
                                       {tools::kDecoderFile, Handle(c.decoder)}};
  auto model = translating::offline::translator::transformer::Model::Create(handles, params);
  if (!model.ok()) {
    *message = std::string(model.status().message());
    return kRefused;
  }
  bool failed = false;
  // The shortest and the longest length the model message supports.
  const auto& lengths = params.inference_params().supported_sequence_lengths();
  const int shortest = lengths.empty() ? 8 : lengths[0];
  const int longest = lengths.empty() ? 16 : lengths[lengths.size() - 1];
  for (int length : {shortest, longest}) {
    Batch batch(length, 2, false, false);
    for (int row = 0; row < 2; ++row) {
      std::vector<std::string> tokens;
      std::vector<int32_t> ids;
      for (int t = 0; t < length - 1 - row; ++t) {
        tokens.push_back("w");
        ids.push_back(10 + (t * 7 + row * 13) % 500);
      }
      batch.AddSequence(tokens, ids);
    }
    hybrid::DecodedRows out;
    const absl::Status status = (*model)->Run(batch, &out);
    if (!status.ok() && !failed) *message = std::string(status.message());
    failed |= !status.ok();
  }
  return failed ? kFailedRun : kRan;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: %s MODEL_DIR [CASES [SEED [JOBS]]]\n", argv[0]);
    return 2;
  }
  FLAGS_minloglevel = google::GLOG_FATAL;
  int cases = 1000, jobs = 1, only = -1;
  uint32_t seed = 1;
  absl::string_view last = argc > 4 ? argv[4] : "1";
  const bool one_case = absl::ConsumePrefix(&last, "--case=");
  if ((argc > 2 && !absl::SimpleAtoi(argv[2], &cases)) ||
      (argc > 3 && !absl::SimpleAtoi(argv[3], &seed)) ||
      !absl::SimpleAtoi(last, one_case ? &only : &jobs) || cases < 0 || jobs < 1 ||
      (one_case && only < 0)) {
    std::fprintf(stderr, "quantization_sweep: bad number\n");
    return 2;
  }
  absl::StatusOr<tools::TransformerWeights> weights = tools::TransformerWeights::Read(argv[1]);
  if (!weights.ok()) {
    std::fprintf(stderr, "quantization_sweep: %s\n",
                 std::string(weights.status().message()).c_str());
    return 1;
  }
  absl::StatusOr<tools::TransformerModels> models =
      tools::ConvertTransformer(*weights, tools::kPackageWeightKind);
  absl::StatusOr<tolvane::device::mt::embedded::TranslationModelSpec> spec =
      tools::NeuralModelSpec(*weights, "en", "es");
  if (!models.ok() || !spec.ok()) {
    std::fprintf(stderr, "quantization_sweep: the model does not convert\n");
    return 1;
  }
  const hybrid::HybridModelParams& params = spec->hybrid_model_params();

  // Cases are made in order, each just before it runs (a case holds a
  // copy of both files).
  const std::vector<tools::QuantizationDamage>& named = tools::RefusedQuantizationDamages();
  const std::vector<tools::Retype> encoder_retypes = tools::AllRetypes(models->encoder);
  const std::vector<tools::Retype> decoder_retypes = tools::AllRetypes(models->decoder);
  const int first_retype = 2 * static_cast<int>(named.size());
  const int first_random =
      first_retype + static_cast<int>(encoder_retypes.size() + decoder_retypes.size());
  const int total = first_random + cases;
  std::mt19937 random(seed);
  // Case `index`; its files only `with_files`. Random damages are drawn in
  // order, with their files; the others are deterministic, and a child
  // process makes their files from the index (the sweep goes as fast as
  // this process can start cases).
  auto make = [&](int index, bool with_files) {
    Case c;
    if (with_files || index >= first_random) {
      c.encoder = models->encoder;
      c.decoder = models->decoder;
    }
    bool encoder;
    std::string what;
    if (index < first_retype) {
      encoder = index % 2 == 0;
      what = named[index / 2].what;
      c.must_refuse = true;
      if (with_files) {
        std::vector<uint8_t>& damaged = encoder ? c.encoder : c.decoder;
        damaged = tools::WithQuantizationDamage(damaged, named[index / 2]);
      }
    } else if (index < first_random) {
      c.kind = kRetype;
      const size_t retype = index - first_retype;
      encoder = retype < encoder_retypes.size();
      const tools::Retype& change =
          encoder ? encoder_retypes[retype] : decoder_retypes[retype - encoder_retypes.size()];
      what = tools::DescribeRetype(encoder ? models->encoder : models->decoder, change);
      if (with_files) {
        std::vector<uint8_t>& damaged = encoder ? c.encoder : c.decoder;
        damaged = tools::WithRetype(damaged, change, &what);
      }
    } else {
      c.kind = kRandom;
      encoder = (index - first_random) % 2 == 0;
      std::vector<uint8_t>& damaged = encoder ? c.encoder : c.decoder;
      damaged = tools::RandomlyDamagedModel(damaged, &random, &what);
    }
    c.what = (encoder ? "encoder: " : "decoder: ") + what;
    return c;
  };

  if (only >= 0) {
    if (only >= total) {
      std::fprintf(stderr, "quantization_sweep: there are %d cases\n", total);
      return 2;
    }
    // Random damages are drawn in order.
    for (int i = first_random; i < only; ++i) make(i, true);
    const Case c = make(only, true);
    std::printf("%s\n", c.what.c_str());
    std::fflush(stdout);
    std::string message;
    const int outcome = RunCase(c, params, &message);
    std::printf("%s %s\n",
                outcome == kRefused ? "refused:" : outcome == kRan ? "ran" : "failed in a run:",
                message.c_str());
    return 0;
  }

  // Outcomes by kind of damage: exit statuses, and crashed and hung.
  std::map<int, int> outcomes[kKinds];
  int kind_crashed[kKinds] = {}, kind_hung[kKinds] = {};
  // The cases running: what each is, whether it must be refused.
  std::map<pid_t, std::pair<int, Case>> running;
  int next = 0;
  int crashed = 0, hung = 0, loaded = 0;
  auto reap = [&] {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid <= 0) return;
    const int index = running[pid].first;
    const Case& c = running[pid].second;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
      ++hung;
      ++kind_hung[c.kind];
      std::printf("case %d hung: %s\n", index, c.what.c_str());
    } else if (WIFEXITED(status) && WEXITSTATUS(status) >= kRefused &&
               WEXITSTATUS(status) <= kFailedRun) {
      ++outcomes[c.kind][WEXITSTATUS(status)];
      if (c.must_refuse && WEXITSTATUS(status) != kRefused) {
        ++loaded;
        std::printf("case %d loaded: %s\n", index, c.what.c_str());
      }
    } else {
      ++crashed;
      ++kind_crashed[c.kind];
      std::printf("case %d crashed (%s %d): %s\n", index,
                  WIFSIGNALED(status) ? "signal" : "exit status",
                  WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), c.what.c_str());
    }
    std::fflush(stdout);
    running.erase(pid);
  };
  while (next < total || !running.empty()) {
    if (next < total && static_cast<int>(running.size()) < jobs) {
      Case c = make(next, /*with_files=*/false);
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        if (c.kind != kRandom) c = make(next, /*with_files=*/true);
        std::string message;
        _exit(RunCase(c, params, &message));
      }
      if (pid < 0) {
        std::perror("fork");
        return 1;
      }
      // Only what the report needs is kept.
      c.encoder.clear();
      c.encoder.shrink_to_fit();
      c.decoder.clear();
      c.decoder.shrink_to_fit();
      running[pid] = {next++, std::move(c)};
      continue;
    }
    reap();
  }
  const int kind_cases[kKinds] = {first_retype, first_random - first_retype, cases};
  std::map<int, int> all;
  for (int k = 0; k < kKinds; ++k) {
    std::printf("%s %d: refused %d, ran %d, failed in a run %d, crashed %d, hung %d\n",
                kKindNames[k], kind_cases[k], outcomes[k][kRefused], outcomes[k][kRan],
                outcomes[k][kFailedRun], kind_crashed[k], kind_hung[k]);
    for (const auto& [exit_status, n] : outcomes[k]) all[exit_status] += n;
  }
  std::printf(
      "cases %d: refused %d, ran %d, failed in a run %d, crashed %d, hung %d; named damages "
      "loaded %d\n",
      total, all[kRefused], all[kRan], all[kFailedRun], crashed, hung, loaded);
  return crashed + hung + loaded > 0 ? 1 : 0;
}
