/*
 * Exercises the registry with a small family of shapes. Square is registered by a static object
 * and stays available to the tests, while Circle is registered only inside a block, so its alias
 * must vanish with the registration object. The death tests then clash with Square's name and
 * alias and look up an alias that does not exist.
 */
#include "nlp/vesk/base/registerer.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace vesk {
namespace base {
namespace {

class Shape {
 public:
  // CreateByAlias returns a unique_ptr to Shape, so objects are deleted through the base and this
  // must be virtual.
  virtual ~Shape() = default;
  virtual std::string Describe() const = 0;
};
class Square : public Shape {
 public:
  explicit Square(std::string arg) : arg_(std::move(arg)) {}
  std::string Describe() const override { return "square " + arg_; }

 private:
  std::string arg_;
};
class Circle : public Shape {
 public:
  explicit Circle(std::string arg) : arg_(std::move(arg)) {}
  std::string Describe() const override { return "circle " + arg_; }

 private:
  std::string arg_;
};

using ShapeRegisterer = Registerer<Shape, std::string, int>;
using ShapeRegistration = RegistererWrapper<ShapeRegisterer>;

static ShapeRegistration kSquare("Square", "SQUARE", __FILE__, 0,
                                 &ClassRegisterer<Shape, Square, std::string>::Create);

TEST(RegistererTest, CreatesByAliasWhileRegistered) {
  EXPECT_EQ(ShapeRegisterer::CreateByAlias("SQUARE", "1")->Describe(), "square 1");
  {
    ShapeRegistration circle("Circle", "CIRCLE", __FILE__, 1,
                             &ClassRegisterer<Shape, Circle, std::string>::Create);
    EXPECT_TRUE(ShapeRegisterer::IsAlias("CIRCLE"));
    EXPECT_EQ(ShapeRegisterer::CreateByAlias("CIRCLE", "2")->Describe(), "circle 2");
  }
  EXPECT_FALSE(ShapeRegisterer::IsAlias("CIRCLE"));
  EXPECT_FALSE(ShapeRegisterer::IsAlias("Square"));  // a name is not an alias
}

TEST(RegistererDeathTest, InconsistenciesEndTheProcess) {
  const auto circle = &ClassRegisterer<Shape, Circle, std::string>::Create;
  // The statement runs in a child process, so the parent's tables stay unchanged for the checks
  // that follow.
  EXPECT_DEATH(ShapeRegistration("Square", "OTHER", __FILE__, 0, circle),
               "r.second Object Square is defined in multiple files.");
  // The name is new here, so the first insertion succeeds and the alias check is the one that
  // fails.
  EXPECT_DEATH(ShapeRegistration("Other", "SQUARE", __FILE__, 0, circle),
               "aliases_->emplace\\(alias_, name_\\).second Alias SQUARE registered twice.");
  EXPECT_DEATH(ShapeRegisterer::CreateByAlias("Square", ""),
               "al != aliases_->end\\(\\) Undefined alias \"Square\"");
}

}  // namespace
}  // namespace base
}  // namespace vesk
