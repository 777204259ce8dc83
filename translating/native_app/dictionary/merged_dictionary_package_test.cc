// Loading packages made by the project's writer: what loads, and every kind
// of damage that must end in load code 2 without a read outside the bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/merged_dict/sample_package.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/zip/zip_writer.h"
#include "translating/native_app/dictionary/dictionary_manager.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/package_bytes.h"
#include "translating/native_app/dictionary/testing/engine_fakes.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"
#include "util/thread/thread_pool.h"
#include "tools/testing/log_capture.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::service::DictSpec;
using ::testing::Contains;
using ::testing::HasSubstr;
using tools::SamplePackage;

// The two codes stand in these names in alphabetical order, so de to en and en to de open the same
// both-file and update file. Only the from-file changes with the source language.
constexpr char kBoth[] = "merged_dict_de_en_25_both.bin";
constexpr char kFrom[] = "merged_dict_de_en_25_from_de.bin";
constexpr char kUpdate[] = "merged_dict_de_en_25_update.bin";

// Each test gets its own directory and a fake phrase-based backend that stays in place for the
// whole test. Dictionaries made in a test body are gone before the backend is.
class PackageLoadTest : public ::testing::Test {
 protected:
  DictSpec Spec() const {
    DictSpec spec;
    spec.set_source_language("de");
    spec.set_target_language("en");
    spec.set_version("25");
    spec.set_dictionary_dir(dir_.path().string());
    return spec;
  }
  void Install(const SamplePackage& package) {
    tools::WriteFile(dir_.path() / kBoth, package.both);
    tools::WriteFile(dir_.path() / kFrom, package.from_de);
    tools::WriteFile(dir_.path() / kUpdate, package.update);
  }

  const SamplePackage sample_ = tools::BuildSamplePackage();
  tools::TempDir dir_{"package_load"};
  fakes::ScopedPhraseBasedBackend backend_{std::make_shared<fakes::FakePhraseBasedBackend>()};
};

TEST_F(PackageLoadTest, WriterPackageLoads) {
  Install(sample_);
  tools::LogCapture log;
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_TRUE(dict.IsFullyLoaded());
  // The pair check ignores direction: a dictionary loaded from de to en also reports en to de as
  // loaded.
  EXPECT_TRUE(dict.IsFullyLoaded("en", "de"));
  EXPECT_TRUE(log.Contains(google::GLOG_INFO, "Dictionary build date: 20240131"));
  // A package without the optional neural model is a normal one: its load
  // logs no warning and no error.
  EXPECT_THAT(log.Texts(google::GLOG_WARNING), ::testing::IsEmpty());
  EXPECT_THAT(log.Texts(google::GLOG_ERROR), ::testing::IsEmpty());

  const MergedDictState& state = dict.state();
  EXPECT_EQ(state.memory_areas.size(), 3u);
  // Parity tells which language of the package is the source: 0 for de, the first one, and 1 for
  // en in the reverse load below.
  EXPECT_EQ(state.src_parity, 0);
  ASSERT_NE(state.src_encoding, nullptr);
  EXPECT_EQ(state.src_encoding, state.trg_encoding);  // one encoding serves both
  EXPECT_EQ(state.src_word_segments.size(), 2u);
  EXPECT_EQ(state.trg_segments.size(), 4u);  // two word segments, phrases, n-grams

  // The phrase-based path translates (and postprocesses) what the rules do
  // not answer.
  offline::service::TranslateRequest request;
  request.set_text("haus");
  const auto response = dict.DoTranslate(request);
  EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
  EXPECT_EQ(response.translation(), "House");
  EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_PBMT_PRIMARY);

  // The reverse direction reads the same both-file and its own from-file,
  // which here holds only English-to-German decoder options.
  tools::MergedDictWriter from_en("de", "en");
  // The writer keeps the package order de, en even for a file read from en, so en is language B
  // here and its options go under the B payload type.
  from_en.AddPayload(tools::kDecoderOptionsLangB, 257,
                     tools::DecoderOptionsText(tools::TextModeDecoderOptions(
                         i18n::languages::ENGLISH, i18n::languages::GERMAN)));
  tools::WriteFile(dir_.path() / "merged_dict_de_en_25_from_en.bin", from_en.Build().value());
  DictSpec reverse = Spec();
  reverse.set_source_language("en");
  reverse.set_target_language("de");
  MergedDictionary en_de(reverse);
  ASSERT_EQ(en_de.Load(), 0);
  EXPECT_EQ(en_de.state().src_parity, 1);
  // The from-file just written holds no words, so both segments must come from the shared
  // both-file and update file.
  EXPECT_EQ(en_de.state().src_word_segments.size(), 2u);
  EXPECT_EQ(en_de.state().decoder_options.src_lang, i18n::languages::ENGLISH);
}

