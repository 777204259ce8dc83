/*
 * Checks the offline translator end to end on small generated packages whose models have known
 * weights, so every token, id, alignment weight and error can be written down in advance. A test
 * package supplies the model message, the processor settings and the model files; these go to the
 * translator as in-memory handles or as a temporary directory, and the results are compared with
 * values worked out by hand. The creation tests come first, then whole translations with both
 * model families and both tokenizers, then the two static helpers for alignment and unknown words,
 * which need no model at all.
 */
#include "translating/offline/translator/api/translator.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/neural_package/neural_test_package.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/sentencepiece/sentencepiece_model_edits.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/tflite/nmt_test_models.h"
#include "nlp/components/shared_model_data.h"
#include "translating/offline/rapid_response/nmt_rapid_response.pb.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"
#include "util/sentencepiece/sentencepiece_model_check.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using base::TranslationResult;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using tolvane::device::mt::embedded::StringFileHandle;

// UTF-8 bytes of the mark U+2581 that opens a word in the subword vocabularies. A piece without it
// continues the word before it, which is how "haus" and "chen" become the single word "hauschen".
constexpr char kBow[] = "\xE2\x96\x81";

// "the", "a" and "he" with weights 0.6, 0.3 and 0.1; every sentence becomes
// "<unk> das haus+chen", where the unknown word takes the source word with
// the most attention.
tools::WordPieceTestPackage GermanPackage() {
  // Translated sentences show the numbering this gives. The source words take ids 3, 4 and 5 after
  // the special entries, with 2 as the source end; on the target side <unk>, "das", "haus" and
  // "chen" are 2 to 5 and 0 is the end. Many expectations below rest on the order of these two
  // lists.
  tools::WordPieceTestPackage p;
  p.source_words = {{"the", 0.6f}, {"a", 0.3f}, {"he", 0.1f}};
  p.output = {"<unk>", std::string(kBow) + "das", std::string(kBow) + "haus", "chen"};
  return p;
}

// Builds the map the handle form of Create takes, keyed by base file name. The map holds shared
// pointers, so a test that keeps it can compare the translator's view of a file with the very same
// handle.
ResourceMap Handles(const tools::NeuralPackageFiles& files) {
  ResourceMap handles;
  for (const auto& [name, bytes] : files) handles[name] = std::make_shared<StringFileHandle>(bytes);
  return handles;
}

// Returns the status instead of asserting on it, so that each test can stop at its own line with
// the error printed. By default there are no rapid-response rules and one worker.
absl::StatusOr<std::unique_ptr<Translator>> Create(const tools::WordPieceTestPackage& p,
                                                   const std::string& rules = "", int workers = 1) {
  return Translator::Create(p.ModelSpec(), p.ProcessorSpec(), Handles(p.ModelFiles()), rules,
                            workers);
}

// Serializes a rule set with a single rule, in the form in which Create takes a rule file's bytes.
// The threshold of 0.2 lies between the weights 0.3 of "a" and 0.1 of "he" in the German package,
// so a rule on "a" can apply while one on "he" would stay below it.
std::string Rules(const std::string& source, const std::string& bad, const std::string& good) {
  NMTRapidResponseRules rules;
  auto* rule = rules.add_rules();
  rule->set_source(source);
  rule->set_bad_target(bad);
  rule->set_good_target(good);
  rule->set_attention_threshold(0.2f);
  return rules.SerializeAsString();
}

std::vector<std::string> FullTranslations(const std::vector<TranslationResult>& results) {
  std::vector<std::string> texts;
  for (const TranslationResult& result : results) texts.push_back(result.full_translation);
  return texts;
}

// ------------------------------------------------------------------ creation

// Turns the hybrid model `m` into a runtime-based one with valid parameters
// and one pipeline, "embedding", in the file `file`.
void MakeRuntimeBased(tolvane::device::mt::embedded::TranslationModelSpec* m,
                      const std::string& file) {
  // Taken by value before model_params is touched, so the tokenizer settings copied below do not
  // depend on what setting the other family does to the hybrid message.
  const auto hybrid = m->hybrid_model_params();
  auto* params = m->mutable_model_params();
  *params->mutable_source_wpm_params() = hybrid.source_wpm_params();
  *params->mutable_target_wpm_params() = hybrid.target_wpm_params();
  // A length of 16 and a batch of 1 pass the check that both bounds are at least 1, so that the
  // cases using this helper fail over their pipelines and not over their bounds.
  params->set_max_sequence_length(16);
  params->set_max_batch_size(1);
  params->mutable_decoder_params()->set_decode_length_ratio(2);
  params->mutable_beam_search_params()->set_num_rows(1);
  params->mutable_beam_search_params()->set_beam_size(1);
  // Only this one pipeline is referenced. The caller picks the file name, which decides whether
  // creation is stopped by the name itself or gets as far as the pipelines.
  auto* ref = m->add_pipeline_refs();
  ref->set_name("embedding");
  ref->set_file(file);
}

