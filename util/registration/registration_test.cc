/*
 * Exercises the registries whose first registration wins: creators by name, then aliases. Both
 * live in statics that are kept per family until the process ends and offer no removal, so what a
 * test registers stays there. Repeats from the same file are checked in the test process itself,
 * while conflicts, which end the process, run inside EXPECT_DEATH.
 */
#include "util/registration/registration.h"

#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace util_registration {
namespace {

using ::testing::ElementsAre;

class Shape {
 public:
  virtual ~Shape() = default;
  virtual std::string Name() const = 0;
};

class Square : public Shape {
 public:
  explicit Square(int side = 1) : side_(side) {}
  // The side is part of the name, so a test can see which argument reached the creator.
  std::string Name() const override { return "square" + std::to_string(side_); }

 private:
  int side_;
};

// Each test registers into a family of its own, so that the registrations of
// one test (and of the death tests' children) never meet another's.
template <int kFamily>
class Family : public Shape {};

template <int kFamily>
std::unique_ptr<Family<kFamily>> NewSquare() {
  // Family leaves Name pure, so a local class completes it; the caller deletes it through Shape's
  // virtual destructor.
  struct Impl : Family<kFamily> {
    std::string Name() const override { return "square"; }
  };
  return std::make_unique<Impl>();
}

TEST(FactoryRegistererTest, SameFileKeepsTheFirstCreator) {
  using Registerer = FactoryRegisterer<Shape, int>;
  Registerer::RegisterStatically("Square", "square.cc",
                                 [](int side) { return std::make_unique<Square>(side); });
  // This creator yields null, so had it replaced the first one, the lookups below would have no
  // object to call.
  Registerer::RegisterStatically("Square", "square.cc",
                                 [](int) { return std::unique_ptr<Shape>(); });
  ASSERT_TRUE(Registerer::IsValidName("Square"));
  EXPECT_EQ(Registerer::CreateByName("Square", 3)->Name(), "square3");
  EXPECT_EQ(Registerer::CreateByNameOrDie("Square", 4)->Name(), "square4");
  EXPECT_FALSE(Registerer::IsValidName("Circle"));
  EXPECT_EQ(Registerer::CreateByName("Circle", 3), nullptr);
  EXPECT_THAT(Registerer::GetNames(), ElementsAre("Square"));
  // A family of its own: the argument-less family does not see the name.
  EXPECT_FALSE(FactoryRegisterer<Shape>::IsValidName("Square"));
}

TEST(FactoryRegistererDeathTest, ConflictsEndTheProcess) {
  using Registerer = FactoryRegisterer<Family<1>>;
  Registerer::RegisterStatically("Square", "a.cc", NewSquare<1>);
  // EXPECT_DEATH runs the statement in a child process and matches its error output. The creator
  // is the same as before, so the file name alone makes the conflict.
  EXPECT_DEATH(Registerer::RegisterStatically("Square", "b.cc", NewSquare<1>),
               "Square is defined in different files. Please fix the name conflict.");
  EXPECT_DEATH(Registerer::CreateByNameOrDie("Circle"),
               "No class is registered under the name \"Circle\"");
}

TEST(AliasRegistryTest, BindsAnAliasOnce) {
  AliasRegistry& aliases = GetAliasRegistry<Family<2>>();
  aliases.Insert("Box", "Square", "square.cc");
  aliases.Insert("Box", "Square", "square.cc");  // ignored
  EXPECT_EQ(aliases.Find("Box").value_or(""), "Square");
  // Aliases resolve one way only: "Box" gives "Square", but "Square" is no alias itself. Nor does
  // Insert ask whether a class of that name is registered; none is in this family.
  EXPECT_FALSE(aliases.Find("Square").has_value());
  // Another family's aliases are apart.
  EXPECT_FALSE(GetAliasRegistry<Family<3>>().Find("Box").has_value());
}

TEST(AliasRegistryDeathTest, ConflictsEndTheProcess) {
  AliasRegistry& aliases = GetAliasRegistry<Family<4>>();
  aliases.Insert("Box", "Square", "square.cc");
  // The file is the same here, so only the differing name can end the process. The message is
  // matched as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(aliases.Insert("Box", "Cube", "square.cc"),
               "Box \\(bound to Square and to Cube\\) was defined for two different names. "
               "Please fix the alias conflict.");
  EXPECT_DEATH(aliases.Insert("Box", "Square", "cube.cc"),
               "Box is defined in different files. Please fix the alias conflict.");
}

}  // namespace
}  // namespace util_registration
