// Fuzzes the decoder-options segment the way a package load takes it:
// parse, check, and for options the check accepts build a search from the
// TEXT mode's settings and translate a short sentence with it. Nothing may
// crash or stop the process: what would stop a decoder must be refused by
// the check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder.h"

namespace {

vesk_mt::FF Feature(const char* name, double weight) {
  vesk_mt::FF ff;
  ff.set_name(name);
  ff.add_weights(weight);
  return ff;
}

void Translate(const DecoderOptions& options) {
  const DecoderModeOptions& mode = options.modes.at(tavik::TEXT);
  const vesk_nlp::Config pair(options.src_lang, options.trg_lang);
  const vesk_mt::FF features[] = {Feature("OFFLINE_CDEFAULT", -100),
                                  Feature("OFFLINE_PHRASE", mode.pt_weight)};
  vesk_mt::DecoderSpec spec;
  vesk_mt::DecoderSpec_Config* config = spec.add_config();
  config->set_label(pair.text());
  config->set_max_jump_width(static_cast<int32_t>(mode.jump_width));
  config->set_beamsize_cardinality(static_cast<int32_t>(mode.beamsize_cardinality));
  config->set_beamsize_coverage(static_cast<int32_t>(mode.beamsize_coverage));
  config->set_single_best_decoding_only(true);
  for (const vesk_mt::FF& ff : features) {
    spec.mutable_ff_spec()->add_ff()->set_alias(ff.name());
    *config->add_ffs() = ff;
  }
  vesk_mt::Decoder decoder(spec);

  nlp::Segment segment;
  vesk_mt::PhraseTablet tablet(pair, "a b c", segment,
                               std::vector<vesk_mt::FF>(std::begin(features), std::end(features)));
  for (const char* word : {"a", "b", "c"}) {
    nlp::Token* token = tablet.preproc.add_tokens();
    token->set_raw(word);
    token->set_surface(word);
    vesk_mt::TrgPhrase target;
    target.words = {word};
    target.ffs = vesk_mt::FeatureVector(2, 0);
    (*target.ffs.mutable_dense())[0] = 1;
    tablet[vesk_mt::SrcPhrase{{word}}][target] = -100;
  }
  vesk_mt::Chart chart{vesk_mt::ChartSpec()};
  chart.Reset(tablet);
  decoder.Reset(chart, nullptr);
  decoder.Decode();
  if (decoder.Traceback().size() != 5) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  bool ok = false;
  const DecoderOptions options(text, &ok);
  if (!ok || !CheckDecoderOptions(options, nullptr).ok()) return 0;
  Translate(options);
  return 0;
}
