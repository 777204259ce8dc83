// Romanizes text with the romanizer that the built-in configuration selects
// for a language, as the dictionary engine does (same service, same engines);
// for checking romanizers by hand.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "nlp/plimm/translit/api/uniform_model.h"
#include "util/logging/command_line.h"
#include "util/module/module.h"

namespace {

// The dictionary engine's service.
constexpr char kService[] = "translate_ondevice";

constexpr char kUsage[] =
    R"(usage: romanize [--model-dir=DIR] LANGUAGE [TEXT...]
       romanize --help

Writes each TEXT (or, without any, each line of standard input) in Latin
script on a line of its own, with the romanizer that the built-in
configuration selects for LANGUAGE (e.g. "ja", "hi", "ru"): the ICU rules,
the Japanese engine, a finite-state model or the HMM decoder ("ko", "zh").
A byte that is not UTF-8 is read as U+FFFD, with a warning on standard
error.

Engines that read model files read them from DIR; by default from
romanizer_models/LANGUAGE beside this program, where the build puts the
Japanese data set ("ja"), a Devanagari model for Hindi ("hi") and the
Korean and Chinese data sets ("ko", "zh").
)";

int Usage(std::ostream& out, int status) {
  out << kUsage;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  util_logging::InitCommandLineLogging(argv[0]);
  std::string model_dir;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string option = argv[arg];
    if (option == "--help" || option == "-h") return Usage(std::cout, 0);
    if (option.rfind("--model-dir=", 0) == 0 && option.size() > 12) {
      model_dir = option.substr(12);
    } else {
      std::cerr << "romanize: unknown option " << option << "\n";
      return Usage(std::cerr, 2);
    }
  }
  if (arg >= argc) return Usage(std::cerr, 2);
  const std::string language = argv[arg++];

  using translit::api::TranslitModelFactory;
  if (!TranslitModelFactory::IsRomanizerSupported(language, kService)) {
    // The configuration's own words for why: not configured, or its engine
    // is not in this program.
    translit::api::ModelBuilder builder;
    builder.SetLanguage(language)->SetService(kService);
    std::cerr << "romanize: no romanizer for '" << language
              << "': " << builder.Instance()->GetEngineName().status().message() << "\n";
    return 1;
  }
  if (TranslitModelFactory::RomanizerNeedsModelFiles(language, kService)) {
    if (model_dir.empty()) {
      model_dir = util::ModulePathBesideProgram("romanizer_models") + "/" + language;
    }
    if (!std::filesystem::is_directory(model_dir)) {
      std::cerr << "romanize: the romanizer of '" << language << "' reads model files: none at "
                << model_dir << " (name their directory with --model-dir=DIR)\n";
      return 1;
    }
  } else {
    model_dir.clear();  // the ICU engine reads none
  }
  absl::StatusOr<std::unique_ptr<const translit::api::TranslitModel>> romanizer =
      TranslitModelFactory::CompactRomanizer(language, kService, /*rapid_response=*/"", model_dir,
                                             /*resource_to_file_handle=*/{});
  if (!romanizer.ok()) {
    std::cerr << "romanize: " << romanizer.status() << "\n";
    return 1;
  }
  // A byte that is not UTF-8 is romanized as U+FFFD, with a warning.
  if (arg < argc) {
    for (; arg < argc; ++arg) {
      const std::string text = util_logging::WellFormedText(
          "romanize", "argument " + std::to_string(arg), argv[arg], std::cerr);
      std::cout << (*romanizer)->GetTransliteration(text) << "\n";
    }
    return 0;
  }
  int number = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const std::string text = util_logging::WellFormedText(
        "romanize", "line " + std::to_string(++number) + " of standard input", line, std::cerr);
    std::cout << (*romanizer)->GetTransliteration(text) << "\n";
  }
  return 0;
}
