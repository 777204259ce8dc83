// Calls of the translation plugin through the host's door: lines of JSON
// read by the standard-input web layer, delivered by the bridge to the
// plugin, answered as lines of JSON. Three languages besides English are
// installed. Measured in calls per second:
//  - DoorGetDownloadedModels/0: getDownloadedModels through the door, the
//    models installed a while ago (the usual case);
//  - DoorGetDownloadedModels/1: the same right after an install or a
//    deletion, when the model directory is read on every call;
//  - DoorUnknownMethod: the door alone (a call the bridge rejects at once);
//  - DownloadedTranslateModels/0 and /1: the listing alone, without the door;
//  - PerLanguageAvailability: the listing as one availability check per
//    supported language, for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "CapacitorZarvoTranslation/translation_plugin.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/stdio_web_layer.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/translate/zrv_translate_language.h"
#include "toolkit/translator/zrv_translate_model_manager.h"
#include "tools/testing/app_environment.h"

namespace {

constexpr int kCallsPerRun = 2000;

struct Host {
  tools::ScopedAppEnvironment environment{"door_benchmark"};
  std::shared_ptr<platform::CAPBridge> bridge = platform::CAPBridge::Create();

  Host() {
    auto plugin = std::make_shared<TranslationPlugin>();
    bridge->registerPluginInstance(plugin);
    std::shared_ptr<ZRVContext> context = ZRVModelManager::modelManager()->context();
    for (const char* language : {"de", "fr", "he"}) {
      std::filesystem::create_directories(
          ZRVTranslateModelLoader::modelDictionaryURLForLanguage(language, context));
    }
  }

  // Dates the last change of the model directory an hour back, or now.
  void SetModelsChanged(bool just_now) {
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(ZRVTranslateModelLoader::translateRootDirectoryURL(),
                                     just_now ? now : now - std::chrono::hours(1));
  }

  // Serves `lines` through a fresh web layer and returns what it answered.
  std::string Serve(const std::string& lines) {
    std::ostringstream out;
    std::promise<void> finished;
    auto layer = std::make_shared<platform::StdioWebLayer>(
        std::make_shared<std::istringstream>(lines), out, std::chrono::seconds(60),
        [&finished](size_t) { finished.set_value(); });
    layer->start(bridge);
    finished.get_future().wait();
    return out.str();
  }
};

// Set up by main() for the whole run, and removed (with its data root)
// afterwards.
Host* g_host = nullptr;

Host& TheHost() { return *g_host; }

std::string Lines(const std::string& method) {
  std::string lines;
  for (int i = 0; i < kCallsPerRun; ++i) {
    lines += "{\"id\":" + std::to_string(i) + ",\"plugin\":\"Translation\",\"method\":\"" +
             method + "\",\"options\":{}}\n";
  }
  return lines;
}

void ThroughTheDoor(benchmark::State& state, const std::string& method,
                    const std::string& expected_answer, bool models_just_changed = false) {
  Host& host = TheHost();
  const std::string lines = Lines(method);
  host.SetModelsChanged(models_just_changed);
  const std::string answers = host.Serve(lines);
  if (answers.find(expected_answer) == std::string::npos) {
    state.SkipWithError(("unexpected answer: " + answers.substr(0, 200)).c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    host.SetModelsChanged(models_just_changed);
    state.ResumeTiming();
    benchmark::DoNotOptimize(host.Serve(lines));
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_DoorGetDownloadedModels(benchmark::State& state) {
  ThroughTheDoor(state, "getDownloadedModels",
                 "\"resolved\":{\"languages\":[\"de\",\"en\",\"fr\",\"he\"]}",
                 state.range(0) != 0);
}
BENCHMARK(BM_DoorGetDownloadedModels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DoorUnknownMethod(benchmark::State& state) {
  ThroughTheDoor(state, "noSuchMethod", "has no method");
}
BENCHMARK(BM_DoorUnknownMethod)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadedTranslateModels(benchmark::State& state) {
  TheHost().SetModelsChanged(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ZRVModelManagerDownloadedTranslateModels(*ZRVModelManager::modelManager()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownloadedTranslateModels)->Arg(0)->Arg(1);

void BM_PerLanguageAvailability(benchmark::State& state) {
  TheHost();
  for (auto _ : state) {
    std::shared_ptr<ZRVContext> context = ZRVModelManager::modelManager()->context();
    int available = 0;
    for (const ZRVTranslateLanguage& language : ZRVTranslateAllLanguages()) {
      available += ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage(language, context);
    }
    benchmark::DoNotOptimize(available);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerLanguageAvailability);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  auto host = std::make_unique<Host>();
  g_host = host.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_host = nullptr;
  return EXIT_SUCCESS;
}
