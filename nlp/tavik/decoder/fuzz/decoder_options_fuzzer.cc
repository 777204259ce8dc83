// Fuzzes the decoder-options segment the way a package load takes it:
// parse, check, and for options the check accepts build decoders (without
// and with a small language model) and translate a short sentence with
// them. Nothing may crash or stop the process: what would stop a decoder
// must be refused by the check, and every accepted decoder must translate
// every word.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "nlp/tavik/decoder/tavik_decoder.h"
#include "tools/lm_image/loaded_lm.h"

namespace {

std::shared_ptr<const OfflineLMApproxMap> Model() {
  static const auto* const kModel = [] {
    auto lm = tools::lm_image::LoadLm({{{"<s>"}, -1, -0.5},
                                       {{"</s>"}, -1, 0},
                                       {{"x"}, -1, -0.2},
                                       {{"y"}, -1.5, -0.2},
                                       {{"<s>", "x"}, -0.5, 0},
                                       {{"x", "y"}, -0.4, 0},
                                       {{"<s>", "x", "y"}, -0.2, 0}});
    if (!lm.ok()) {
      std::fprintf(stderr, "%s\n", lm.status().ToString().c_str());
      __builtin_trap();
    }
    return new std::shared_ptr<const OfflineLMApproxMap>(*lm);
  }();
  return *kModel;
}

void Translate(const DecoderOptions& options) {
  absl::StatusOr<std::unique_ptr<TavikDecoder>> decoder = TavikDecoder::Create(options);
  if (!decoder.ok()) __builtin_trap();  // the check accepted the options
  const std::string words[] = {"a", "b", "c"};
  TavikDecoder::DecoderInput input;
  for (int i = 0; i < 3; ++i) input.emplace_back(i, words[i]);
  const TavikDecoder::PhraseTable phrases = {{"a", {{"x", 1}, {"y", 2}}},
                                             {"a b", {{"x y", 0.5}}},
                                             {"c", {{"", 1}, {"z x", 3}}}};
  int covered = 0;
  for (const TavikDecoder::TranslationEntry& entry :
       (*decoder)->Decode2(input, phrases, false)) {
    covered += entry.src_length;
  }
  if (covered != 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  bool ok = false;
  DecoderOptions options(text, &ok);
  if (!ok) return 0;
  if (CheckDecoderOptions(options, nullptr).ok()) Translate(options);
  options.lm = Model();
  if (CheckDecoderOptions(options, options.lm.get()).ok()) Translate(options);
  return 0;
}