// Hex case does not matter when digests are compared, and a well-formed digest of other bytes ends
// in code 2. The from and update files have no entry here and load without one.
TEST_F(PackageLoadTest, ChecksumsInTheSpecAreVerified) {
  Install(sample_);
  struct Case {
    std::string both_sha256;
    int code;
  };
  const std::string digest = DictionaryUtil::GetSHA256Checksum(
      sample_.both.data(), static_cast<int32_t>(sample_.both.size()));
  const Case cases[] = {
      {digest, 0},
      {absl::AsciiStrToUpper(digest), 0},
      {DictionaryUtil::GetSHA256Checksum("x", 1), 2},
  };
  for (const Case& c : cases) {
    DictSpec spec = Spec();
    (*spec.mutable_file_checksums())[kBoth] = c.both_sha256;
    EXPECT_EQ(MergedDictionary(spec).Load(), c.code) << c.both_sha256;
  }
}

// The state holds pointers into the loaded file bytes, so Unload has to clear the segment lists
// and the encoding pointer along with the memory areas. One left behind would point at freed
// memory.
TEST_F(PackageLoadTest, UnloadLeavesNoPointerIntoTheDroppedBytes) {
  Install(sample_);
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.Unload(), 0);
  EXPECT_FALSE(dict.IsFullyLoaded());
  EXPECT_TRUE(dict.state().memory_areas.empty());
  EXPECT_TRUE(dict.state().segment_areas.empty());
  EXPECT_EQ(dict.state().src_encoding, nullptr);
  EXPECT_TRUE(dict.state().src_word_segments.empty());
  EXPECT_TRUE(dict.state().trg_segments.empty());
  EXPECT_EQ(dict.GetBuildDateCarefully(), 0u);
  // Loading again reads the files again; loading a loaded one keeps working.
  EXPECT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.Load(), 0);
  // Still three areas after two loads in a row: a repeated Load must not append the files a second
  // time.
  EXPECT_EQ(dict.state().memory_areas.size(), 3u);
}

TEST_F(PackageLoadTest, ManagerLoadsWriterPackages) {
  Install(sample_);
  DictionaryManager manager;
  EXPECT_EQ(manager.LoadDictionary(Spec()), 0);
  EXPECT_TRUE(manager.FullyLoaded("de", "en"));
}

