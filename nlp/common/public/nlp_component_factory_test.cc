/*
 * Exercises spec splitting, type matching and shared instances against a small group of components
 * registered here. The widget classes count their live objects, which lets the sharing test see
 * when an instance is really destroyed. Failures that are only logged are checked through a log
 * capture, and a null output through a death test.
 */
#include "nlp/common/public/nlp_component_factory.h"

#include <string>

#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

// Raised by the Widget constructor and lowered by its destructor, so it covers the derived classes
// too.
int live_widgets = 0;

class Widget : public RegistrableNLPComponent {
 public:
  // Doubles as the registry group and, in the typed factory, as the suffix.
  static constexpr const char* kGroupName = "test::Widget";
  Widget() { ++live_widgets; }
  ~Widget() override { --live_widgets; }
};
// The three names are chosen so that each needs a different form of the lookup: as given, with
// "Impl" added, or with the type upper-cased first.
class Plain : public Widget {};
class GearImpl : public Widget {};
class ABCImpl : public Widget {};

REGISTER_NLP_COMPONENT(Widget, Plain);
REGISTER_NLP_COMPONENT(Widget, GearImpl);
REGISTER_NLP_COMPONENT(Widget, ABCImpl);

TEST(NLPComponentFactoryImplTest, ParseSpec) {
  const struct {
    const char* spec;
    bool valid;
    const char* type;
    const char* options;
  } kCases[] = {
      {"Type/s", true, "Type/s", ""},
      {"Type/s:a=1:b", true, "Type/s", "a=1:b"},
      {":a=1", false, "", "a=1"},
      {"", false, "", ""},
  };
  for (const auto& c : kCases) {
    // The old contents show that both outputs are overwritten, including options that end up
    // empty.
    std::string type = "stale";
    std::string options = "stale";
    EXPECT_EQ(NLPComponentFactoryImpl::ParseSpec(c.spec, &type, &options),
              c.valid)
        << c.spec;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(options, c.options);
  }
  std::string out;
  EXPECT_DEATH(NLPComponentFactoryImpl::ParseSpec("x", nullptr, &out),
               "type != nullptr");
}

TEST(NLPComponentFactoryImplTest, FindValidTypeTriesFourForms) {
  const struct {
    const char* type;
    const char* resolved;
  } kCases[] = {
      {"Plain", "Plain"},        // as given
      {"Gear", "GearImpl"},      // with the suffix
      {"gear", "GearImpl"},      // first letter upper-cased
      {"abc", "ABCImpl"},        // all upper-cased
  };
  // "abc" gets through only on the last try, after "abc", "abcImpl" and "AbcImpl" have failed.
  for (const auto& c : kCases) {
    std::string resolved;
    EXPECT_TRUE(NLPComponentFactoryImpl::FindValidTypeImpl(
        "test::Widget", c.type, "Impl", &resolved))
        << c.type;
    EXPECT_EQ(resolved, c.resolved);
  }
  // Set up before the failing lookup so that its warning is captured. The null output is allowed
  // because the caller may want only the yes or no.
  tools::LogCapture log;
  EXPECT_FALSE(NLPComponentFactoryImpl::FindValidTypeImpl(
      "test::Widget", "Lever", "Impl", nullptr));
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "Couldn't match type Lever in group test::Widget"),
            1);

  // The typed layer passes the group name as suffix: only exact names.
  NLPComponentFactoryWithStatus<Widget> typed;
  EXPECT_NE(typed.CreateNoInitialize("Plain"), nullptr);
  // Here the suffix is "test::Widget", so "Gear" is tried as "Geartest::Widget" and the like, and
  // GearImpl is not reached.
  EXPECT_EQ(typed.CreateNoInitialize("Gear"), nullptr);
}

TEST(NLPComponentFactoryImplTest, SharedInstancesAreCounted) {
  EXPECT_EQ(NLPComponentFactoryImpl::FullName("g", "n", "o=1"), "g::n:o=1");
  // The counter is global, so the checks compare with its value at the start rather than with
  // zero.
  const int before = live_widgets;
  RegistrableNLPComponent* first = nullptr;
  RegistrableNLPComponent* second = nullptr;
  bool is_new = false;
  {
    // Held for the creating calls, which assert it, and dropped at the end of the block because
    // ReleaseSharedImpl locks the same mutex.
    absl::MutexLock lock(&NLPComponentFactoryImpl::create_shared_lock());
    first = NLPComponentFactoryImpl::CreateSharedNoInitializeImpl(
        "test::Widget", "Plain", "x=1", &is_new);
    EXPECT_TRUE(is_new);
    second = NLPComponentFactoryImpl::CreateSharedNoInitializeImpl(
        "test::Widget", "Plain", "x=1", &is_new);
    EXPECT_FALSE(is_new);
    // An unregistered type gives null and adds no reference.
    EXPECT_EQ(NLPComponentFactoryImpl::CreateSharedNoInitializeImpl(
                  "test::Widget", "Missing", "", &is_new),
              nullptr);
    EXPECT_FALSE(is_new);
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(live_widgets, before + 1);
  // Two requests need two releases: the first lowers the count from 2 to 1 and keeps the widget,
  // the second destroys it.
  EXPECT_TRUE(NLPComponentFactoryImpl::ReleaseSharedImpl(first));
  EXPECT_EQ(live_widgets, before + 1);
  EXPECT_TRUE(NLPComponentFactoryImpl::ReleaseSharedImpl(first));
  EXPECT_EQ(live_widgets, before);

  // Lives on the stack and was not handed out by the factory, so the release must refuse it
  // without deleting it.
  Plain unshared;
  tools::LogCapture log;
  EXPECT_FALSE(NLPComponentFactoryImpl::ReleaseSharedImpl(&unshared));
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Trying to delete non-shared component"),
            1);
}

}  // namespace
}  // namespace nlp
