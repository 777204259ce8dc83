/*
 * Tests the reorderer from spec string to token labels, with small models generated in memory. A
 * Package registers such a model and writes the spec that names it by handle, the fixture creates
 * the component and annotates text, and Labels reads the resulting positions back. A package must
 * still be registered when a component is created from its handle, since a dropped handle is
 * refused.
 */
#include "nlp/preproc/word_reordering/preproc_word_reorderer.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "nlp/preproc/internal/preproc_component_factory.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/word_reordering/mobile_sort_reordering.h"
#include "tools/reordering_model/reordering_model_writer.h"

namespace nlp {
namespace {

using nlp_brell::mobile::ModelBuffer;
using nlp_brell::mobile::ModelBufferRegistration;
using nlp_brell::mobile::ModelBufferRegistry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tools::reordering_model::BiasReorderingModel;
using tools::reordering_model::WriteReorderingModel;

// A package's reordering segment, registered like the engine does.
struct Package {
  explicit Package(const std::string& model_bytes)
      : buffer(ModelBuffer::Copy(model_bytes)),
        registration(*ModelBufferRegistry::Global().Register(buffer)) {}

  // The engine's spec entry without the list's trailing comma.
  std::string Spec(const std::string& extra = "") const {
    // `extra` lands after the last option, so it must bring its own leading colon:
    // ":nbest=whatever" gives "use_singleton_factory=false:nbest=whatever".
    std::string spec = PreprocWordReordererSpec(
        "de", "en", registration.handle(), buffer->bytes().size());
    spec.pop_back();
    return spec + extra;
  }

  // Members are initialized in declaration order, and registration is built from buffer, so buffer
  // has to stay first.
  std::shared_ptr<const ModelBuffer> buffer;
  ModelBufferRegistration registration;
};

// With these arguments the model reverses a sentence, while (2, 0, 1) keeps it as it is. The
// string is built on first use and never freed, so no test can outlive it.
const std::string& ReverseModel() {
  static const std::string* const bytes =
      new std::string(WriteReorderingModel(BiasReorderingModel(0, 2, 1)));
  return *bytes;
}

// The labels of each token's REORDERING annotation.
std::vector<std::vector<int>> Labels(const Segment& segment) {
  std::vector<std::vector<int>> out;
  for (const Token& token : segment.tokens()) {
    // The entry is added before the lookup so that results line up with token indexes; a token
    // without the annotation shows up as an empty list.
    out.emplace_back();
    const int index = PreprocUtilities::GetTokenAnnotationIndex(
        token, TokenAnnotation::REORDERING);
    if (index < 0) continue;
    for (const auto& label : token.annotations(index).labels()) {
      out.back().push_back(label.position());
    }
  }
  return out;
}

class PreprocWordReordererTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterWordReorderingComponents(); }

  // Captures stderr around the creation alone, so log_ holds what the latest Create logged and
  // nothing from later annotation.
  absl::StatusOr<PreprocComponent*> Create(const std::string& spec) {
    testing::internal::CaptureStderr();
    auto component = factory_.CreateComponentWithStatus(spec);
    log_ = testing::internal::GetCapturedStderr();
    return component;
  }

  Segment Annotate(const PreprocComponent& component, const std::string& text,
                   const char* separators = " ") {
    Segment segment =
        PreprocUtilities::ConvertTextToSegment(text, true, false, separators);
    AnnotatableSegment view(&segment);
    // The view writes into the local segment, which is then returned with its annotations. EXPECT
    // is used because a failing ASSERT returns without a value, which this function cannot do.
    EXPECT_TRUE(component.Annotate(ExtendedPreprocOptions(), {&view}).ok());
    return segment;
  }

  PreprocComponentFactory factory_;
  std::string log_;
};

