// The engine state: where a pair's files are found, how a loaded package's
// segments are sorted into it, and what a load builds from them or refuses.
#include "translating/native_app/dictionary/mergeddictstate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lexicon/lexicon_writer.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/merged_dict/sample_package.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictlookup.h"
#include "translating/native_app/dictionary/test_dictionary.h"
#include "translating/native_app/dictionary/testing/engine_fakes.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;
using ::i18n::languages::GERMAN;
using offline::service::DictSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The names follow the pair and version that Spec() asks for: "de", "en" and "25". The second name
// also carries the source language, so it fits a German source. If Spec() changes, these must
// change with it, or Load() no longer finds what Install() wrote.
constexpr char kBoth[] = "merged_dict_de_en_25_both.bin";
constexpr char kFrom[] = "merged_dict_de_en_25_from_de.bin";
constexpr char kUpdate[] = "merged_dict_de_en_25_update.bin";

// A trigram model of a few English words, with `spare` zero bytes after the
// image.
std::string LanguageModel(size_t spare = 0) {
  // The set is closed under shortening: "<s> the dog" comes with its prefix "<s> the" and its
  // suffix "the dog", and the words themselves are listed as unigrams. Keep it so when adding an
  // n-gram, since a back-off model looks up the shorter contexts of a longer one.
  const std::vector<tools::lm_image::Ngram> ngrams = {
      {{"<s>"}, -99.0f, -0.5f},       {{"</s>"}, -1.0f, 0.0f},
      {{"the"}, -1.0f, -0.3f},        {{"dog"}, -2.0f, -0.2f},
      {{"house"}, -2.0f, 0.0f},       {{"the", "dog"}, -0.5f, -0.1f},
      {{"<s>", "the"}, -0.4f, -0.1f}, {{"<s>", "the", "dog"}, -0.3f, 0.0f},
  };
  // The spare bytes are appended after the image is finished, so nothing inside the image accounts
  // for them. That makes the payload longer than the model it holds, which is what the size check
  // in LanguageModelWithSpareBytes is tested with. With the default of 0 the payload is the image
  // alone.
  return tools::lm_image::WriteLmImage(ngrams, tools::lm_image::LmImageOptions()).value() +
         std::string(spare, '\0');
}

// Decoder options of one TEXT mode with three language-model weights.
std::string Options(i18n::languages::Language source, i18n::languages::Language target,
                    const std::string& todo, uint32_t beam = 5) {
  // The helper's result must already hold one mode, because mode 0 is edited in place and not
  // added. The tests vary the languages, the to-do and the beam; a beam of 0 serves as the case
  // that the decoder check refuses.
  tavik::DecoderOptions options = tools::TextModeDecoderOptions(source, target);
  tavik::DecoderModeOptions* text = options.mutable_mode_options(0);
  for (int i = 0; i < 3; ++i) text->add_lm_weight(1.0f);
  text->set_preproc_todo(todo);
  text->set_beamsize_cardinality(beam);
  return tools::DecoderOptionsText(options);
}

// What a small German-English package holds: words and translations, and
// the models given here.
struct Parts {
  // The defaults describe a package that loads with code 0. A refusal test changes one thing and
  // leaves the rest, so the failure can be put down to that change. An empty `lm` or `options`
  // leaves the segment out altogether instead of writing an empty one.
  std::string lm = LanguageModel();
  uint16_t lm_version = 257;
  std::string options = Options(GERMAN, ENGLISH, "upp:b2a");
  uint16_t options_version = 256;
  // Further segments of the from-file and of the update file, given the
  // translations' segment.
  std::function<void(tools::MergedDictWriter&)> more_from;
  // This hook receives the reference to the translations because an update is judged against their
  // size. A test can then make its segment exactly as long as the translations or a few bytes
  // shorter, without knowing the number.
  std::function<void(tools::MergedDictWriter&, const tools::SegmentRef&)> update;
};

// Builds the three files from one description. The words go into the shared file first, because
// the translations in the from-file refer to them by word number and by segment reference. An
// update file is built even when no hook fills it, since the loader wants all three files present.
tools::SamplePackage Build(const Parts& parts) {
  using tools::PackedValue;
  tools::MergedDictWriter both("de", "en");
  tools::MergedDictWriter from("de", "en");
  tools::MergedDictWriter update("de", "en");
  both.AddEncoding({});
  const auto de = both.AddWords(tools::kSharedWordsLangA, {"haus", "hund"});
  const auto en = both.AddWords(tools::kSharedWordsLangB, {"house", "dog"});
  if (!parts.lm.empty()) both.AddPayload(tools::kTargetLangModelLangB, parts.lm_version, parts.lm);
  // The table is sized by the German segment's `nextnum` and filled by word number: "haus" leads
  // to "house" and "hund" to "dog". The references to both word segments are passed along because
  // those segments lie in the other file, so this writer cannot find them itself.
  const auto translates = from.AddTranslates(
      tools::kTranslatesLangA, 2, both.Ref(de).nextnum,
      {{both.WordNumber(de, "haus"), PackedValue(both.WordNumber(en, "house"), 16)},
       {both.WordNumber(de, "hund"), PackedValue(both.WordNumber(en, "dog"), 16)}},
      {both.Ref(de), both.Ref(en)});
  // Leaving out the options takes away the phrase-based path. Without a neural graph in its place
  // the package then has no way to translate and is refused, which one of the refusal cases relies
  // on.
  if (!parts.options.empty()) {
    from.AddPayload(tools::kDecoderOptionsLangA, parts.options_version, parts.options);
  }
  // The hooks run after the standard segments have been added, so `translates` already exists when
  // its reference is taken for the update.
  if (parts.more_from) parts.more_from(from);
  if (parts.update) parts.update(update, from.Ref(translates));
  return {both.Build().value(), from.Build().value(), update.Build().value()};
}

// A long-header segment of `length` bytes whose data starts at
// `data_offset`, everything else zero.
std::string RawLongSegmentBody(uint32_t length, uint32_t data_offset) {
  // The first 16 bytes of the segment are not part of the body, hence the subtraction. `length`
  // must be at least 40, because the loop below writes body bytes 20 to 23 and a shorter body
  // would not hold them.
  std::string body(length - 16, '\0');
  // Stores the offset with its lowest byte first. Body byte 20 is byte 36 of the whole segment; an
  // offset of 48 becomes 0x30 there, followed by three zero bytes.
  for (int i = 0; i < 4; ++i) body[20 + i] = static_cast<char>((data_offset >> (8 * i)) & 0xff);
  return body;
}

// Serializes source and target pairs into the bytes of a rule file. The tests write the result
// next to the dictionary or into the lexicon package, under a name that carries the pair, such as
// "de_en".
std::string RuleFile(const std::vector<std::pair<std::string, std::string>>& rules) {
  offline::STTRapidResponseRules file;
  for (const auto& [source, target] : rules) {
    auto* rule = file.add_rules();
    rule->set_source(source);
    rule->set_target(target);
  }
  return file.SerializeAsString();
}

