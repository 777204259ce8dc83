// Long texts through the host program: one "translate" call (English to
// Spanish) per iteration to a host that keeps running, with the models of
// each package the build made installed from a loopback model server (the
// neural package only when it was built). The shapes are those that once
// took time or memory growing with the square of their length: plain words
// in one sentence, short sentences, names joined by "&amp;" without spaces
// and with them, runs of "&amp;", character references, code elements and
// start tags alone, nested brackets, a line of backquotes and lines of
// emphasis marks; each at three sizes, ten times apart.
//
// The time is the host's CPU across the call (user and system time of all
// its threads, from /proc; ticks of 10 ms, so small calls run several
// iterations). Counters:
//   growth        the CPU per byte against the same shape's at its smallest
//                 size: the natural baseline of a long text is a short one,
//                 and with time in n log n ten times the text costs at most
//                 about twelve times the CPU (growth 1.2 or less);
//   to_words      the CPU per byte against plain words' of the same size
//                 (the "words" shape), the baseline of a text of marks;
//   peak_MiB      the host's peak resident memory during the call (its peak
//                 is reset before each call);
//   over_text     what that peak adds to the host's memory before the call,
//                 per byte of text.
// The call's answer must be "resolved": anything else stops that benchmark
// with the host's answer.
//
// With the neural package, "neural_prose" measures ordinary prose of 10,
// 100 and 1,000 sentences as one call against the same sentences sent one
// call each, and the peak of 32 short calls in flight (TranslateProse and
// ShortCallsInFlight below). --host=PATH measures another build's host with
// this build's packages; --prose=FILE:KIND takes the prose from another
// file of the same form (see ProseFile).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/loader/zrv_translate_model_info_retriever.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

extern char** environ;

namespace {

struct Shape {
  const char* name;
  // The text of about `bytes` bytes.
  std::string (*make)(size_t bytes);
};

// `unit` repeated to about `bytes` bytes, then `end`.
std::string Repeat(const std::string& unit, size_t bytes, const std::string& end = "") {
  std::string text;
  text.reserve(bytes + end.size());
  while (text.size() + unit.size() + end.size() <= bytes) text += unit;
  return text + end;
}

const Shape kShapes[] = {
    {"words", [](size_t n) { return Repeat("the house is big and the door is open ", n); }},
    {"sentences", [](size_t n) { return Repeat("The door is open. ", n); }},
    {"joined_names", [](size_t n) { return Repeat("Tom&amp;", n, "Tom"); }},
    {"names_and_ampersands", [](size_t n) { return Repeat("Tom &amp; ", n, "Tom is here."); }},
    {"ampersands", [](size_t n) { return Repeat("&amp;", n); }},
    {"references", [](size_t n) { return Repeat("&#233;", n); }},
    {"code_elements", [](size_t n) { return Repeat("<code>x</code>", n); }},
    {"start_tags", [](size_t n) { return Repeat("<code>", n); }},
    {"nested_brackets",
     [](size_t n) { return std::string(n / 2, '(') + "x" + std::string(n / 2, ')'); }},
    {"backquotes", [](size_t n) { return std::string(n, '`'); }},
    // Emphasis marks on one line: each mark's closing run was searched for
    // from every mark to the end of the line.
    {"underscores", [](size_t n) { return Repeat("_it_ ", n); }},
    {"bold", [](size_t n) { return Repeat("**bold** house ", n); }},
    {"stars", [](size_t n) { return Repeat("*bold* ", n); }},
    {"strikes", [](size_t n) { return Repeat("~~old~~ ", n); }},
    // Words in capitals: keywords among identifiers, read as runs of code,
    // and everyday words and names in capitals among small words, each
    // looked at where it stands.
    {"keyword_runs", [](size_t n) { return Repeat("SELECT name FROM users WHERE id IN ", n); }},
    {"capital_words",
     [](size_t n) { return Repeat("the door is NOT open and the JACK cable ", n); }},
    // Sentences inside one pair of emphasis marks.
    {"bold_sentences", [](size_t n) { return "**" + Repeat("The door is open. ", n, "**"); }},
};

// The host program: this build's unless --host=PATH names another (the
// build of another revision, to compare with).
std::string& HostPath() {
  static auto* const path = new std::string(TRANSLATION_APP_PATH);
  return *path;
}

// A host process with pipes to its standard input and output.
class Host {
 public:
  explicit Host(const std::vector<std::string>& environment) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = HostPath();
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = fdopen(in[1], "w");
    out_ = fdopen(out[0], "r");
  }

  ~Host() {
    std::fclose(in_);
    std::fclose(out_);
    int status;
    waitpid(pid_, &status, 0);
  }

