/*
 * Checks the toolkit's shared helpers: log lines, tolerant comparisons, settings lookup, error
 * factories, progress completion and dispatch to the main thread. Most tests walk a table of
 * inputs and expected results. The settings test changes the process environment and the user
 * defaults, so each of its rows sets or clears both sources first. The dispatch tests must run on
 * the main thread, because one expects immediate execution and the other has to run the main loop
 * itself.
 */
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/common/zrv_dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/common/zrv_progress.h"
#include "toolkit/common/zrv_settings.h"
#include "toolkit/common/zrv_utilities.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/log_capture.h"

namespace {

using std::chrono::milliseconds;

// Shorter codes are padded with zeros on the left, so 4 becomes 000004 and 21000 becomes 021000.
TEST(ZRVLogTest, MessageCodesHaveSixDigits) {
  EXPECT_EQ(ZRVMessageCode(4), "I-ZRV000004");
  EXPECT_EQ(ZRVMessageCode(21000), "I-ZRV021000");
  EXPECT_EQ(ZRVMessageCode(3001), "I-ZRV003001");
}

TEST(ZRVLogTest, LinesCarryCategoryCodeAndSeverity) {
  tools::LogCapture sink;
  ZRVLog(ZRVLogLevelWarning, 4, "Failed %d times at %s", 3, "here");
  // The named code has the value 21000, as the line expected below shows.
  ZRVLog(ZRVLogLevelError, ZRVLogCodeTranslator, "broken");
  ZRVLog(ZRVLogLevelInfo, 16001, "fine");
  ZRVLog(ZRVLogLevelDebug, 16002, "detail");  // verbose logging is off

  auto warn = sink.LinesContaining("[Zarvo][I-ZRV000004] Failed 3 times at here");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].severity, google::GLOG_WARNING);
  auto err = sink.LinesContaining("[Zarvo][I-ZRV021000] broken");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].severity, google::GLOG_ERROR);
  auto info = sink.LinesContaining("[I-ZRV016001] fine");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].severity, google::GLOG_INFO);
  // The search is by code alone, so a debug line would be found whatever its text or severity.
  EXPECT_TRUE(sink.LinesContaining("I-ZRV016002").empty());
}

// The two comparisons part only where one side is an empty string and the other is absent: the
// general one calls them different, the string one equal. An empty string against "a" is different
// for both.
TEST(ZRVEqualityTest, AbsentTolerantComparisons) {
  using S = std::optional<std::string>;
  struct Case {
    S a, b;
    bool equal_or_nil, strings_equal_or_empty;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, true},
      {S(""), std::nullopt, false, true},
      {S(""), S(""), true, true},
      {S("a"), std::nullopt, false, false},
      {std::nullopt, S("a"), false, false},
      {S("a"), S("a"), true, true},
      {S("a"), S("b"), false, false},
      {S("a"), S(""), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.value_or("<absent>") + " / " + c.b.value_or("<absent>"));
    EXPECT_EQ(ZRVAreEqualOrBothNil(c.a, c.b), c.equal_or_nil);
    EXPECT_EQ(ZRVAreStringsEqualOrBothEmpty(c.a, c.b), c.strings_equal_or_empty);
  }

  // x and y are separate objects holding the same number, so the comparison must look at the
  // values and not at the pointers. The null cases check that an absent side is never
  // dereferenced.
  auto x = std::make_shared<int>(5);
  auto y = std::make_shared<int>(5);
  auto z = std::make_shared<int>(6);
  std::shared_ptr<int> none;
  EXPECT_TRUE(ZRVAreEqualOrBothNil(none, none));
  EXPECT_TRUE(ZRVAreEqualOrBothNil(x, x));
  EXPECT_TRUE(ZRVAreEqualOrBothNil(x, y));
  EXPECT_FALSE(ZRVAreEqualOrBothNil(x, z));
  EXPECT_FALSE(ZRVAreEqualOrBothNil(x, none));
  EXPECT_FALSE(ZRVAreEqualOrBothNil(none, x));
}