// A request through the whole engine: rule answers and the phrase-based
// path, sentence by sentence ("katze" translates as the update segment
// says).
TEST_F(PackageLoadTest, ManagerTranslatesMultiSentenceText) {
  Install(sample_);
  offline::STTRapidResponseRules rules;
  auto* rule = rules.add_rules();
  // Rules are stored in lower case; the request's "Guten Morgen." still matches, and the answer
  // comes back with a capital.
  rule->set_source("guten morgen.");
  rule->set_target("good morning.");
  tools::WriteFile(dir_.path() / "stt_rapid_response_de_en.pb.bin", rules.SerializeAsString());
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);

  offline::service::TranslateRequest request;
  request.set_text("Guten Morgen. Der Hund. Katze.");
  request.set_split_sentences(true);
  request.set_with_transliteration(false);
  request.set_with_lexicon(false);
  const offline::service::TranslateResponse response = manager.DoTranslate(request);
  EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
  // The doubled article is the exact output for the sample data and the fake backend, not a slip
  // in the expected text.
  EXPECT_EQ(response.translation(), "Good morning. The the dog. Cat.");
  EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_MULTIPLE_SENTENCES);

  request.set_text("Katze.");
  EXPECT_EQ(manager.DoTranslate(request).execution_info().source(),
            offline::service::SOURCE_PBMT_PRIMARY);
  request.set_text("Guten Morgen.");
  EXPECT_EQ(manager.DoTranslate(request).execution_info().source(),
            offline::service::SOURCE_STT);

  // Text that is not UTF-8 is refused, not answered with nothing.
  request.set_text("Katze \xff");
  const offline::service::TranslateResponse refused = manager.DoTranslate(request);
  EXPECT_EQ(refused.result(), offline::service::RESULT_ERROR_INVALID_ARGUMENT);
  EXPECT_FALSE(refused.has_translation());

  // The list form, with the phrase-based sentences spread over a pool.
  util::ThreadPool pool("e2e", 4);
  std::vector<std::string> outputs;
  // Outputs follow the order of the inputs, whichever pool thread finishes first.
  ASSERT_TRUE(manager.DoTranslate({"Guten Morgen. Der Hund.", "Katze."}, &pool, 4, &outputs));
  EXPECT_THAT(outputs, ::testing::ElementsAre("Good morning. The the dog.", "Cat."));
  EXPECT_FALSE(manager.DoTranslate({"\xff"}, &pool, 4, &outputs));
}

// Where a corruption is made: a file of the sample package and a segment of
// it, by type (0 for the file header).
using Mutation = std::function<void(SamplePackage*)>;

// Patches the u32 at `offset` of the first segment of `type` in `file`, then
// fixes that segment's and the file's checksums.
Mutation PatchSegment(std::string SamplePackage::*file, uint32_t type, size_t offset,
                      std::function<uint32_t(uint32_t)> change) {
  // The captures are copies, since the mutation runs later, when the case loop hands it a package.
  // A failed ASSERT here leaves only the lambda; the loop then goes on to load a package without
  // the damage.
  return [=](SamplePackage* p) {
    std::string& bytes = p->*file;
    const size_t at = FindSegment(bytes, type);
    ASSERT_NE(at, 0u) << "no segment of type " << type;
    // Offsets count from the start of the segment. The cases below use 0 for type and version, 4
    // for the dependency types and 8 for the length; later fields depend on the segment type.
    Put32(&bytes, at + offset, change(Get32(bytes, at + offset)));
    // Without new checksums the load would stop at the checksum test and never reach the check a
    // case is meant to hit.
    FixSegmentAndFile(&bytes, at);
  };
}

// Patches the u32 at `offset` of a segment's data (its data offset is read
// from the header).
Mutation PatchData(std::string SamplePackage::*file, uint32_t type, size_t offset,
                   std::function<uint32_t(uint32_t)> change) {
  return [=](SamplePackage* p) {
    std::string& bytes = p->*file;
    const size_t at = FindSegment(bytes, type);
    ASSERT_NE(at, 0u);
    // The word at 36 is relative to the segment's start. With a data offset of 64 and an offset
    // argument of 4, the patched word lies 68 bytes into the segment.
    const size_t data = at + Get32(bytes, at + 36) + offset;
    Put32(&bytes, data, change(Get32(bytes, data)));
    FixSegmentAndFile(&bytes, at);
  };
}