TEST(TranslatorCreateTest, BadSpecsAndFilesAreErrors) {
  // One way to spoil a good package. `change` gets the model message, the processor settings, the
  // file handles and the rule bytes, and a case normally touches just what its name says;
  // `message` is a part of the expected error, not the whole text.
  struct Case {
    const char* name;
    std::function<void(tolvane::device::mt::embedded::TranslationModelSpec*, PrePostProcessorSpec*,
                       ResourceMap*, std::string*)>
        change;
    absl::StatusCode code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"neither model family", [](auto* m, auto*, auto*, auto*) { m->clear_hybrid_model_params(); },
       absl::StatusCode::kInvalidArgument,
       "One of model_params or hybrid_model_params should be set."},
      {"model file with a directory",
       [](auto* m, auto*, auto*, auto*) {
         (*m->mutable_hybrid_model_params()->mutable_method_files())["encoder_0"] = "../enc";
       },
       absl::StatusCode::kInvalidArgument, "not a plain file name"},
      {"vocabulary in a subdirectory",
       [](auto* m, auto*, auto*, auto*) {
         // The tokenizer and vocabulary names go through the same check as the model's own files:
         // a relative path into a subdirectory is refused just as "../enc" is.
         m->mutable_hybrid_model_params()->mutable_target_wpm_params()->set_vocab_file("d/v");
       },
       absl::StatusCode::kInvalidArgument, "not a plain file name"},
      {"tokenizer named ..",
       [](auto* m, auto*, auto*, auto*) {
         // This name holds no slash, so a check that looked for separators alone would let it
         // through. It still names a directory and not a file, and must be refused.
         m->mutable_hybrid_model_params()->mutable_source_wpm_params()->set_model_file("..");
       },
       absl::StatusCode::kInvalidArgument, "not a plain file name"},
      {"SentencePiece source, WordPiece target: no source WordPiece files",
       [](auto* m, auto*, auto* h, auto*) {
         // The handle for this file is added below, so the refusal cannot come from a missing
         // SentencePiece model. The expected error is about a file name, which means the mixed
         // setup is stopped before any tokenizer is built.
         m->mutable_hybrid_model_params()->mutable_source_spm_params()->set_model_file("s.spm");
         (*h)["s.spm"] = std::make_shared<StringFileHandle>(
             tools::SentencePieceTestPackage::SentencePieceModel());
       },
       absl::StatusCode::kInvalidArgument, "not a plain file name"},
      {"missing tokenizer handle", [](auto*, auto*, auto* h, auto*) { h->erase("source.wpm"); },
       absl::StatusCode::kNotFound, "Failed to find file handle for the file.source.wpm"},
      {"null tokenizer handle", [](auto*, auto*, auto* h, auto*) { (*h)["source.wpm"] = nullptr; },
       absl::StatusCode::kNotFound, "Failed to find file handle for the file.source.wpm"},
      {"missing target vocabulary", [](auto*, auto*, auto* h, auto*) { h->erase("target.vocab"); },
       absl::StatusCode::kNotFound, "target.vocab"},
      {"vocabulary without </s>",
       [](auto*, auto*, auto* h, auto*) {
         (*h)["target.vocab"] = std::make_shared<StringFileHandle>("<s>\n<unk>\n");
       },
       absl::StatusCode::kInvalidArgument, "-1 != eos_id_"},
      {"WordPiece model that does not parse",
       [](auto*, auto*, auto* h, auto*) {
         (*h)["target.wpm"] = std::make_shared<StringFileHandle>("\xff\xff");
       },
       absl::StatusCode::kInvalidArgument, "Failed to initialize WPM"},
      {"rules that do not parse",
       [](auto*, auto*, auto*, std::string* rules) { *rules = "\x0a\x05\x0a\x03\xff\xfe\xfd"; },
       absl::StatusCode::kInvalidArgument, ""},
      {"single graph",
       [](auto* m, auto*, auto*, auto*) {
         // The one case that expects Unavailable: the message is well formed, but the binary has
         // no support for such a model. Callers can tell this from a damaged package by the code.
         m->mutable_hybrid_model_params()->set_single_graph(true);
       },
       absl::StatusCode::kUnavailable, "Binary built without support for single graph model."},
      {"dynamic size without a sequence length",
       [](auto* m, auto*, auto*, auto*) {
         // The package lists no supported lengths, so this single value is the model's bound. The
         // splitter is given one token less than the bound, and 0 would leave it no usable length.
         m->mutable_hybrid_model_params()->mutable_inference_params()->set_sequence_length(0);
       },
       absl::StatusCode::kInvalidArgument, "must be positive"},
      {"batch size 0",
       [](auto* m, auto*, auto*, auto*) {
         // With no list of supported batch sizes this value is the batch bound as well; 0 would
         // allow no sentence into a batch.
         m->mutable_hybrid_model_params()->mutable_inference_params()->set_batch_size(0);
       },
       absl::StatusCode::kInvalidArgument, "must be positive"},
      {"duplicate source language",
       [](auto*, auto* p, auto*, auto*) { p->add_source_languages("EN"); },
       absl::StatusCode::kInvalidArgument,
       "Duplicate source language code in prepostprocessor spec: EN"},
      {"duplicate target language",
       [](auto*, auto* p, auto*, auto*) { p->add_target_languages("de"); },
       absl::StatusCode::kInvalidArgument,
       "Duplicate target language code in prepostprocessor spec: de"},
      {"two model source languages, one processor one",
       [](auto* m, auto*, auto*, auto*) { m->add_source_languages("fr"); },
       absl::StatusCode::kInvalidArgument,
       "Source languages in model spec do not match prepostprocessor spec."},
      {"target language sets differ in size",
       [](auto*, auto* p, auto*, auto*) { p->add_target_languages("fr"); },
       absl::StatusCode::kInvalidArgument,
       "Target languages in model spec do not match prepostprocessor spec."},
      {"model language the processor lacks",
       [](auto* m, auto*, auto*, auto*) { m->set_source_languages(0, "fr"); },
       absl::StatusCode::kInvalidArgument, "Unsupported source locale: fr"},
      {"model target the processor lacks",
       [](auto* m, auto*, auto*, auto*) { m->set_target_languages(0, "es"); },
       absl::StatusCode::kInvalidArgument, "Unsupported target locale: es"},
      {"runtime-based model without its encoder pipelines",
       [](auto* m, auto*, auto*, auto*) {
         // The name is plain and passes the file name check, so creation goes on and fails because
         // one "embedding" pipeline does not make a model. The case compares only the code, as its
         // message is empty.
         MakeRuntimeBased(m, "embedding.tvp");
       },
       absl::StatusCode::kInvalidArgument, ""},
      {"runtime-based model with a pipeline outside the package",
       [](auto* m, auto*, auto*, auto*) {
         // Differs from the case before in the name alone. The message here pins the failure to
         // the name check, which must hold for pipeline files as it does for tokenizer files.
         MakeRuntimeBased(m, "/etc/embedding.tvp");
       },
       absl::StatusCode::kInvalidArgument, "not a plain file name"},
  };
  // The package stays constant and each case edits fresh copies of its specs and handles, so one
  // case's damage cannot leak into the next.
  const tools::WordPieceTestPackage p = GermanPackage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = p.ModelSpec();
    auto processor = p.ProcessorSpec();
    ResourceMap handles = Handles(p.ModelFiles());
    std::string rules;
    c.change(&model, &processor, &handles, &rules);
    const auto translator = Translator::Create(model, processor, handles, rules, 1);
    ASSERT_FALSE(translator.ok());
    EXPECT_EQ(translator.status().code(), c.code) << translator.status();
    // HasSubstr of an empty string matches every message, so the cases that leave `message` empty
    // check the code alone.
    EXPECT_THAT(translator.status().message(), HasSubstr(c.message));
  }
}

