/*
 * Checks the compiled-in tables at three levels: the raw entries with their digests, the messages
 * parsed from them, and what the built-in file store serves. Both tests turn a table into a list
 * of entries, parse the bytes, and compare counts, order and chosen rows with fixed values. Those
 * values mirror the generated data, so regenerating it with other entries means updating them
 * here.
 */
#include "nlp/plimm/translit/api/builtin_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "nlp/plimm/translit/api/config.pb.h"
#include "nlp/plimm/translit/api/locale_tag.pb.h"
#include "util/memfile/memfile.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;

std::vector<const memfile::FileToc*> Entries(const memfile::FileToc* toc) {
  std::vector<const memfile::FileToc*> entries;
  // A null name ends the table. The list holds pointers into the table itself, not copies, so the
  // tests can compare data addresses as well as contents.
  for (; toc->name != nullptr; ++toc) entries.push_back(toc);
  return entries;
}

// The size is passed explicitly because a serialized message may contain zero bytes, at which a C
// string would be cut short.
std::string Bytes(const memfile::FileToc& entry) { return std::string(entry.data, entry.size); }

// Every entry's digest describes its bytes.
void ExpectDigestsMatch(const memfile::FileToc* toc) {
  for (const memfile::FileToc* entry : Entries(toc)) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed ASSERT leaves only this helper, at the first bad entry; the calling test goes on
    // with its own checks.
    ASSERT_EQ(EVP_Digest(entry->data, entry->size, digest, &length, EVP_md5(), nullptr), 1);
    ASSERT_EQ(length, 16u);
    // Both digests are compared as 16-byte strings, since they are raw bytes with no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 16),
              std::string(reinterpret_cast<const char*>(entry->md5digest), 16))
        << entry->name;
  }
}

