// Writes seed "processor_spec.pb" files for the pre/post-processor fuzz
// target into the directory named by the first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"
#include "util/base32/base32.h"

namespace {

using translating::offline::prepostprocessor::PrePostProcessorSpec;

// Builds one settings message from plain lists. Each config row holds the source code, the target
// code and then the to-dos, so a row needs at least two entries because both codes are read by
// index.
PrePostProcessorSpec Spec(const std::vector<std::string>& components,
                          const std::vector<std::vector<std::string>>& configs) {
  PrePostProcessorSpec spec;
  spec.add_source_languages("en");
  spec.add_target_languages("de");
  for (const std::string& component : components) spec.add_preproc_components(component);
  for (const std::vector<std::string>& config : configs) {
    PrePostProcessorSpec::Config* c = spec.add_configs();
    c->set_source_language(config[0]);
    c->set_target_language(config[1]);
    // To-dos begin at index 2: {"en", "de", "trg", "lc"} yields the to-dos "trg" and "lc", in that
    // order.
    for (size_t i = 2; i < config.size(); ++i) c->add_preproc_source_todos(config[i]);
  }
  return spec;
}

// A sub-sentence splitter over a subword tokenizer of the given type and
// option, as the translator adds one.
std::string Splitter(const std::string& type, const std::string& option, const std::string& model) {
  // Base32 keeps the model's arbitrary bytes free of the quotes, commas and colons that structure
  // a component list.
  const std::string base32 = util::Base32Encode(model);
  // The quote opened after epp_components= closes after "/trg", so the tokenizer and the
  // target-token component form one inner list, while max_length and the options after it belong
  // to the splitter itself. The encoded model follows its own length and a colon.
  return absl::StrCat("PreprocSubSentenceSplitter/subsplit_en_de:epp_components=\"", type,
                      "/subsentence_splitter_tokenizer:mode=annotate:", option, "=#BINDATA#",
                      base32.size(), ":", base32,
                      ",PreprocAddTrgLangToken/trg\":max_length=7:"
                      "split_hierarchically=true:todo=\"trg:subsentence_splitter_tokenizer\"");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::vector<std::string> components = {
      "PreprocAddTrgLangToken/trg", "PreprocLowercaser/lc",
      "PreprocAddPeriod/period:max_sent_len=30:mode=annotate"};
  tools::WordPieceModelWriter wpm;
  *wpm.mutable_pb() = tools::SampleWordPieceModel();
  std::string error;
  const std::string spm = tools::TrainSentencePieceModel(
      tools::SampleEnglishSentences(), "--model_type=unigram --vocab_size=60", &error);
  // An empty model means that training failed, with the reason in error; nothing has been written
  // to the directory yet.
  if (spm.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Each list starts from its own copy of the three shared components, so the two splitters, which
  // have the same id, never meet in one spec.
  std::vector<std::string> with_wpm = components;
  with_wpm.push_back(
      Splitter("PreprocWordPieceModelMobile", "model_pb_base32_str", wpm.Serialize()));
  std::vector<std::string> with_spm = components;
  with_spm.push_back(Splitter("PreprocSentencePieceModel", "serialized_model", spm));
  // Between them the seeds cover both tokenizer types, a message with no fields set, a pair next
  // to a default (both codes empty), and a default alone.
  const std::vector<std::pair<std::string, PrePostProcessorSpec>> seeds = {
      {"wordpiece_splitter.pb", Spec(with_wpm, {{"en", "de", "subsplit_en_de", "trg", "lc"}})},
      {"sentencepiece_splitter.pb", Spec(with_spm, {{"en", "de", "subsplit_en_de", "trg"}})},
      {"empty.pb", PrePostProcessorSpec()},
      {"pair_and_default.pb",
       Spec(components, {{"en", "de", "trg", "lc", "period"}, {"", "", "lc"}})},
      {"default_only.pb", Spec(components, {{"", "", "trg"}})},
  };
  // Binary mode keeps the serialized bytes unaltered, and truncation lets a repeated run replace
  // earlier seeds.
  for (const auto& [name, spec] : seeds) {
    const std::string bytes = spec.SerializeAsString();
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
