/*
 * Tests Dictionary end to end, mostly on lexicon files built in memory by LexiconWriter.
 * SampleFile gives an editable form of one small lexicon, a test changes a field or two, and Open
 * serializes it into a BytesHandle and runs Dictionary::Create on it. Faults that Load must catch
 * are expected as the status of Open; faults that only a lookup meets are planted so that Open
 * still succeeds. One test goes through a file on disk to cover the overload that takes a path.
 */
#include "translating/offline/dictionary/dictionary.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/lexicon/lexicon_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"

namespace translating {
namespace offline {
namespace dictionary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// File bytes in page-like aligned storage, as a mapped file gives them.
class BytesHandle : public tolvane::device::mt::embedded::FileHandle {
 public:
  // Storage in 8-byte words gives the alignment that reading a flatbuffer in place needs, and the
  // extra word keeps data() non-null for an empty file: 0 bytes take 1 word, 64 take 9. length()
  // still reports the exact byte count, on which the truncation test depends.
  explicit BytesHandle(const std::string& bytes)
      : words_(bytes.size() / 8 + 1), size_(bytes.size()) {
    std::memcpy(words_.data(), bytes.data(), bytes.size());
  }
  const char* data() const override { return reinterpret_cast<const char*>(words_.data()); }
  size_t length() const override { return size_; }