std::string FallbackFile(int max_words) {
  offline::FallbackToPBRules file;
  file.add_rules()->set_max_src_words(max_words);
  return file.SerializeAsString();
}

// Gives each test its own directory and a fake phrase-based backend. Member order matters:
// `installed_` is built from `backend_`, so it must be declared after it, and being destroyed
// first it ends the installation while the backend and the directory still exist.
class EngineLoadTest : public ::testing::Test {
 protected:
  // Returns a fresh spec on each call, so a test can change its copy, for instance the language or
  // a rule file, without touching later loads.
  DictSpec Spec() const {
    DictSpec spec;
    spec.set_source_language("de");
    spec.set_target_language("en");
    spec.set_version("25");
    spec.set_dictionary_dir(dir_.path().string());
    return spec;
  }
  // A second call replaces the three files under the same names, which lets a test run many
  // packages through one directory. Rule files and word tables written beside them stay and are
  // seen by the next load.
  void Install(const tools::SamplePackage& package) {
    tools::WriteFile(dir_.path() / kBoth, package.both);
    tools::WriteFile(dir_.path() / kFrom, package.from_de);
    tools::WriteFile(dir_.path() / kUpdate, package.update);
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  tools::TempDir dir_{"engine_load"};
  std::shared_ptr<fakes::FakePhraseBasedBackend> backend_ =
      std::make_shared<fakes::FakePhraseBasedBackend>();
  fakes::ScopedPhraseBasedBackend installed_{backend_};
};

// ------------------------------------------------------------ locating

TEST(InitMergedDictTest, PackagesUnderTheDictionaryDirectory) {
  struct Case {
    const char* source;
    const char* target;
    const char* neural;
    const char* source_romanizer;
    int32_t parity;
  };
  // Parity is 0 when the source code sorts before the target code and 1 otherwise: "de" before
  // "en" gives 0, "en" to "de" gives 1, and "zh" after "en" gives 1. "zh-Hans" is reduced to "zh"
  // in the package names. The trailing slash of "/d/" is kept in the dictionary path but not
  // doubled in the derived ones.
  const Case cases[] = {
      {"de", "en", "/d/translate_deen", "/d/translit_de", 0},
      {"en", "de", "/d/translate_ende", "/d/translit_en", 1},
      {"zh-Hans", "en", "/d/translate_zhen", "/d/translit_zh", 1},
  };
  for (const Case& c : cases) {
    MergedDictState state;
    // An area left over from an earlier load. The first check below shows that setting up a state
    // drops it; otherwise a reused state would mix segments of two dictionaries.
    state.memory_areas.push_back({nullptr, 4});
    InitMergedDict(c.source, c.target, "fallback", "nmt", "stt", "src", "trg", "/d/", &state);
    EXPECT_TRUE(state.memory_areas.empty()) << c.source;
    EXPECT_EQ(state.dict_package.path, "/d/");
    EXPECT_EQ(state.nmt_package.path, c.neural);
    EXPECT_EQ(state.src_translit_package.path, c.source_romanizer);
    EXPECT_TRUE(state.lexicon_package.path.empty());
    EXPECT_EQ(state.src_parity, c.parity);
    EXPECT_EQ(state.fallback_to_pb_file, "fallback");
    EXPECT_EQ(state.trg_translit_rapid_response_file, "trg");
  }

  // The package-entry form takes the packages as given and keeps the
  // fallback rule file it had.
  MergedDictState state;
  InitMergedDict("de", "en", "kept", "", "", "", "", "/d", &state);
  const PackageFileInfo map{"", {{"dictionary.bin", "/x/dictionary.bin"}}};
  InitMergedDict("en", "de", {"/dict", {}}, {"/nmt", {}}, {}, {}, map, "nmt", "stt", "", "",
                 &state);
  EXPECT_EQ(state.fallback_to_pb_file, "kept");
  EXPECT_EQ(state.dict_package.path, "/dict");
  EXPECT_EQ(state.nmt_package.path, "/nmt");
  // In this form a package given as empty stays empty. The directory form above would have derived
  // a "translit_" path from the dictionary directory instead.
  EXPECT_TRUE(state.src_translit_package.path.empty());
  EXPECT_EQ(state.lexicon_package.file_uri_map, map.file_uri_map);
  EXPECT_EQ(state.src_parity, 1);
  // Paths alone do not make a dictionary: at this point the state has neither a loaded file nor a
  // lexicon. GetBuildDateTest shows the opposite case, where a lexicon by itself is enough.
  EXPECT_FALSE(IsValidDictionary(state));
}

TEST(ReadRapidResponseDataTest, ExplicitPathThenDirectoryThenFileMap) {
  tools::TempDir dir("rules");
  tools::WriteFile(dir.path() / "rules.pb.bin", "abc");
  const std::string present = (dir.path() / "rules.pb.bin").string();
  const std::string absent = (dir.path() / "none.pb.bin").string();
  struct Case {
    const char* what;
    std::string explicit_path;
    PackageFileInfo package;
    bool ok;
    std::string bytes;
  };
  // Whatever is named outright must be readable, while what is merely looked for may be absent. An
  // explicit path that is missing fails even though the package directory holds the file, so there
  // is no falling back. A file absent from the directory, or with no entry or an empty one in the
  // map, gives success with no bytes. A map entry that leads to a missing file is an error.
  const Case cases[] = {
      {"explicit path", present, {"/elsewhere", {}}, true, "abc"},
      {"explicit path that is missing", absent, {dir.path().string(), {}}, false, ""},
      {"in the directory", "", {dir.path().string(), {}}, true, "abc"},
      {"not in the directory", "", {(dir.path() / "sub").string(), {}}, true, ""},
      {"in the file map", "", {"", {{"rules.pb.bin", present}}}, true, "abc"},
      {"not in the file map", "", {"", {{"other", present}}}, true, ""},
      {"empty in the file map", "", {"", {{"rules.pb.bin", ""}}}, true, ""},
      {"named in the file map but missing", "", {"", {{"rules.pb.bin", absent}}}, false, ""},
  };
  for (const Case& c : cases) {
    absl::StatusOr<std::vector<uint8_t>> bytes =
        ReadRapidResponseData(c.explicit_path, c.package, "rules.pb.bin");
    ASSERT_EQ(bytes.ok(), c.ok) << c.what;
    // The bytes may be read just on success, since taking the value of a failed StatusOr ends the
    // program.
    if (c.ok) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.bytes) << c.what;
    }
  }
}

// The lexicon's build date as stored.
class DatedLexicon : public LexiconLookup {
 public:
  // Takes a StatusOr so that a test can hand in a date, an empty string or a read error, and
  // GetBuildDate() passes it on unchanged. The other overrides exist because the interface asks
  // for them.
  explicit DatedLexicon(absl::StatusOr<std::string> date) : date_(std::move(date)) {}
  absl::string_view GetSourceLanguage() const override { return "de"; }
  absl::StatusOr<absl::flat_hash_map<std::string, std::vector<std::string>>> Lookup(
      absl::string_view) const override {
    return absl::flat_hash_map<std::string, std::vector<std::string>>();
  }
  absl::StatusOr<std::string> GetBuildDate() const override { return date_; }

