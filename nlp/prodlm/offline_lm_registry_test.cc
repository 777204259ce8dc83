/*
 * Checks how long a handle stays valid: through moves of its registration, until that registration
 * is replaced or ends, and never again afterwards. Two of the tests use a registry of their own,
 * while the last goes through the global one and shows that a found model stays usable without its
 * registration.
 */
#include "nlp/prodlm/offline_lm_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "tools/lm_image/loaded_lm.h"

namespace {

std::shared_ptr<const OfflineLMApproxMap> Model() {
  auto lm = tools::lm_image::LoadLm({{{"a"}, -1, 0}});
  CHECK(lm.ok()) << lm.status();
  return *lm;
}

TEST(OfflineLMRegistryTest, HandlesNameModelsWhileRegistered) {
  OfflineLMRegistry registry;
  const std::shared_ptr<const OfflineLMApproxMap> lm = Model();
  absl::StatusOr<OfflineLMRegistration> first = registry.Register(lm);
  absl::StatusOr<OfflineLMRegistration> second = registry.Register(lm);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->handle(), 0u);
  EXPECT_NE(first->handle(), second->handle());
  EXPECT_EQ(*registry.Find(first->handle()), lm);

  // A moved registration keeps the model registered; the one it replaces
  // ends.
  const uint64_t moved_handle = first->handle();
  const uint64_t replaced_handle = second->handle();
  // The move empties the registration inside `first`, which is why both handles were copied out
  // beforehand.
  OfflineLMRegistration moved = *std::move(first);
  *second = std::move(moved);
  EXPECT_EQ(second->handle(), moved_handle);
  EXPECT_TRUE(registry.Find(moved_handle).ok());
  EXPECT_EQ(registry.Find(replaced_handle).status().code(), absl::StatusCode::kNotFound);

  second = absl::InternalError("gone");  // ends the registration
  EXPECT_EQ(registry.Find(moved_handle).status().code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(registry.Find(0).status().code(), absl::StatusCode::kNotFound);
  // Handles are not reused.
  absl::StatusOr<OfflineLMRegistration> third = registry.Register(lm);
  ASSERT_TRUE(third.ok());
  // Relies on handles being given out in increasing order, which is stricter than their not being
  // reused.
  EXPECT_GT(third->handle(), replaced_handle);
}

TEST(OfflineLMRegistryTest, RefusesModelsThatAreNotLoaded) {
  OfflineLMRegistry registry;
  EXPECT_EQ(registry.Register(nullptr).status().code(), absl::StatusCode::kInvalidArgument);
  bool ok = true;
  uint64_t used = 0;
  // These 12 bytes, the closing NUL included, are enough for an eight-byte file code, but they do
  // not start with "SANDOM00".
  const char garbage[] = "not a model";
  auto unloaded = std::make_shared<OfflineLMApproxMap>(garbage, sizeof(garbage), 8, &ok, &used);
  ASSERT_FALSE(ok);
  EXPECT_FALSE(unloaded->is_loaded());
  EXPECT_EQ(registry.Register(unloaded).status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(Model()->is_loaded());
}

TEST(OfflineLMRegistryTest, AFoundModelOutlivesItsRegistration) {
  std::shared_ptr<const OfflineLMApproxMap> found;
  {
    absl::StatusOr<OfflineLMRegistration> registration =
        OfflineLMRegistry::Global().Register(Model());
    ASSERT_TRUE(registration.ok());
    // Copies the shared pointer out of the temporary result, so the model keeps an owner when the
    // registration ends with this block.
    found = *OfflineLMRegistry::Global().Find(registration->handle());
  }
  int nfound = 0;
  float score = 0;
  const uint32_t ids[] = {0};
  // The result is ignored: what counts is that the lookup can still read the model, not whether id
  // 0 is stored.
  found->LookupWithBackoff(ids, 1, &nfound, &score);  // still readable
  EXPECT_TRUE(found->is_loaded());
}

}  // namespace
