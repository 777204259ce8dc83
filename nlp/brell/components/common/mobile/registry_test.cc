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

template <>
const char* const RegisterableClass<Shape>::kRegistryName = "shape";

class Circle : public Shape {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("circle", Circle);
  std::string Kind() const override { return "circle"; }
};

// Registers under a name that Circle already holds.
class FakeCircle : public Shape {
 public:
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

  for (const char* name : {"Circle", "circle ", "square"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Shape::Create(name), nullptr) << name;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr(std::string("[ERROR] brellm : registry.h:")));
    EXPECT_THAT(log, HasSubstr(std::string("Unknown shape component: ") + name));
    EXPECT_THAT(log, HasSubstr(std::string("Unknown RegisterableClass ") + name));
  }
}

TEST(RegistryTest, SecondRegistrationOfANameIsRefusedAndTheFirstStays) {
  testing::internal::CaptureStderr();
  FakeCircle::RegisterClass();
  FakeCircle::RegisterClass();
  const std::string log = testing::internal::GetCapturedStderr();
  const size_t duplicate = log.find("Duplicate component: circle\n");
  const size_t problem = log.find("Problem registering circle\n");
  ASSERT_NE(duplicate, std::string::npos) << log;
  ASSERT_NE(problem, std::string::npos) << log;
  EXPECT_LT(duplicate, problem);
  // The second call does not try again, but reports again.
  EXPECT_EQ(log.find("Duplicate component", duplicate + 1), std::string::npos);
  EXPECT_NE(log.find("Problem registering circle", problem + 1),
            std::string::npos);

  std::unique_ptr<Shape> circle(Shape::Create("circle"));
  EXPECT_EQ(circle->Kind(), "circle");
}

TEST(LoggingTest, LinesNameSeverityTagFileAndLine) {
  testing::internal::CaptureStderr();
  BRELL_LOG(WARNING) << "careful";
  BRELL_LOG(NONFATAL_ERROR) << "replaced by the default";
  BRELL_LOG(INFO) << "fine";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::ContainsRegex(
                       "^\\[WARNING\\] brellm : registry_test\\.cc:[0-9]+: "
                       "careful\n\\[ERROR\\] brellm : registry_test\\.cc:[0-9]+:"
                       " replaced by the default\n\\[INFO\\] brellm : "
                       "registry_test\\.cc:[0-9]+: fine\n$"));
}

TEST(LoggingDeathTest, FatalAndFailedChecksEndTheProcessWithStatusOne) {
  EXPECT_EXIT(BRELL_LOG(FATAL) << "stop", testing::ExitedWithCode(1),
              "\\[FATAL\\] brellm : registry_test\\.cc:[0-9]+: stop");
  const int index = 3;
  EXPECT_EXIT(BRELL_CHECK_LT(index, 2) << "index " << index,
              testing::ExitedWithCode(1),
              "check failed: \"\\(index\\) < \\(2\\)index 3");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