 private:
  absl::StatusOr<std::string> date_;
};

TEST(GetBuildDateTest, LexiconFirstThenFileHeader) {
  const std::string file = tools::BuildSamplePackage().both;
  struct Case {
    const char* what;
    std::unique_ptr<LexiconLookup> lexicon;
    size_t file_size;
    uint32_t date;
  };
  // A lexicon's answer is final. "2017-12-19" loses its dashes and becomes 20171219, while an
  // empty, unreadable or non-numeric date gives 0, although the file beside it carries a valid
  // date in its header. The header is consulted when there is no lexicon, and an area of 2,415
  // bytes is too short for it, which also gives 0.
  Case cases[] = {
      {"lexicon date", std::make_unique<DatedLexicon>("2017-12-19"), file.size(), 20171219},
      {"empty lexicon date", std::make_unique<DatedLexicon>(""), file.size(), 0},
      {"unreadable lexicon date", std::make_unique<DatedLexicon>(absl::InternalError("x")),
       file.size(), 0},
      {"lexicon date that is no number", std::make_unique<DatedLexicon>("2017-xx"), file.size(),
       0},
      {"file header", nullptr, file.size(), tools::kSampleBuildDate},
      {"file of 2,415 bytes", nullptr, 2415, 0},
  };
  for (Case& c : cases) {
    MergedDictState state;
    state.offline_dictionary = std::move(c.lexicon);
    // The area points into `file` and does not copy it, so `file` must outlive the state. For the
    // short case the stated size is cut and the bytes stay the same.
    state.memory_areas.push_back(
        {reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(c.file_size)});
    EXPECT_EQ(GetBuildDate(state), c.date) << c.what;
  }
  MergedDictState empty;
  EXPECT_EQ(GetBuildDate(empty), 0u);
  // The state still has no memory areas, so the lexicon alone is what makes it valid here.
  empty.offline_dictionary = std::make_unique<DatedLexicon>("2020-01-02");
  EXPECT_TRUE(IsValidDictionary(empty));
}

// ------------------------------------------------------------ sorting

TEST(CheckAndSortSegmentsTest, EncodingsOfBothLanguages) {
  tools::MergedDictWriter w("de", "en");
  w.AddEncoding({});  // language A
  tools::EncodingSpec b;
  // Language B gets flags that differ from A's default so the two can be told apart. Of 6, binary
  // 110, the state keeps 2, binary 010, when B is the source; the expectation on
  // `src_encoding_flags` below rests on this.
  b.dict_flags = 6;
  w.AddEncoding(b);  // language B
  w.AddWords(tools::kSharedWordsLangA, {"haus"});
  w.AddWords(tools::kSharedWordsLangB, {"house"});
  const std::string file = w.Build().value();
  // One file serves both directions. Segment 0 belongs to German and segment 1 to English, in the
  // order they were added, and the source parity decides which of them becomes the source
  // encoding. With "en" to "de" the parity is 1, so the two swap roles.
  for (const auto& [source, target] : {std::pair{"de", "en"}, std::pair{"en", "de"}}) {
    TestDictionary dict({file}, source, target);
    ASSERT_TRUE(dict.ok()) << source;
    const MergedDictState& state = dict.state();
    const uint8_t* a = state.segment_areas[0].start;
    const uint8_t* enc_b = state.segment_areas[1].start;
    EXPECT_EQ(state.src_encoding, state.src_parity == 0 ? a : enc_b) << source;
    EXPECT_EQ(state.trg_encoding, state.src_parity == 0 ? enc_b : a) << source;
    EXPECT_EQ(state.src_encoding_flags, state.src_parity == 0 ? 0u : 2u) << source;
  }
}

TEST(CheckAndSortSegmentsTest, PayloadsOfTheSourceDirection) {
  const tools::SamplePackage sample = tools::BuildSamplePackage();
  TestDictionary dict({sample.both, sample.from_de, sample.update}, "de", "en");
  ASSERT_TRUE(dict.ok());
  const MergedDictState& state = dict.state();
  EXPECT_EQ(state.lm_segments.size(), 1u);
  EXPECT_EQ(state.lm_version, 257);
  // The model data is raw memory without a terminating zero, so the length of 8 has to be given to
  // compare just the leading bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.lm_data), 8), "SANDOM00");
  EXPECT_EQ(state.decoder_options_version, 256);
  EXPECT_NE(state.decoder_options_data, nullptr);
  EXPECT_NE(state.reorder_model_data, nullptr);
  EXPECT_GT(state.compound_splitter_model_size, 0u);
  EXPECT_EQ(state.translit_segments.size(), 1u);
  EXPECT_NE(state.cost_map, nullptr);

  // The other direction reads none of the German-side payloads.
  TestDictionary reverse({sample.both, sample.from_de, sample.update}, "en", "de");
  ASSERT_TRUE(reverse.ok());
  EXPECT_EQ(reverse.state().decoder_options_data, nullptr);
  EXPECT_EQ(reverse.state().reorder_model_data, nullptr);
  EXPECT_EQ(reverse.state().compound_splitter_model_size, 0u);
  // The from-file was written for a German source, so even when it is handed to the
  // English-to-German direction its translations are passed over and not read backwards.
  EXPECT_TRUE(reverse.state().translate_segments.empty());
  EXPECT_EQ(reverse.state().lm_data, nullptr);  // the model is English
}

TEST(CheckAndSortSegmentsTest, CompoundSplitterSizes) {
  struct Case {
    const char* payload;
    uint32_t size;
    const char* warning;
  };
  // The number before the colon tells how many of the bytes after it are the model. With
  // "length=12:" the twelve letters are taken and the dots and padding are left. A length of 0 is
  // accepted silently as no model. A length that is no number, is negative or exceeds the bytes
  // present gives size 0 and one warning.
  const Case cases[] = {
      {"length=12:abcdefghijkl....", 12, nullptr},
      {"length=0:abcdefghijkl", 0, nullptr},
      {"length=x:abcdefghijkl", 0, "Failed to parse compound splitter model size"},
      {"length=-1:abcdefghijkl", 0, "Failed to parse compound splitter model size: -1"},
      {"length=30:abcdefghijkl", 0, "Failed to parse compound splitter model size: 30"},
      // Without a colon the whole rest is the number, and no bytes follow.
      {"length=0000000000000000000000012", 0, "Failed to parse compound splitter model size: 12"},
      {"size=12:abcdefghijkl", 0, "Failed to load compound splitter model"},
  };
  for (const Case& c : cases) {
    std::string body = std::string(c.payload);
    // Pads with zero bytes to a multiple of 4 and to at least 32. The padding counts as data that
    // follows the colon: "length=30:abcdefghijkl" has 22 characters and grows to 32, which leaves
    // 22 bytes after the 10-character prefix. That is fewer than 30, so the length is refused.
    body.resize(std::max<size_t>(32, (body.size() + 3) / 4 * 4), '\0');
    tools::MergedDictWriter w("de", "en");
    w.AddEncoding({});
    w.AddWords(tools::kSharedWordsLangA, {"haus"});
    w.AddWords(tools::kSharedWordsLangB, {"house"});
    w.AddRawSegment(tools::kCompoundSplitterModelA, 256, body);
    tools::LogCapture log;
    TestDictionary dict({w.Build().value()}, "de", "en");
    // A bad length prefix costs the package its compound splitter but not the dictionary, so
    // sorting still succeeds in every row.
    ASSERT_TRUE(dict.ok()) << c.payload;
    EXPECT_EQ(dict.state().compound_splitter_model_size, c.size) << c.payload;
    if (c.size != 0) {
      // The data pointer starts after the colon, not at the start of the segment; otherwise the
      // comparison would see "length=12:ab".
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(dict.state().compound_splitter_model_data),
                            c.size),
                "abcdefghijkl");
    }
    if (c.warning != nullptr) {
      EXPECT_EQ(log.Count(google::GLOG_WARNING, c.warning), 1) << c.payload;
    } else {
      EXPECT_TRUE(log.Texts(google::GLOG_WARNING).empty()) << c.payload;
    }
  }
}

