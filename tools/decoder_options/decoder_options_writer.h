// Writes the decoder-options segment of a language-pair package: the
// decimal byte length of the serialized message, ":" and the bytes.
//
//   tavik::DecoderOptions options;
//   options.set_src_lang(i18n::languages::GERMAN);
//   options.set_trg_lang(i18n::languages::ENGLISH);
//   tavik::DecoderModeOptions* text = options.add_mode_options();
//   text->set_mode(tavik::TEXT);
//   text->set_jump_width(2);
//   writer.AddPayload(tools::kDecoderOptionsLangA, 256, tools::DecoderOptionsText(options));
#ifndef TOOLS_DECODER_OPTIONS_DECODER_OPTIONS_WRITER_H_
#define TOOLS_DECODER_OPTIONS_DECODER_OPTIONS_WRITER_H_

#include <string>

#include "i18n/languages/language.pb.h"
#include "nlp/tavik/decoder/decoder_options.pb.h"

namespace tools {

std::string DecoderOptionsText(const tavik::DecoderOptions& options);

// Options of one pair with a single TEXT mode entry at the message
// defaults (phrase weight 1, jump width 0, beams 5 and 5, order 3).
tavik::DecoderOptions TextModeDecoderOptions(i18n::languages::Language source,
                                             i18n::languages::Language target);

}  // namespace tools

#endif  // TOOLS_DECODER_OPTIONS_DECODER_OPTIONS_WRITER_H_
