/*
 * Tests the name-to-factory registry and the logging macros, mainly through what they write to
 * standard error. A small family of shapes is registered partly during static initialization and
 * partly inside a test, so that one class holds the name and the other is refused. Tests that read
 * the log start a capture before the calls they examine and fetch it before checking.
 */
#include "nlp/brell/components/common/mobile/registry.h"

#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {

// A family of its own, so that the tests control every registration.
class Shape : public RegisterableClass<Shape> {
 public:
  virtual std::string Kind() const = 0;
};

// A string literal makes this constant initialization, so the name is set before any dynamic
// initializer, such as Circle's registration, creates the registry with it.
template <>
const char* const RegisterableClass<Shape>::kRegistryName = "shape";

class Circle : public Shape {
 public:
  // Has to be public: the static registration below calls RegisterClass() from outside the class.
  BRELL_DEFINE_REGISTRATION_METHOD("circle", Circle);
  std::string Kind() const override { return "circle"; }
};

// Registers under a name that Circle already holds.
class FakeCircle : public Shape {
 public:
  // This class gets no static registration, so its first attempt happens inside the test that
  // captures the log.
  BRELL_DEFINE_REGISTRATION_METHOD("circle", FakeCircle);
  std::string Kind() const override { return "fake"; }
};

BRELL_STATIC_REGISTRATION(Circle);

namespace {

using ::testing::HasSubstr;

TEST(RegistryTest, CreatesRegisteredClassesByExactName) {
  std::unique_ptr<Shape> circle(Shape::Create("circle"));
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->Kind(), "circle");

  // The three names differ from "circle" by case, by a trailing space and entirely; the comparison
  // is exact, so none of them matches.
  for (const char* name : {"Circle", "circle ", "square"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Shape::Create(name), nullptr) << name;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::ContainsRegex(
                         "(^|\n)E[^\n]* registry\\.h:[0-9]+\\] brellm : "));
    // Lookup writes this line with the family name; Create adds the next one after receiving the
    // null factory.
    EXPECT_THAT(log, HasSubstr(std::string("Unknown shape component: ") + name));
    EXPECT_THAT(log, HasSubstr(std::string("Unknown RegisterableClass ") + name));
  }
}

TEST(RegistryTest, SecondRegistrationOfANameIsRefusedAndTheFirstStays) {
  testing::internal::CaptureStderr();
  // The first call runs the initializer of the function's static flag, where Add refuses the name.
  // The second finds the flag already false, so it skips Add and only logs the problem line.
  FakeCircle::RegisterClass();
  FakeCircle::RegisterClass();
  const std::string log = testing::internal::GetCapturedStderr();
  const size_t duplicate = log.find("Duplicate component: circle\n");
  const size_t problem = log.find("Problem registering circle\n");
  ASSERT_NE(duplicate, std::string::npos) << log;
  ASSERT_NE(problem, std::string::npos) << log;
  // Add logs the duplicate while the flag is still being initialized, hence before RegisterClass
  // tests it.
  EXPECT_LT(duplicate, problem);
  // The second call does not try again, but reports again.
  EXPECT_EQ(log.find("Duplicate component", duplicate + 1), std::string::npos);
  EXPECT_NE(log.find("Problem registering circle", problem + 1),
            std::string::npos);

  std::unique_ptr<Shape> circle(Shape::Create("circle"));
  // Circle's factory is still the one in force; a replaced entry would answer "fake".
  EXPECT_EQ(circle->Kind(), "circle");
}

// The lines go to the project's log (glog, which writes to standard error
// before it is set up, as in this test), at their severity, from the
// caller's file and line.
TEST(LoggingTest, LinesGoToTheLogWithSeverityFileLineAndTag) {
  testing::internal::CaptureStderr();
  BRELL_LOG(WARNING) << "careful";
  // Expected below with the letter E, the same as an ordinary error.
  BRELL_LOG(NONFATAL_ERROR) << "replaced by the default";
  BRELL_LOG(INFO) << "fine";
  const std::string log = testing::internal::GetCapturedStderr();
  // The pattern fixes the order of the three lines, and its closing $ lets nothing follow the
  // last.
  EXPECT_THAT(log, testing::ContainsRegex(
                       "(^|\n)W[^\n]* registry_test\\.cc:[0-9]+\\] brellm : careful\n"
                       "E[^\n]* registry_test\\.cc:[0-9]+\\] brellm : replaced by the "
                       "default\nI[^\n]* registry_test\\.cc:[0-9]+\\] brellm : fine\n$"));
}

TEST(LoggingTest, VerboseLinesOnlyAtTheirLevel) {
  // The verbosity flag is global to the process, so it is put back before the checks to leave
  // other tests unaffected.
  const int saved = FLAGS_v;
  testing::internal::CaptureStderr();
  FLAGS_v = 0;
  BRELL_VLOG(1) << "hidden";
  FLAGS_v = 1;
  BRELL_VLOG(1) << "shown";
  FLAGS_v = saved;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::Not(HasSubstr("hidden")));
  EXPECT_THAT(log, testing::ContainsRegex("I[^\n]* registry_test\\.cc:[0-9]+\\] brellm : shown"));
}

// EXPECT_EXIT runs each statement in a child process, so the test itself survives the exit and can
// compare the status and the error output.
TEST(LoggingDeathTest, FatalAndFailedChecksEndTheProcessWithStatusOne) {
  EXPECT_EXIT(BRELL_LOG(FATAL) << "stop", testing::ExitedWithCode(1),
              "registry_test\\.cc:[0-9]+\\] brellm : fatal: stop");
  const int index = 3;
  // With index 3 the check 3 < 2 fails. The message quotes the operands as source text, so the
  // value 3 appears only because it is streamed in.
  EXPECT_EXIT(BRELL_CHECK_LT(index, 2) << "index " << index,
              testing::ExitedWithCode(1),
              "check failed: \"\\(index\\) < \\(2\\)index 3");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
