/*
 * Pins the exact texts the status helpers produce; absl::Status equality compares the message as
 * well as the code.
 */
#include "util/status/status_util.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(StatusUtilTest, AnnotationKeepsTheCodeAndAppendsTheWords) {
  struct Case {
    absl::Status status;
    absl::Status annotated;
  };
  // One row for each path: OK returned untouched, words joined after "; ", and words alone when
  // the message is empty.
  const Case kCases[] = {
      {absl::OkStatus(), absl::OkStatus()},
      {absl::NotFoundError("no file"), absl::NotFoundError("no file; while loading")},
      {absl::Status(absl::StatusCode::kInternal, ""), absl::InternalError("while loading")},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(AnnotateStatus(c.status, "while loading"), c.annotated) << c.status;
  }
}

TEST(StatusUtilTest, RetCheckFailureNamesThePlaceAndTheCondition) {
  EXPECT_EQ(RetCheckFailure("a/b.cc", 12, "x < y", "(3 vs. 2)"),
            absl::InternalError("RET_CHECK failure (a/b.cc:12) x < y (3 vs. 2)"));
}

}  // namespace
}  // namespace util