// Follows a word the way a lookup does: the UTF-8 text is converted with the source encoding, the
// converted form is looked up as a source word, and the result leads to its translation target.
// The state must have a source encoding. A result of 0 is treated by the test below as no
// translation.
uint32_t TargetOf(const MergedDictState& state, const std::string& word) {
  EncodingSegmentAnchor e;
  EncodingSegmentToAnchor(state.src_encoding, &e);
  return GetTransTarget(state, LookupSrc(state, UTF8ToInternal(e, word)));
}

TEST(CheckAndSortSegmentsTest, UpdatePatchesTheSingleTranslationSegment) {
  const tools::SamplePackage sample = tools::BuildSamplePackage();
  // The update file must be there even when it changes nothing, so a file without segments takes
  // its place.
  const std::string no_update = tools::MergedDictWriter("de", "en").Build().value();
  TestDictionary patched({sample.both, sample.from_de, sample.update}, "de", "en");
  TestDictionary unpatched({sample.both, sample.from_de, no_update}, "de", "en");
  ASSERT_TRUE(patched.ok());
  ASSERT_TRUE(unpatched.ok());
  const MergedDictState& state = patched.state();
  ASSERT_EQ(state.translate_segments.size(), 1u);
  // The patched translations are a copy owned by the state, and the segment list points to that
  // copy in place of the from-file's segment. Anything that releases `patched_translate_segment`
  // therefore also invalidates this entry. Without an update no copy is made.
  EXPECT_EQ(state.translate_segments[0],
            reinterpret_cast<const uint8_t*>(state.patched_translate_segment.get()));
  EXPECT_EQ(unpatched.state().patched_translate_segment, nullptr);
  // The sample's update gives "katze" a new translation and nothing else.
  EXPECT_NE(TargetOf(state, "katze"), TargetOf(unpatched.state(), "katze"));
  for (const char* word : {"haus", "hund", "der", "grüße", "häuser"}) {
    EXPECT_EQ(TargetOf(state, word), TargetOf(unpatched.state(), word)) << word;
    // Without this check, two failed lookups would both give 0 and pass as equal targets.
    EXPECT_NE(TargetOf(state, word), 0u) << word;
  }
}

// ------------------------------------------------------------ loading

TEST_F(EngineLoadTest, SamplePackageBuildsEveryPath) {
  Install(tools::BuildSamplePackage());
  tools::WriteFile(dir_.path() / "stt_rapid_response_de_en.pb.bin",
                   RuleFile({{"guten morgen", "good morning"}}));
  tools::WriteFile(dir_.path() / "fallback_to_pb_de_en.pb.bin", FallbackFile(3));
  MergedDictionary dict(Spec());
  // Load() returns 0 on success. The tests further down expect 2 when the package data or an
  // explicitly named file is refused.
  ASSERT_EQ(dict.Load(), 0);
  const MergedDictState& state = dict.state();
  EXPECT_EQ(state.src_language, GERMAN);
  EXPECT_EQ(state.trg_language, ENGLISH);
  ASSERT_NE(state.offline_lm, nullptr);
  EXPECT_EQ(state.offline_lm->max_order(), 3u);
  EXPECT_TRUE(state.is_pbmt_supported);
  EXPECT_NE(state.extended_preprocessor, nullptr);
  EXPECT_TRUE(state.reorder_model_registration.has_value());
  // Neither language is Chinese, so no script converter is made; ChinesePairsGetTheScriptConverter
  // covers the other case.
  EXPECT_EQ(state.c2c_converter, nullptr);
  EXPECT_NE(state.stt_rapid_response, nullptr);
  EXPECT_NE(state.fallback_to_pb, nullptr);
  EXPECT_EQ(state.text_processing, backend_->GetTextProcessing());

  // Four decoders, each from the checked options with the language model;
  // a version-256 to-do names the tokenizer without segmentation.
  const std::vector<DecoderOptions> created = backend_->created();
  ASSERT_EQ(created.size(), 4u);
  for (int k = 0; k < kNumPbmtDecoders; ++k) {
    ASSERT_NE(state.pbmt_decoders[k], nullptr);
    // The package stores "upp:b2a" here in effect with options version 256, and for that version
    // the whole component "upp" is replaced by "upp_noseg" before the decoders are built.
    EXPECT_EQ(state.pbmt_decoders[k]->GetPreprocTodo(), "upp_noseg:b2a");
    // Compares pointers: the decoders share the state's one language model and do not load their
    // own.
    EXPECT_EQ(created[k].lm, state.offline_lm);
    EXPECT_EQ(created[k].src_lang, GERMAN);
  }

  // The preprocessor knows the package's own components.
  for (const char* todo : {"upp:upp_noseg:b2a:lc:add_period30:add_period150",
                           "upp_noseg:decomp_src", "upp_noseg:reorder_mobile_sort_deen"}) {
    // Checks that the names in the to-do are known to the preprocessor. This does not run them;
    // the call after the loop does that for one to-do.
    EXPECT_TRUE(state.extended_preprocessor->ValidateTodo(todo).ok()) << todo;
  }
  std::vector<nlp::Segment> segments;
  ASSERT_TRUE(state.extended_preprocessor
                  ->PreprocessUsingText(nlp::ExtendedPreprocOptions(GERMAN),
                                        "upp_noseg:decomp_src", "Die Haustür.", &segments)
                  .ok());
}

