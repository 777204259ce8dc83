// Fuzzes the compound-splitter model of a package: whatever the bytes, a
// model either is refused with a status or builds a splitter that splits
// words without failing a check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/languages/language.pb.h"
#include "nlp/morphology/compound_splitting/compound_splitter.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlp::CompoundVocabularies model;
  if (!model.ParseFromArray(data, static_cast<int>(size))) return 0;
  auto splitter = nlp::CompoundSplitter::Create(model);
  if (!splitter.ok()) return 0;
  static const char* const kWords[] = {
      "Haustür", "xyzsabcabcsabcen", "verxyzabcung", "", "a",
      "Bahnhofstüren", "\xC3", "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"};
  for (const nlp::CompoundVocabulary& vocabulary : model.vocabularies()) {
    const auto language =
        static_cast<i18n::languages::Language>(vocabulary.language());
    for (const char* word : kWords) {
      std::vector<std::string> parts, stems, joints;
      (*splitter)->Split(word, language, nlp::CompoundSplitterOptions(), &parts,
                         &stems, &joints);
    }
    std::string text = "Haustür  zu\tBahnhof";
    (*splitter)->SplitAndReplace(language, &text);
  }
  return 0;
}