  // The answer to one call of the Translation plugin.
  nlohmann::json Call(const std::string& method, const nlohmann::json& options) {
    Send(method, options);
    return Answer();
  }

  // Sends a call without waiting for its answer.
  void Send(const std::string& method, const nlohmann::json& options) {
    const std::string line =
        nlohmann::json({{"id", ++calls_}, {"plugin", "Translation"}, {"method", method},
                        {"options", options}})
            .dump() +
        "\n";
    std::fwrite(line.data(), 1, line.size(), in_);
    std::fflush(in_);
  }

  // The next answer line, whichever call it answers.
  nlohmann::json Answer() {
    std::string answer;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof(buffer), out_) != nullptr) {
      answer += buffer;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    return nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  }

  // CPU seconds of all its threads so far.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name in brackets: state is field 3,
    // utime and stime fields 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
      if (k >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // The resident memory now and at its peak, in bytes.
  int64_t Status(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    }
    return -1;
  }
  int64_t Resident() const { return Status("VmRSS"); }
  int64_t PeakResident() const { return Status("VmHWM"); }
  // Makes the peak the resident memory of now.
  void ResetPeak() const {
    std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
  }

 private:
  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int calls_ = 0;
};

// A package's models installed in a data directory of its own, and a host
// translating with them.
class Installed {
 public:
  explicit Installed(const std::filesystem::path& packages) {
    const nlohmann::json profiles = nlohmann::json::parse(tools::ReadFile(
        packages / "resources" / "ZarvoTranslate_resource.bundle" / "profiles_r29.json"));
    tools::LoopbackModelServer server;
    server.ServeFile(std::string("/modeldl/translate/offline/") +
                         ZRVTranslateModelInfoRetriever::kFormatVersion + "/high/r" +
                         profiles["PKG_HIGH"]["en_es"]["RV"].dump() + "/en_es.zip",
                     tools::ReadFile(packages / "en_es.zip"));
    environment_ = {"TRANSLATION_APP_DATA=" + (dir_.path() / "data").string(),
                    "TRANSLATION_APP_RESOURCES=" + (packages / "resources").string(),
                    "GLOG_minloglevel=2"};
    std::vector<std::string> downloading = environment_;
    downloading.push_back(std::string(kZRVModelServerEdgeURLEnvironment) + "=" +
                          server.BaseURL());
    Host installer(downloading);
    for (const char* language : {"en", "es"}) {
      const nlohmann::json answer = installer.Call("downloadModel", {{"language", language}});
      if (!answer.contains("resolved")) error_ = "download failed: " + answer.dump();
    }
  }

  const std::string& error() const { return error_; }

  // The host, started (and its models loaded by a first call) on first use.
  Host& host() {
    if (host_ == nullptr) host_ = NewHost({"en"});
    return *host_;
  }

  // A host of its own, its models for translating from each of `sources`
  // loaded by a first call.
  std::unique_ptr<Host> NewHost(const std::vector<std::string>& sources) const {
    auto host = std::make_unique<Host>(environment_);
    for (const std::string& source : sources) {
      host->Call("translate", Options(source == "en" ? "the house is big" : "la casa es grande",
                                      source));
    }
    return host;
  }

  // A "translate" call's options from `source` (English or Spanish) to the
  // other language.
  static nlohmann::json Options(const std::string& text, const std::string& source = "en") {
    return {{"text", text},
            {"sourceLanguage", source},
            {"targetLanguage", source == "en" ? "es" : "en"}};
  }

 private:
  tools::TempDir dir_{"long_text_benchmark"};
  std::vector<std::string> environment_;
  std::string error_;
  std::unique_ptr<Host> host_;
};

// The CPU per byte of each package's shape at its smallest size.
std::map<std::string, double>& SmallestCpuPerByte() {
  static auto* const table = new std::map<std::string, double>();
  return *table;
}

// The CPU per byte of each package's plain words at each size
// ("<package>/<bytes>").
std::map<std::string, double>& WordsCpuPerByte() {
  static auto* const table = new std::map<std::string, double>();
  return *table;
}

