/*
 * Checks where the target-language token lands, how its code is spelled, when it is left out and
 * which option strings are refused. Most tests run the component through RunComponents on a short
 * text and compare token surfaces, with WithTarget supplying the per-call code and RunTrg hiding
 * the status handling. The option test calls Initialize directly, since it needs only the returned
 * status and the log.
 */
#include "nlp/preproc/internal/preproc_add_trg_lang_token.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/testing/run_components.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using testing::Raws;
using testing::RunComponents;
using testing::Surfaces;

// Passing an empty code still sets the key, which differs from default options where the key is
// absent; the tests use both forms.
ExtendedPreprocOptions WithTarget(const std::string& code) {
  ExtendedPreprocOptions options;
  options.options[ExtendedPreprocOptions::k2xx] = code;
  return options;
}

// The surfaces of the first segment with tokens after running the
// component with `options_text`.
std::vector<std::string> RunTrg(const std::string& options_text,
                             const ExtendedPreprocOptions& options) {
  // The options text is appended straight to the component name, so a non-empty one has to begin
  // with ':'.
  auto segments = RunComponents("PreprocAddTrgLangToken/trg" + options_text,
                                "trg", "Hallo Welt", options);
  EXPECT_TRUE(segments.ok()) << segments.status();
  // EXPECT_TRUE lets the function go on after a failure, so the value is read only when the status
  // is OK. The empty vector returned otherwise makes the caller's matcher fail too.
  return segments.ok() ? Surfaces((*segments)[0]) : std::vector<std::string>();
}

TEST(PreprocAddTrgLangTokenTest, MetaTokenBeforeTheFirstSegmentWithTokens) {
  auto segments = RunComponents("PreprocAddTrgLangToken/trg", "trg",
                                "\tHallo Welt", WithTarget("de"));
  ASSERT_TRUE(segments.ok()) << segments.status();
  ASSERT_EQ(segments->size(), 2u);
  // The leading tab yields an empty first segment, which must stay without tokens while the second
  // one gets the meta token.
  EXPECT_EQ((*segments)[0].tokens_size(), 0);
  const Segment& segment = (*segments)[1];
  EXPECT_THAT(Surfaces(segment), ElementsAre("<2de>", "Hallo", "Welt"));
  // The inserted token has a surface but an empty raw text, so the raw texts still show just the
  // input words.
  EXPECT_THAT(Raws(segment), ElementsAre("", "Hallo", "Welt"));
  EXPECT_TRUE(PreprocUtilities::IsMetaToken(segment.tokens(0)));
}

TEST(PreprocAddTrgLangTokenTest, CodeOfTheToken) {
  struct Case {
    const char* code;
    const char* options;
    const char* token;
  };
  // The same code "fil" appears with the rewriting on and off, giving <2tl> and <2fil>; "de" shows
  // that a code with no older form passes through unchanged.
  for (const Case& c : std::vector<Case>{
           {"fil", "", "<2tl>"},
           {"fil", ":enforce_backward_compatible_language_code=false",
            "<2fil>"},
           {"jv", "", "<2jw>"},
           {"de", "", "<2de>"},
       }) {
    EXPECT_THAT(RunTrg(c.options, WithTarget(c.code)),
                ElementsAre(c.token, "Hallo", "Welt"))
        << c.code << c.options;
  }
}

TEST(PreprocAddTrgLangTokenTest, MissingTargetAndSkippedCalls) {
  const ExtendedPreprocOptions none;
  EXPECT_THAT(RunTrg("", none), ElementsAre("Hallo", "Welt"));
  // An empty code counts as missing, so without strict the text comes back untouched, just as with
  // no key at all.
  EXPECT_THAT(RunTrg("", WithTarget("")), ElementsAre("Hallo", "Welt"));
  auto strict = RunComponents("PreprocAddTrgLangToken/trg:strict=true", "trg",
                              "Hallo", none);
  EXPECT_EQ(strict.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(strict.status().message(),
            "This component expects the 2xx key in ExtendedPreprocOptions.");

  EXPECT_THAT(RunTrg(":skip_in_training=true", WithTarget("de")),
              ElementsAre("Hallo", "Welt"));
  // Same component options and target as the call above; inference mode alone makes the token
  // appear.
  ExtendedPreprocOptions inference = WithTarget("de");
  inference.inference_mode = true;
  EXPECT_THAT(RunTrg(":skip_in_training=true", inference),
              ElementsAre("<2de>", "Hallo", "Welt"));
}

TEST(PreprocAddTrgLangTokenTest, Options) {
  struct Case {
    const char* options;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"strict=perhaps", "Could not parse boolean 'perhaps'"},
           {"skip_operation=", "Could not parse boolean ''"},
           {"target=de", "Unknown option \"target\""},
       }) {
    // A new component for each case, so that no flag or mode carries over from the previous option
    // string.
    PreprocAddTrgLangToken component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
  // Retired options are accepted, logged and ignored.
  tools::LogCapture log;
  // Created after the log capture, so that the messages logged by Initialize are counted.
  PreprocAddTrgLangToken component;
  ASSERT_TRUE(component.Initialize("trg_lang=fr:use_yy2xx=true").ok());
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Option 'trg_lang' is deprecated and is not being "
                      "parsed.Please use ExtendedPreprocOptions."),
            1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "Options 'use_yy2xx' has been retired."),
            1);
}

}  // namespace
}  // namespace nlp