TEST(DecoderOptionsSanityCheckTest, VersionsAndTodos) {
  struct Case {
    uint16_t version;
    const char* stored;
    const char* used;
    bool logged;
  };
  // For version 256 the to-do is split at colons and a component that is exactly "upp" becomes
  // "upp_noseg". In "b2a:upp::upp:upp_charseg" both occurrences change, the empty component
  // between them survives, and "upp_charseg" stays because it merely begins with the same letters.
  // Version 257 is used as stored. Version 258 logs an error but is used as stored too.
  const Case cases[] = {
      {256, "upp:add_period30", "upp_noseg:add_period30", false},
      {256, "b2a:upp::upp:upp_charseg", "b2a:upp_noseg::upp_noseg:upp_charseg", false},
      {257, "upp:add_period30", "upp:add_period30", false},
      {258, "upp:add_period30", "upp:add_period30", true},
  };
  for (const Case& c : cases) {
    const std::string text = Options(GERMAN, ENGLISH, c.stored);
    MergedDictState state;
    // The state refers to the text without owning it, so `text` has to live until the check has
    // parsed it.
    state.decoder_options_data = reinterpret_cast<const uint8_t*>(text.data());
    state.decoder_options_size = static_cast<uint32_t>(text.size());
    state.decoder_options_version = c.version;
    DecoderOptions options;
    tools::LogCapture log;
    ASSERT_TRUE(DecoderOptionsSanityCheck(state, GERMAN, ENGLISH, &options)) << c.version;
    EXPECT_EQ(options.src_lang, GERMAN);
    EXPECT_EQ(options.trg_lang, ENGLISH);
    EXPECT_EQ(options.modes.at(tavik::TEXT).preproc_todo, c.used) << c.version;
    EXPECT_EQ(log.Contains(google::GLOG_ERROR, "Invalid decoder options version."), c.logged)
        << c.version;
  }
}

TEST_F(EngineLoadTest, LanguageModelWithSpareBytes) {
  // A payload may be somewhat longer than its model: 8 extra bytes still load, while 16 are
  // refused with code 2 and one line in the log. The limit lies somewhere between the two, and the
  // test does not pin it down further.
  for (const auto& [spare, code] : {std::pair<size_t, int>{8, 0}, {16, 2}}) {
    Parts parts;
    parts.lm = LanguageModel(spare);
    Install(Build(parts));
    tools::LogCapture log;
    EXPECT_EQ(MergedDictionary(Spec()).Load(), code) << spare;
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "FAIL lm size not OK."), code == 0 ? 0 : 1) << spare;
  }
}

// Every refusal of package data is load code 2, with the line that says why.
TEST_F(EngineLoadTest, RefusedPackagesFailWithTwo) {
  struct Case {
    const char* what;
    std::function<void(Parts*)> change;
    std::string line;
  };
  // Each row changes the loadable default package in one respect and names the line that must be
  // logged for it. The neural rows build on each other: no WordPiece model, then one that does not
  // load, then a good one without a vocabulary. A new check placed before these could change which
  // line a row produces.
  const std::vector<Case> cases = {
      {"language model of an unknown version", [](Parts* p) { p->lm_version = 258; },
       "Invalid trg lm version number."},
      {"language model that does not load", [](Parts* p) { p->lm = std::string(64, 'x'); },
       "FAIL lm data not OK."},
      {"decoder options that do not parse", [](Parts* p) { p->options = "12:not options"; },
       "FAIL decoder options data not OK."},
      {"decoder options of another source",
       [](Parts* p) { p->options = Options(FRENCH, ENGLISH, "upp"); },
       "FAIL decoder options src lang not OK."},
      {"decoder options of another target",
       [](Parts* p) { p->options = Options(GERMAN, FRENCH, "upp"); },
       "FAIL decoder options trg lang not OK."},
      {"decoder options no search can use",
       [](Parts* p) { p->options = Options(GERMAN, ENGLISH, "upp", /*beam=*/0); },
       "Decoder options check failed: "},
      {"a to-do naming an unknown component",
       [](Parts* p) { p->options = Options(GERMAN, ENGLISH, "upp_charseg:b2a"); },
       "Decoder options check failed: "},
      {"no decoder options and no neural model", [](Parts* p) { p->options.clear(); },
       "FAIL LoadedDict has no translation path: neither decoder options nor a neural model."},
      {"a neural graph without its WordPiece model",
       [](Parts* p) {
         // Assigns the hook that Build() calls on the from-file, so the segment ends up beside the
         // translations. The package still has valid decoder options, which shows that an
         // incomplete neural graph is refused even when the phrase-based path could work.
         p->more_from = [](tools::MergedDictWriter& w) { w.AddPayload(46, 256, "graph"); };
       },
       "FAIL LoadedDict neural graph without its source WordPiece model."},
      {"a neural graph whose WordPiece model does not load",
       [](Parts* p) {
         p->more_from = [](tools::MergedDictWriter& w) {
           w.AddPayload(38, 256, "wpm");
           w.AddPayload(46, 256, "graph");
         };
       },
       "FAIL preprocessor not created: "},
      {"a neural graph without its vocabularies",
       [](Parts* p) {
         p->more_from = [](tools::MergedDictWriter& w) {
           // The model has to be a real one here. With an unusable model the load would stop at
           // the preprocessor, as in the row above, and not reach the missing vocabulary.
           tools::WordPieceModelWriter wpm;
           *wpm.mutable_pb() = tools::SampleWordPieceModel();
           w.AddPayload(38, 256, wpm.Serialize());
           w.AddPayload(44, 256, "options");
           w.AddPayload(46, 256, "graph");
         };
       },
       "FAIL LoadedDict neural graph without its source WordPiece vocabulary."},
      {"a compound splitter model that does not parse",
       [](Parts* p) {
         p->more_from = [](tools::MergedDictWriter& w) {
           // This fails the load, in contrast to a bad length prefix, which merely leaves the
           // splitter out with a warning.
           w.AddPayload(tools::kCompoundSplitterModelA, 256, "\xff\xff\xff");
         };
       },
       "FAIL preprocessor not created: "},
      {"an update whose data does not cover the translations",
       [](Parts* p) {
         p->update = [](tools::MergedDictWriter& w, const tools::SegmentRef& translates) {
           const uint32_t length = static_cast<uint32_t>(translates.bytes.size());
           // The segment is as long as the translations, so it is not passed over as too short.
           // Its data starts 4 bytes before its end, however, which leaves room for fewer words
           // than the translations have, and patching from it would run past the segment.
           w.AddRawSegment(tools::kUpdateLangA, 256, RawLongSegmentBody(length, length - 4));
         };
       },
       "FAIL update segment holds fewer words than the translations it patches."},
  };
  for (const Case& c : cases) {
    // Fresh defaults for each row keep one row's change from leaking into the next.
    Parts parts;
    c.change(&parts);
    Install(Build(parts));
    tools::LogCapture log;
    MergedDictionary dict(Spec());
    EXPECT_EQ(dict.Load(), 2) << c.what;
    EXPECT_FALSE(dict.IsFullyLoaded()) << c.what;
    // The specific reason must appear exactly once, and the general line checked next must follow
    // from the same load. A reader of the log thus finds both what failed and why.
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.line), 1) << c.what;
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Failed to cross-check loaded dict."))
        << c.what;
  }

  // Decoder options with nothing installed to build decoders from.
  Install(Build(Parts()));
  // Takes away the backend that the fixture installed. It has to come after the loop, because the
  // rows above need a backend for their own reason to be the one reported.
  SetPhraseBasedBackend(nullptr);
  tools::LogCapture log;
  EXPECT_EQ(MergedDictionary(Spec()).Load(), 2);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "FAIL no phrase-based decoder is available."));
}

