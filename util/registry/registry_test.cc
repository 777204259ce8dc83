/*
 * Exercises the registries in which a repeated Register replaces the entry, both as plain name
 * maps and as class families. The family tests share process-wide maps, one set for each base and
 * argument list, and rely on a registrar that ran before main. The map tests build a NameRegistry
 * of their own, so their entries and log counts don't depend on other tests.
 */
#include "util/registry/registry.h"

#include <glog/logging.h>

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace registry {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Shape {
 public:
  virtual ~Shape() = default;
  virtual std::string Name() const = 0;
};

class Square : public Shape {
 public:
  std::string Name() const override { return "square"; }
};

class Circle : public Shape {
 public:
  explicit Circle(int radius) : radius_(radius) {}
  std::string Name() const override {
    return "circle" + std::to_string(radius_);
  }

 private:
  int radius_;
};

// Registered at start-up, as the engine's families are.
const ClassRegistrar<Shape> kRegisterSquare(
    "SquareShape", [] { return std::unique_ptr<Shape>(new Square); },
    {"square", "box"}, __FILE__, __LINE__);

TEST(ClassRegistryTest, StaticRegistrationCreatesByClassNameAndAlias) {
  using Shapes = ClassRegistry<Shape>;
  ASSERT_TRUE(Shapes::IsRegistered("SquareShape"));
  std::unique_ptr<Shape> shape = Shapes::Create("SquareShape");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Name(), "square");

  EXPECT_EQ(Shapes::ResolveAlias("box").value_or(""), "SquareShape");
  // Create does not consult the aliases: a caller holding "box" must resolve it to "SquareShape"
  // first.
  EXPECT_FALSE(Shapes::ResolveAlias("SquareShape").has_value());
  EXPECT_EQ(Shapes::Create("Triangle"), nullptr);

  const auto location = Shapes::Classes().FindLocation("SquareShape");
  ASSERT_TRUE(location.has_value());
  // How much of the path __FILE__ holds depends on the build, so only the file name is compared.
  EXPECT_THAT(location->file, HasSubstr("registry_test.cc"));
  EXPECT_GT(location->line, 0);
}

TEST(ClassRegistryTest, CreatorArgumentsAndNullCreators) {
  using Circles = ClassRegistry<Shape, int>;
  Circles::Register("Circle",
                    [](int r) { return std::unique_ptr<Shape>(new Circle(r)); },
                    "here", 1);
  // A registered creator may yield null, so a null from Create does not prove the name is unknown;
  // IsRegistered tells the two apart.
  Circles::Register("Nothing", [](int) { return std::unique_ptr<Shape>(); },
                    "here", 2);
  EXPECT_EQ(Circles::Create("Circle", 7)->Name(), "circle7");
  EXPECT_EQ(Circles::Create("Nothing", 7), nullptr);
  // A family of its own: the argument-less family does not see these.
  EXPECT_FALSE(ClassRegistry<Shape>::IsRegistered("Circle"));
}

TEST(NameRegistryTest, RepeatedRegistrationReplacesAndLogsError) {
  NameRegistry<int> numbers("number");
  // The capture has to exist before the first Register, so that the check for no errors covers
  // that call.
  tools::LogCapture capture;
  numbers.Register("one", 1, "a.cc", 10);
  EXPECT_TRUE(capture.Texts(google::GLOG_ERROR).empty());
  numbers.Register("one", 11, "b.cc", 20);
  const std::vector<std::string> errors = capture.Texts(google::GLOG_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Duplicate registration of \"one\""));
  // Value and location are replaced together: 11 now goes with "b.cc", and the log line is the
  // only trace of the first entry.
  EXPECT_EQ(numbers.Find("one").value_or(0), 11);
  EXPECT_EQ(numbers.FindLocation("one")->file, "b.cc");
  numbers.Register("zero", 0, "a.cc", 11);
  EXPECT_THAT(numbers.Names(), ElementsAre("one", "zero"));
  // A stored 0 looks the same as value_or(0) on a missing name, so presence is asked for directly.
  EXPECT_TRUE(numbers.Find("zero").has_value());
  EXPECT_FALSE(numbers.Find("two").has_value());
}

TEST(NameRegistryTest, InsertKeepsTheFirstEntry) {
  NameRegistry<int> numbers("number");
  tools::LogCapture capture;
  EXPECT_TRUE(numbers.Insert("one", 1, "a.cc", 10));
  // A refused Insert reports through its return value alone, and nothing is logged, unlike a
  // repeated Register.
  EXPECT_FALSE(numbers.Insert("one", 11, "b.cc", 20));
  EXPECT_EQ(numbers.Find("one").value_or(0), 1);
  EXPECT_EQ(numbers.FindLocation("one")->file, "a.cc");
  EXPECT_TRUE(capture.Lines().empty());
}

// A creator may use the registry again (derived classes look up the ones
// they are built from).
TEST(ClassRegistryTest, CreatorMayReenterTheRegistry) {
  using Shapes = ClassRegistry<Shape>;
  // Creating "Wrapper" calls Create again from inside its creator. absl::Mutex is not reentrant,
  // so if the lock were still held while the creator ran, this test would hang or abort instead of
  // failing an expectation.
  Shapes::Register("Wrapper",
                   [] { return Shapes::Create("SquareShape"); }, "here", 3);
  std::unique_ptr<Shape> shape = Shapes::Create("Wrapper");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Name(), "square");
}

}  // namespace
}  // namespace registry