// Patches the side table entry `entry` (-1: the count) of a segment.
Mutation PatchSideTable(std::string SamplePackage::*file, uint32_t type, int entry, size_t field,
                        std::function<uint32_t(uint32_t)> change) {
  return [=](SamplePackage* p) {
    std::string& bytes = p->*file;
    const size_t at = FindSegment(bytes, type);
    ASSERT_NE(at, 0u);
    const size_t table = at + Get32(bytes, at + 32);
    // The table starts with 8 bytes that begin with the count, then come entries of four u32 each.
    // Entry 3, field 1 lies at 8 + 48 + 4 = 60 from the table's start.
    const size_t where = entry < 0 ? table : table + 8 + 16 * entry + 4 * field;
    Put32(&bytes, where, change(Get32(bytes, where)));
    FixSegmentAndFile(&bytes, at);
  };
}

// Writes one byte of a file, by default with a new file checksum. Passing fix as false leaves the
// old checksum, which is the damage itself in the file checksum case. An offset from 8 to 11 would
// change the length that the new checksum is taken over.
Mutation PatchFileByte(std::string SamplePackage::*file, size_t offset, char value,
                       bool fix = true) {
  return [=](SamplePackage* p) {
    std::string& bytes = p->*file;
    bytes[offset] = value;
    if (fix) FixChecksum(&bytes, 0, Get32(bytes, 8));
  };
}

std::function<uint32_t(uint32_t)> Set(uint32_t v) {
  return [v](uint32_t) { return v; };
}
// Adds modulo 2^32, so Add(-1u) takes one away: 7 becomes 6.
std::function<uint32_t(uint32_t)> Add(uint32_t d) {
  return [d](uint32_t old) { return old + d; };
}

// Builds a de-en file that holds just the given segments, in the order of the list. An empty list
// still gives a file that passes its checks, which the no-words case relies on.
std::string SegmentFile(std::initializer_list<std::function<void(tools::MergedDictWriter&)>> adds) {
  tools::MergedDictWriter w("de", "en");
  for (const auto& add : adds) add(w);
  return w.Build().value();
}