TEST_F(EngineLoadTest, ShortUpdateIsIgnored) {
  Parts parts;
  parts.update = [](tools::MergedDictWriter& w, const tools::SegmentRef& translates) {
    // Four bytes shorter than the translations. An update of this size is skipped and the load
    // goes on with the unpatched translations, whereas one of full length with too little data is
    // refused.
    const uint32_t length = static_cast<uint32_t>(translates.bytes.size()) - 4;
    w.AddRawSegment(tools::kUpdateLangA, 256, RawLongSegmentBody(length, 48));
  };
  Install(Build(parts));
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.state().patched_translate_segment, nullptr);
}

TEST_F(EngineLoadTest, WrongLanguageCodes) {
  const tools::SamplePackage sample = tools::BuildSamplePackage();
  struct Case {
    const char* source;
    const char* target;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"xx", "en", {"FAIL LoadedDict wrong srccode."}},
      {"de", "yy", {"FAIL LoadedDict wrong targcode."}},
      {"xx", "yy", {"FAIL LoadedDict wrong srccode.", "FAIL LoadedDict wrong targcode."}},
  };
  for (const Case& c : cases) {
    // The files are sorted under the right codes first, and the codes are replaced afterwards. The
    // segments are therefore in order, and the language check is the one thing that can fail.
    TestDictionary files({sample.both, sample.from_de, sample.update}, "de", "en");
    MergedDictState& state = files.state();
    state.src_lang = c.source;
    state.trg_lang = c.target;
    tools::LogCapture log;
    EXPECT_FALSE(InitAndCrosscheckLoadedDict(&state)) << c.source;
    // Compares the complete list of errors, in order. With both codes wrong the two lines appear
    // together, source first, so the check does not stop at the first mistake.
    EXPECT_EQ(log.Texts(google::GLOG_ERROR), c.lines) << c.source;
  }
}

TEST_F(EngineLoadTest, NeuralModelPackageLoadsWithoutItsPathWhileUnsupported) {
  // Removes the factory for the neural path while this test runs, which is what makes the model
  // package unsupported.
  fakes::ScopedOfflineTranslatorFactory none(nullptr);
  Install(Build(Parts()));
  // The directory name is the one InitMergedDict derives from the dictionary directory for this
  // pair, "translate_" followed by "deen".
  tools::WriteFile(dir_.path() / "translate_deen/model.tflite", "m");
  tools::LogCapture log;
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "is not supported by this engine; loading without the neural path."),
            1);
  EXPECT_EQ(dict.state().nmt_v1_decoder, nullptr);
  EXPECT_EQ(dict.state().offline_translator, nullptr);
  // The load can succeed because the decoder options still give the package a phrase-based path. A
  // package with neither path is refused.
  EXPECT_TRUE(dict.state().is_pbmt_supported);
}

TEST_F(EngineLoadTest, RuleFiles) {
  Install(Build(Parts()));
  const std::string stt = Path("stt_rapid_response_de_en.pb.bin");
  tools::WriteFile(stt, RuleFile({{"hallo", "hello"}}));
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().stt_rapid_response, nullptr);
  EXPECT_EQ(dict.state().stt_rapid_response->size(), 1u);

  // Rules that do not parse leave the pair without them; a reload after the
  // file went keeps none of the earlier ones.
  tools::WriteFile(stt, "\x0a\x05\x0a\x03\xff\xfe\xfd");
  tools::LogCapture log;
  // The same object is loaded again on purpose. Rules found beside the dictionary are optional, so
  // damaged ones cost an error line and the rules, but not the load.
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.state().stt_rapid_response, nullptr);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "STT rapid-response rules not used: "), 1);
  tools::WriteFile(stt, RuleFile({{"hallo", "hello"}}));
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().stt_rapid_response, nullptr);
  std::filesystem::remove(stt);
  ASSERT_EQ(dict.Load(), 0);
  // Had the reload kept its old state, the rule from the previous load would still be here.
  EXPECT_EQ(dict.state().stt_rapid_response, nullptr);

  // An explicit rule file that cannot be read fails the load.
  DictSpec spec = Spec();
  spec.set_stt_rapid_response_file(Path("missing.pb.bin"));
  log.Clear();
  EXPECT_EQ(MergedDictionary(spec).Load(), 2);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "missing.pb.bin"), 1);
  // Clears the first bad path, so that the second load can fail because of the fallback file
  // alone.
  spec.set_stt_rapid_response_file("");
  spec.set_fallback_to_pb_file(Path("missing.pb.bin"));
  EXPECT_EQ(MergedDictionary(spec).Load(), 2);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to initialize fallback to pb: "), 1);
}

