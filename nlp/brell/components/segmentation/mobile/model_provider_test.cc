/*
 * Tests the registry, its cached and scoped forms, the compiled-in provider and vocabulary
 * parsing. Ownership is checked by counting live CountingProvider objects, so a refused or
 * released provider shows as a lower count. The registry is shared by the whole process and some
 * entries are never removed, so the tests use distinct names and reset the counter before they
 * rely on it.
 */
#include "nlp/brell/components/segmentation/mobile/model_provider.h"

#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"

namespace nlp_brell {
namespace mobile {
namespace segmenter {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts live instances.
class CountingProvider : public ModelProvider {
 public:
  // The explicit lengths keep the zero bytes, which would otherwise end the literals. The
  // characters hold one entry, "a" at index 0; the bigrams hold just the closing entry, which
  // makes an empty but terminated vocabulary.
  CountingProvider()
      : chars_(absl::string_view("a\0\0", 3)),
        bigrams_(absl::string_view("\0", 1)) {
    ++live;
  }
  ~CountingProvider() override { --live; }
  const TaskContext* GetTaskContext() const override { return nullptr; }
  const EmbeddingNetworkParams* GetNnParams() const override { return nullptr; }
  const CJKTCharacterMap& GetCharMap() const override { return chars_; }
  const CJKTCharBigramMap& GetCharBigramMap() const override { return bigrams_; }

  static int live;