TEST(BuiltinFilesTest, ConfigurationFiles) {
  const std::vector<const memfile::FileToc*> entries = Entries(ConfigFileToc());
  // Fatal on a mismatch, because the loop and the parsing below index entries 0 to 2 directly.
  ASSERT_EQ(entries.size(), 3u);
  ExpectDigestsMatch(ConfigFileToc());
  const struct {
    const char* name;
    int entries;
    const char* default_store;
  } expected[] = {
      {"nlp/plimm/translit/api/config/default.binarypb", 88, ""},
      {"nlp/plimm/translit/api/config/translate_ondevice.binarypb", 4, "compact"},
      {"nlp/plimm/translit/api/config/translate_server.binarypb", 15, "compact"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(entries[i]->name, expected[i].name);
    Config config;
    ASSERT_TRUE(config.ParseFromString(Bytes(*entries[i])));
    EXPECT_EQ(config.entries_size(), expected[i].entries);
    EXPECT_EQ(config.default_store(), expected[i].default_store);
    // The generator wrote what the message classes write, fields in order
    // and defaults left out.
    EXPECT_EQ(config.SerializeAsString(), Bytes(*entries[i]));
    // Sorted by source tag, then target tag.
    for (int e = 1; e < config.entries_size(); ++e) {
      // Pairs compare by source tag first and by target tag on a tie, so sd with an empty target
      // comes before sd with deva. The comparison is strict: a repeated pair of tags fails too.
      const Entry& a = config.entries(e - 1);
      const Entry& b = config.entries(e);
      EXPECT_TRUE(std::make_pair(a.src_tag(), a.tgt_tag()) < std::make_pair(b.src_tag(), b.tgt_tag()))
          << a.src_tag() << "/" << a.tgt_tag() << " before " << b.src_tag() << "/" << b.tgt_tag();
    }
    // Readable in the built-in file store, without any registration call.
    absl::StatusOr<absl::string_view> stored =
        memfile::GetContents(std::string("/memfile/") + expected[i].name);
    ASSERT_TRUE(stored.ok()) << stored.status();
    // Compares addresses, not contents: the store must serve the compiled-in bytes themselves
    // rather than a copy.
    EXPECT_EQ(stored->data(), entries[i]->data);
  }

  Config base;
  ASSERT_TRUE(base.ParseFromString(Bytes(*entries[0])));
  // Flattens an entry to source|target|method|store, so an empty field shows as nothing between
  // two bars, as in "ar||METHOD_UNSPECIFIED|".
  auto row = [](const Entry& e) {
    return e.src_tag() + "|" + e.tgt_tag() + "|" + MethodType_Name(e.method()) + "|" + e.store();
  };
  EXPECT_EQ(row(base.entries(0)), "ar||METHOD_UNSPECIFIED|");
  EXPECT_EQ(row(base.entries(1)), "ar_latn||METHOD_UNSPECIFIED|");
  // Index 87 is the last of the 88 entries counted above.
  EXPECT_EQ(row(base.entries(87)), "zh_TW||METHOD_DELEGATE|");
  std::vector<std::string> rows;
  for (const Entry& e : base.entries()) {
    // Keeps only the rows that stand out: source tags starting with "sd" (rfind at position 0 is a
    // prefix test), entries with the compact store, and entries with a nonzero method. A plain row
    // such as ar, with method 0 and no store, is left out of the list.
    if (e.src_tag().rfind("sd", 0) == 0 || e.store() == "compact" || e.method() != 0) {
      rows.push_back(row(e));
    }
  }
  EXPECT_THAT(rows,
              ElementsAre("bn|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "gu|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "hi|und_x_xsampa|METHOD_UNSPECIFIED|compact", "ja||METHOD_DELEGATE|",
                          "km||METHOD_DELEGATE|", "kn|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "ko||METHOD_HMM|compact", "lo||METHOD_DELEGATE|",
                          "ml|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "mr|und_x_xsampa|METHOD_UNSPECIFIED|compact", "my||METHOD_DELEGATE|",
                          "or|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "pa|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "ru_latn||METHOD_UNSPECIFIED|compact", "sd||METHOD_UNSPECIFIED|",
                          "sd|deva|METHOD_UNSPECIFIED|", "sd_deva||METHOD_UNSPECIFIED|",
                          "sd_deva|latn|METHOD_UNSPECIFIED|", "sd_latn||METHOD_UNSPECIFIED|",
                          "sd_latn|deva|METHOD_UNSPECIFIED|",
                          "si|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "ta|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "te|und_x_xsampa|METHOD_UNSPECIFIED|compact",
                          "und_x_xsampa||METHOD_UNSPECIFIED|compact",
                          "ur|und_x_xsampa|METHOD_UNSPECIFIED|compact", "yi||METHOD_DELEGATE|",
                          "zh||METHOD_HMM|compact", "zh_TW||METHOD_DELEGATE|"));

  Config ondevice;
  ASSERT_TRUE(ondevice.ParseFromString(Bytes(*entries[1])));
  rows.clear();
  // No filter here: the four rows are the whole file, in its stored order.
  for (const Entry& e : ondevice.entries()) rows.push_back(row(e));
  EXPECT_THAT(rows, ElementsAre("ja||METHOD_IKURO|", "ne||METHOD_ICU|", "si||METHOD_ICU|",
                                "yue||METHOD_ICU|"));
}

TEST(BuiltinFilesTest, LocaleTags) {
  const std::vector<const memfile::FileToc*> entries = Entries(LocaleTagsFileToc());
  ASSERT_EQ(entries.size(), 1u);
  ExpectDigestsMatch(LocaleTagsFileToc());
  EXPECT_STREQ(entries[0]->name, "locale_tags_binary_proto.binarypb");
  LocaleTags tags;
  ASSERT_TRUE(tags.ParseFromString(Bytes(*entries[0])));
  // Fatal on a mismatch, as the fixed indices below reach up to 83, the last of the 84 tags.
  ASSERT_EQ(tags.tags_size(), 84);
  EXPECT_EQ(tags.SerializeAsString(), Bytes(*entries[0]));
  for (int i = 0; i < tags.tags_size(); ++i) {
    const LocaleTag& tag = tags.tags(i);
    // Tests that the fields are present, not merely that they read as some value.
    EXPECT_TRUE(tag.has_code() && tag.has_name() && tag.has_script()) << i;
    EXPECT_EQ(tag.script().size(), 4u) << tag.code();
    if (i > 0) {
      // Strictly rising codes also rule out duplicates.
      EXPECT_LT(tags.tags(i - 1).code(), tag.code());
    }
  }
  auto text = [](const LocaleTag& t) { return t.code() + "|" + t.name() + "|" + t.script(); };
  EXPECT_EQ(text(tags.tags(0)), "ab|Abkhaz|Cyrl");
  EXPECT_EQ(text(tags.tags(40)), "kv|Komi (Komi-Zyrian)|Cyrl");
  EXPECT_EQ(text(tags.tags(44)), "mhr|Meadow (or Eastern) Mari|Cyrl");
  EXPECT_EQ(text(tags.tags(82)), "zh|Simplified Chinese|Hans");
  EXPECT_EQ(text(tags.tags(83)), "zh_TW|Chinese (Taiwan)|Hant");
  // Not a file of the store.
  EXPECT_FALSE(memfile::GetContents("/memfile/locale_tags_binary_proto.binarypb").ok());
}

}  // namespace
}  // namespace api
}  // namespace translit