// The target words' classes come with the dictionary package, by the
// target's code, as the table or its index (which is read first); a
// package without them loads as before, and so does one whose table or
// index is damaged or too large: without them, and with a warning that
// names the file and what is wrong with it.
TEST_F(EngineLoadTest, TargetWordClasses) {
  Install(Build(Parts()));
  const std::string table = Path("word_classes_en.tsv");
  const std::string index = Path("word_classes_en.idx");
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  // With no table in the directory the pointer stays null, so code that uses the classes has to
  // allow for that.
  EXPECT_EQ(dict.state().target_word_classes, nullptr);

  // The source's table is not the target's; line ends may be "\r\n".
  tools::WriteFile(Path("word_classes_de.tsv"), "word-classes 1\nhaus\tn m sg\n");
  // The entries must be in order, "house" before "red"; the case "lines out of order" below shows
  // the reverse being refused.
  tools::WriteFile(table, "word-classes 1\r\nhouse\tn m sg\r\nred\tadj\r\n");
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().target_word_classes, nullptr);
  EXPECT_EQ(dict.state().target_word_classes->size(), 2u);
  // The word "haus" is listed in the German table alone, so not finding it shows that this table
  // was not read for an English target.
  EXPECT_EQ(dict.state().target_word_classes->Find("haus"), nullptr);
  ASSERT_NE(dict.state().target_word_classes->Find("red"), nullptr);

  // The index is read in place of the table.
  tools::WriteFile(index, std::string(WordClasses::Parse("word-classes 1\nblue\tadj\n")->index()));
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().target_word_classes, nullptr);
  EXPECT_NE(dict.state().target_word_classes->Find("blue"), nullptr);
  EXPECT_EQ(dict.state().target_word_classes->Find("red"), nullptr);
  // The index takes precedence, so leaving it here would hide the damaged tables that the next
  // cases write.
  std::filesystem::remove(index);

  // The lambdas capture the local paths by reference and so must run within this test. Each case
  // names the file to delete afterwards, which keeps its damage from reaching the next case.
  const struct {
    const char* name;
    std::string file;
    std::function<void()> damage;
    const char* warning;
  } kCases[] = {
      {"a damaged line", table,
       [&] { tools::WriteFile(table, "word-classes 1\nhouse\tn m sg\nred adj\n"); },
       "Word classes not used: word_classes_en.tsv: INVALID_ARGUMENT: word classes: line 3 is "
       "no word and class"},
      {"lines out of order", table,
       [&] { tools::WriteFile(table, "word-classes 1\nred\tadj\nhouse\tn m sg\n"); },
       "word_classes_en.tsv: INVALID_ARGUMENT: word classes: line 3 is out of the order"},
      // Refused for its size before it is read.
      {"a table of 100 MB", table,
       [&] {
         tools::WriteFile(table, "word-classes 1\n");
         // Extends the file without writing its contents: 100 << 20 is 104857600 bytes, well over
         // the limit of 16777216.
         std::filesystem::resize_file(table, 100 << 20);
       },
       "word_classes_en.tsv: INVALID_ARGUMENT: word classes: the table has 104857600 bytes, "
       "more than the 16777216 a table may have"},
      {"a truncated index", index,
       [&] {
         const std::string bytes(WordClasses::Parse("word-classes 1\nblue\tadj\n")->index());
         // Drops the last byte, so 24 bytes remain where the header promises 25. The table was
         // removed by the earlier cases, so the index is all there is to read.
         tools::WriteFile(index, bytes.substr(0, bytes.size() - 1));
       },
       "Word classes not used: word_classes_en.idx: INVALID_ARGUMENT: word class index: it has "
       "24 bytes, not the 25 its header gives"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.damage();
    tools::LogCapture log;
    ASSERT_EQ(dict.Load(), 0);
    // The object may hold classes from an earlier load. A failed read must leave null here and not
    // the previous table.
    EXPECT_EQ(dict.state().target_word_classes, nullptr);
    EXPECT_EQ(log.Count(google::GLOG_WARNING, c.warning), 1)
        << ::testing::PrintToString(log.Texts(google::GLOG_WARNING));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, ""), 0);
    std::filesystem::remove(c.file);
  }
  std::filesystem::remove(table);
  tools::LogCapture log;
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.state().target_word_classes, nullptr);
  // A missing table is normal and is not worth a warning, unlike a damaged one.
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Word classes"), 0);
}

// How the source language writes its words comes with the dictionary
// package, by the source's code, as the table or its index (which is read
// first); a package without them loads as before, and so does one whose
// table or index is damaged, empty or too large: without them, and with a
// warning that names the file and what is wrong with it.
TEST_F(EngineLoadTest, SourceWordCases) {
  Install(Build(Parts()));
  const std::string table = Path("word_cases_de.tsv");
  const std::string index = Path("word_cases_de.idx");
  MergedDictionary dict(Spec());
  // Set up before the first load, so that it would catch a warning about the missing tables.
  tools::LogCapture quiet;
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.state().source_word_cases, nullptr);
  EXPECT_EQ(quiet.Count(google::GLOG_WARNING, "Word cases"), 0);

  // The target's table is not the source's; line ends may be "\r\n".
  tools::WriteFile(Path("word_cases_en.tsv"), "word-cases 1\nit\t5\t0\t1\tsu\n");
  // The numbers decide the answer: "it" with 0, 0 and 3 counts as written in capitals, "es" with
  // 9, 1 and 0 does not. The English table above lists "it" with 5, 0 and 1, which gives the
  // opposite answer, so mixing up the two tables would show.
  tools::WriteFile(table, "word-cases 1\r\nes\t9\t1\t0\ts\r\nit\t0\t0\t3\tu\r\n");
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().source_word_cases, nullptr);
  EXPECT_EQ(dict.state().source_word_cases->size(), 2u);
  EXPECT_EQ(dict.state().source_word_cases->WrittenInCapitals("it"), true);
  EXPECT_EQ(dict.state().source_word_cases->WrittenInCapitals("es"), false);
  // The target's table is read as the target's, without a neural path too:
  // it tells the acronyms of both languages among the words in capitals.
  ASSERT_NE(dict.state().target_word_cases, nullptr);
  EXPECT_EQ(dict.state().target_word_cases->WrittenInCapitals("it"), false);
  // The result has three values: true, false, and nullopt for a word that the table does not list.
  // Callers must not take nullopt for false.
  EXPECT_EQ(dict.state().target_word_cases->WrittenInCapitals("es"), absl::nullopt);

  // The index is read in place of the table.
  const std::string index_bytes(WordCases::Parse("word-cases 1\nder\t7\t0\t0\ts\n")->index());
  tools::WriteFile(index, index_bytes);
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().source_word_cases, nullptr);
  EXPECT_EQ(dict.state().source_word_cases->WrittenInCapitals("der"), false);
  EXPECT_EQ(dict.state().source_word_cases->WrittenInCapitals("it"), absl::nullopt);
  // The first number of the single entry, 7, makes up the whole total, which also confirms that
  // nothing of the table was added to it.
  EXPECT_EQ(dict.state().source_word_cases->small_total(), 7u);
  std::filesystem::remove(index);

  const struct {
    const char* name;
    std::string file;
    std::function<void()> damage;
    const char* warning;
  } kCases[] = {
      {"a damaged line", table, [&] { tools::WriteFile(table, "word-cases 1\nes\t9\t1\n"); },
       "Word cases not used: word_cases_de.tsv: INVALID_ARGUMENT: word cases: bad line 2"},
      {"another header", table, [&] { tools::WriteFile(table, "word-classes 1\nes\tadj\n"); },
       "Word cases not used: word_cases_de.tsv: INVALID_ARGUMENT: word cases: the first line"},
      {"no words", table, [&] { tools::WriteFile(table, "word-cases 1\n"); },
       "Word cases not used: word_cases_de.tsv: INVALID_ARGUMENT: word cases: the table lists no "
       "words"},
      // Refused for its size before it is read.
      {"a table of 100 MB", table,
       [&] {
         tools::WriteFile(table, "word-cases 1\n");
         std::filesystem::resize_file(table, 100 << 20);
       },
       "Word cases not used: word_cases_de.tsv: INVALID_ARGUMENT: word cases: 104857600 bytes"},
      // A damaged index leaves the package without word cases, its table
      // beside it unread, as one whose table is damaged.
      {"a truncated index", index,
       [&] {
         // A valid table is placed beside the damaged index, so a null result can't be put down to
         // a missing table.
         tools::WriteFile(table, "word-cases 1\nes\t9\t1\t0\ts\n");
         // Cuts one byte from a good index, which leaves 35 of the 36 bytes that its header
         // states.
         tools::WriteFile(index, index_bytes.substr(0, index_bytes.size() - 1));
       },
       "Word cases not used: word_cases_de.idx: INVALID_ARGUMENT: word case index: it has 35 "
       "bytes, not the 36 its header gives"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.damage();
    tools::LogCapture log;
    ASSERT_EQ(dict.Load(), 0);
    // The English table from earlier in the test is still in the directory. The damage concerns
    // the German files alone, so just the source's cases must be gone.
    EXPECT_EQ(dict.state().source_word_cases, nullptr);
    EXPECT_EQ(log.Count(google::GLOG_WARNING, c.warning), 1)
        << ::testing::PrintToString(log.Texts(google::GLOG_WARNING));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, ""), 0);
    std::filesystem::remove(c.file);
  }
}