// Each case damages one thing and keeps the rest consistent, so that the named check is the one
// that fails. File numbers in the lines are 0 for both, 1 for from and 2 for update. Segment
// numbers run on across the files: the first in the both-file is 0 and the first in the update
// file is 17.
TEST_F(PackageLoadTest, DamagedPackagesFailWithTwo) {
  struct Case {
    const char* what;
    Mutation mutate;
    const char* line;  // an error line the load must log
  };
  const auto both = &SamplePackage::both;
  const auto from = &SamplePackage::from_de;
  const auto update = &SamplePackage::update;
  const std::vector<Case> cases = {
      // File headers and the files against each other.
      {"bad signature", PatchFileByte(both, 0, 0), "File not OK: 0"},
      {"major file version 0", PatchFileByte(both, 6, 0), "File not OK: 0"},
      {"file checksum", PatchFileByte(both, 100, 'x', false), "File not OK: 0"},
      {"unterminated language A", PatchFileByte(both, 31, 'x'), "File not OK: 0"},
      {"languages out of order",
       [](SamplePackage* p) {
         p->both.replace(16, 2, "fr");
         FixChecksum(&p->both, 0, Get32(p->both, 8));
       },
       "File not OK: 0"},
      {"truncated file", [](SamplePackage* p) { p->from_de.resize(p->from_de.size() - 8); },
       "File not OK: 1"},
      {"length not a multiple of 4",
       [](SamplePackage* p) {
         // Taking 2 off the length breaks the multiple of 4. The checksum then runs over the
         // length rounded down to whole words: a file of 104 bytes claims 102 and is summed over
         // 100.
         Put32(&p->update, 8, Get32(p->update, 8) - 2);
         FixChecksum(&p->update, 0, Get32(p->update, 8) & ~3u);
       },
       "File not OK: 2"},
      {"a file of another pair",
       [](SamplePackage* p) {
         // This changes language B, so de and fr are still in order and the header is well formed;
         // only the comparison with the other files can fail.
         p->update.replace(32, 2, "fr");
         FixChecksum(&p->update, 0, Get32(p->update, 8));
       },
       "File not OK: 2"},
      {"a file of another major version", PatchFileByte(update, 6, 2), "File not OK: 2"},
      {"file too short for a header", [](SamplePackage* p) { p->update.resize(40); },
       " File length too short: 40"},
      // Segment chains.
      {"bytes after the End segment",
       [](SamplePackage* p) {
         // The header's length and checksum are redone to cover the new bytes, so the file header
         // passes and the walk along the segments has to find them.
         p->update.append(16, '\0');
         Put32(&p->update, 8, static_cast<uint32_t>(p->update.size()));
         FixChecksum(&p->update, 0, p->update.size());
       },
       "File check failed."},
      {"no End segment", PatchSegment(update, 2, 0, Set(0x00010000)), "File check failed."},
      {"segment length 0", PatchSegment(update, 28, 8, Set(0)), "File check failed."},
      {"segment longer than its file", PatchSegment(update, 28, 8, Add(64)),
       "File check failed."},
      // Segment headers.
      {"unknown segment type", PatchSegment(both, 11, 0, Set(0x01010030)), "Segment not OK: 9"},
      {"major segment version 0", PatchSegment(both, 11, 0, Set(0x0100000B)),
       "Segment not OK: 9"},
      {"dependency type above 47", PatchSegment(both, 11, 4, Set(0x00300000)),
       "Segment not OK: 9"},
      {"segment checksum",
       [](SamplePackage* p) {
         // Only the file checksum is redone after the flipped bit, so the segment's own checksum
         // is left stale and is what fails.
         p->both[FindSegment(p->both, 11) + 60] ^= 1;
         FixChecksum(&p->both, 0, Get32(p->both, 8));
       },
       "Segment not OK: 9"},
      {"End segment of 20 bytes",
       [](SamplePackage* p) {
         // The End segment grows from 16 to 20 bytes. Growing the file by the same 4 bytes keeps
         // the chain ending exactly at the file's end, so only the End segment's own size is
         // wrong.
         const size_t end = FindSegment(p->update, 2);
         p->update.append(4, '\0');
         Put32(&p->update, end + 8, 20);
         Put32(&p->update, 8, static_cast<uint32_t>(p->update.size()));
         FixSegmentAndFile(&p->update, end);
       },
       "Segment not OK: 18"},
      {"Encoding segment with a dependency", PatchSegment(both, 3, 4, Set(4)),
       "Segment not OK: 0"},
      {"Encoding segment too short for its tables",
       [](SamplePackage* p) {
         // AddRawSegment puts a 16-byte header before the given bytes, hence the subtraction: the
         // segment comes to 2352 bytes in all.
         p->both = SegmentFile({[](tools::MergedDictWriter& w) {
           w.AddRawSegment(3, 256, std::string(2352 - 16, '\0'));
         }});
       },
       "Segment not OK: 0"},
      {"long-header segment of 16 bytes",
       [](SamplePackage* p) {
         p->update = SegmentFile({[](tools::MergedDictWriter& w) { w.AddRawSegment(0, 256, ""); }});
       },
       "Segment not OK: 17"},
      {"phrase segment without its cost map",
       [](SamplePackage* p) {
         p->update = SegmentFile(
             {[](tools::MergedDictWriter& w) { w.AddRawSegment(13, 256, std::string(32, '\0')); }});
       },
       "Segment not OK: 17"},
      // Inside segments.
      {"side table past the segment", PatchSegment(both, 4, 32, Add(0x1000)),
       "Segment not OK: 1"},
      {"side table with too many runs", PatchSideTable(both, 4, -1, 0, Set(0x1000000)),
       "Segment not OK: 1"},
      {"word run of the wrong width", PatchSideTable(both, 4, 0, 2, Set(16)),
       "Segment not OK: 1"},
      {"run past the data", PatchSideTable(both, 4, 3, 1, Add(8 * 4096)), "Segment not OK: 1"},
      {"sentinel below the last number", PatchSideTable(both, 6, 6, 0, Add(-1u)),
       "Segment not OK: 2"},
      {"data offset past the segment", PatchSegment(both, 5, 36, Add(0x1000)),
       "Segment not OK: 3"},
      {"bit count beyond the phrase data", PatchData(both, 13, 0, Add(64)), "Segment not OK: 5"},
      {"phrase run of five options", PatchSideTable(both, 13, 0, 3, Set(0x500)),
       "Segment not OK: 5"},
      {"n-gram entry past its run", PatchData(both, 15, 4, Add(0xF)), "Segment not OK: 6"},
      {"transliteration lookup past the segment", PatchSegment(both, 25, 40, Add(0x1000)),
       "Segment not OK: 7"},
      {"encoding with more than 256 keys", PatchSegment(both, 3, 20, Set(300)),
       "Segment not OK: 0"},
      {"packed values wider than 32 bits",
       PatchSegment(from, 16, 40, Set((31u << 5) | (31u << 10))), "Segment not OK: 11"},
      {"translations fewer than the range", PatchData(from, 16, 0, Set(32)),
       "Segment not OK: 11"},
      {"payload size past the segment", PatchSegment(from, 34, 32, Add(0x1000)),
       "Segment not OK: 12"},
      // Segments against the ones they depend on.
      {"missing dependency", PatchSegment(from, 16, 16, Add(1)),
       "FindPriorSegment[11] src not OK."},
      {"numbers that do not continue", PatchSegment(both, 13, 24, Add(1)),
       "CheckNumGap[5,4] targ not OK."},
      {"dependency on a later segment",
       [](SamplePackage* p) {
         // Segment 4, of type 9, is made to depend on segment 5, of type 13. Type and number both
         // match a segment that exists, so the case fails on the order alone: a dependency has to
         // come earlier in the chain.
         const size_t words = FindSegment(p->both, 9);
         const size_t phrases = FindSegment(p->both, 13);
         Put32(&p->both, words + 4, 13u << 16);
         Put32(&p->both, words + 20, Get32(p->both, phrases + 12));
         FixSegmentAndFile(&p->both, words);
       },
       "FindPriorSegment[4] targ not OK."},
      // A package that checks but holds no dictionary.
      {"no words",
       [](SamplePackage* p) {
         // The encoding is kept, so files and segments pass and the load gets as far as looking
         // for source words.
         p->both = SegmentFile({[](tools::MergedDictWriter& w) { w.AddEncoding({}); }});
         p->from_de = SegmentFile({});
         p->update = SegmentFile({});
       },
       "FAIL LoadedDict no source words found."},
  };
  for (const Case& c : cases) {
    // A fresh copy for every case, so no damage carries over into the next.
    SamplePackage package = sample_;
    c.mutate(&package);
    Install(package);
    // Made anew for each case; lines kept from an earlier one could satisfy the checks below.
    tools::LogCapture log;
    MergedDictionary dict(Spec());
    EXPECT_EQ(dict.Load(), 2) << c.what;
    EXPECT_FALSE(dict.IsFullyLoaded()) << c.what;
    // Contains compares whole lines here, so the expected text must be exact, down to the leading
    // space in " File length too short: 40".
    EXPECT_THAT(log.Texts(google::GLOG_ERROR), Contains(c.line)) << c.what;
    EXPECT_THAT(log.Texts(google::GLOG_ERROR), Contains("Failed to cross-check loaded dict."))
        << c.what;
  }
}