void TranslateLongText(benchmark::State& state, Installed* installed, const Shape& shape,
                       const std::string& package, const std::string& key, bool smallest) {
  if (!installed->error().empty()) {
    state.SkipWithError(installed->error().c_str());
    return;
  }
  Host& host = installed->host();
  const std::string text = shape.make(static_cast<size_t>(state.range(0)));
  const nlohmann::json options = Installed::Options(text);
  double cpu = 0;
  int64_t peak = 0;
  int64_t over = 0;
  for (auto _ : state) {
    host.ResetPeak();
    const int64_t before = host.Resident();
    const double start = host.CpuSeconds();
    const nlohmann::json answer = host.Call("translate", options);
    const double seconds = host.CpuSeconds() - start;
    state.SetIterationTime(seconds);
    cpu += seconds;
    peak = std::max(peak, host.PeakResident());
    over = std::max(over, host.PeakResident() - before);
    if (!answer.contains("resolved")) {
      state.SkipWithError(("not resolved: " + answer.dump().substr(0, 200)).c_str());
      return;
    }
  }
  const double per_byte = cpu / static_cast<double>(state.iterations() * text.size());
  if (smallest) SmallestCpuPerByte()[key] = per_byte;
  const auto base = SmallestCpuPerByte().find(key);
  if (base != SmallestCpuPerByte().end() && base->second > 0) {
    state.counters["growth"] = per_byte / base->second;
  }
  const std::string size_key = package + "/" + std::to_string(state.range(0));
  if (std::string(shape.name) == "words") WordsCpuPerByte()[size_key] = per_byte;
  const auto words = WordsCpuPerByte().find(size_key);
  if (words != WordsCpuPerByte().end() && words->second > 0) {
    state.counters["to_words"] = per_byte / words->second;
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["over_text"] = static_cast<double>(over) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Where the prose comes from: rows "<first><TAB>English<TAB>Spanish" of a
// file whose first field is `kind`. By default the development sentences of
// the everyday set (en_es_general.tsv, never its held-out ones); --prose=
// FILE:KIND names others (the varied development set's "documentation"
// rows, say: longer sentences).
std::string& ProseFile() {
  static auto* const file = new std::string(GENERAL_SET_PATH);
  return *file;
}
std::string& ProseKind() {
  static auto* const kind = new std::string("dev");
  return *kind;
}

// Ordinary prose, English or Spanish side.
const std::vector<std::string>& ProseSentences(const std::string& language) {
  static auto* const sides = [] {
    auto* sides = new std::map<std::string, std::vector<std::string>>();
    std::ifstream file(ProseFile());
    for (std::string line; std::getline(file, line);) {
      std::istringstream fields(line);
      std::string set, english, spanish;
      if (!std::getline(fields, set, '\t') || set != ProseKind()) continue;
      if (!std::getline(fields, english, '\t') || !std::getline(fields, spanish, '\t')) continue;
      (*sides)["en"].push_back(english);
      (*sides)["es"].push_back(spanish);
    }
    return sides;
  }();
  return (*sides)[language];
}

// `count` sentences of prose (the development sentences in turn, again
// from the first when they run out), in paragraphs of five.
std::vector<std::string> Prose(const std::string& language, int64_t count) {
  const std::vector<std::string>& all = ProseSentences(language);
  std::vector<std::string> sentences;
  for (int64_t k = 0; k < count && !all.empty(); ++k) sentences.push_back(all[k % all.size()]);
  return sentences;
}

std::string Joined(const std::vector<std::string>& sentences) {
  std::string text;
  for (size_t k = 0; k < sentences.size(); ++k) {
    if (k > 0) text += k % 5 == 0 ? "\n\n" : " ";
    text += sentences[k];
  }
  return text;
}

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// Prose of state.range(0) sentences from `source` to the other language,
// on a host of its own with that direction's models loaded (both
// directions' with `both`, the text then going through each direction in
// turn): the text as one call, then its sentences as one call each, one
// after the other. Counters:
//   before_MiB    resident memory before the text's call;
//   peak_MiB      the peak during the text's call(s);
//   after_MiB     resident memory once the text is answered (what a large
//                 call grew and kept shows here);
//   calls_peak_MiB the peak during the calls of single sentences;
//   text_cpu_s, calls_cpu_s  the host's CPU for the text and for its
//                 sentences as calls (the natural baseline of a text);
//   cpu_ratio     text_cpu_s / calls_cpu_s.
// The manual time is the text's CPU.
void TranslateProse(benchmark::State& state, Installed* installed, const std::string& source,
                    bool both) {
  if (!installed->error().empty()) {
    state.SkipWithError(installed->error().c_str());
    return;
  }
  std::vector<std::string> sources = {source};
  if (both) sources = {"en", "es"};
  for (auto _ : state) {
    std::unique_ptr<Host> host = installed->NewHost(sources);
    host->ResetPeak();
    const int64_t before = host->Resident();
    double start = host->CpuSeconds();
    for (const std::string& from : sources) {
      const nlohmann::json answer =
          host->Call("translate", Installed::Options(Joined(Prose(from, state.range(0))), from));
      if (!answer.contains("resolved")) {
        state.SkipWithError(("not resolved: " + answer.dump().substr(0, 200)).c_str());
        return;
      }
    }
    const double text_cpu = host->CpuSeconds() - start;
    const int64_t peak = host->PeakResident();
    const int64_t after = host->Resident();
    host->ResetPeak();
    start = host->CpuSeconds();
    for (const std::string& from : sources) {
      for (const std::string& sentence : Prose(from, state.range(0))) {
        const nlohmann::json answer = host->Call("translate", Installed::Options(sentence, from));
        if (!answer.contains("resolved")) {
          state.SkipWithError(("not resolved: " + answer.dump().substr(0, 200)).c_str());
          return;
        }
      }
    }
    const double calls_cpu = host->CpuSeconds() - start;
    state.SetIterationTime(text_cpu);
    state.counters["before_MiB"] = MiB(before);
    state.counters["peak_MiB"] = MiB(peak);
    state.counters["after_MiB"] = MiB(after);
    state.counters["calls_peak_MiB"] = MiB(host->PeakResident());
    state.counters["text_cpu_s"] = text_cpu;
    state.counters["calls_cpu_s"] = calls_cpu;
    state.counters["cpu_ratio"] = calls_cpu > 0 ? text_cpu / calls_cpu : 0;
  }
}

// The reference for a call's memory: state.range(0) short calls (prose
// sentences, one each) in flight at once on a host of its own with the
// English models loaded: all sent before any answer is read. peak_MiB is
// the host's peak while they run, after_MiB its resident memory once all
// are answered.
void ShortCallsInFlight(benchmark::State& state, Installed* installed) {
  if (!installed->error().empty()) {
    state.SkipWithError(installed->error().c_str());
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<Host> host = installed->NewHost({"en"});
    host->ResetPeak();
    const double start = host->CpuSeconds();
    const std::vector<std::string> sentences = Prose("en", state.range(0));
    for (const std::string& sentence : sentences) {
      host->Send("translate", Installed::Options(sentence));
    }
    for (size_t k = 0; k < sentences.size(); ++k) {
      const nlohmann::json answer = host->Answer();
      if (!answer.contains("resolved")) {
        state.SkipWithError(("not resolved: " + answer.dump().substr(0, 200)).c_str());
        return;
      }
    }
    state.SetIterationTime(host->CpuSeconds() - start);
    state.counters["peak_MiB"] = MiB(host->PeakResident());
    state.counters["after_MiB"] = MiB(host->Resident());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --host=PATH: the host program to measure instead of this build's;
  // --prose=FILE[:KIND]: the prose of the "neural_prose" benchmarks.
  for (int k = 1; k < argc;) {
    const std::string arg = argv[k];
    if (arg.rfind("--host=", 0) == 0) {
      HostPath() = arg.substr(7);
    } else if (arg.rfind("--prose=", 0) == 0) {
      const std::string value = arg.substr(8);
      const size_t colon = value.rfind(':');
      ProseFile() = value.substr(0, colon);
      if (colon != std::string::npos) ProseKind() = value.substr(colon + 1);
    } else {
      ++k;
      continue;
    }
    for (int j = k; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  // The neural path costs some hundred times as much per byte of words.
  const struct {
    const char* name;
    const char* dir;
    std::vector<int64_t> sizes;
  } kPackages[] = {
      {"default", DEMO_PACKAGE_DIR, {10000, 100000, 1000000}},
      {"neural", DEMO_NEURAL_PACKAGE_DIR, {1000, 10000, 100000}},
  };
  std::vector<std::unique_ptr<Installed>> installed;
  for (const auto& package : kPackages) {
    if (!std::filesystem::exists(std::filesystem::path(package.dir) / "en_es.zip")) continue;
    installed.push_back(std::make_unique<Installed>(package.dir));
    for (const Shape& shape : kShapes) {
      const std::string key = std::string(package.name) + "/" + shape.name;
      for (int64_t size : package.sizes) {
        benchmark::RegisterBenchmark(key.c_str(), TranslateLongText, installed.back().get(),
                                     shape, std::string(package.name), key,
                                     size == package.sizes.front())
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  // Ordinary prose with the neural package: its memory against short calls
  // in flight, its CPU against its sentences as calls.
  if (std::filesystem::exists(std::filesystem::path(DEMO_NEURAL_PACKAGE_DIR) / "en_es.zip")) {
    installed.push_back(std::make_unique<Installed>(DEMO_NEURAL_PACKAGE_DIR));
    Installed* neural = installed.back().get();
    benchmark::RegisterBenchmark("neural_prose/short_calls_in_flight", ShortCallsInFlight, neural)
        ->Arg(32)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const auto& [name, source, both] :
         {std::make_tuple("neural_prose/en_es", "en", false),
          std::make_tuple("neural_prose/es_en", "es", false),
          std::make_tuple("neural_prose/both_directions", "en", true)}) {
      benchmark::RegisterBenchmark(name, TranslateProse, neural, std::string(source), both)
          ->Arg(10)
          ->Arg(100)
          ->Arg(1000)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