TEST_F(PreprocWordReordererTest, EngineSpecReordersTheSurfaces) {
  Package reverse(ReverseModel());
  auto component = Create(reverse.Spec());
  ASSERT_TRUE(component.ok()) << component.status();
  EXPECT_EQ((*component)->GetMode(), PREPROC_ANNOTATE);
  Segment segment = Annotate(**component, "das ist gut");
  // The labels say where each token goes: "das" is token 0 and moves to place 2, "ist" stays at 1
  // and "gut" moves to 0.
  EXPECT_THAT(Labels(segment),
              ElementsAre(ElementsAre(2), ElementsAre(1), ElementsAre(0)));
  EXPECT_EQ(absl::StrJoin(PreprocUtilities::GetSurfaceVector(segment, true), " "),
            "gut ist das");

  Package keep(WriteReorderingModel(BiasReorderingModel(2, 0, 1)));
  // Each package's entry has the same short name, reorder_mobile_sort_deen, but another handle.
  // Factories share components by spec and short name, so every model here gets a factory of its
  // own.
  PreprocComponentFactory other;
  auto identity = other.CreateComponentWithStatus(keep.Spec());
  ASSERT_TRUE(identity.ok()) << identity.status();
  EXPECT_THAT(Labels(Annotate(**identity, "das ist gut")),
              ElementsAre(ElementsAre(0), ElementsAre(1), ElementsAre(2)));

  // Feature-driven: the tagger's nouns move ahead.
  Package nouns(WriteReorderingModel(
      tools::reordering_model::NounsFirstByTagModel()));
  PreprocComponentFactory third;
  auto by_tag = third.CreateComponentWithStatus(nouns.Spec());
  ASSERT_TRUE(by_tag.ok()) << by_tag.status();
  EXPECT_EQ(absl::StrJoin(PreprocUtilities::GetSurfaceVector(
                              Annotate(**by_tag, "red car"), true),
                          " "),
            "car red");
}

// Unusable model bytes do not make creation fail. The problem shows in the log, and the tokens are
// still labelled, each with its own index.
TEST_F(PreprocWordReordererTest, CorruptModelBytesKeepTheOrder) {
  Package corrupt("definitely not a memory image");
  auto component = Create(corrupt.Spec());
  ASSERT_TRUE(component.ok()) << component.status();
  EXPECT_THAT(log_, HasSubstr(
                        "invalid SortReordering object: maybe corrupted model bytes"));
  EXPECT_THAT(Labels(Annotate(**component, "a b c")),
              ElementsAre(ElementsAre(0), ElementsAre(1), ElementsAre(2)));
}

TEST_F(PreprocWordReordererTest, EmptyAndBlankSegmentsAreLeftAlone) {
  Package reverse(ReverseModel());
  auto component = Create(reverse.Spec(":nbest=whatever"));
  ASSERT_TRUE(component.ok()) << component.status();
  EXPECT_THAT(Labels(Annotate(**component, "")), IsEmpty());
  // Splitting at "|" gives two tokens made of white space. They exist but carry no annotation,
  // unlike the empty text above, which gives no tokens at all.
  EXPECT_THAT(Labels(Annotate(**component, " |  \t", "|")),
              ElementsAre(IsEmpty(), IsEmpty()));
}

// Annotate appends and does not replace. The second pass sees the tokens in their old sequence,
// because labels do not move them, and so computes the same positions again: {1, 1} for "a" and
// {0, 0} for "b".
TEST_F(PreprocWordReordererTest, AnnotatingTwiceAddsAnEqualLabel) {
  Package reverse(ReverseModel());
  auto component = Create(reverse.Spec());
  ASSERT_TRUE(component.ok());
  Segment segment =
      PreprocUtilities::ConvertTextToSegment("a b", true, false, " ");
  AnnotatableSegment view(&segment);
  ASSERT_TRUE((*component)->Annotate(ExtendedPreprocOptions(), {&view}).ok());
  ASSERT_TRUE((*component)->Annotate(ExtendedPreprocOptions(), {&view}).ok());
  EXPECT_THAT(Labels(segment),
              ElementsAre(ElementsAre(1, 1), ElementsAre(0, 0)));
}

TEST_F(PreprocWordReordererTest, SingletonAndPrivateFactories) {
  Package reverse(ReverseModel());
  // The singleton factory keeps its components for the whole process, so the handle is made part
  // of the short name to set this component apart from others created there.
  const std::string inner = absl::StrCat(
      "\"MobileSortReordering/shared_", reverse.registration.handle(),
      ":model_data_handle=", reverse.registration.handle(), "\"");
  PreprocWordReorderer first, second;
  // Leaving out use_singleton_factory must mean the same as true, so both components end up with
  // the same reorderer pointer.
  ASSERT_TRUE(first.Initialize("spec=" + inner).ok());
  ASSERT_TRUE(second.Initialize("spec=" + inner + ":use_singleton_factory=true").ok());
  EXPECT_EQ(first.reorderer(), second.reorderer());

  // A weak pointer watches the buffer without prolonging its life, which lets the test see when
  // the last owner lets go.
  std::weak_ptr<const ModelBuffer> bytes;
  {
    Package own(ReverseModel());
    bytes = own.buffer;
    PreprocWordReorderer a, b;
    const std::string spec = absl::StrCat(
        "spec=\"MobileSortReordering/own:model_data_handle=",
        own.registration.handle(), "\":use_singleton_factory=false");
    ASSERT_TRUE(a.Initialize(spec).ok());
    ASSERT_TRUE(b.Initialize(spec).ok());
    // Equal specs still give two reorderers here, because each component created its own factory.
    EXPECT_NE(a.reorderer(), b.reorderer());
    // The reorderer reads the bytes in place and keeps them alive.
    own.registration = std::move(*ModelBufferRegistry::Global().Register(
        ModelBuffer::Copy("other")));
    // The line above replaced the package's registration, and this drops its own reference. What
    // still holds the buffer now is the reorderers of a and b.
    own.buffer.reset();
    EXPECT_FALSE(bytes.expired());
    std::vector<int> order;
    // The ordering lists, for each output place, the token put there: "z" is token 2 and comes
    // first.
    EXPECT_EQ(a.reorderer()->ReorderTokens({"x", "y", "z"}, &order), "z y x");
    EXPECT_THAT(order, ElementsAre(2, 1, 0));
  }
  // Gone with the components of the private factories.
  EXPECT_TRUE(bytes.expired());
}

