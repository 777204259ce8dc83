/*
 * Exercises the reader from Load to the two queries, first on the built-in services and then on
 * service files the tests mount themselves. Resolve folds both answers into one string, so a case
 * is a single comparison. The configuration cache and the file store last for the whole process
 * and are shared by the tests, so a test that mounts a file needs a service name of its own: once
 * merged, a service is served from the cache and its file is not read again.
 */
#include "nlp/plimm/translit/api/config_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/testing/log_capture.h"
#include "util/memfile/memfile.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;

// What a reader of `service` resolves for (language, src, tgt): the method's
// name or the error message, and the store.
std::string Resolve(const ConfigReader& reader, const char* language, const char* src,
                    const char* tgt) {
  absl::StatusOr<MethodType> method = reader.GetMethodType(language, src, tgt);
  absl::StatusOr<std::string> store = reader.GetModelStore(language, src, tgt);
  // The store is expected to resolve even when the method is an error, which is why the error
  // cases also end in a store name.
  EXPECT_TRUE(store.ok());
  std::string text = method.ok() ? MethodType_Name(*method) : std::string(method.status().message());
  // MethodType_Name gives an empty string for a value outside the enum; the number is shown
  // instead, so a stored 9 resolves to "9 full".
  if (method.ok() && text.empty()) text = std::to_string(static_cast<int>(*method));
  return text + " " + store.value_or("?");
}

