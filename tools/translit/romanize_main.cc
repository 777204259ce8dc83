// Romanizes text with the ICU romanizer of a language, as the dictionary
// engine does; for checking the built-in rule sets by hand.
//
//   romanize LANGUAGE [TEXT...]
//
// Each TEXT argument (or, without any, each line of standard input) is
// written romanized on a line of its own.
#include <iostream>
#include <memory>
#include <string>

#include "nlp/plimm/translit/api/translit_model_interface.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: romanize LANGUAGE [TEXT...]\n";
    return 2;
  }
  std::unique_ptr<translit::api::TranslitModelInterface> engine =
      translit::api::TranslitModelInterfaceRegisterer::CreateByName("ICUTranslitModel", argv[1], {},
                                                                    "", 1, "translate_ondevice");
  if (engine == nullptr) {
    std::cerr << "the ICU romanizer is not linked in\n";
    return 1;
  }
  if (const absl::Status status = engine->Load(); !status.ok()) {
    std::cerr << status << "\n";
    return 1;
  }
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) std::cout << engine->GetTransliteration(argv[i]) << "\n";
    return 0;
  }
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << engine->GetTransliteration(line) << "\n";
  }
  return 0;
}
