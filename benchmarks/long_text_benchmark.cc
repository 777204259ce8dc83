// Long texts through the host program: one "translate" call (English to
// Spanish) per iteration to a host that keeps running, with the models of
// each package the build made installed from a loopback model server (the
// neural package only when it was built). The shapes are those that once
// took time or memory growing with the square of their length: plain words
// in one sentence, short sentences, names joined by "&amp;" without spaces
// and with them, runs of "&amp;", character references, code elements and
// start tags alone, nested brackets and a line of backquotes; each at three
// sizes, ten times apart.
//
// The time is the host's CPU across the call (user and system time of all
// its threads, from /proc; ticks of 10 ms, so small calls run several
// iterations). Counters:
//   growth        the CPU per byte against the same shape's at its smallest
//                 size: the natural baseline of a long text is a short one,
//                 and with time in n log n ten times the text costs at most
//                 about twelve times the CPU (growth 1.2 or less);
//   peak_MiB      the host's peak resident memory during the call (its peak
//                 is reset before each call);
//   over_text     what that peak adds to the host's memory before the call,
//                 per byte of text.
// The call's answer must be "resolved": anything else stops that benchmark
// with the host's answer.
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
};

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
    std::string program = TRANSLATION_APP_PATH;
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
    const std::string line =
        nlohmann::json({{"id", ++calls_}, {"plugin", "Translation"}, {"method", method},
                        {"options", options}})
            .dump() +
        "\n";
    std::fwrite(line.data(), 1, line.size(), in_);
    std::fflush(in_);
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
    if (host_ == nullptr) {
      host_ = std::make_unique<Host>(environment_);
      host_->Call("translate", Options("the house is big"));
    }
    return *host_;
  }

  static nlohmann::json Options(const std::string& text) {
    return {{"text", text}, {"sourceLanguage", "en"}, {"targetLanguage", "es"}};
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

void TranslateLongText(benchmark::State& state, Installed* installed, const Shape& shape,
                       const std::string& key, bool smallest) {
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
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["over_text"] = static_cast<double>(over) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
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
                                     shape, key, size == package.sizes.front())
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
