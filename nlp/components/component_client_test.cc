/*
 * Exercises component clients through their factory, using one client that echoes its key and
 * service ids and one that implements nothing. Registration makes both classes available by the
 * type name at the start of a spec string. The tests follow a client from binding and
 * initialisation to lookup, then check conflicts in the service map and its reset.
 */
#include "nlp/components/component_client.h"

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_client_factory.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;

// Answers every key with the key and its service ids.
class EchoClient : public ComponentClient {
 public:
  absl::Status Initialize(const std::string& options) override {
    ++initialized_;
    options_ = options;
    return absl::OkStatus();
  }
  void BatchLookup(const std::string& key, std::vector<std::string>* values,
                   bool* done) const override {
    values->push_back(key);
    // The ids come from a sorted set, so "NONE" precedes "svc-7" in the results whatever the order
    // of names in the spec.
    for (const std::string& id : GetServiceIds()) values->push_back(id);
    *done = true;
  }
  int initialized_ = 0;
  std::string options_;
};
REGISTER_NLP_COMPONENT(ComponentClient, EchoClient);

// With nothing overridden, a lookup reaches the base BatchLookup, which stops the process.
class SilentClient : public ComponentClient {};
REGISTER_NLP_COMPONENT(ComponentClient, SilentClient);

TEST(ComponentClientFactoryTest, BindsServicesBeforeInitialisation) {
  ComponentClientFactory factory;
  // Without service names a client binds to "NONE".
  auto* none = static_cast<EchoClient*>(
      factory.CreateComponent("EchoClient/none:x=1:service_name=NONE"));
  EXPECT_THAT(none->GetServiceIds(), ElementsAre("NONE"));
  // The reserved service_name key is removed before the options reach Initialize.
  EXPECT_EQ(none->options_, "x=1");
  // The short name alone finds the existing client, and the count of 1 shows that it was not
  // initialised again.
  EXPECT_EQ(factory.CreateComponent("none"), none);
  EXPECT_EQ(none->initialized_, 1);

  ASSERT_TRUE(factory.AddServices({{"dict", "svc-7"}}));
  auto* alternatives = factory.CreateComponent(
      "EchoClient/alt:service_name=\"lex|dict\":service_name2=NONE");
  EXPECT_THAT(alternatives->GetServiceIds(), ElementsAre("NONE", "svc-7"));
  std::vector<std::string> values;
  alternatives->Lookup("k", &values);
  EXPECT_THAT(values, ElementsAre("k", "NONE", "svc-7"));
  EXPECT_EQ(alternatives->GetShortName(), "alt");
  EXPECT_FALSE(alternatives->IsSequentialClient());

  EXPECT_DEATH(factory.CreateComponent("EchoClient/lost:service_name=lex"),
               "Missing services. See list above for available ones.");
  // A death test runs its statement in a child process, so the client created there never appears
  // in this factory.
  EXPECT_DEATH(factory.CreateComponent("SilentClient/s")->Lookup("k", &values),
               "MUST BE IMPLEMENTED:SilentClient");
}

TEST(ComponentClientFactoryTest, ServiceMap) {
  ComponentClientFactory factory;
  EXPECT_TRUE(factory.AddServices({{"a", "1"}}));
  EXPECT_TRUE(factory.AddServices({{"a", "1"}}));
  // One conflicting entry makes the call return false, but the others are still added: a keeps 1
  // and b gets 3.
  EXPECT_FALSE(factory.AddServices({{"a", "2"}, {"b", "3"}}));
  EXPECT_EQ(factory.GetServiceMap(),
            (std::map<std::string, std::string>{
                {"NONE", "NONE"}, {"a", "1"}, {"b", "3"}}));
  factory.CreateComponent("EchoClient/e:service_name=b");
  factory.Clear();
  EXPECT_EQ(factory.GetServiceMap(),
            (std::map<std::string, std::string>{{"NONE", "NONE"}}));
  // Clear drops the clients as well as the services, so the short name no longer finds anything.
  EXPECT_EQ(factory.GetComponent("e"), nullptr);
  EXPECT_EQ(ComponentClientFactory::GetSingletonFactory(),
            ComponentClientFactory::GetSingletonFactory());
}

}  // namespace
}  // namespace nlp
