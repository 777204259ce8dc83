// Writes the decoder-options segment of a language-pair package: the
// decimal byte length of the serialized message, ":" and the bytes.
//
//   tavik::DecoderOptions options;
//   options.set_src_lang(i18n::languages::GERMAN);
//   options.set_trg_lang(i18n::languages::ENGLISH);
//   tavik::DecoderModeOptions* text = options.add_mode_options();
//   text->set_mode(tavik::TEXT);
//   text->set_jump_width(2);
//   writer.AddPayload(tools::kDecoderOptionsLangA, tools::kDecoderOptionsVersion,
//                     tools::DecoderOptionsText(options));
#ifndef TOOLS_DECODER_OPTIONS_DECODER_OPTIONS_WRITER_H_
#define TOOLS_DECODER_OPTIONS_DECODER_OPTIONS_WRITER_H_

#include <cstdint>
#include <string>

#include "i18n/languages/language.pb.h"
#include "nlp/tavik/decoder/decoder_options.pb.h"

namespace tools {

// The segment version packages are written with. The engine reads its
// to-dos as written and cuts into characters only the text of languages the
// word segmenter does not serve; version 256 reads "upp" as "upp_noseg" and
// cuts Chinese, Japanese, Korean and Thai text into characters, so that no
// word of them is found in a dictionary of whole words.
inline constexpr uint16_t kDecoderOptionsVersion = 257;

std::string DecoderOptionsText(const tavik::DecoderOptions& options);

// The preprocessing to-do a package gives a source language that needs
// one: the tokenizer with the word segmenter ("upp") for Chinese, Japanese
// and Thai, written without spaces between words; the tokenizer without it
// ("upp_noseg") for Korean, whose words stand between spaces and which the
// segmenter would cut into syllables. Empty (no preprocessing) for the
// other languages.
std::string SourcePreprocTodo(i18n::languages::Language source);

// Options of one pair with a single TEXT mode entry at the message
// defaults (phrase weight 1, jump width 0, beams 5 and 5, order 3) and the
// source's SourcePreprocTodo.
tavik::DecoderOptions TextModeDecoderOptions(i18n::languages::Language source,
                                             i18n::languages::Language target);

}  // namespace tools

#endif  // TOOLS_DECODER_OPTIONS_DECODER_OPTIONS_WRITER_H_