class ExtractZipTest : public ::testing::Test {
 protected:

  // The path is the same each time, so a new archive replaces the last one; extract before calling
  // this again.
  std::string Zip(const tools::ZipWriter& w) {
    const std::string path = (dir_.path() / "package.zip").string();
    EXPECT_TRUE(w.WriteTo(path).ok());
    return path;
  }
  tools::TempDir dir_{"extract_zip"};
  fakes::ScopedPhraseBasedBackend backend_{std::make_shared<fakes::FakePhraseBasedBackend>()};
};

TEST_F(ExtractZipTest, FindsTheDictionaryOfTheArchive) {
  const SamplePackage package = tools::BuildSamplePackage();
  tools::ZipWriter w;
  w.AddDirectory("dict.de_en_25/")
      .AddFile("dict.de_en_25/readme.txt", "r")
      .AddFile("dict.de_en_25/merged_dict_de_en_25_both.bin", package.both)
      .AddFile("dict.de_en_25/merged_dict_de_en_25_from_de.bin", package.from_de)
      .AddFile("dict.de_en_25/merged_dict_de_en_25_update.bin", package.update);
  const std::string zip = Zip(w);
  const std::string out = (dir_.path() / "out").string();
  // The marker file makes the target directory exist before extraction. The Failures test gets
  // code 10 for a target that does not.
  tools::WriteFile(dir_.path() / "out/.keep", "");
  ExtractedDictionaryInfo info;
  ASSERT_EQ(ExtractDictionaryZipFile(out, zip, &info), 0);
  EXPECT_EQ(info.lang1, "de");
  EXPECT_EQ(info.lang2, "en");
  EXPECT_EQ(info.version, "25");
  EXPECT_EQ(info.dictionary_dir, out + "/dict.de_en_25");

  // The extracted package loads.
  DictSpec spec;
  spec.set_source_language("de");
  spec.set_target_language("en");
  spec.set_version(info.version);
  spec.set_dictionary_dir(info.dictionary_dir);
  EXPECT_EQ(MergedDictionary(spec).Load(), 0);
}