TEST_F(PreprocWordReordererTest, BadOptionsAndSpecsAreInvalidArguments) {
  Package reverse(ReverseModel());
  const std::string handle = reverse.registration.handle();
  // The string outlives the package it came from, so it names a handle whose registration has
  // ended; the table below expects NotFound for it.
  std::string stale;
  {
    Package gone(ReverseModel());
    stale = gone.registration.handle();
  }
  // The quotes keep the colons of the inner spec from being read as separators of the outer
  // options.
  auto inner = [](const std::string& text) {
    return absl::StrCat("PreprocWordReorderer/r:spec=\"", text, "\"");
  };
  // The first two cases are refused by PreprocWordReorderer's own option parsing. The others fail
  // while the inner component is created, and check that its status code and message come through
  // to the outer caller.
  const struct {
    std::string spec;
    absl::StatusCode code;
    const char* message;
  } kCases[] = {
      {reverse.Spec(":colour=red"), absl::StatusCode::kInvalidArgument,
       "Unknown option \"colour\""},
      {reverse.Spec(":use_singleton_factory=perhaps"),
       absl::StatusCode::kInvalidArgument,
       "Option use_singleton_factory is no boolean: 'perhaps'"},
      {inner("NoSuchReordering/x:model_data_handle=" + handle),
       absl::StatusCode::kInvalidArgument, "Failed to create WordReordering"},
      {inner("MobileSortReordering/x:model_data_handle=" + handle + ":depth=2"),
       absl::StatusCode::kInvalidArgument, "Unknown option 'depth'"},
      {inner("MobileSortReordering/x:model_data_handle=" + handle +
             ":model_file=/tmp/model"),
       absl::StatusCode::kInvalidArgument,
       "model_file option not supported on mobile"},
      {inner("MobileSortReordering/x:model_data_address=7f0012340000:"
             "model_data_size=64"),
       absl::StatusCode::kInvalidArgument, "model_data_address is not accepted"},
      {inner("MobileSortReordering/x"), absl::StatusCode::kInvalidArgument,
       "No model_data_handle"},
      {inner("MobileSortReordering/x:model_data_handle=" + stale),
       absl::StatusCode::kNotFound, "No model buffer is registered"},
      {inner("MobileSortReordering/x:model_data_handle=" + handle +
             ":model_data_size=12"),
       absl::StatusCode::kInvalidArgument, "Missing / incorrect model_data_size"},
  };
  for (const auto& c : kCases) {
    // Most cases reuse the name "r", so a fresh factory keeps one case from affecting the next.
    PreprocComponentFactory factory;
    auto component = factory.CreateComponentWithStatus(c.spec);
    ASSERT_FALSE(component.ok()) << c.spec;
    EXPECT_EQ(component.status().code(), c.code) << c.spec;
    EXPECT_THAT(std::string(component.status().message()), HasSubstr(c.message))
        << c.spec;
  }
}

// The builder only puts text together: the two language codes are joined to "deen", and the handle
// need not belong to a registered buffer.
TEST(PreprocWordReordererSpecTest, TheEngineEntry) {
  EXPECT_EQ(PreprocWordReordererSpec("de", "en", "model-buffer-7", 4096),
            "PreprocWordReorderer/reorder_mobile_sort_deen:spec=\""
            "MobileSortReordering/reorder_mobile_sort_deen:"
            "model_data_handle=model-buffer-7:model_data_size=4096\":"
            "use_singleton_factory=false,");
}

}  // namespace
}  // namespace nlp
