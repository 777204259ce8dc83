// Writes seed decoder-options segments for the decoder-options fuzz target
// into the directory named by the first argument.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/decoder_options/decoder_options_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::vector<std::string> seeds = {"0:", "3:abc"};
  tavik::DecoderOptions options =
      tools::TextModeDecoderOptions(i18n::languages::GERMAN, i18n::languages::ENGLISH);
  seeds.push_back(tools::DecoderOptionsText(options));
  tavik::DecoderModeOptions* text = options.mutable_mode_options(0);
  text->set_jump_width(4);
  text->set_beamsize_cardinality(2);
  text->set_beamsize_coverage(1);
  text->set_pt_weight(0.5);
  text->add_lm_weight(1);
  text->add_lm_weight(-2);
  text->add_lm_weight(0.25);
  text->set_monotone_weight(-1);
  text->set_preproc_todo("upp:lc");
  options.add_mode_options()->set_mode(tavik::CAMERA);
  seeds.push_back(tools::DecoderOptionsText(options));
  // Accepted with the fuzz target's trigram model: a small jump, negative
  // weights.
  text->set_ngram_order(2);
  text->set_pt_weight(-1);
  text->set_monotone_weight(-0.5);
  text->set_jump_width(2);
  seeds.push_back(tools::DecoderOptionsText(options));
  int n = 0;
  for (const std::string& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    out << seed;
    if (!out) return 1;
  }
  return 0;
}
