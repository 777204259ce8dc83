/*
 * Registers small classes in three groups and checks lookup, creation, listing, replacement and
 * the fatal path. The macro registrations run at static initialization, before any test body, and
 * the tests share one table from which nothing can be removed. The listing test expects the exact
 * keys of "test::Animal", so it has to run before the test that adds "Twin" to that group.
 */
#include "nlp/common/internal/nlp_component_registrar.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace testing_registry {

class Animal : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "test::Animal";
  virtual std::string Sound() const = 0;
};

class Cat : public Animal {
 public:
  std::string Sound() const override { return "meow"; }
};
class Dog : public Animal {
 public:
  std::string Sound() const override { return "woof"; }
};

// A group whose name is another group's name followed by "::".
class Pet : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "test::Animal::Pet";
};
class Hamster : public Pet {};

class Plant : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "test::Plant";
};
class Fern : public Plant {};

// Besides registering, the macro defines __Cat__create, which a later test passes to
// RegisterComponent directly.
REGISTER_NLP_COMPONENT(Animal, Cat);
REGISTER_NLP_COMPONENT(Animal, Dog);
REGISTER_NLP_COMPONENT(Pet, Hamster);
REGISTER_NLP_COMPONENT(Plant, Fern);

// Makes a Dog where the first "Twin" registration makes a Cat, so the sound tells which creator
// answered.
RegistrableNLPComponent* CreateDogAsCat() { return new Dog; }

TEST(NLPComponentRegistrarTest, CreatesAndListsByGroup) {
  EXPECT_TRUE(NLPComponentRegistrarImpl::IsValidName("test::Animal", "Cat"));
  // "Fern" is registered, but under "test::Plant"; the group is part of the key.
  EXPECT_FALSE(NLPComponentRegistrarImpl::IsValidName("test::Animal", "Fern"));
  EXPECT_EQ(NLPComponentRegistrar<Animal>::TryCreateByName("Dog")->Sound(),
            "woof");
  // Registered only in another group.
  EXPECT_EQ(NLPComponentRegistrar<Animal>::TryCreateByName("Fern"), nullptr);
  EXPECT_NE(NLPComponentRegistrar<Plant>::TryCreateByName("Fern"), nullptr);
  // A group that prefixes another group's name lists both groups' keys.
  EXPECT_THAT(NLPComponentRegistrar<Animal>::ListComponents(),
              ::testing::ElementsAre("test::Animal::Cat", "test::Animal::Dog",
                                     "test::Animal::Pet::Hamster"));
  EXPECT_THAT(NLPComponentRegistrarImpl::ListComponents("test::Plant"),
              ::testing::ElementsAre("test::Plant::Fern"));
}

TEST(NLPComponentRegistrarTest, RepeatedRegistrationReplacesAndLogsOnce) {
  tools::LogCapture log;
  NLPComponentRegistrarImpl::RegisterComponent("test::Animal", "Twin",
                                               &__Cat__create);
  NLPComponentRegistrarImpl::RegisterComponent("test::Animal", "Twin",
                                               &CreateDogAsCat);
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Duplicate NLPComponent 'Twin' with group name "
                      "'test::Animal'."),
            1);
  EXPECT_EQ(NLPComponentRegistrar<Animal>::TryCreateByName("Twin")->Sound(),
            "woof");
}

TEST(NLPComponentRegistrarDeathTest, CreateByNameListsTheGroup) {
  // The statement dies in a child process and its stderr is matched against the text. The listing
  // shows full keys, group included.
  EXPECT_DEATH(
      NLPComponentRegistrarImpl::CreateByName("test::Plant", "Rose"),
      "Failed to create test::Plant of type Rose; registered test::Plant "
      "members are: test::Plant::Fern");
}

}  // namespace testing_registry
}  // namespace nlp
