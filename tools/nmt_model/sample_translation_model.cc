/*
 * Fills two fixed translation model specs, field by field, from constants, so repeated calls
 * return equal and independent messages. One uses model_params with WordPiece files and a list of
 * named pipeline files; the other uses hybrid_model_params with SentencePiece files and a map from
 * method name to model file. The file names are only strings in the message: nothing here opens
 * them.
 */
#include "tools/nmt_model/sample_translation_model.h"

namespace tools {

using tolvane::device::mt::embedded::TranslationModelSpec;

TranslationModelSpec SampleRuntimeModelSpec() {
  TranslationModelSpec spec;
  spec.add_source_languages("de");
  spec.add_target_languages("en");
  auto* params = spec.mutable_model_params();
  params->mutable_source_wpm_params()->set_model_file("wpm_de.pb");
  params->mutable_source_wpm_params()->set_vocab_file("vocab_de.txt");
  params->mutable_source_wpm_params()->add_normalization_steps(
      tolvane::device::ops::WpmProcessorParams::LOWERCASE);
  params->mutable_target_wpm_params()->set_model_file("wpm_en.pb");
  params->mutable_target_wpm_params()->set_vocab_file("vocab_en.txt");
  params->mutable_encoder_params()->set_last_layer(1);
  params->mutable_decoder_params()->set_decode_length_ratio(2);
  auto* beam = params->mutable_beam_search_params();
  beam->set_num_rows(4);
  beam->set_beam_size(4);
  beam->set_start_id(1);
  beam->set_eos_id(2);
  beam->set_second_eos_id(-1);
  params->set_max_sequence_length(64);
  params->set_max_batch_size(4);
  // Each name serves twice, as the ref's name and as the stem of its file: "decoder_init_0" refers
  // to "decoder_init_0.tvpd".
  for (const char* name : {"encoder_embed_ids_0", "encoder_swizzled_birnn_0",
                           "encoder_swizzled_birnn_1", "decoder_init_0"}) {
    auto* ref = spec.add_pipeline_refs();
    ref->set_name(name);
    ref->set_file(std::string(name) + ".tvpd");
  }
  auto* metadata = spec.mutable_metadata();
  metadata->set_model_name("de_en_sample");
  metadata->set_model_type(tolvane::device::mt::embedded::Metadata::STANDARD);
  metadata->mutable_build_date()->set_year(2024);
  metadata->mutable_build_date()->set_month(1);
  metadata->mutable_build_date()->set_day(5);
  return spec;
}

// Has no pipeline refs and no metadata, and leaves the beam's row count and start id unset, unlike
// the runtime sample.
TranslationModelSpec SampleHybridModelSpec() {
  TranslationModelSpec spec;
  spec.add_source_languages("en");
  spec.add_target_languages("fr");
  auto* params = spec.mutable_hybrid_model_params();
  params->mutable_source_spm_params()->set_model_file("spm_en.model");
  params->mutable_target_spm_params()->set_model_file("spm_fr.model");
  (*params->mutable_method_files())["encoder_0"] = "encoder.tflite";
  (*params->mutable_method_files())["decoder_init_0"] = "decoder_init.tflite";
  (*params->mutable_method_files())["decoder_step_0"] = "decoder_step.tflite";
  auto* inference = params->mutable_inference_params();
  // Repeated fields keep insertion order, so the message holds 8, 1, 4: a reader of this spec
  // cannot take the first or last entry as the smallest or largest.
  for (int size : {8, 1, 4}) inference->add_supported_batch_sizes(size);
  for (int length : {32, 128, 64}) inference->add_supported_sequence_lengths(length);
  params->mutable_decoder_params()->set_target_seq_len_ratio(2);
  auto* beam = params->mutable_decoder_params()->mutable_beam_search_params();
  beam->set_beam_size(4);
  beam->set_eos_id(2);
  return spec;
}

}  // namespace tools
