// Runs arbitrary bytes as text through a transliterator over an HMM engine
// built on the engine fixture (a tiny pair written once into a temporary
// folder): the engine resets, appends the text one character per step,
// decodes and fills its candidate list. Every input must end in an answer,
// never a crash; the best answer is always the first of the best few.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"
#include "i18n/input/transliteration/internal/hmm_decoder_wrapper.h"

namespace {

namespace fixture = ::i18n_input::engine::hmm::testing;
using ::i18n_input::transliteration::HmmDecoderWrapper;
using ::i18n_input::transliteration::Result;
using ::i18n_input::transliteration::TransliteratorInterface;
namespace proto = ::i18n_input::transliteration::proto;

struct Setup {
  std::unique_ptr<HmmDecoderWrapper> wrapper;
  std::unique_ptr<TransliteratorInterface> transliterator;
};

// The fixture's folder, removed at exit; the wrapper reads it at once and
// keeps the data mapped.
Setup* MakeSetup() {
  static std::string dir = (std::filesystem::temp_directory_path() /
                            ("hmm_transliterator_fuzzer." + std::to_string(getpid())))
                               .string();
  std::filesystem::create_directories(dir);
  std::atexit([] { std::filesystem::remove_all(dir); });
  fixture::EngineFixture pair = fixture::DefaultEngineFixture();
  // Room for long inputs, and the limit refusal for longer ones.
  pair.decoder_setting.set_max_input_length(48);
  if (!fixture::WriteEngineFixture(dir, &pair).ok()) abort();

  proto::TransliteratorConfig config;
  config.set_source_language("xx");
  config.set_target_language("en");
  config.set_transliterator_type(proto::HMM_DECODER);
  config.mutable_hmm_decoder_options()->set_model_dir(dir);
  config.mutable_hmm_decoder_options()->set_data_scheme_file(fixture::kFixtureDataScheme);
  config.mutable_hmm_decoder_options()->set_setting_scheme_file(fixture::kFixtureSettingScheme);
  auto* setup = new Setup;
  setup->wrapper = std::make_unique<HmmDecoderWrapper>(nullptr);
  if (!setup->wrapper->AppendModel(config)) abort();
  setup->transliterator = setup->wrapper->CreateTransliterator("xx", "en");
  if (setup->transliterator->Transliterate("nihao") != "hello") abort();
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* const setup = MakeSetup();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string best = setup->transliterator->Transliterate(text);
  const std::vector<Result> results = setup->transliterator->Transliterate(text, 4);
  if (results.size() > 4) abort();
  if (results.empty() ? !best.empty() : results[0].text != best) abort();
  return 0;
}