TEST_F(ExtractZipTest, Failures) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    int code;
    const char* line;
  };
  // The first three archives unpack, but no entry passes as a dictionary: folder and file must
  // agree on the version, the dots must be real dots, and a language code may hold no space. The
  // last fails earlier, while unzipping, because its name leads out of the target.
  const Case cases[] = {
      {"another version inside the folder",
       {{"dict.de_en_25/merged_dict_de_en_24_both.bin", "x"}}, 2, "Missing a dictionary file"},
      {"a dot that is not a dot", {{"dictXde_en_25/merged_dict_de_en_25_bothXbin", "x"}}, 2,
       "Missing a dictionary file"},
      {"a code that is no code", {{"dict.d e_en_25/merged_dict_d e_en_25_both.bin", "x"}}, 2,
       "Missing a dictionary file"},
      {"an entry climbing out", {{"../dict.de_en_25/merged_dict_de_en_25_both.bin", "x"}}, 2,
       "Failed to unzip dictionary"},
  };
  int n = 0;
  for (const Case& c : cases) {
    tools::ZipWriter w;
    for (const auto& [name, data] : c.entries) w.AddRawEntry(name, data);
    const std::string zip = Zip(w);
    // A new directory for each case, so files unpacked by one cannot be found by the next.
    const std::string out = (dir_.path() / ("out" + std::to_string(n++))).string();
    tools::WriteFile(out + "/.keep", "");
    tools::LogCapture log;
    ExtractedDictionaryInfo info;
    EXPECT_EQ(ExtractDictionaryZipFile(out, zip, &info), c.code) << c.what;
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.line)) << c.what;
    EXPECT_TRUE(info.dictionary_dir.empty()) << c.what;
  }
  const std::string zip = Zip(tools::ZipWriter().AddFile("a", "b"));
  // Here the archive exists and the target is missing, which gives 10; next the target exists and
  // the archive is missing, which gives 1. Both calls pass a null info.
  EXPECT_EQ(ExtractDictionaryZipFile((dir_.path() / "none").string(), zip, nullptr), 10);
  EXPECT_EQ(ExtractDictionaryZipFile(dir_.path().string(), (dir_.path() / "none.zip").string(),
                                     nullptr),
            1);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
