/*
 * Pins down what the service's protobuf messages and the dictionary spec helpers do: presence,
 * wire bytes, enum ranges, defaults, oneof switching, merging and map order. Messages are filled
 * through setters, and several are serialized and parsed into a fresh message, so that the checks
 * see what survived the bytes. Each test builds its own messages, so the tests share no state and
 * can run in any order.
 */
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "translating/offline/service/dict_spec.pb.h"
#include "translating/offline/service/dict_spec_util.h"
#include "translating/offline/service/translate.pb.h"

namespace translating {
namespace offline {
namespace service {
namespace {

// Presence is tracked apart from the value: an explicit false is written to the wire and can be
// told from an absent field after parsing.
TEST(TranslateRequestTest, FieldsSetToFalseArePresent) {
  TranslateRequest request;
  EXPECT_FALSE(request.has_with_transliteration());
  request.set_text("Hallo");
  request.set_with_transliteration(false);
  request.set_with_lexicon(false);
  request.set_split_sentences(true);
  EXPECT_TRUE(request.has_with_transliteration());
  EXPECT_TRUE(request.has_with_lexicon());
  EXPECT_TRUE(request.has_split_sentences());
  EXPECT_FALSE(request.has_option_flag_2());

  TranslateRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(request.SerializeAsString()));
  EXPECT_TRUE(parsed.has_with_lexicon());
  EXPECT_FALSE(parsed.with_lexicon());
  EXPECT_TRUE(parsed.split_sentences());
  EXPECT_EQ(parsed.text(), "Hallo");
}

TEST(TranslateRequestTest, WireEncodingUsesTheFieldNumbers) {
  TranslateRequest request;
  request.set_text("a");                 // field 1, length-delimited
  request.set_split_sentences(true);     // field 5, varint
  // A tag is the field number shifted left by three, plus the wire type: 1 << 3 | 2 is 0x0a and 5
  // << 3 | 0 is 0x28. The literal is split around "a" because a is a hex digit and would otherwise
  // be read as part of the \x01 escape.
  EXPECT_EQ(request.SerializeAsString(), std::string("\x0a\x01" "a" "\x28\x01", 5));

  TranslateResponse response;
  response.set_result(RESULT_ERROR_NOT_READY);                    // field 4
  response.mutable_execution_info()->set_source(SOURCE_TOSKAVEL);  // field 5 { field 1 }
  // 0x20 is field 4 as a varint with value 5. 0x2a is field 5, length-delimited, with two bytes
  // inside: 0x08 for field 1 and the value 6. Renumbering a field or either enum value breaks this
  // comparison.
  EXPECT_EQ(response.SerializeAsString(), std::string("\x20\x05\x2a\x02\x08\x06", 6));
}

TEST(TranslateResponseTest, LexiconAndRoundTrip) {
  TranslateResponse response;
  response.set_translation("hello");
  auto* item = response.mutable_lexicon()->add_items();
  item->set_label("noun");
  item->add_entries("greeting");
  item->add_entries("salutation");
  response.set_result(RESULT_SUCCESS);
  response.mutable_execution_info()->set_source(SOURCE_STT);
  response.set_source_transliteration("hallo");

  TranslateResponse parsed;
  ASSERT_TRUE(parsed.ParseFromString(response.SerializeAsString()));
  ASSERT_EQ(parsed.lexicon().items_size(), 1);
  EXPECT_EQ(parsed.lexicon().items(0).entries(1), "salutation");
  EXPECT_EQ(parsed.result(), RESULT_SUCCESS);
  EXPECT_EQ(parsed.execution_info().source(), SOURCE_STT);
  // Never set above, so it must still be absent after the round trip.
  EXPECT_FALSE(parsed.has_target_transliteration());

  TranslateResponse empty;
  EXPECT_EQ(empty.result(), RESULT_DEFAULT);
  // Reading an unset submessage yields its default instance, so the chained getters need no
  // presence check.
  EXPECT_EQ(empty.execution_info().source(), SOURCE_DEFAULT);
}

TEST(EnumTest, NamesAndValidity) {
  EXPECT_EQ(Result_Name(RESULT_ERROR_OFFLINE_FILE_NOT_FOUND), "RESULT_ERROR_OFFLINE_FILE_NOT_FOUND");
  EXPECT_EQ(Result_Name(static_cast<Result>(8)), "RESULT_ERROR_OFFLINE_FILE_NOT_FOUND");
  EXPECT_TRUE(Result_IsValid(0));
  EXPECT_TRUE(Result_IsValid(9));
  // Both sides of the range are probed: 0 and 9 are valid, 10 and -1 are not.
  EXPECT_FALSE(Result_IsValid(10));
  EXPECT_FALSE(Result_IsValid(-1));
  Result r;
  EXPECT_TRUE(Result_Parse("RESULT_ERROR_NOT_READY", &r));
  EXPECT_EQ(r, 5);
  EXPECT_FALSE(Result_Parse("RESULT_UNKNOWN", &r));

  EXPECT_TRUE(Source_IsValid(6));
  EXPECT_FALSE(Source_IsValid(7));
  EXPECT_EQ(Source_Name(SOURCE_PBMT_FALLBACK), "SOURCE_PBMT_FALLBACK");
  Source s;
  EXPECT_TRUE(Source_Parse("SOURCE_MULTIPLE_SENTENCES", &s));
  EXPECT_EQ(s, 5);
}

TEST(DictSpecTest, VersionDefaultsToTwentyFive) {
  DictSpec spec;
  EXPECT_EQ(spec.version(), "25");
  EXPECT_FALSE(spec.has_version());
  spec.set_version("26");
  spec.set_source_language("de");
  // Clear drops presence as well as the value, so the version reads "25" again rather than "26" or
  // an empty string.
  spec.Clear();
  EXPECT_EQ(spec.version(), "25");
  EXPECT_FALSE(spec.has_source_language());
}

TEST(DictSpecTest, EquivalenceCountsOnlyTheIdentityFields) {
  DictSpec base;
  base.set_source_language("de");
  base.set_target_language("en");
  base.set_dictionary_dir("/models/de_en/dict.de_en_25");

  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(DictSpec*);
    bool equivalent;
  };
  // The base spec leaves the version unset, so setting "25" changes its presence but not the value
  // read, and the specs stay equivalent. Each row after that one changes the value of a single
  // identity field.
  const Case cases[] = {
      {"nothing", [](DictSpec*) {}, true},
      {"rule file", [](DictSpec* s) { s->set_nmt_rapid_response_file("/r/nmt"); }, true},
      {"fallback file", [](DictSpec* s) { s->set_fallback_to_pb_file("/r/pb"); }, true},
      {"stt file", [](DictSpec* s) { s->set_stt_rapid_response_file("/r/stt"); }, true},
      {"checksum", [](DictSpec* s) { (*s->mutable_file_checksums())["a"] = "00"; }, true},
      {"translit dir", [](DictSpec* s) { s->set_source_translit_dir("/t"); }, true},
      {"packages",
       [](DictSpec* s) { s->mutable_packages()->mutable_package_1()->set_file_path("/p"); }, true},
      {"version 25 set", [](DictSpec* s) { s->set_version("25"); }, true},
      {"version 26", [](DictSpec* s) { s->set_version("26"); }, false},
      {"dictionary dir", [](DictSpec* s) { s->set_dictionary_dir("/other"); }, false},
      {"source", [](DictSpec* s) { s->set_source_language("fr"); }, false},
      {"target", [](DictSpec* s) { s->set_target_language("iw"); }, false},
      {"key 5", [](DictSpec* s) { s->set_identity_key_5("k"); }, false},
      {"key 6", [](DictSpec* s) { s->set_identity_key_6("k"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row keeps one row's change from leaking into the next.
    DictSpec other = base;
    c.change(&other);
    EXPECT_EQ(DictSpecEquivalent(base, other), c.equivalent);
    // Checked in both directions, since equivalence must not depend on argument order.
    EXPECT_EQ(DictSpecEquivalent(other, base), c.equivalent);
  }
}

TEST(DictSpecTest, CjkSourcesAndPackageIds) {
  // The match is exact: other regional variants, upper case and the empty string all count as not
  // CJK.
  const std::pair<const char*, bool> sources[] = {
      {"ja", true},     {"ko", true},     {"zh", true},     {"zh-Hans", true}, {"zh-Hant", true},
      {"zh-TW", false}, {"ja-JP", false}, {"en", false},    {"", false},       {"ZH", false},
  };
  for (const auto& [source, cjk] : sources) {
    DictSpec spec;
    spec.set_source_language(source);
    EXPECT_EQ(IsFromCJK(spec), cjk) << source;
  }

  EXPECT_EQ(GetPackageId("en", "de"), "de_en");
  EXPECT_EQ(GetPackageId("fr", "en"), "en_fr");
  EXPECT_EQ(GetPackageId("en", "iw"), "en_iw");
  DictSpec spec;
  spec.set_source_language("zh");
  spec.set_target_language("en");
  // The id does not tell direction: zh to en gives the same "en_zh" as en to zh would.
  EXPECT_EQ(GetPackageId(spec), "en_zh");
}

TEST(DictSpecTest, PackageInfoHoldsOneAlternative) {
  DictSpec::PackageInfo info;
  info.set_file_path("/models/de_en");
  EXPECT_EQ(info.file_info_case(), DictSpec::PackageInfo::kFilePath);
  (*info.mutable_vaultra_file_uri_map()->mutable_file_uris())["dict.bin"] = "uri://dict";
  // Touching the map alternative switches the oneof and discards the path, which then reads as
  // empty.
  EXPECT_EQ(info.file_info_case(), DictSpec::PackageInfo::kVaultraFileUriMap);
  EXPECT_FALSE(info.has_file_path());
  EXPECT_EQ(info.file_path(), "");

  auto* map = new VaultraFileURIMap();
  (*map->mutable_file_uris())["lm.bin"] = "uri://lm";
  // The message takes ownership of `map`, so the test must not delete it.
  info.set_allocated_vaultra_file_uri_map(map);
  EXPECT_EQ(info.vaultra_file_uri_map().file_uris().at("lm.bin"), "uri://lm");
  info.clear_file_info();
  EXPECT_EQ(info.file_info_case(), DictSpec::PackageInfo::FILE_INFO_NOT_SET);
}

TEST(DictSpecTest, MergeAndSerializeDeterministically) {
  DictSpec a;
  a.set_source_language("de");
  (*a.mutable_file_checksums())["b"] = "2";
  (*a.mutable_file_checksums())["a"] = "1";
  DictSpec b;
  b.set_target_language("en");
  (*b.mutable_file_checksums())["a"] = "9";
  b.mutable_packages()->mutable_package_5()->set_file_path("/lexicon");
  // Fields set in `b` overwrite those in `a`, and unset ones leave `a` as it was. Map entries
  // merge by key: "a" goes from "1" to "9" and "b" stays, which leaves two entries.
  a.MergeFrom(b);
  EXPECT_EQ(a.source_language(), "de");
  EXPECT_EQ(a.target_language(), "en");
  EXPECT_EQ(a.file_checksums().at("a"), "9");
  EXPECT_EQ(a.file_checksums().size(), 2u);
  EXPECT_TRUE(a.packages().has_package_5());

  std::string bytes;
  {
    // Both streams live only in this block. The coded stream is destroyed first and hands back its
    // unused buffer space, so `bytes` has its final length only once the block has ended.
    google::protobuf::io::StringOutputStream out(&bytes);
    google::protobuf::io::CodedOutputStream coded(&out);
    // Without this the order of map entries is unspecified, and the key order check below could
    // fail.
    coded.SetSerializationDeterministic(true);
    a.SerializeToCodedStream(&coded);
  }
  DictSpec parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(parsed.file_checksums().at("b"), "2");
  EXPECT_EQ(parsed.packages().package_5().file_path(), "/lexicon");
  EXPECT_TRUE(DictSpecEquivalent(parsed, a));
  // Entries are written in key order: "a" comes before "b".
  EXPECT_LT(bytes.find(std::string("\x0a\x01" "a", 3)), bytes.find(std::string("\x0a\x01" "b", 3)));

  DictSpec broken;
  // The length byte promises five bytes but only two follow.
  EXPECT_FALSE(broken.ParseFromString(std::string("\x0a\x05" "ab", 4)));  // truncated
}

}  // namespace
}  // namespace service
}  // namespace offline
}  // namespace translating
