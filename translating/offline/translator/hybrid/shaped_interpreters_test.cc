#include "translating/offline/translator/hybrid/shaped_interpreters.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::testing::ElementsAreArray;

// Interpreters are told apart by the order they were built in ("i0" is the
// first, given at construction); what happened is logged as "build i<n>"
// and "prepare i<n> for <shape>" lines.
struct Fixture {
  std::vector<std::string> log;
  std::map<const tflite::Interpreter*, int> names;
  int built = 0;
  bool fail_build = false;
  std::vector<int> fail_prepare;  // the shape whose preparation fails

  std::unique_ptr<tflite::Interpreter> New() {
    auto interpreter = std::make_unique<tflite::Interpreter>();
    names[interpreter.get()] = built++;
    return interpreter;
  }
  std::unique_ptr<ShapedInterpreters> Make(int capacity) {
    return std::make_unique<ShapedInterpreters>(
        New(),
        [this]() -> absl::StatusOr<std::unique_ptr<tflite::Interpreter>> {
          if (fail_build) return absl::ResourceExhaustedError("no more");
          auto interpreter = New();
          log.push_back(absl::StrCat("build i", names[interpreter.get()]));
          return interpreter;
        },
        capacity);
  }
  // ForShape, and "i<n>" or the error's message.
  std::string Get(ShapedInterpreters* shapes, const std::vector<int>& shape) {
    absl::StatusOr<tflite::Interpreter*> got =
        shapes->ForShape(shape, [&](tflite::Interpreter* interpreter) {
          log.push_back(
              absl::StrCat("prepare i", names[interpreter], " for ", absl::StrJoin(shape, "x")));
          return shape == fail_prepare ? absl::InvalidArgumentError("bad shape") : absl::OkStatus();
        });
    if (!got.ok()) return std::string(got.status().message());
    EXPECT_EQ(*got, shapes->current());
    return absl::StrCat("i", names[*got]);
  }
};

TEST(ShapedInterpretersTest, EachShapeKeepsItsPreparedInterpreter) {
  struct Case {
    const char* name;
    int capacity;
    std::vector<std::vector<int>> shapes;  // asked for in turn
    std::vector<std::string> got;          // what each returned
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a shape seen before is not prepared again",
       3,
       {{1, 16}, {1, 32}, {1, 16}, {1, 32}, {1, 16}},
       {"i0", "i1", "i0", "i1", "i0"},
       {"prepare i0 for 1x16", "build i1", "prepare i1 for 1x32"}},
      {"the least recently used one serves a shape past the capacity",
       2,
       {{1, 16}, {1, 32}, {1, 16}, {1, 64}, {1, 16}, {1, 32}},
       {"i0", "i1", "i0", "i1", "i0", "i1"},
       {"prepare i0 for 1x16", "build i1", "prepare i1 for 1x32", "prepare i1 for 1x64",
        "prepare i1 for 1x32"}},
      {"one interpreter is prepared at every change",
       1,
       {{1, 16}, {1, 16}, {2, 16}, {1, 16}},
       {"i0", "i0", "i0", "i0"},
       {"prepare i0 for 1x16", "prepare i0 for 2x16", "prepare i0 for 1x16"}},
      {"a capacity below one counts as one",
       0,
       {{1, 16}, {2, 16}},
       {"i0", "i0"},
       {"prepare i0 for 1x16", "prepare i0 for 2x16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::unique_ptr<ShapedInterpreters> shapes = f.Make(c.capacity);
    std::vector<std::string> got;
    for (const std::vector<int>& shape : c.shapes) got.push_back(f.Get(shapes.get(), shape));
    EXPECT_THAT(got, ElementsAreArray(c.got));
    EXPECT_THAT(f.log, ElementsAreArray(c.log));
  }
}

// A failed preparation leaves its interpreter prepared for nothing: the
// same shape is prepared again when asked for next (on that interpreter,
// before a new one is built), and shapes prepared before stay as they were.
// A failed build is the call's error and builds again next time.
TEST(ShapedInterpretersTest, FailuresAreNotRemembered) {
  Fixture f;
  std::unique_ptr<ShapedInterpreters> shapes = f.Make(3);
  EXPECT_EQ(f.Get(shapes.get(), {1, 16}), "i0");
  f.fail_prepare = {1, 32};
  EXPECT_EQ(f.Get(shapes.get(), {1, 32}), "bad shape");
  EXPECT_EQ(f.Get(shapes.get(), {1, 32}), "bad shape");
  EXPECT_EQ(f.Get(shapes.get(), {1, 16}), "i0");
  f.fail_prepare.clear();
  EXPECT_EQ(f.Get(shapes.get(), {1, 32}), "i1");
  f.fail_build = true;
  EXPECT_EQ(f.Get(shapes.get(), {1, 64}), "no more");
  f.fail_build = false;
  EXPECT_EQ(f.Get(shapes.get(), {1, 64}), "i2");
  EXPECT_EQ(shapes->size(), 3);
  EXPECT_THAT(f.log, ElementsAreArray({"prepare i0 for 1x16", "build i1", "prepare i1 for 1x32",
                                       "prepare i1 for 1x32", "prepare i1 for 1x32", "build i2",
                                       "prepare i2 for 1x64"}));
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