 private:
  std::vector<uint64_t> words_;
  size_t size_;
};

// English (x) and German (y). "bench" is an English key (a translation of
// "Bank") without translations of its own into German.
tools::LexiconWriter SampleWriter() {
  tools::LexiconWriter w("en", "de");
  // The verb stands between the two nouns of "bank", so a lookup has to group entries that are not
  // adjacent.
  w.set_build_date("20240315-1200")
      .AddXToY("bank", "Bank", nlp_lex::NOUN)
      .AddXToY("bank", "einzahlen", nlp_lex::VERB)
      .AddXToY("bank", "Ufer", nlp_lex::NOUN)
      .AddXToY("hello", "Hallo", nlp_lex::INTERJECTION)
      .AddXToY("hello", "Guten Tag", nlp_lex::HUMAN_QUALITY)
      .AddXToY("cat", "Katze", nlp_lex::NOUN)
      .AddYToX("Bank", "bank", nlp_lex::NOUN)
      .AddYToX("Bank", "bench", nlp_lex::NOUN)
      .AddYToX("Katze", "cat", nlp_lex::NOUN);
  return w;
}

tools::LexiconFile SampleFile() { return SampleWriter().Build().value(); }

absl::StatusOr<std::unique_ptr<Dictionary>> Open(const std::string& bytes,
                                                 absl::string_view source = "en",
                                                 absl::string_view target = "de") {
  return Dictionary::Create(source, target, std::make_shared<const BytesHandle>(bytes));
}

absl::StatusOr<std::unique_ptr<Dictionary>> Open(const tools::LexiconFile& file,
                                                 absl::string_view source = "en",
                                                 absl::string_view target = "de") {
  return Open(tools::SerializeLexiconFile(file), source, target);
}

TEST(DictionaryTest, AnswersBothDirectionsOfOneFile) {
  const std::string bytes = SampleWriter().Write().value();
  auto en_de = Open(bytes, "en", "de");
  ASSERT_TRUE(en_de.ok()) << en_de.status();
  EXPECT_EQ((*en_de)->GetSourceLanguage(), "en");
  EXPECT_EQ((*en_de)->GetTargetLanguage(), "de");
  EXPECT_EQ((*en_de)->GetBuildDate().value(), "20240315-1200");
  // NOUN and VERB under their lower-case names, each list in file order.
  EXPECT_THAT((*en_de)->Lookup("bank").value(),
              UnorderedElementsAre(Pair("noun", ElementsAre("Bank", "Ufer")),
                                   Pair("verb", ElementsAre("einzahlen"))));
  EXPECT_THAT((*en_de)->Lookup("hello").value(),
              UnorderedElementsAre(Pair("interjection", ElementsAre("Hallo")),
                                   Pair("human_quality", ElementsAre("Guten Tag"))));

  // The other direction takes the German trie as its source.
  auto de_en = Open(bytes, "de", "en");
  ASSERT_TRUE(de_en.ok()) << de_en.status();
  EXPECT_THAT((*de_en)->Lookup("Bank").value(),
              UnorderedElementsAre(Pair("noun", ElementsAre("bank", "bench"))));
  // The German trie holds "Bank" and not "bank": the empty result shows that the English trie is
  // not searched here and that case is not folded.
  EXPECT_THAT((*de_en)->Lookup("bank").value(), IsEmpty());
}

TEST(DictionaryTest, UnknownWordsAndWordsWithoutEntriesAreEmpty) {
  auto d = Open(SampleFile());
  ASSERT_TRUE(d.ok()) << d.status();
  // "ban" and "banks" show that neither a prefix nor an extension of a key matches, and "Bank"
  // that case counts. "bench" is a key whose index entry has a count of 0, so it goes through the
  // index and still ends empty.
  for (const char* text : {"river", "", "ban", "banks", "Bank", "bench"}) {
    absl::StatusOr<Dictionary::LookupResult> result = (*d)->Lookup(text);
    ASSERT_TRUE(result.ok()) << text << ": " << result.status();
    EXPECT_THAT(*result, IsEmpty()) << text;
  }
}

TEST(DictionaryTest, ComparesNormalizedLanguageCodes) {
  struct Case {
    const char* x;
    const char* y;
    const char* source;
    const char* target;
    const char* word;  // found in the chosen direction
  };
  // Only the codes of the sample change, so "bank" stays a key of the x trie alone and "Bank" of
  // the y trie alone, and finding the word proves which half was chosen. The second row asks for
  // de to en-US of a file holding en and de-DE, which is y to x.
  const Case cases[] = {
      {"en-US", "de", "en", "de", "bank"},
      {"en", "de-DE", "de", "en-US", "Bank"},
      {"zh-TW", "en", "zh-Hant", "en", "bank"},
      {"en", "en", "en", "en", "bank"},  // all four equal: x to y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "/" << c.y << " " << c.source << ">" << c.target);
    tools::LexiconFile file = SampleFile();
    file.x_lang_code = c.x;
    file.y_lang_code = c.y;
    auto d = Open(file, c.source, c.target);
    ASSERT_TRUE(d.ok()) << d.status();
    EXPECT_THAT((*d)->Lookup(c.word).value(), Not(IsEmpty()));
  }

  auto en_fr = Open(SampleFile(), "en", "fr");
  EXPECT_EQ(en_fr.status(),
            absl::InvalidArgumentError("source or target lang codes are not valid. "
                                       "source_lang_code: en target_lang_code: fr "
                                       "x_lang_code: en y_lang_code: de"));
}

TEST(DictionaryTest, RefusesFilesThatAreNotLexiconsForTheDirection) {
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    absl::Status status;
  };
  // Wraps an edit in a function that applies it to a fresh sample, so that no case sees another's
  // damage. The inner lambda captures the edit by copy because it runs after this call has
  // returned.
  auto edited = [](std::function<void(tools::LexiconFile*)> edit) {
    return [edit] {
      tools::LexiconFile file = SampleFile();
      edit(&file);
      return tools::SerializeLexiconFile(file);
    };
  };
  const absl::Status corrupted = absl::InternalError("Dictionary flatbuffer corrupted.");
  const absl::Status missing = absl::InternalError("index or content vector missing.");
  const Case cases[] = {
      {"empty", [] { return std::string(); }, corrupted},
      {"not a flatbuffer", [] { return std::string(64, 'x'); }, corrupted},
      {"another identifier",
       [] {
         std::string bytes = tools::SerializeLexiconFile(SampleFile());
         // The identifier's four bytes follow the 4-byte root offset, so byte 4 is its first
         // character: "BD00" becomes "XD00".
         bytes[4] = 'X';
         return bytes;
       },
       corrupted},
      {"no x trie", edited([](auto* f) { f->x_trie.reset(); }),
       absl::InternalError("Empty trie(s).")},
      {"no y trie", edited([](auto* f) { f->y_trie.reset(); }),
       absl::InternalError("Empty trie(s).")},
      {"no direction", edited([](auto* f) { f->x_to_y.reset(); }),
       absl::InternalError("source to target mapping doesn't exist.")},
      {"no index", edited([](auto* f) { f->x_to_y->has_index = false; }), missing},
      {"no content", edited([](auto* f) { f->x_to_y->has_content = false; }), missing},
      {"no start", edited([](auto* f) { f->x_to_y->start.reset(); }), missing},
      {"no count", edited([](auto* f) { f->x_to_y->count.reset(); }), missing},
      {"no encodings", edited([](auto* f) { f->x_to_y->phrase_encoding.reset(); }), missing},
      {"no parts of speech", edited([](auto* f) { f->x_to_y->part_of_speech.reset(); }), missing},
      {"index lengths", edited([](auto* f) { f->x_to_y->count->pop_back(); }),
       absl::InternalError("index vector size mismatch.")},
      {"content lengths", edited([](auto* f) { f->x_to_y->part_of_speech->push_back(1); }),
       absl::InternalError("content vector size mismatch.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open(c.bytes()).status(), c.status);
  }
  // The other direction's faults do not matter to this one.
  tools::LexiconFile file = SampleFile();
  // Only the mapping goes: the German trie has to stay, because en to de takes its phrases from
  // it.
  file.y_to_x.reset();
  EXPECT_TRUE(Open(file).ok());
}

TEST(DictionaryTest, RefusesDamagedTrieImages) {
  tools::LexiconFile file = SampleFile();
  // The first word of the target trie's LOUDS bits, after the header and
  // the word count.
  (*file.y_trie)[24] ^= 0x55;
  // The buffer around the damaged image is still a valid flatbuffer, so the refusal comes from the
  // trie check. The English image is intact and is mapped first, which shows that the second one
  // is checked too.
  const absl::Status status = Open(file).status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(status.message(), HasSubstr("Corrupted trie. trie image: "));

  file = SampleFile();
  // This is the text with which marisa's own file format begins, with no trie behind it, and this
  // time it replaces the source trie.
  file.x_trie = "We love Marisa.";
  EXPECT_THAT(Open(file).status().message(), HasSubstr("Corrupted trie."));
}

TEST(DictionaryTest, TruncatedFilesAreRefusedUnlessNothingReadIsCut) {
  // The end of the file may be padding that nothing reads: a cut there still
  // reads as the whole file; every other cut is refused.
  const std::string bytes = SampleWriter().Write().value();
  const Dictionary::LookupResult whole = Open(bytes).value()->Lookup("bank").value();
  int accepted = 0;
  for (size_t n = 0; n < bytes.size(); ++n) {
    auto d = Open(bytes.substr(0, n));
    if (!d.ok()) continue;
    ++accepted;
    EXPECT_EQ((*d)->Lookup("bank").value(), whole) << n;
  }
  // Bounds the cuts that may count as padding, so that a loader accepting cut files in general
  // fails here even if its answers agree.
  EXPECT_LE(accepted, 3);
}

TEST(DictionaryTest, LookupChecksWhatItReads) {
  // Every entry is damaged alike, so that one word shows each fault.
  const tools::LexiconFile sample = SampleFile();
  struct Case {
    const char* name;
    std::function<void(tools::LexiconDirection*)> edit;
    absl::Status status;
  };
  // For ends past the content. "bank" has three entries, so a start of 4294967295 gives an end of
  // 4294967298, which in 32 bits would be 2 and pass. A count of 200 exceeds the sample's six
  // entries whatever the start.
  const absl::Status past_end =
      absl::OutOfRangeError("Looking up index greater or equal to content vector size.");
  const Case cases[] = {
      {"entry past the content",
       [](auto* d) { for (uint8_t& n : *d->count) n = n == 0 ? 0 : 200; }, past_end},
      // A start near 2^32 plus its count wraps in 32 bits to a small number.
      {"start wraps", [](auto* d) { for (uint32_t& s : *d->start) s = 0xFFFFFFFF; }, past_end},
      {"no index entry",
       [](auto* d) {
         // Both vectors are emptied, as Load would already refuse different lengths; the key's id
         // then meets an index of size 0.
         d->start->clear();
         d->count->clear();
       },
       absl::InvalidArgumentError("Source encoding: ")},
      {"code 0",
       [](auto* d) { for (uint8_t& p : *d->part_of_speech) p = 0; },
       absl::NotFoundError("Cannot convert: 0 to its Part of Speech Name")},
      {"code 24",
       [](auto* d) { for (uint8_t& p : *d->part_of_speech) p = 24; },
       absl::NotFoundError("Cannot convert: 24 to its Part of Speech Name")},
      {"negative encoding",
       [](auto* d) { for (int32_t& e : *d->phrase_encoding) e = -1; },
       absl::InternalError("Invalid target phrase encoding.")},
      {"encoding past the target trie",
       [](auto* d) { for (int32_t& e : *d->phrase_encoding) e = 1000; },
       absl::InternalError("Invalid target phrase encoding.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::LexiconFile file = sample;
    c.edit(&*file.x_to_y);
    auto d = Open(file);
    // Each edit leaves the vectors present and of matching lengths, so Load accepts the file and
    // the fault is left for Lookup to find.
    ASSERT_TRUE(d.ok()) << d.status();
    const absl::StatusOr<Dictionary::LookupResult> result = (*d)->Lookup("bank");
    EXPECT_EQ(result.status().code(), c.status.code());
    EXPECT_THAT(result.status().message(), HasSubstr(c.status.message()));
  }
}

TEST(DictionaryTest, FileWithoutBuildDateLoads) {
  tools::LexiconFile file = SampleFile();
  file.build_date.reset();
  file.reserved_string_0 = "r0";
  file.reserved_string_8 = "r8";
  auto d = Open(file);
  ASSERT_TRUE(d.ok()) << d.status();
  // An absent date reads as an empty string, not an error, and the reserved strings set above do
  // not disturb loading.
  EXPECT_EQ((*d)->GetBuildDate().value(), "");
}

TEST(DictionaryTest, OpensAFileByPath) {
  tools::TempDir dir("dictionary_test");
  const std::string path = (dir.path() / "dictionary.bin").string();
  tools::WriteFile(path, SampleWriter().Write().value());
  auto d = Dictionary::Create("en", "de", path);
  ASSERT_TRUE(d.ok()) << d.status();
  EXPECT_THAT((*d)->Lookup("cat").value(),
              UnorderedElementsAre(Pair("noun", ElementsAre("Katze"))));

  auto missing = Dictionary::Create("en", "de", (dir.path() / "none.bin").string());
  EXPECT_FALSE(missing.ok());
  // The error of opening passes through Create unchanged. Internal is what Load gives for a
  // damaged file, and a file that could not be opened must not be taken for one.
  EXPECT_NE(missing.status().code(), absl::StatusCode::kInternal);
}

TEST(DictionaryTest, WriterLaysOutEntriesByTrieIds) {
  // A word with the most translations an entry holds, and one too many.
  tools::LexiconWriter w("en", "de");
  for (int i = 0; i < 255; ++i) w.AddXToY("many", "w" + std::to_string(i), nlp_lex::NOUN);
  auto d = Open(w.Write().value());
  ASSERT_TRUE(d.ok()) << d.status();
  const std::vector<std::string> nouns = (*d)->Lookup("many").value().at("noun");
  ASSERT_EQ(nouns.size(), 255u);
  EXPECT_EQ(nouns.front(), "w0");
  // In byte order the last phrase would be "w99", so this ending shows that the order of insertion
  // is kept.
  EXPECT_EQ(nouns.back(), "w254");
  // The writer keeps its earlier entries, so this makes 256, one more than the 8-bit count of an
  // index entry can hold. Write must refuse it, as a wrapped count would read as 0.
  w.AddXToY("many", "w255", nlp_lex::NOUN);
  EXPECT_EQ(w.Write().status().code(), absl::StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace dictionary
}  // namespace offline
}  // namespace translating