 private:
  CJKTCharacterMap chars_;
  CJKTCharBigramMap bigrams_;
};
int CountingProvider::live = 0;

TEST(ModelProviderRegistryTest, ANameIsTakenOnce) {
  CountingProvider::live = 0;
  auto first = std::make_unique<CountingProvider>();
  // Kept for identity checks, since the unique_ptr is empty once moved into the registry.
  const ModelProvider* first_pointer = first.get();
  EXPECT_TRUE(RegisterModelProvider("registry-test", std::move(first)));
  EXPECT_FALSE(RegisterModelProvider("registry-test",
                                     std::make_unique<CountingProvider>()));
  EXPECT_EQ(CountingProvider::live, 1);  // the second one is gone
  EXPECT_EQ(GetModelProvider("registry-test").get(), first_pointer);
  EXPECT_EQ(GetModelProvider("unknown"), nullptr);

  TaskContext context;
  // Without the parameter the look-up falls back to the empty name, under which nothing is
  // registered.
  EXPECT_EQ(GetModelProvider(&context), nullptr);
  context.SetParameter(ModelProvider::GetTaskContextParameterName(),
                       "registry-test");
  EXPECT_EQ(GetModelProvider(&context).get(), first_pointer);
  EXPECT_EQ(ModelProvider::GetTaskContextParameterName(),
            "segmentation-model-provider-#%12");

  testing::internal::CaptureStderr();
  EXPECT_EQ(GetModelProvider(static_cast<const TaskContext*>(nullptr)), nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("context is nullptr"));
  EXPECT_FALSE(CountingProvider().Init("spec"));
}

TEST(ModelProviderRegistryTest, ProvidersLiveWhileSharedAfterRemoval) {
  CountingProvider::live = 0;
  // Declared outside the block so that it outlives both registrars.
  std::shared_ptr<const ModelProvider> held;
  {
    ScopedModelProviderRegistrar registrar(std::make_unique<CountingProvider>());
    EXPECT_THAT(registrar.name(), StartsWith("scoped-provider"));
    held = GetModelProvider(registrar.name());
    ASSERT_NE(held, nullptr);
    ScopedModelProviderRegistrar other(std::make_unique<CountingProvider>());
    EXPECT_NE(other.name(), registrar.name());
    const std::string name = registrar.name();
    // Removes the name ahead of the registrar, whose destructor later looks for it again, finds
    // nothing and returns.
    UnregisterModelProvider(name);
    EXPECT_EQ(GetModelProvider(name), nullptr);
  }
  // Two providers were made: the second died with its registrar, and the first is kept by `held`
  // alone.
  EXPECT_EQ(CountingProvider::live, 1);
  EXPECT_EQ(held->GetCharMap().Lookup("a"), 0);
  held.reset();
  EXPECT_EQ(CountingProvider::live, 0);
}

TEST(ModelProviderRegistryTest, CachedRegistrationCallsTheFactoryOncePerName) {
  int calls = 0;
  auto failing = [&calls](std::unique_ptr<ModelProvider>*) {
    ++calls;
    return false;
  };
  EXPECT_EQ(RegisterModelProviderCached("cached-failing", failing), "");
  // A failure is remembered just like a success, so the factory is not tried again.
  EXPECT_EQ(RegisterModelProviderCached("cached-failing", failing), "");
  EXPECT_EQ(calls, 1);

  calls = 0;
  auto making = [&calls](std::unique_ptr<ModelProvider>* provider) {
    ++calls;
    *provider = std::make_unique<CountingProvider>();
    return true;
  };
  EXPECT_EQ(RegisterModelProviderCached("cached-making", making), "cached-making");
  EXPECT_EQ(RegisterModelProviderCached("cached-making", making), "cached-making");
  EXPECT_EQ(calls, 1);
  EXPECT_NE(GetModelProvider("cached-making"), nullptr);

  // The name is taken, so the made provider is refused (and destroyed).
  CountingProvider::live = 0;
  EXPECT_EQ(RegisterModelProviderCached(
                "taken", [](std::unique_ptr<ModelProvider>* p) {
                  // The factory takes the name itself while the cached call is still in progress,
                  // which works because the registry has its own mutex.
                  EXPECT_TRUE(RegisterModelProvider(
                      "taken", std::make_unique<CountingProvider>()));
                  *p = std::make_unique<CountingProvider>();
                  return true;
                }),
            "");
  EXPECT_EQ(CountingProvider::live, 1);
}

TEST(StaticDataProviderTest, RegisteredOnceWithTheCompiledInVocabularies) {
  const std::string name = RegisterModelProviderFromStaticData();
  EXPECT_EQ(name, "model-provider-from-static-data");
  auto provider = GetModelProvider(name);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(RegisterModelProviderFromStaticData(), name);
  // The same object, not an equal one: the second call did not replace the registered provider.
  EXPECT_EQ(GetModelProvider(name), provider);

  const CJKTCharacterMap& chars = provider->GetCharMap();
  EXPECT_EQ(chars.size(), 6000);
  // Pins the order as well as the content, because an entry's position is the feature value the
  // network receives.
  const char* const kFirstChars[] = {"，", "的", "。", "า", "一", "น", "国"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(chars.Lookup(kFirstChars[i]), i);
  const CJKTCharBigramMap& bigrams = provider->GetCharBigramMap();
  EXPECT_EQ(bigrams.size(), 15000);
  const char* const kFirstBigrams[] = {"中国", "าร", "อง", "ี่", "กา", "ที", "我们"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bigrams.Lookup(kFirstBigrams[i]), i);
  EXPECT_EQ(bigrams.Lookup("xyz"), -1);

  const TaskContext* context = provider->GetTaskContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->Get("language", ""), "zh");
  EXPECT_EQ(context->Get("bin_segmenter_embedding_dims", ""), "16;32");
  EXPECT_TRUE(context->input_paths().empty());
  // Non-null needs both vocabularies to be terminated and the block to be valid.
  ASSERT_NE(provider->GetNnParams(), nullptr);
  EXPECT_TRUE(provider->GetNnParams()->is_valid());
}

TEST(VocabularyMapTest, EntriesUpToTheEmptyOne) {
  // The 14 bytes include the final zero. Parsing stops at the empty entry after "c", so "ignored"
  // gets no index although it is terminated too.
  const std::string merged("ab\0c\0\0ignored\0", 14);
  VocabularyMap map(merged);
  EXPECT_TRUE(map.terminated());
  EXPECT_EQ(map.size(), 2);
  EXPECT_EQ(map.Lookup("ab"), 0);
  EXPECT_EQ(map.Lookup("c"), 1);
  EXPECT_EQ(map.Lookup("ignored"), -1);

  // "cd" reaches the end without a zero byte and is dropped, which leaves "ab" as the one entry.
  VocabularyMap unterminated(std::string("ab\0cd", 5));
  EXPECT_FALSE(unterminated.terminated());
  EXPECT_EQ(unterminated.size(), 1);
}

TEST(VocabularyMapDeathTest, RepeatedEntryIsFatal) {
  // The third entry repeats the first. The statement runs in a child process, so the fatal log
  // ends that process and not the test run.
  EXPECT_EXIT(VocabularyMap(std::string("a\0b\0a\0\0", 7)),
              testing::ExitedWithCode(1), "duplicate key: a");
}

}  // namespace
}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_brell