// The name that the splitter's tokenizer in `splitter` (a splitter's spec)
// gives its model by, after `option` and up to the end of the tokenizer's
// spec; empty when the tokenizer is not there.
std::string TokenizerModelName(const std::string& splitter, const std::string& tokenizer,
                               const std::string& option) {
  // The whole prefix must match, with "mode=annotate" directly before the option. For WordPiece it
  // reads
  // "PreprocWordPieceModelMobile/subsentence_splitter_tokenizer:mode=annotate:model_pb_ref=". A
  // spec that orders its options otherwise counts as not found and gives the empty string.
  const std::string start =
      absl::StrCat(tokenizer, "/subsentence_splitter_tokenizer:mode=annotate:", option, "=");
  const size_t at = splitter.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  // The value ends at the next comma (another component), colon (another option) or quote (the end
  // of the list). When none follows, find_first_of gives npos, the count stays larger than what is
  // left, and substr stops at the end of the string.
  return splitter.substr(from, splitter.find_first_of(",\":", from) - from);
}

TEST(TranslatorCreateTest, SplitterTokenizerReadsTheModelFileWhereItIs) {
  // What differs between the two tokenizers: how the translator is made, which file holds the
  // source model, and the component and option under which the splitter's tokenizer refers to it.
  struct Case {
    const char* name;
    std::function<absl::StatusOr<std::unique_ptr<Translator>>(const ResourceMap&)> create;
    tools::NeuralPackageFiles files;
    const char* model_file;
    const char* tokenizer;
    const char* option;
  };
  const tools::SentencePieceTestPackage spm;
  const tools::WordPieceTestPackage wpm = GermanPackage();
  const Case cases[] = {
      {"SentencePiece",
       [&spm](const ResourceMap& h) {
         return Translator::Create(spm.ModelSpec(), spm.ProcessorSpec(), h, "", 1);
       },
       spm.ModelFiles(), "source.spm", "PreprocSentencePieceModel", "serialized_model_ref"},
      {"WordPiece",
       [&wpm](const ResourceMap& h) {
         return Translator::Create(wpm.ModelSpec(), wpm.ProcessorSpec(), h, "", 1);
       },
       wpm.ModelFiles(), "source.wpm", "PreprocWordPieceModelMobile", "model_pb_ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held for the whole round, because the pointer comparison below needs the same handles that
    // the translator was given.
    const ResourceMap handles = Handles(c.files);
    auto translator = c.create(handles);
    ASSERT_TRUE(translator.ok()) << translator.status();
    // A reference into the translator's own settings, valid only until the reset further down.
    // `name` is a copy for that reason: it is used once more after the translator is gone.
    const std::string& splitter = (*translator)->pre_post_processor_spec().preproc_components(0);
    const std::string name = TokenizerModelName(splitter, c.tokenizer, c.option);
    ASSERT_FALSE(name.empty()) << splitter;
    // The component spec names the model; it does not carry it.
    EXPECT_THAT(splitter, Not(HasSubstr("#BINDATA#")));
    // A second guard beside the marker check: model bytes written into the spec in some other form
    // would still make it long.
    EXPECT_LT(splitter.size(), 1000u);
    absl::StatusOr<nlp::SharedModelData::Bytes> bytes = nlp::SharedModelData::Find(name);
    ASSERT_TRUE(bytes.ok()) << bytes.status();
    const auto& file = handles.at(c.model_file);
    // Compares addresses and not contents. Equal bytes at another address would mean that the
    // model was copied, which registering it by name is there to avoid.
    EXPECT_EQ(bytes->data.data(), file->data());
    EXPECT_EQ(bytes->data.size(), file->length());
    // Destroying the translator must end the registration, even though `bytes` from the earlier
    // look-up is still in scope. From here on `splitter` refers to freed memory and must not be
    // read, not even in a failure message.
    translator->reset();
    EXPECT_TRUE(absl::IsNotFound(nlp::SharedModelData::Find(name).status()));
  }
}

// One word of many pieces: the splitter, counting the pieces of the model it
// was given by name, cuts it to the model's bound (a tokenizer without its
// model would count one token and leave it whole).
TEST(TranslatorCreateTest, SplitterCountsThePiecesOfTheNamedModel) {
  // A bound of 6 leaves the splitter 5 pieces at a time, since it gets one less than the model's
  // length. The text is a single word of 16 letters without a space to cut at, so more than one
  // instance proves that the cut came from counting pieces.
  const tools::SentencePieceTestPackage p;
  auto spec = p.ModelSpec();
  spec.mutable_hybrid_model_params()->mutable_inference_params()->set_sequence_length(6);
  auto translator = Translator::Create(spec, p.ProcessorSpec(), Handles(p.ModelFiles()), "", 1);
  ASSERT_TRUE(translator.ok()) << translator.status();
  const std::vector<absl::string_view> texts = {"catastrophically"};
  auto results = (*translator)->Translate("en", "fr", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  EXPECT_GT((*results)[0].instances.size(), 1u) << (*results)[0].DebugString();
}

// Address space the process has mapped, in bytes.
size_t MappedBytes() {
  // The first number in this Linux file is the total mapped size in pages, the same quantity that
  // RLIMIT_AS limits; resident memory would be the wrong measure. If the file cannot be read,
  // `pages` stays 0 and so does the result.
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A downloaded SentencePiece model far too large to load (more pieces than
// are accepted, some 30 MB) is refused from its mapped file, before anything
// copies it: with the address space held to twice its size more than the
// process has, creation ends with the refusal instead of running out of
// memory.
TEST(TranslatorCreateTest, LargeSentencePieceModelIsRefusedWithinTwiceItsSize) {
  const tools::SentencePieceTestPackage p;
  std::vector<tools::SentencePieceEntry> pieces;
  // Runs up to and including the limit, so the added pieces alone exceed it by one, however many
  // the package's model already has.
  for (size_t i = 0; i <= util::kMaxSentencePieces; ++i) {
    // The index makes each piece distinct and the 32 letters give it bulk. The file must be large
    // as well as over the limit, otherwise copying it would go unnoticed under the memory bound.
    pieces.push_back({absl::StrCat("piece", i, std::string(32, 'x'))});
  }
  tools::NeuralPackageFiles files = p.ModelFiles();
  files["source.spm"] = tools::AppendSentencePieces(files["source.spm"], pieces);
  pieces.clear();
  // Read before `files` is cleared below; the address space limit is derived from it.
  const size_t model_size = files["source.spm"].size();
  // Guards the test itself. Were the file below 24 MiB (25,165,824 bytes), the allowance of twice
  // its size could be too small for the ordinary work of creation, or the refusal would prove
  // little.
  ASSERT_GT(model_size, size_t{24} << 20);
  tools::TempDir dir("translator_test");
  for (const auto& [name, bytes] : files) tools::WriteFile(dir.path() / name, bytes);
  files.clear();

  // Run in a child process, whose exit and standard error are checked.
  const auto create_within_limit = [&] {
    // Measured in the child, just before the limit is set, so that it covers what the process
    // already maps. A model of 30 MB leaves 60 MB: mapping the file takes one half, and a full
    // copy with anything built from it would not fit in the other.
    const rlim_t limit = MappedBytes() + 2 * model_size;
    rlimit as;
    as.rlim_cur = as.rlim_max = limit;
    // Lowers the hard limit too, which is why this must happen in the child only: the test process
    // could not count on raising it again. Exit code 3 makes a failed setrlimit show up as a wrong
    // exit code instead of as a creation error.
    if (setrlimit(RLIMIT_AS, &as) != 0) std::_Exit(3);
    const auto translator =
        Translator::Create(p.ModelSpec(), p.ProcessorSpec(), dir.path().string(), "", 1);
    // The child can hand its result to the parent only through standard error and the exit code.
    // Both outcomes exit with 0, so it is the text that tells them apart: "created" would not
    // match the expected pattern.
    std::fprintf(stderr, "%s\n",
                 translator.ok() ? "created" : translator.status().ToString().c_str());
    // Ends the child without running destructors or exit handlers, so the temporary directory is
    // left to the parent's `dir` object.
    std::_Exit(0);
  };
  // The pattern leaves both piece counts open, so the test need not change with the accepted
  // maximum. Running out of memory would end the child with another exit code or another message,
  // and either fails the check.
  EXPECT_EXIT(create_within_limit(), ::testing::ExitedWithCode(0),
      "INVALID_ARGUMENT: Failed to load the SentencePiece model source.spm: the vocabulary "
      "holds [0-9]+ pieces, more than the [0-9]+ accepted");
}

// The same package as in the handle tests, but written to disk, so that Create has to open the
// files by the names in the model message. The call passes 0 workers, which must still give a
// working translator.
TEST(TranslatorCreateTest, DirectoryFormOpensTheNamedFiles) {
  const tools::WordPieceTestPackage p = GermanPackage();
  tools::TempDir dir("translator_test");
  for (const auto& [name, bytes] : p.ModelFiles()) tools::WriteFile(dir.path() / name, bytes);
  auto translator =
      Translator::Create(p.ModelSpec(), p.ProcessorSpec(), dir.path().string(), "", 0);
  ASSERT_TRUE(translator.ok()) << translator.status();
  // "en-US" is normalized before the look-up and matches "en". Support has a direction: "de" is
  // known only as a target, so the reverse pair is not supported.
  EXPECT_TRUE((*translator)->IsLanguagePairSupported("en-US", "de"));
  EXPECT_FALSE((*translator)->IsLanguagePairSupported("de", "en"));

  // A file the model message names that is not there: its open error.
  std::filesystem::remove(dir.path() / "decoder_step.tflite");
  translator = Translator::Create(p.ModelSpec(), p.ProcessorSpec(), dir.path().string(), "", 1);
  ASSERT_FALSE(translator.ok());
  EXPECT_THAT(translator.status().message(), HasSubstr("decoder_step.tflite"));

  // The decoder file is still gone at this point, yet the answer is the model message's own error,
  // the same text the handle form gives for a message of neither family.
  auto neither = p.ModelSpec();
  neither.clear_hybrid_model_params();
  EXPECT_EQ(
      Translator::Create(neither, p.ProcessorSpec(), dir.path().string(), "", 1).status(),
      absl::InvalidArgumentError("One of model_params or hybrid_model_params should be set."));
}

TEST(TranslatorCreateTest, SplittersLeadEveryPairsPreprocessing) {
  PrePostProcessorSpec spec;
  // A component the package brings along, with quotes in its option, so that the test also covers
  // the quoting needed when the component is nested inside a splitter's own quoted list.
  spec.add_preproc_components("PreprocAddTrgLangToken/trg:activate=\"x\"");
  auto* en_de = spec.add_configs();
  en_de->set_source_language("en");
  en_de->set_target_language("de");
  en_de->add_preproc_source_todos("upp");
  en_de->add_preproc_source_todos("lc");
  auto* bare = spec.add_configs();
  bare->set_source_language("EN");
  bare->set_target_language("fr");
  AddSubSentenceSplitters("T/subsentence_splitter_tokenizer:x=1", 127, &spec);

  EXPECT_THAT(spec.configs(0).preproc_source_todos(), ElementsAre("subsplit_en_de", "upp", "lc"));
  // The name keeps "EN" as the configuration writes it. The component and the entry in the list of
  // steps must agree to the letter, because the name is all that joins them.
  EXPECT_THAT(spec.configs(1).preproc_source_todos(), ElementsAre("subsplit_EN_fr"));
  // One component of the package and one splitter for each of the two configurations; the
  // splitters are appended after it.
  ASSERT_EQ(spec.preproc_components_size(), 3);
  // Neither splitter carries the other: the inner list is the tokenizer and
  // the package's own components, quotes doubled.
  const std::string inner =
      "T/subsentence_splitter_tokenizer:x=1,PreprocAddTrgLangToken/trg:activate=\"\"x\"\"";
  // The splitter runs the pair's own steps "upp" and "lc" and then the tokenizer, so that it
  // counts the tokens of the text as the model will get it and not those of the raw text.
  EXPECT_EQ(spec.preproc_components(1),
            absl::StrCat("PreprocSubSentenceSplitter/subsplit_en_de:epp_components=\"", inner,
                         "\":max_length=127:split_hierarchically=true:"
                         "todo=\"upp:lc:subsentence_splitter_tokenizer\""));
  // Without steps of its own the pair contributes an empty part, which leaves the colon at the
  // front of the list.
  EXPECT_EQ(spec.preproc_components(2),
            absl::StrCat("PreprocSubSentenceSplitter/subsplit_EN_fr:epp_components=\"", inner,
                         "\":max_length=127:split_hierarchically=true:"
                         "todo=\":subsentence_splitter_tokenizer\""));
}

TEST(TranslatorCreateTest, SplitLengthAndBatchBoundsComeFromTheModel) {
  tools::WordPieceTestPackage p = GermanPackage();
  // Both lists are given out of order; the bounds below must come out ascending, with the largest
  // values, 4 and 128, as the upper bounds.
  p.supported_batch_sizes = {4, 1};
  p.supported_sequence_lengths = {128, 64};
  auto translator = Create(p);
  ASSERT_TRUE(translator.ok()) << translator.status();
  const auto& spec = (*translator)->pre_post_processor_spec();
  ASSERT_EQ(spec.preproc_components_size(), 1);
  const std::string& splitter = spec.preproc_components(0);
  // One less than the longest supported length of 128, since the end of the sentence takes a
  // position among the source ids too.
  EXPECT_THAT(splitter, HasSubstr(":max_length=127:"));
  // One bucket per supported length, batches of supported sizes and of a
  // bounded number of tokens.
  EXPECT_THAT((*translator)->batch_dispatcher_spec().bucket_length_ubs, ElementsAre(64, 128));
  EXPECT_EQ((*translator)->batch_dispatcher_spec().length_ub, 128);
  EXPECT_EQ((*translator)->batch_dispatcher_spec().batch_size_ub, 4);
  EXPECT_THAT((*translator)->batch_dispatcher_spec().batch_sizes, ElementsAre(1, 4));
  EXPECT_EQ((*translator)->batch_dispatcher_spec().max_batch_tokens, base::kMaxBatchTokens);
  EXPECT_FALSE((*translator)->is_spm_model());

  // A dynamically sized model splits at its single sequence length.
  p = GermanPackage();
  // The lists are empty again in this fresh package, so the single length counts: 20 gives a
  // splitter bound of 19.
  p.sequence_length = 20;
  translator = Create(p);
  ASSERT_TRUE(translator.ok()) << translator.status();
  EXPECT_THAT((*translator)->pre_post_processor_spec().preproc_components(0),
              HasSubstr(":max_length=19:"));
}

// ------------------------------------------------------------------ pipeline

TEST(TranslatorTest, WordPieceModelTranslatesAlignsAndReplacesUnknownWords) {
  auto translator = Create(GermanPackage());
  ASSERT_TRUE(translator.ok()) << translator.status();
  // In "he a" the word with the most attention comes second ("a" with 0.3 against "he" with 0.1),
  // so taking simply the first source word for <unk> would fail here.
  const std::vector<absl::string_view> texts = {"the a he", "he a", ""};
  auto results = (*translator)->Translate("en", "de", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  ASSERT_THAT(*results, SizeIs(3));
  // The unknown word takes the source word with the most attention.
  EXPECT_THAT(FullTranslations(*results), ElementsAre("the das hauschen", "a das hauschen", ""));
  // The empty text is one sub-sentence without tokens: it passes through.
  ASSERT_THAT((*results)[2].instances, SizeIs(1));
  // No ids at all, not even the end of the sentence, shows that the empty text never went through
  // the model.
  EXPECT_THAT((*results)[2].instances[0].model_output_ids, IsEmpty());

  const base::TranslateInstance& first = (*results)[0].instances.at(0);
  EXPECT_EQ((*results)[0].source_language, "en");
  EXPECT_EQ((*results)[0].target_language, "de");
  EXPECT_THAT(first.preprocessor_output_tokens, ElementsAre("the", "a", "he"));
  // Ids 3, 4 and 5 are the three words and 2 is the end of the sentence. The end has an id but no
  // entry among the word starts.
  EXPECT_THAT(first.tokenizer_output_ids, ElementsAre(3, 4, 5, 2));
  EXPECT_THAT(first.tokenizer_output_word_starts, ElementsAre(0, 1, 2));
  // Reads as <unk>, "das", "haus", "chen" and the end, 0. The word starts 0, 1 and 2 leave out
  // index 3, because "chen" carries on the third word.
  EXPECT_THAT(first.model_output_ids, ElementsAre(2, 3, 4, 5, 0));
  EXPECT_THAT(first.detokenizer_output_word_starts, ElementsAre(0, 1, 2));
  EXPECT_THAT(first.detokenizer_output_tokens, ElementsAre("the", "das", "hauschen"));
  // One row per source word; each target word's subwords averaged.
  ASSERT_THAT(first.detokenizer_output_alignment_prob, SizeIs(3));
  // The row of "the". Each output step puts 0.6 on it, so the third word, averaged over "haus" and
  // "chen", comes to (0.6 + 0.6) / 2 = 0.6; a sum would give 1.2.
  EXPECT_THAT(first.detokenizer_output_alignment_prob[0],
              ElementsAre(FloatEq(0.6f), FloatEq(0.6f), FloatEq(0.6f)));
  EXPECT_THAT(first.detokenizer_output_alignment_prob[2],
              ElementsAre(FloatEq(0.1f), FloatEq(0.1f), FloatEq(0.1f)));
  // This text is built from the tokens after the replacement, so <unk> no longer appears in it.
  EXPECT_EQ(first.postprocessor_input, "the das hauschen");
}

// What became of each sub-sentence's decode. Those that are no translation
// keep their raw text, and say why, for the caller to decide; the others of
// the call are translated as ever.
TEST(TranslatorTest, DecodesThatAreNoTranslationAreMarked) {
  using base::DecodeOutcome;
  // The loop's end: beyond the search's margin, or within it.
  constexpr float kNever = -100.0f;
  constexpr float kLikely = -2.0f;
  // `output` is what the model is made to say, and an empty list means that it ends at once.
  // Without a `loop_end` the package's usual scores apply; with one, the output can go round again
  // and the value scores leaving the loop.
  struct Case {
    const char* what;
    std::vector<std::string> output;
    std::optional<float> loop_end;
    bool transformer;
    DecodeOutcome outcome;
  };
  const std::string das = std::string(kBow) + "das";
  const std::string haus = std::string(kBow) + "haus";
  const Case cases[] = {
      {"translated", {das, haus}, std::nullopt, false, DecodeOutcome::kTranslated},
      {"no end", {das, haus}, kNever, false, DecodeOutcome::kUnfinished},
      {"no end, transformer", {das, haus}, kNever, true, DecodeOutcome::kUnfinished},
      {"the end alone", {}, std::nullopt, false, DecodeOutcome::kEmpty},
      // The transformer gives no attention: the unknown word it decodes
      // becomes empty, and so does the text.
      {"an empty word", {"<unk>"}, std::nullopt, true, DecodeOutcome::kEmpty},
      // The longest hypothesis ends best: "das haus" four times and more.
      {"a repetition loop", {das, haus}, kLikely, false, DecodeOutcome::kRepetitionLoop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::WordPieceTestPackage p = GermanPackage();
    p.output = c.output;
    if (c.loop_end.has_value()) p.bigram = p.LoopingBigram(*c.loop_end);
    p.transformer = c.transformer;
    auto translator = Create(p);
    ASSERT_TRUE(translator.ok()) << translator.status();
    // An empty text goes along in every case, to show that a failed decode beside it neither marks
    // it nor fails the call.
    const std::vector<absl::string_view> texts = {"the a he", ""};
    auto results = (*translator)->Translate("en", "de", texts);
    ASSERT_TRUE(results.ok()) << results.status();
    ASSERT_THAT(*results, SizeIs(2));
    const base::TranslateInstance& instance = (*results)[0].instances.at(0);
    EXPECT_EQ(instance.decode_outcome, c.outcome);
    // Nothing to translate is no failure.
    EXPECT_EQ((*results)[1].instances.at(0).decode_outcome, DecodeOutcome::kNotDecoded);
    EXPECT_EQ((*results)[1].FailedDecode(), nullptr);
    if (c.outcome == DecodeOutcome::kTranslated) {
      EXPECT_EQ((*results)[0].FailedDecode(), nullptr);
      EXPECT_EQ((*results)[0].full_translation, "das haus");
    } else {
      // FailedDecode gives the address of the instance inside the result and not a copy, so the
      // pointer is good only as long as the result is.
      EXPECT_EQ((*results)[0].FailedDecode(), &instance);
      // The source text stands here unchanged, so a caller who ignores the outcome would show
      // untranslated text.
      EXPECT_EQ(instance.postprocessor_input, "the a he");
    }
  }
}

TEST(TranslatorTest, LanguagesAreCheckedBeforeAnyWork) {
  auto translator = Create(GermanPackage());
  ASSERT_TRUE(translator.ok()) << translator.status();
  const std::vector<absl::string_view> texts = {"the"};
  EXPECT_EQ((*translator)->Translate("fr", "de", texts).status(),
            absl::InvalidArgumentError("Unsupported source language: fr Supported languages: en"));
  // The error repeats the code as the caller wrote it, "pt-BR", and not its normalized form.
  EXPECT_EQ(
      (*translator)->Translate("en", "pt-BR", texts).status(),
      absl::InvalidArgumentError("Unsupported target language: pt-BR Supported languages: de"));
  // A supported pair with no texts is a success with no results; the languages are still looked
  // up, here through the normalized "en-US".
  auto none = (*translator)->Translate("en-US", "de", {});
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());
}

TEST(TranslatorTest, RapidResponseRulesRewriteTheOutput) {
  // "das" attends to "a" with 0.3, above the rule's 0.2.
  auto translator = Create(GermanPackage(), Rules("a", "das", "ein"));
  ASSERT_TRUE(translator.ok()) << translator.status();
  // The first text holds "a" and gets "ein"; the second does not, so "das" has no source word for
  // the rule to match and stays. Both go through the same translator, so the rule must decide
  // sentence by sentence.
  const std::vector<absl::string_view> texts = {"the a he", "the he"};
  auto results = (*translator)->Translate("en", "de", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  EXPECT_THAT(FullTranslations(*results), ElementsAre("the ein hauschen", "the das hauschen"));
  EXPECT_THAT((*results)[0].instances[0].rapid_response_output_tokens,
              ElementsAre("the", "ein", "hauschen"));
}

// The runner accepts only the shapes it lists: five sentences go into a
// batch of 8 rows, and the length bound is rounded up to 8.
TEST(TranslatorTest, BatchesTakeTheNextSupportedShape) {
  tools::WordPieceTestPackage p = GermanPackage();
  p.supported_batch_sizes = {1, 4, 8};
  p.supported_sequence_lengths = {8, 3};
  auto translator = Create(p);
  ASSERT_TRUE(translator.ok()) << translator.status();
  // "the a he" needs four ids with its end, more than the supported length of 3, so only 8 can
  // hold it.
  const std::vector<absl::string_view> texts = {"the", "a he", "he", "the a he", "a"};
  auto results = (*translator)->Translate("en", "de", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  // The replaced unknown word differs with the source, which makes the order visible: an answer
  // put in the wrong place after batching would begin with the wrong word.
  EXPECT_THAT(FullTranslations(*results),
              ElementsAre("the das hauschen", "a das hauschen", "he das hauschen",
                          "the das hauschen", "a das hauschen"));
}

// The transformer runner gives no attention: the unknown word has no
// source word to take and becomes empty.
TEST(TranslatorTest, TransformerModelTranslatesWithoutAttention) {
  tools::WordPieceTestPackage p = GermanPackage();
  p.transformer = true;
  p.supported_batch_sizes = {1, 2};
  p.supported_sequence_lengths = {8};
  auto translator = Create(p);
  ASSERT_TRUE(translator.ok()) << translator.status();
  const std::vector<absl::string_view> texts = {"the a he", "a he", "he"};
  auto results = (*translator)->Translate("en", "de", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  EXPECT_THAT(FullTranslations(*results),
              ElementsAre("das hauschen", "das hauschen", "das hauschen"));
  // The emptied token keeps its place among the tokens, so positions still match the model's
  // output, while the full translation above shows no leading space for it.
  EXPECT_THAT((*results)[0].instances[0].detokenizer_output_tokens,
              ElementsAre("", "das", "hauschen"));
}

TEST(TranslatorTest, SentencePieceOutputIsJoinedWithoutSpaces) {
  const tools::SentencePieceTestPackage p;
  auto translator =
      Translator::Create(p.ModelSpec(), p.ProcessorSpec(), Handles(p.ModelFiles()), "", 1);
  ASSERT_TRUE(translator.ok()) << translator.status();
  EXPECT_TRUE((*translator)->is_spm_model());
  const std::vector<absl::string_view> texts = {"the dog saw a cat"};
  auto results = (*translator)->Translate("en", "fr", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  // Pieces "▁", "c" and "at": joined with spaces they would read " c at".
  EXPECT_THAT(FullTranslations(*results), ElementsAre("cat")) << (*results)[0].DebugString();
  const base::TranslateInstance& instance = (*results)[0].instances.at(0);
  // The source pieces replace the preprocessed tokens; the alignment is the
  // attention transposed without the end of either side.
  EXPECT_EQ(instance.preprocessor_output_tokens.size(), instance.tokenizer_output_ids.size());
  // One row per source piece without the end. SentencePiece tokens are not gathered into words
  // here, so the sizes follow the ids directly and nothing is averaged.
  ASSERT_THAT(instance.detokenizer_output_alignment_prob,
              SizeIs(instance.tokenizer_output_ids.size() - 1));
  for (const auto& row : instance.detokenizer_output_alignment_prob) {
    EXPECT_EQ(row.size(), instance.model_output_ids.size() - 1);
    // The test model spreads its attention evenly, so each weight is 0.25. What this part checks
    // is therefore the shape and the values, not which side is which.
    for (float value : row) EXPECT_FLOAT_EQ(value, 0.25f);
  }
}

TEST(TranslatorTest, WorkersShareTheBatchesAndAFailedBatchFailsTheCall) {
  tools::WordPieceTestPackage p = GermanPackage();
  // A single supported batch size of 1 forces each sentence into a batch of its own, which gives
  // two workers something to share.
  p.supported_batch_sizes = {1};
  p.supported_sequence_lengths = {8};
  auto one = Create(p, "", 1);
  auto two = Create(p, "", 2);
  ASSERT_TRUE(one.ok()) << one.status();
  ASSERT_TRUE(two.ok()) << two.status();
  // Four batches of one sentence each.
  const std::vector<absl::string_view> texts = {"the", "a", "he", "the a"};
  auto serial = (*one)->Translate("en", "de", texts);
  auto parallel = (*two)->Translate("en", "de", texts);
  ASSERT_TRUE(serial.ok()) << serial.status();
  ASSERT_TRUE(parallel.ok()) << parallel.status();
  // Which worker takes which batch must not show: the results are in the order of the texts,
  // whatever order the batches end in.
  EXPECT_EQ(FullTranslations(*serial), FullTranslations(*parallel));
  EXPECT_THAT(FullTranslations(*parallel), ElementsAre("the das hauschen", "a das hauschen",
                                                       "he das hauschen", "the das hauschen"));

  // An encoder whose table ends before "a" (id 4): the runner fails the
  // second batch, and the call fails instead of passing its text through.
  tools::HybridTestModel small;
  // Four weights cover the ids 0 to 3, so "the" (3) can be looked up and "a" (4) cannot. The
  // encoder itself is well formed, so creation succeeds and the error comes only when a batch with
  // "a" is run.
  small.source_weights = {0.05f, 0.0f, 0.0f, 0.6f};
  small.bigram = tools::WorkedExampleBigram();
  ResourceMap handles = Handles(p.ModelFiles());
  const std::vector<uint8_t> encoder = small.Encoder();
  handles["encoder.tflite"] =
      std::make_shared<StringFileHandle>(std::string(encoder.begin(), encoder.end()));
  // Covers both ways of running batches: one worker, and the pool that more than one worker uses.
  // The failure must reach the caller from either.
  for (int workers : {1, 2}) {
    auto broken = Translator::Create(p.ModelSpec(), p.ProcessorSpec(), handles, "", workers);
    ASSERT_TRUE(broken.ok()) << broken.status();
    const std::vector<absl::string_view> mixed = {"the", "a", "the", "the"};
    EXPECT_FALSE((*broken)->Translate("en", "de", mixed).ok()) << workers;
    // The same translator is used again after the failed call: an error in one batch must not
    // leave the runner or the pool unusable.
    const std::vector<absl::string_view> fine = {"the", "the", "the"};
    EXPECT_TRUE((*broken)->Translate("en", "de", fine).ok()) << workers;
  }
}

// The runtime-based runner over the inference runtime's pipelines: its
// worked example decodes every sentence to word 1 and the end.
TEST(TranslatorTest, RuntimeBasedModelTranslates) {
  // Has to come before Create, as the runner needs the driver registered in order to load its
  // pipelines.
  tnmtv2::RegisterTfliteDriver(1);
  tools::RuntimeTestModel runtime;
  runtime.bigram = tools::WorkedExampleBigram();
  runtime.source_weights = {1.0f, 0.25f, 0.5f, 0.75f};
  auto spec = runtime.Spec();
  auto* params = spec.mutable_model_params();
  params->mutable_source_wpm_params()->set_model_file("source.wpm");
  params->mutable_source_wpm_params()->set_vocab_file("source.vocab");
  params->mutable_target_wpm_params()->set_model_file("target.wpm");
  params->mutable_target_wpm_params()->set_vocab_file("target.vocab");
  // Source "the" is id 3, in the runtime model's table of four words.
  tools::WordPieceTestPackage words;
  words.source_words = {{"the", 0.5f}};
  tools::NeuralPackageFiles files = words.ModelFiles();
  // The position in this list is the id: </s> is 0, "hola" 1, "mundo" 2, <s> 3 and <unk> 4. The
  // worked example decodes word 1, hence "hola" for every sentence.
  files["target.vocab"] = absl::StrCat("</s>\n", kBow, "hola\n", kBow, "mundo\n<s>\n<unk>\n");
  ResourceMap handles = Handles(files);
  // The runtime model brings only its pipelines; the tokenizer and vocabulary files come from the
  // WordPiece package, and one map has to hold them all.
  for (const auto& [name, bytes] : runtime.Files()) {
    handles[name] = std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
  }
  PrePostProcessorSpec processor = words.ProcessorSpec();
  // The processor settings must name the same languages as the model message, or creation is
  // refused, so the target is changed to the one this model is used for.
  processor.set_target_languages(0, "es");
  auto translator = Translator::Create(spec, processor, handles, "", 1);
  ASSERT_TRUE(translator.ok()) << translator.status();
  // Sequences of at most four ids: sub-sentences of at most three words.
  EXPECT_THAT((*translator)->pre_post_processor_spec().preproc_components(0),
              HasSubstr(":max_length=3:"));
  EXPECT_EQ((*translator)->batch_dispatcher_spec().length_ub, 4);
  EXPECT_EQ((*translator)->batch_dispatcher_spec().batch_size_ub, 2);
  // Three sentences against a batch bound of 2 need more than one batch. The longest, "the the",
  // takes three ids with its end and stays within the length of 4.
  const std::vector<absl::string_view> texts = {"the", "the the", "the"};
  auto results = (*translator)->Translate("en", "es", texts);
  ASSERT_TRUE(results.ok()) << results.status();
  EXPECT_THAT(FullTranslations(*results), ElementsAre("hola", "hola", "hola"));
}

// ---------------------------------------------------- alignment and unknowns

TEST(ReplaceUnkTokensTest, UnknownTokensTakeTheBestAlignedSourceToken) {
  // `alignment` has one row per source token and one entry per target token. To decide a target
  // token, its column is read down the rows.
  struct Case {
    const char* name;
    std::vector<std::string> target;
    std::vector<std::vector<float>> alignment;
    std::vector<std::string> output;
    bool replaced;
  };
  // Three source tokens, while several cases give only two rows or one: fewer rows than source
  // tokens is allowed, and the tokens without a row are never chosen.
  const std::vector<std::string> source = {"Haus", "Tür", "Dach"};
  const std::vector<Case> cases = {
      {"no unknown token",
       {"house", "door"},
       {{0.9f, 0.1f}, {0.1f, 0.9f}},
       {"house", "door"},
       false},
      {"inside a token, whole token replaced",
       {"x<unk>y", "door"},
       {{0.1f, 0.9f}, {0.8f, 0.1f}},
       {"Tür", "door"},
       true},
      {"equal highest values: the first row", {"<unk>"}, {{0.5f}, {0.5f}, {0.2f}}, {"Haus"}, true},
      {"all-zero column: empty",
       {"<unk>", "door"},
       {{0.0f, 1.0f}, {0.0f, 0.0f}},
       {"", "door"},
       true},
      {"negative values never win", {"<unk>"}, {{-0.5f}}, {""}, true},
      {"rows shorter than the target give no weight",
       {"a", "<unk>"},
       {{0.9f}, {0.4f, 0.3f}},
       {"a", "Tür"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> output;
    const absl::StatusOr<bool> replaced =
        Translator::ReplaceUnkTokens(source, c.target, c.alignment, &output);
    ASSERT_TRUE(replaced.ok()) << replaced.status();
    EXPECT_EQ(*replaced, c.replaced);
    EXPECT_EQ(output, c.output);
  }
  std::vector<std::string> output;
  // One source token but two rows: the second row would point past the source, so this is an error
  // and not a weight to ignore.
  EXPECT_EQ(Translator::ReplaceUnkTokens({"a"}, {"<unk>"}, {{0.1f}, {0.2f}}, &output).status(),
            absl::InternalError(
                "Check failed: source_tokens.size() >= alignment_probs.size() (1 vs. 2)"));
}

TEST(InduceTokenAlignmentTest, SubwordAttentionBecomesWordAlignment) {
  // Three output steps (the last the end), source ids "a" "b" | "c" | end.
  const std::vector<std::vector<float>> attention = {
      {0.1f, 0.2f, 0.3f, 0.4f},
      {0.5f, 0.1f, 0.2f, 0.2f},
      {0.3f, 0.3f, 0.3f, 0.1f},
  };
  // Starts with a stale value, which a successful call must replace and not add to.
  std::vector<std::vector<float>> output = {{9.0f}};
  // The first source word is ids 0 and 1, the second id 2. Step 0 gives them 0.1 + 0.2 = 0.3 and
  // 0.3, step 1 gives 0.5 + 0.1 = 0.6 and 0.2. Weights are added over a source word's pieces and
  // averaged only over a target word's.
  ASSERT_TRUE(Translator::InduceTokenAlignment({0, 2}, {0, 1}, attention, &output).ok());
  // Target words: step 0 and step 1 (the end step is left out).
  EXPECT_THAT(output, ElementsAre(ElementsAre(FloatEq(0.3f), FloatEq(0.6f)),
                                  ElementsAre(FloatEq(0.3f), FloatEq(0.2f))));
  // One target word of two steps is averaged over them.
  ASSERT_TRUE(Translator::InduceTokenAlignment({0}, {0}, attention, &output).ok());
  // The three source ids together get 0.6 in step 0 and 0.8 in step 1, so the average is 0.7.
  EXPECT_THAT(output,
              ElementsAre(ElementsAre(FloatEq((0.1f + 0.2f + 0.3f + 0.5f + 0.1f + 0.2f) / 2))));
  // Source words starting past the attention are left out.
  ASSERT_TRUE(Translator::InduceTokenAlignment({0, 3, 5}, {0}, attention, &output).ok());
  // Start 3 is the position of the source end and 5 lies beyond the four columns, so only the word
  // starting at 0 has a row.
  EXPECT_THAT(output, SizeIs(1));
  // Empty starts leave the output as it was.
  ASSERT_TRUE(Translator::InduceTokenAlignment({}, {0}, attention, &output).ok());
  // The single row is the one left by the call before, so this check depends on the order of the
  // calls.
  EXPECT_THAT(output, SizeIs(1));

  struct Bad {
    std::vector<int> source;
    std::vector<int> target;
    std::vector<std::vector<float>> attention;
    std::string message;
  };
  // A word ends where the next one starts, and the last one before the end position. Equal
  // neighbours such as 1 and 1 therefore make an empty word, and a start of 7 makes the word
  // before it run over more rows than the three there are.
  const std::vector<Bad> bad = {
      {{0}, {0}, {}, "Check failed: !atten_probs_from_decoded_seq.empty()"},
      {{0},
       {0},
       {{0.1f, 0.2f}, {0.3f}},
       "Check failed: atten_probs_from_decoded_seq[0].size() == "
       "atten_probs_from_decoded_seq[i].size() (2 vs. 1)"},
      {{1, 1}, {0}, attention, "Check failed: col_end > col_start (1 vs. 1)"},
      {{0}, {0, 0}, attention, "Check failed: row_end > row_start (0 vs. 0)"},
      // The last target word starts at the end step: no steps of its own.
      {{0}, {2}, attention, "Check failed: row_end > row_start (2 vs. 2)"},
      {{0}, {0, 7}, attention, "Check failed: row_end <= num_rows (7 vs. 3)"},
  };
  for (const Bad& b : bad) {
    // Compares code and text exactly, so the names and numbers printed in each condition are part
    // of what is pinned down.
    EXPECT_EQ(Translator::InduceTokenAlignment(b.source, b.target, b.attention, &output),
              absl::InternalError(b.message));
  }
}

}  // namespace
}  // namespace translator
}  // namespace offline
}  // namespace translating