TEST_F(EngineLoadTest, LexiconPackage) {
  Install(Build(Parts()));
  tools::LexiconWriter writer("de", "en");
  writer.set_build_date("2017-12-19").AddXToY("haus", "house", nlp_lex::NOUN);
  tools::WriteFile(dir_.path() / "lexicon/dictionary.bin", writer.Write().value());
  tools::WriteFile(dir_.path() / "lexicon/stt_rapid_response_de_en.pb.bin",
                   RuleFile({{"hallo", "hello"}}));
  DictSpec spec = Spec();
  // With the directory cleared, the files are found through the package entries: entry 1 leads to
  // the dictionary files and entry 5 to the lexicon. Leaving the directory set would not show that
  // the entries are used.
  spec.clear_dictionary_dir();
  spec.mutable_packages()->mutable_package_1()->set_file_path(dir_.path().string());
  spec.mutable_packages()->mutable_package_5()->set_file_path(Path("lexicon"));
  MergedDictionary dict(spec);
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().offline_dictionary, nullptr);
  // The lexicon's own date wins over the one in the dictionary file's header.
  EXPECT_EQ(dict.GetBuildDateCarefully(), 20171219u);
  // The STT rules come from the lexicon package.
  ASSERT_NE(dict.state().stt_rapid_response, nullptr);

  // A lexicon package without the file fails the load.
  spec.mutable_packages()->mutable_package_5()->set_file_path(Path("nowhere"));
  tools::LogCapture log;
  EXPECT_EQ(MergedDictionary(spec).Load(), 2);
  // A lexicon that was asked for but can't be opened is a refusal, although the dictionary files
  // themselves would load.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to initialize dictionary: "), 1);
}

TEST_F(EngineLoadTest, ChinesePairsGetTheScriptConverter) {
  // The codes stand in sorted order, "en" before "zh", whichever way the user translates. Chinese
  // is thus language B here, and as the source its options go into the language B segment. The
  // package has no language model and still loads.
  tools::MergedDictWriter both("en", "zh");
  both.AddEncoding({});
  tools::EncodingSpec chinese;
  chinese.charactersize = 2;
  chinese.blocks = {0x00, 0x4e, 0x6c};
  both.AddEncoding(chinese);
  both.AddWords(tools::kSharedWordsLangA, {"water"});
  both.AddWords(tools::kSharedWordsLangB, {"水", "汉"});
  tools::MergedDictWriter from("en", "zh");
  from.AddPayload(tools::kDecoderOptionsLangB, 257,
                  tools::DecoderOptionsText(tools::TextModeDecoderOptions(
                      i18n::languages::CHINESE, ENGLISH)));
  tools::WriteFile(dir_.path() / "merged_dict_en_zh_25_both.bin", both.Build().value());
  tools::WriteFile(dir_.path() / "merged_dict_en_zh_25_from_zh.bin", from.Build().value());
  tools::WriteFile(dir_.path() / "merged_dict_en_zh_25_update.bin",
                   tools::MergedDictWriter("en", "zh").Build().value());
  DictSpec spec = Spec();
  // The script tag does not appear in the file names: "zh-Hans" finds the "en_zh" files and the
  // "from_zh" file.
  spec.set_source_language("zh-Hans");
  MergedDictionary dict(spec);
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().c2c_converter, nullptr);
  std::string text = "漢";
  // Converts the string in place, so `text` holds the simplified form afterwards.
  dict.state().c2c_converter->ConvertString(&text,
                                            ChineseScriptDirection::kTraditionalToSimplified);
  EXPECT_EQ(text, "汉");
}

// ------------------------------------------------------------ directory loader

TEST(DirectoryLoaderTest, ReadsAndOwnsThePackageFiles) {
  tools::TempDir dir("directory_loader");
  const tools::SamplePackage sample = tools::BuildSamplePackage();
  fakes::ScopedPhraseBasedBackend backend(std::make_shared<fakes::FakePhraseBasedBackend>());
  // The loader appends pair, version and file kind to this prefix, so it ends in the bare name
  // without an underscore.
  const std::string prefix = (dir.path() / "merged_dict").string();
  tools::WriteFile(prefix + "_de_en_25_both.bin", sample.both);
  tools::WriteFile(prefix + "_de_en_25_from_de.bin", sample.from_de);

  // What the loader reports goes to the log; standard output, the host's
  // answer channel, gets nothing.
  MergedDictState state;
  tools::LogCapture log;
  ::testing::internal::CaptureStdout();
  // The update file has not been written yet. A failed load must leave neither areas nor buffers
  // behind, since an area without its buffer would point to released memory.
  EXPECT_FALSE(LoadDictionary(prefix, "de", "en", "25", &state));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "LoadDictionary ReadDictFile update not OK."));
  EXPECT_TRUE(state.memory_areas.empty());
  EXPECT_TRUE(state.owned_buffers.empty());

  // Everything read is kept, whatever the files hold.
  log.Clear();
  // This variant succeeds with an incomplete package: the two files that exist become two areas,
  // and the missing one is still reported as an error.
  EXPECT_TRUE(LoadDictionaryAll(prefix, "de", "en", "25", &state));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "LoadDictionary ReadDictFile from* not OK."));
  EXPECT_EQ(state.memory_areas.size(), 2u);

  // A complete package loads without a warning or an error (the optional
  // camera-text files are missing).
  tools::WriteFile(prefix + "_de_en_25_update.bin", sample.update);
  log.Clear();
  EXPECT_TRUE(LoadDictionary(prefix, "de", "en", "25", &state));
  EXPECT_THAT(log.Texts(google::GLOG_WARNING), ::testing::IsEmpty());
  EXPECT_THAT(log.Texts(google::GLOG_ERROR), ::testing::IsEmpty());
  // Three buffers, not five: the two kept by the previous load were released before the new files
  // were read.
  EXPECT_EQ(state.owned_buffers.size(), 3u);
  EXPECT_TRUE(state.is_pbmt_supported);

  tools::WriteFile(prefix + "_de_en_25_update.bin", "damaged");
  log.Clear();
  // Here all three files can be read, but one is not a dictionary file. The state held a working
  // dictionary before this call, and the failure must not leave its areas in place.
  EXPECT_FALSE(LoadDictionary(prefix, "de", "en", "25", &state));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "LoadDictionary corrupted files. 20240131"));
  EXPECT_TRUE(state.memory_areas.empty());
  // Ends the capture begun before the first load, so it covers the failed loads as well as the
  // good ones. A capture that is started must be ended this way before another can begin.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  UnloadDictionary(&state);
  EXPECT_TRUE(state.owned_buffers.empty());
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
