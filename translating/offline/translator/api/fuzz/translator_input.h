// The input of the offline translator's fuzz target: the bytes of a
// "translation_model.pb" and of a "processor_spec.pb", one after the other,
// the first preceded by its length (4 bytes, little-endian), and the fixed
// model files the settings may name.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_FUZZ_TRANSLATOR_INPUT_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_FUZZ_TRANSLATOR_INPUT_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "tools/neural_package/neural_test_package.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace fuzz_translator {

inline std::string Join(absl::string_view model_spec, absl::string_view processor_spec) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((model_spec.size() >> (8 * i)) & 0xFF);
  bytes.append(model_spec.data(), model_spec.size());
  bytes.append(processor_spec.data(), processor_spec.size());
  return bytes;
}

// False when the bytes are too short for the length.
inline bool Split(absl::string_view bytes, absl::string_view* model_spec,
                  absl::string_view* processor_spec) {
  if (bytes.size() < 4) return false;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  bytes.remove_prefix(4);
  if (length > bytes.size()) return false;
  *model_spec = bytes.substr(0, length);
  *processor_spec = bytes.substr(length);
  return true;
}

// English to German, every sentence "<unk> das haus+chen".
inline tools::WordPieceTestPackage WordPiecePackage(bool transformer) {
  tools::WordPieceTestPackage p;
  p.source_words = {{"the", 0.6f}, {"a", 0.3f}};
  const std::string bow = "\xE2\x96\x81";
  p.output = {"<unk>", bow + "das", bow + "haus", "chen"};
  p.transformer = transformer;
  return p;
}

// The runtime-based worked example with WordPiece files of the package.
inline tools::RuntimeTestModel RuntimeModel() {
  tools::RuntimeTestModel m;
  m.bigram = tools::WorkedExampleBigram();
  m.source_weights = {1.0f, 0.25f, 0.5f, 0.75f};
  return m;
}

inline tolvane::device::mt::embedded::TranslationModelSpec RuntimeSpec() {
  auto spec = RuntimeModel().Spec();
  auto* params = spec.mutable_model_params();
  const auto wordpiece = WordPiecePackage(false).ModelSpec().hybrid_model_params();
  *params->mutable_source_wpm_params() = wordpiece.source_wpm_params();
  *params->mutable_target_wpm_params() = wordpiece.target_wpm_params();
  spec.set_target_languages(0, "de");
  return spec;
}

}  // namespace fuzz_translator

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_FUZZ_TRANSLATOR_INPUT_H_