// The accepted difference lies between 0.000009 and 0.00002. Confidence includes both ends, 0 and
// 1.
TEST(ZRVEqualityTest, FloatsAndConfidence) {
  EXPECT_TRUE(ZRVAreFloatsEqual(0.5f, 0.500009f));
  EXPECT_FALSE(ZRVAreFloatsEqual(0.5f, 0.50002f));
  EXPECT_TRUE(ZRVIsConfidenceValid(0.0f));
  EXPECT_TRUE(ZRVIsConfidenceValid(1.0f));
  EXPECT_FALSE(ZRVIsConfidenceValid(-0.001f));
  EXPECT_FALSE(ZRVIsConfidenceValid(1.001f));
  // Every ordered comparison with NaN is false, so a check written as "not below 0 and not above
  // 1" would wrongly accept it.
  EXPECT_FALSE(ZRVIsConfidenceValid(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(ZRVIs32BitApp());
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_FALSE(ZRVIs32BitCPU());
#endif
}

// The first non-empty text wins, the environment before the stored value. If both are empty or
// absent, the result is absent and not an empty string.
TEST(ZRVSettingsTest, TheEnvironmentOverridesTheUserDefaults) {
  tools::ScopedAppEnvironment env("zrv_common_test");
  constexpr char kVariable[] = "ZRV_COMMON_TEST_SETTING";
  constexpr char kKey[] = "com.norvale.zarvo.test.setting";
  struct Case {
    std::optional<std::string> environment;  // none: unset
    std::optional<std::string> stored;       // none: no entry
    std::optional<std::string> value;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "stored", "stored"},
      {"from env", "stored", "from env"},
      {"from env", std::nullopt, "from env"},
      {"", "stored", "stored"},  // an empty variable counts as unset
      {"", "", std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  // The variable and the key are reused by every row, so a row without a value must remove what
  // the row before it left behind.
  for (const Case& c : cases) {
    if (c.environment.has_value()) {
      env.SetEnvironmentVariable(kVariable, *c.environment);
    } else {
      ::unsetenv(kVariable);
    }
    if (c.stored.has_value()) {
      env.defaults()->setString(*c.stored, kKey);
    } else {
      env.defaults()->removeObjectForKey(kKey);
    }
    EXPECT_EQ(ZRVSettingValue(kVariable, kKey), c.value)
        << c.environment.value_or("(unset)") << " / " << c.stored.value_or("(none)");
  }
  env.defaults()->setInteger(5, kKey);  // not a text
  ::unsetenv(kVariable);
  // With the variable unset, the stored integer is the only candidate; it must count as no value
  // and not be turned into "5".
  EXPECT_EQ(ZRVSettingValue(kVariable, kKey), std::nullopt);
}

// Statuses without a mapping of their own give 2 (unknown), including 500, the success status 200
// and 0.
TEST(ZRVErrorsTest, HttpStatusMapsToCanonicalCodes) {
  const std::pair<int64_t, int64_t> cases[] = {
      {400, 3}, {401, 16}, {403, 7},  {404, 5}, {409, 10}, {429, 8}, {499, 1}, {501, 12},
      {503, 14}, {504, 4}, {402, 2},  {405, 2}, {406, 2},  {407, 2}, {408, 2}, {500, 2},
      {502, 2},  {200, 2}, {0, 2},
  };
  for (const auto& [status, code] : cases) {
    SCOPED_TRACE(status);
    platform::ErrorPtr error = zrv_mlErrorWithHttpStatusCode(status, "HTTP failed");
    // The domain and the key are spelled out here instead of using the constants, so a change to
    // either constant's text fails the test.
    EXPECT_EQ(error->domain(), "com.norvale.zarvo");
    EXPECT_EQ(error->code(), code);
    EXPECT_EQ(error->localizedDescription(), "HTTP failed");
    // The original status must survive even where the code is only 2, since many statuses share
    // that code.
    const int64_t* kept = error->intForKey("ZRVErrorUserInfoKeyHttpStatusCode");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, status);
  }
}

// Every row uses the same description and the general domain, so only the code and the cause vary.
// A null cause must give an error without an underlying one.
TEST(ZRVErrorsTest, FactoriesSetDomainCodeDescriptionAndCause) {
  platform::ErrorPtr cause = platform::Error::Make("posix", 2, "missing");
  struct Case {
    platform::ErrorPtr error;
    int64_t code;
    platform::ErrorPtr underlying;
  };
  const Case cases[] = {
      {zrv_mlErrorWithCode_description(8, "d"), 8, nullptr},
      {zrv_mlErrorWithCode_description_underlyingError(1, "d", cause), 1, cause},
      {zrv_mlErrorWithCode_description_underlyingError(1, "d", nullptr), 1, nullptr},
      {zrv_invalidArgumentMLErrorWithDescription("d"), 3, nullptr},
      {zrv_unknownMLErrorWithDescription("d"), 2, nullptr},
      {zrv_internalMLErrorWithDescription("d"), 13, nullptr},
      {zrv_internalMLErrorWithDescription_underlyingError("d", cause), 13, cause},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(c.error->code(), c.code);
    EXPECT_EQ(c.error->localizedDescription(), "d");
    EXPECT_EQ(c.error->underlyingError(), c.underlying);
  }
}

// One variable is passed to every call, starting with an unrelated error, so each check also shows
// that the previous error was replaced.
TEST(ZRVErrorsTest, StoringFormsOverwriteOrDoNothing) {
  platform::ErrorPtr cause = platform::Error::Make("posix", 2, "missing");
  platform::ErrorPtr out = platform::Error::Make("old", 99, "old");
  zrv_saveMLError_description_error(8, "full", &out);
  EXPECT_EQ(out->code(), 8);
  EXPECT_EQ(out->localizedDescription(), "full");
  zrv_saveInvalidArgumentMLErrorWithDescription("bad", &out);
  EXPECT_EQ(out->code(), 3);
  zrv_saveUnknownMLErrorWithDescription("unknown", &out);
  EXPECT_EQ(out->code(), 2);
  zrv_saveInternalMLErrorWithDescription_error("internal", &out);
  EXPECT_EQ(out->code(), 13);
  zrv_saveInternalMLErrorWithDescription_underlyingError_error("internal", cause, &out);
  // The code was already 13 from the call before, so it is the cause that tells this error from
  // the last one.
  EXPECT_EQ(out->underlyingError(), cause);
  zrv_saveMLError_description_underlyingError_error(1, "cancelled", cause, &out);
  EXPECT_EQ(out->code(), 1);
  EXPECT_EQ(out->underlyingError(), cause);
  zrv_saveDownloadErrorWithCode(1, "SHA-256 mismatch", &out);
  EXPECT_EQ(out->domain(), "com.norvale.zarvo.download");
  EXPECT_EQ(out->code(), 1);
  EXPECT_EQ(out->localizedDescription(), "SHA-256 mismatch");

  // No out-parameter: nothing happens.
  zrv_saveMLError_description_error(8, "x", nullptr);
  zrv_saveDownloadErrorWithCode(0, "x", nullptr);
  zrv_saveInternalMLErrorWithDescription_underlyingError_error("x", cause, nullptr);
}

// Completing raises the completed count to the total. A fresh progress has no total, so it gets 1
// of 1; 4 of 10 becomes 10 of 10.
TEST(ZRVProgressTest, CompletionOfProgress) {
  platform::Progress fresh;
  EXPECT_FALSE(zrv_isCompleted(fresh));
  zrv_complete(fresh);
  EXPECT_EQ(fresh.totalUnitCount(), 1);
  EXPECT_EQ(fresh.completedUnitCount(), 1);
  EXPECT_TRUE(zrv_isCompleted(fresh));

  platform::Progress partial;
  partial.setTotalUnitCount(10);
  partial.setCompletedUnitCount(4);
  EXPECT_FALSE(zrv_isCompleted(partial));
  zrv_complete(partial);
  EXPECT_EQ(partial.totalUnitCount(), 10);
  EXPECT_EQ(partial.completedUnitCount(), 10);

  platform::Progress over;
  over.setTotalUnitCount(2);
  over.setCompletedUnitCount(5);
  EXPECT_TRUE(zrv_isCompleted(over));
  zrv_complete(over);
  EXPECT_EQ(over.completedUnitCount(), 5);  // never lowered

  platform::Progress negative;
  negative.setTotalUnitCount(-3);
  // Zero completed units is more than a total of -3, so comparing the counts alone would call this
  // complete; the total has to be positive too.
  EXPECT_FALSE(zrv_isCompleted(negative));
}

TEST(ZRVSafeDispatchOnMainTest, RunsAtOnceOnMainThread) {
  ASSERT_TRUE(platform::IsMainThread());
  // A plain bool is enough, because the block runs on this thread before the call returns.
  bool ran = false;
  ZRVSafeDispatchOnMain([&] { ran = true; });
  EXPECT_TRUE(ran);
  ZRVSafeDispatchOnMain(nullptr);  // does nothing
}

// The worker is joined before the first check, so the block is certainly queued, yet it can't have
// run while this thread hasn't served the main queue.
TEST(ZRVSafeDispatchOnMainTest, QueuesFromOtherThreads) {
  std::atomic<bool> ran{false};
  std::atomic<bool> ran_on_main{false};
  std::thread([&] {
    ZRVSafeDispatchOnMain([&] {
      // Stored before ran, so that once the wait below sees ran, this result is already there.
      ran_on_main = platform::IsMainThread();
      ran = true;
    });
  }).join();
  EXPECT_FALSE(ran);  // the main queue has not run yet
  // The block refers to this test's local variables, so the test waits for it to run, for at most
  // five seconds.
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return ran.load(); }, milliseconds(5000)));
  EXPECT_TRUE(ran_on_main);
}

}  // namespace
