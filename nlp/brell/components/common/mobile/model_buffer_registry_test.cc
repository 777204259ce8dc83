/*
 * Tests the address text functions and the life of a model buffer handle from registration through
 * lookup to release. Most registry tests build a registry of their own, while the threaded one
 * shares the global instance. Inner blocks end registrations at a chosen point, so that the checks
 * after them see the state left behind.
 */
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/pointer_encoding.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::HasSubstr;

TEST(PointerEncodingTest, AddressesRoundTripAsHexText) {
  EXPECT_EQ(SimplePtoa(nullptr), "0");
  const char byte = 0;
  const std::string text = SimplePtoa(&byte);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A real address must not start with a zero digit, since the encoder writes no padding.
  EXPECT_NE(text[0], '0');
  uint64_t address = 0;
  ASSERT_TRUE(SimpleAtop(text, &address));
  EXPECT_EQ(address, reinterpret_cast<uintptr_t>(&byte));
  // The text is valid here, so only the null output can cause the refusal.
  EXPECT_FALSE(SimpleAtop(text, nullptr));
  testing::internal::CaptureStderr();
  // One bad digit refuses the whole text; the leading "12" is not accepted as a partial result.
  EXPECT_FALSE(SimpleAtop("12g4", &address));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Unable to parse 12g4 as a radix 16 uint64"));
}

TEST(ModelBufferRegistryTest, HandlesNameLiveBuffersOnly) {
  ModelBufferRegistry registry;
  auto buffer = ModelBuffer::Copy("model bytes");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->bytes().data()) % 8, 0u);
  std::string handle;
  {
    absl::StatusOr<ModelBufferRegistration> registration =
        registry.Register(buffer);
    ASSERT_TRUE(registration.ok()) << registration.status();
    handle = registration->handle();
    auto found = registry.Find(handle);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->get(), buffer.get());
    // A second registration of the same bytes gets a new handle.
    auto again = registry.Register(buffer);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again->handle(), handle);
  }
  // Gone with its registration; the handle is never given out again.
  EXPECT_EQ(registry.Find(handle).status().code(), absl::StatusCode::kNotFound);
  auto later = registry.Register(buffer);
  ASSERT_TRUE(later.ok());
  // The buffer is the same object as before, so a handle derived from its address would repeat
  // here.
  EXPECT_NE(later->handle(), handle);

  // Texts that are no handle, addresses included.
  for (const std::string& text :
       {std::string(""), SimplePtoa(buffer->bytes().data()),
        std::string("model-buffer-"), std::string("model-buffer-01"),
        std::string("model-buffer-1 "), std::string("model-buffer--1"),
        std::string("model-buffer-99999999999999999999999")}) {
    // Each text fails at its own step: the empty text and the bare address lack the prefix,
    // "model-buffer-" has no digits, "-1" is not unsigned and the long number overflows 64 bits.
    // "01" and "1 " do parse as 1, but differ from the rebuilt handle.
    EXPECT_EQ(registry.Find(text).status().code(),
              absl::StatusCode::kInvalidArgument)
        << text;
  }
}

TEST(ModelBufferRegistryTest, BuffersOutliveTheirRegistrationWhileHeld) {
  ModelBufferRegistry registry;
  std::shared_ptr<const ModelBuffer> held;
  {
    auto registration = registry.Register(ModelBuffer::Copy("bytes"));
    // The copy was passed as a temporary, so once the block ends this pointer alone keeps the
    // bytes alive.
    held = *registry.Find(registration->handle());
  }
  EXPECT_EQ(held->bytes(), "bytes");
}

TEST(ModelBufferRegistryTest, RefusesEmptyAndMisalignedBuffers) {
  ModelBufferRegistry registry;
  // The copy starts on an 8-aligned address, so dropping its first character gives a view at
  // remainder 1. Passing the copy as owner keeps that view valid.
  auto storage = ModelBuffer::Copy("xabcdefgh");
  const struct {
    const char* name;
    std::shared_ptr<const ModelBuffer> buffer;
  } kCases[] = {
      {"null", nullptr},
      {"empty", ModelBuffer::Copy("")},
      {"misaligned",
       std::make_shared<ModelBuffer>(storage, storage->bytes().substr(1))},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(registry.Register(c.buffer).status().code(),
              absl::StatusCode::kInvalidArgument)
        << c.name;
  }
}

TEST(ModelBufferRegistryTest, RegistrationsMoveAndRegisterFromManyThreads) {
  ModelBufferRegistry& registry = ModelBufferRegistry::Global();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&registry] {
      for (int i = 0; i < 50; ++i) {
        auto registration = registry.Register(ModelBuffer::Copy("x"));
        ASSERT_TRUE(registration.ok());
        // The move has to carry the registration and its text together, or the lookup below would
        // fail.
        ModelBufferRegistration moved = *std::move(registration);
        ASSERT_TRUE(registry.Find(moved.handle()).ok());
      }
    });
  }
  // Destroying a thread that is still joinable would terminate the process.
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