TEST(ConfigReaderTest, BuiltInServices) {
  // The cases cover each step of the lookup: an entry's own store, the service's default store,
  // the final fallback "full", and for the method a configured entry, the romanization rule and
  // the error. For example, hi under translate_ondevice has a base entry without a store, so it
  // gives METHOD_FST and the service's compact; under the base alone the same entry gives full.
  const struct {
    const char* service;
    const char* language;
    const char* src;
    const char* tgt;
    const char* expected;
  } cases[] = {
      {"translate_ondevice", "hi", "", "", "METHOD_FST compact"},  // service's default store
      {"translate_ondevice", "th", "", "", "METHOD_FST compact"},
      {"translate_ondevice", "ko", "", "", "METHOD_HMM compact"},  // the entry's store
      {"translate_ondevice", "zh", "", "", "METHOD_HMM compact"},
      {"translate_ondevice", "ja", "", "", "METHOD_IKURO compact"},
      {"translate_ondevice", "ne", "", "", "METHOD_ICU compact"},
      {"translate_ondevice", "si", "", "", "METHOD_ICU compact"},
      {"translate_ondevice", "yue", "", "", "METHOD_ICU compact"},
      {"translate_ondevice", "km", "", "", "METHOD_DELEGATE compact"},
      {"translate_ondevice", "zh_TW", "", "", "METHOD_DELEGATE compact"},
      {"translate_ondevice", "ru", "", "", "METHOD_ICU compact"},  // not configured: romanization
      {"translate_ondevice", "xx", "", "", "METHOD_ICU compact"},
      {"translate_ondevice", "en", "", "", "Translit tag 'en' is not configured. compact"},
      {"translate_ondevice", "hi", "", "und_x_xsampa", "METHOD_FST compact"},
      {"translate_ondevice", "hi", "Latn", "", "METHOD_FST compact"},  // hi_latn
      {"translate_ondevice", "ar", "Latn", "", "METHOD_FST compact"},  // ar_latn
      {"translate_ondevice", "sd", "", "deva", "METHOD_FST compact"},
      {"translate_ondevice", "sd_deva", "", "latn", "METHOD_FST compact"},
      {"translate_ondevice", "ru", "Latn", "", "METHOD_FST compact"},
      {"translate_ondevice", "hi", "", "Cyrl",
       "Translit tag 'hi/cyrl' is not configured. compact"},
      {"translate_server", "th", "", "", "METHOD_ICU compact"},
      {"translate_server", "ja", "", "", "METHOD_DELEGATE compact"},
      {"translate_server", "ar", "", "", "METHOD_DELEGATE compact"},
      {"translate_server", "ko", "", "", "METHOD_ICU compact"},
      // The base alone: its default store is empty.
      {"", "ja", "", "", "METHOD_DELEGATE full"},
      {"", "hi", "", "", "METHOD_FST full"},
      {"", "hi", "", "und_x_xsampa", "METHOD_FST compact"},
      {"", "ru", "Latn", "", "METHOD_FST compact"},
      {"default", "ja", "", "", "METHOD_DELEGATE full"},
      {"default", "ko", "", "", "METHOD_HMM compact"},
      // A service without a file: the base alone.
      {"foo", "ja", "", "", "METHOD_DELEGATE full"},
      {"foo", "ne", "", "", "METHOD_FST full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service) + ": " + c.language + " " + c.src + " " + c.tgt);
    // Each case has a fresh reader, but the cached base is shared. The base cases after
    // translate_ondevice still expect full, which would fail if merging a service altered the base
    // instead of a copy.
    ConfigReader reader;
    ASSERT_TRUE(reader.Load(c.service).ok());
    EXPECT_EQ(Resolve(reader, c.language, c.src, c.tgt), c.expected);
  }
}

TEST(ConfigReaderTest, LoadReportsWhatItRead) {
  // The number is the count of entries in the file itself, not of tags after merging, so the base
  // line is the same for every service.
  constexpr char kBase[] =
      "Read the config for 88 input language-scripts from: "
      "/memfile/nlp/plimm/translit/api/config/default.binarypb";
  const struct {
    const char* service;
    std::vector<std::string> lines;
  } cases[] = {
      {"translate_ondevice",
       {kBase,
        "Read the config for 4 input language-scripts from: "
        "/memfile/nlp/plimm/translit/api/config/translate_ondevice.binarypb"}},
      {"translate_server",
       {kBase,
        "Read the config for 15 input language-scripts from: "
        "/memfile/nlp/plimm/translit/api/config/translate_server.binarypb"}},
      {"", {kBase}},
      {"default", {kBase}},
      {"foo", {kBase}},  // the missing file goes unmentioned
  };
  for (const auto& c : cases) {
    tools::LogCapture log;
    ConfigReader reader;
    EXPECT_TRUE(reader.Load(c.service).ok());
    // Compares the whole list, so order matters (base first, then the service) and an extra line
    // fails as well. The result does not depend on which tests ran before, because cached
    // configurations log their files again.
    EXPECT_EQ(log.Texts(google::GLOG_INFO), c.lines) << c.service;
    EXPECT_TRUE(log.Texts(google::GLOG_WARNING).empty());
  }
}

// A service file of the test's own, mounted where the built-in ones lie.
void MountService(const std::string& name, const std::string& bytes) {
  const std::string* kept = new std::string(bytes);  // lives for the process
  // The name is allocated and kept like the bytes, as the mounted entry points at both. The array
  // itself is local to this call. The digest is left zeroed, and the entry with the null name ends
  // the table.
  const memfile::FileToc toc[] = {
      {(new std::string("nlp/plimm/translit/api/config/" + name + ".binarypb"))->c_str(),
       kept->data(), kept->size(), {}},
      {nullptr, nullptr, 0, {}},
  };
  memfile::RegisterFileToc("/", toc);
}

TEST(ConfigReaderTest, ServiceEntriesOverrideTheBaseAndKeepTheirValues) {
  Config config;
  // Takes the method as an int so that values outside the enum can be stored too.
  auto add = [&config](const char* src, const char* tgt, int method, const char* store) {
    Entry* entry = config.add_entries();
    entry->set_src_tag(src);
    entry->set_tgt_tag(tgt);
    entry->set_method(static_cast<MethodType>(method));
    entry->set_store(store);
  };
  add("hi", "", METHOD_FST, "");
  add("ru", "", METHOD_CACHE, "");  // configured now, no longer a bare romanization
  add("bm", "", 9, "");             // out of range: kept as it is
  add("hi", "und_x_xsampa", METHOD_ICU, "mine");
  add("th", "", -1, "");  // negative values are not FST either
  // Has to come before the Load below: without the file, the reader would settle for the base
  // alone.
  MountService("test_overrides", config.SerializeAsString());

  ConfigReader reader;
  ASSERT_TRUE(reader.Load("test_overrides").ok());
  // Neither this entry nor the configuration names a store, so the lookup ends at full.
  EXPECT_EQ(Resolve(reader, "hi", "", ""), "METHOD_FST full");
  EXPECT_EQ(Resolve(reader, "ru", "", ""), "METHOD_CACHE full");
  EXPECT_EQ(Resolve(reader, "bm", "", ""), "9 full");
  // The entry with a target is separate from plain hi above and brings its own method and store,
  // replacing the compact of the base entry.
  EXPECT_EQ(Resolve(reader, "hi", "", "und_x_xsampa"), "METHOD_ICU mine");
  EXPECT_EQ(Resolve(reader, "th", "", ""), "-1 full");
  EXPECT_EQ(Resolve(reader, "ko", "", ""), "METHOD_HMM compact");  // the base entry

  // A damaged service file is ignored like a missing one.
  MountService("test_damaged", "\xff\xff");
  ConfigReader damaged;
  ASSERT_TRUE(damaged.Load("test_damaged").ok());
  EXPECT_EQ(Resolve(damaged, "ja", "", ""), "METHOD_DELEGATE full");
}

TEST(ConfigReaderTest, AServiceFileRegisteredLaterIsReadByTheNextLoad) {
  // With no file mounted yet, this Load succeeds with the base alone and must not cache that
  // result under the service's name, or the later Loads would miss the file.
  ConfigReader before;
  ASSERT_TRUE(before.Load("test_late").ok());
  EXPECT_EQ(Resolve(before, "ko", "", ""), "METHOD_HMM compact");

  Config config;
  Entry* entry = config.add_entries();
  entry->set_src_tag("ko");
  entry->set_method(METHOD_ICU);
  config.set_default_store("late");
  MountService("test_late", config.SerializeAsString());

  // Capturing starts here, so the lines of the first Load are not counted below.
  tools::LogCapture log;
  ConfigReader after;
  ASSERT_TRUE(after.Load("test_late").ok());
  // The service's entry replaces the base's as a whole, not field by field: the compact store of
  // the base's ko entry is gone, and the empty store falls through to the new default, late.
  EXPECT_EQ(Resolve(after, "ko", "", ""), "METHOD_ICU late");
  EXPECT_EQ(Resolve(before, "ko", "", ""), "METHOD_HMM compact");  // loaded before: unchanged
  ConfigReader again;
  ASSERT_TRUE(again.Load("test_late").ok());
  // This Load finds the merged configuration in the cache and must answer just as the one that
  // built it.
  EXPECT_EQ(Resolve(again, "ko", "", ""), "METHOD_ICU late");
  const std::string late =
      "Read the config for 1 input language-scripts from: "
      "/memfile/nlp/plimm/translit/api/config/test_late.binarypb";
  // Two Loads since capturing began, each logging the base and the service file: 2 x 2 = 4 lines,
  // two of them for the late file.
  EXPECT_EQ(log.Texts(google::GLOG_INFO).size(), 4u);
  EXPECT_THAT(log.Texts(google::GLOG_INFO), ::testing::Contains(late).Times(2));
}

}  // namespace
}  // namespace api
}  // namespace translit
